#pragma once
// The overview after a call: which files went out, which came in, which
// requests the boss left unanswered, how many bytes in how much time. It is
// read from the part of binkd's log that the call wrote.

#include <string>
#include <string_view>
#include <vector>

#include "progress.h"

namespace btbinkd {

struct MovedFile {
  // The name as it stands on the disk: a received file's is the one binkd
  // stored it under (binkd renames a file whose name its inbound holds, as
  // ABCD1234.MO0 to ABCD1230.MO0 or README.TXT to README.TXT.1).
  std::string Name;
  unsigned long long Size = 0;    // the whole file
  unsigned long long Offset = 0;  // where this session took it up (a resumed file), else 0
  unsigned long long Have = 0;    // partly received: the bytes the point holds, 0 when unknown
  std::string SentAs = {};        // received under another name than the boss's: the boss's; else ""
};

struct CallSummary {
  std::vector<MovedFile> Sent;       // the request file not among them
  std::vector<MovedFile> Received;
  std::vector<MovedFile> Unsent;     // begun, but not sent in full: they wait in the flow file
  std::vector<MovedFile> Partly;     // begun, but not received in full: the next call resumes them
  bool RequestSent = false;          // the request file reached the boss
  unsigned long long Bytes = 0;      // the bytes moved in this session, resumed files from their offset
};

// Reads binkd's log of this call. `requestName` is the name of the request file
// in the outbound ("" for none), whose sending is noted but not listed. Only
// binkd's own lines count: none of the mark '-' (under which binkd logs the
// remote's texts) but "receiving", which binkd writes under that mark. Names
// are their bytes (NetNameBytes), a received file's from binkd's line
// "<name> -> <path>" where it has one.
CallSummary SummarizeLog(std::string_view log, const std::string& requestName);

// The name and the whole size from the text of binkd's note on a partly
// received file (the ".hr" file beside the ".dt" that holds the bytes in its
// directory for partial files): "<name> <size> <time> <address>".
bool ParsePartialNote(std::string_view text, std::string& name, unsigned long long& size);
// Keeps of the partly received files of the log only those that binkd holds
// in its directory for partial files (`held`: name, size and the bytes held),
// as the log's "receiving" lines stand under the mark of the remote's texts;
// the bytes held come from there where the log does not give them.
void ConfirmPartly(CallSummary& summary, const std::vector<MovedFile>& held);

// The names asked for in a request file ("name [!password] [+time]" a line);
// the password is never part of them.
std::vector<std::string> RequestedNames(std::string_view text);

// A requested name without a dot and without wildcards ("FILES", "NODELIST"):
// a magic name, which the boss answers with files of other names.
bool IsMagicName(std::string_view request);

// The summary lines for the user, without the "bt-binkd: " that each gets:
//   "sent      ATTACH.TXT          6 bytes"
//   "received  BIG.DAT     3,000,000 bytes, 2,000,000 of them now (resumed at 1,000,000)"
//   "answered  FILES as allfiles.txt"
//   "no answer NOSUCH.ZIP"
//   "total     1 sent, 1 received, 2,000,006 bytes in 8 s (244 KB/s)"
// Requests count as unanswered only when the request file went out; when the
// session did not complete, such a line says that it broke off. Requests are
// matched against the names the boss sent (fidonet::WildcardMatch). A magic
// name that no received file bears is answered by the received files that no
// request matches and that are no mail (fidonet::IsMailName, with
// `extFidoFNames` as the box says); when there are none, by those that only
// wildcard requests match.
// A received file stored under another name than the boss's gets
// "(sent as <name>)". The bytes and the rate are those of
// this session; every number is written in `style`.
std::vector<std::string> SummaryLines(const CallSummary& summary, const std::vector<std::string>& requests,
                                      bool complete, long long durationMs, const NumberStyle& style = {},
                                      bool extFidoFNames = false);

}  // namespace btbinkd
