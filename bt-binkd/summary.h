#pragma once
// The overview after a call: which files went out, which came in, which
// requests the boss left unanswered, how many bytes in how much time. It is
// read from the part of binkd's log that the call wrote.

#include <string>
#include <string_view>
#include <vector>

namespace btbinkd {

struct MovedFile {
  std::string Name;
  unsigned long long Size = 0;
};

struct CallSummary {
  std::vector<MovedFile> Sent;       // the request file not among them
  std::vector<MovedFile> Received;
  std::vector<MovedFile> Unsent;     // begun, but not sent in full: they wait in the flow file
  std::vector<MovedFile> Partly;     // begun, but not received in full: the next call resumes them
  bool RequestSent = false;          // the request file reached the boss
  unsigned long long Bytes = 0;      // all files sent and received
};

// Reads binkd's log of this call. `requestName` is the name of the request file
// in the outbound ("" for none), whose sending is noted but not listed.
CallSummary SummarizeLog(std::string_view log, const std::string& requestName);

// The names asked for in a request file ("name [!password] [+time]" a line);
// the password is never part of them.
std::vector<std::string> RequestedNames(std::string_view text);

// A requested name, which may hold the wildcards * and ?, against a received
// file's name, case-insensitively.
bool RequestMatches(std::string_view pattern, std::string_view name);

// The summary lines for the user, without the "bt-binkd: " that each gets:
//   "sent      ATTACH.TXT          6 bytes"
//   "received  BIG.DAT     3,000,000 bytes"
//   "no answer NOSUCH.ZIP"
//   "total     1 sent, 1 received, 3,000,006 bytes in 8 s (366 KB/s)"
// Requests count as unanswered only when the request file went out; when the
// session did not complete, such a line says that it broke off.
std::vector<std::string> SummaryLines(const CallSummary& summary, const std::vector<std::string>& requests,
                                      bool complete, long long durationMs);

// 3000000 as "3,000,000".
std::string GroupedNumber(unsigned long long n);

}  // namespace btbinkd
