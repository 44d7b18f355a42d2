// The overview after a call, read from binkd's log.

#include "summary.h"

#include <algorithm>
#include <cstdio>

#include "btbinkd.h"
#include "progress.h"

namespace btbinkd {
namespace {

// A text shorter than the prefix is compared as it is and so does not match; substr at 0 cannot
// throw.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "<name> (<size>, ..." or "<name> (<size> byte(s), ...": the name and the size.
bool NameAndSize(std::string_view s, std::string& name, unsigned long long& size) {
  // The last " (" is taken, so a name that holds one itself stays whole: "A (1).ZIP (500)" gives
  // "A (1).ZIP" and 500.
  std::size_t paren = s.rfind(" (");
  if (paren == std::string_view::npos) return false;
  std::size_t pos = paren + 2, start = pos;
  // Nineteen digits at most keep the value below 10^19, which fits 64 unsigned bits; digits past
  // that are left unread.
  unsigned long long v = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 19) v = v * 10 + (s[pos++] - '0');
  if (pos == start) return false;
  // The outputs are set only here, so a line that does not parse leaves them untouched.
  name = std::string(s.substr(0, paren));
  size = v;
  return true;
}

void RemoveByName(std::vector<MovedFile>& files, const std::string& name) {
  files.erase(std::remove_if(files.begin(), files.end(), [&](const MovedFile& f) { return f.Name == name; }),
              files.end());
}

std::string Duration(long long ms) {
  // Below 9950 ms the one decimal cannot round up to "10.0 s"; 9949 gives "9.9 s".
  if (ms < 9950) {
    char b[16];
    std::snprintf(b, sizeof b, "%.1f s", ms / 1000.0);
    return b;
  }
  // Rounding comes before the split into minutes, so 59500 ms becomes 60 and prints "1 min 00 s",
  // never "60 s".
  long long s = (ms + 500) / 1000;
  if (s < 60) return std::to_string(s) + " s";
  std::string sec = std::to_string(s % 60);
  if (sec.size() < 2) sec = "0" + sec;
  return std::to_string(s / 60) + " min " + sec + " s";
}

// Text already wider than the column is returned whole, not cut.
std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

// Works in one pass: a "sending" or "receiving" line files the entry as unfinished, and a later
// "sent", "rcvd", "skipping" or "refusing" line takes it out again. Lines that do not parse are
// passed over.
CallSummary SummarizeLog(std::string_view log, const std::string& requestName) {
  CallSummary sum;
  // Keyed by the full path, because the "sent: " line is matched on it; files of the same base
  // name in two directories stay apart.
  std::vector<std::pair<std::string, MovedFile>> sending;  // (path, file) begun
  std::size_t pos = 0;
  char mark = ' ';
  std::string_view text;
  while (NextLogLine(log, pos, mark, text)) {
    MovedFile f;
    std::string name;
    if (StartsWith(text, "sending ")) {
      // "sending <path> as <name> (<size>)"
      std::string_view rest = text.substr(8);
      std::size_t as = rest.rfind(" as ");
      if (as == std::string_view::npos || !NameAndSize(rest.substr(as + 4), f.Name, f.Size)) continue;
      std::string path(rest.substr(0, as));
      if (!requestName.empty() && BaseName(path) == requestName) continue;
      // The local base name replaces the one after " as ", so a file bears the same name whether
      // it ends up in Unsent or in Sent.
      f.Name = std::string(BaseName(path));
      sending.emplace_back(path, f);
    } else if (StartsWith(text, "receiving ")) {
      if (!NameAndSize(text.substr(10), f.Name, f.Size)) continue;
      // A file announced again replaces its earlier entry, so it is listed once, with the latest
      // size.
      RemoveByName(sum.Partly, f.Name);
      sum.Partly.push_back(f);
    } else if (StartsWith(text, "sent: ")) {
      if (!NameAndSize(text.substr(6), name, f.Size)) continue;
      // Counted before the request file is sorted out, so its bytes are in the total although it
      // gets no line.
      sum.Bytes += f.Size;
      if (!requestName.empty() && BaseName(name) == requestName) {
        sum.RequestSent = true;
        continue;
      }
      f.Name = std::string(BaseName(name));
      sum.Sent.push_back(f);
      for (std::size_t i = 0; i < sending.size(); ++i)
        if (sending[i].first == name) {
          sending.erase(sending.begin() + static_cast<long>(i));
          break;
        }
    } else if (StartsWith(text, "rcvd: ")) {
      if (!NameAndSize(text.substr(6), f.Name, f.Size)) continue;
      sum.Bytes += f.Size;
      sum.Received.push_back(f);
      RemoveByName(sum.Partly, f.Name);
    } else if (StartsWith(text, "skipping ") || StartsWith(text, "refusing ")) {
      // The boss's file is left for later (a duplicate, a skip rule): not partial.
      std::string_view rest = text.substr(9);
      std::size_t paren = rest.find(" (");
      RemoveByName(sum.Partly, std::string(paren == std::string_view::npos ? rest : rest.substr(0, paren)));
    }
  }
  // Whatever no "sent: " line has removed by the end of the log was begun but not finished.
  for (auto& s : sending) sum.Unsent.push_back(s.second);
  return sum;
}

// Takes the first word of each line, split at spaces and tabs; a blank line adds nothing, and the
// later words are dropped.
std::vector<std::string> RequestedNames(std::string_view text) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  std::string_view line;
  while (NextTextLine(text, pos, line)) {
    std::size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
    std::size_t e = b;
    while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
    if (e > b) names.emplace_back(line.substr(b, e - b));
  }
  return names;
}

// Both must be used up for a match. "*.ZIP" against "a.b.zip" first tries ".b", fails at the "b",
// lets the star take more and then matches ".zip".
bool RequestMatches(std::string_view pattern, std::string_view name) {
  // Iterative wildcard match with one back-track point for the last '*'.
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // Back to just after the star, which now takes one more character of the name. `mark` only
      // grows, so the loop ends.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // With the name used up, leftover stars match nothing at all; any other leftover in the pattern
  // means no match.
  return p == pattern.size();
}

std::string GroupedNumber(unsigned long long n) {
  std::string digits = std::to_string(n), r;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: 3000000 gets one with 6 left and
    // one with 3 left. The test on i keeps 300000 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) r += ',';
    r += digits[i];
  }
  return r;
}

// Rows are gathered first and formatted afterwards, since the column widths depend on all of them.
std::vector<std::string> SummaryLines(const CallSummary& summary, const std::vector<std::string>& requests,
                                      bool complete, long long durationMs) {
  struct Row {
    const char* label;
    std::string name;
    std::string size;
    const char* note;
  };
  std::vector<Row> rows;
  for (const MovedFile& f : summary.Sent) rows.push_back({"sent", Printable(f.Name), GroupedNumber(f.Size), ""});
  for (const MovedFile& f : summary.Unsent)
    rows.push_back({"not sent", Printable(f.Name), GroupedNumber(f.Size), ", it goes with the next call"});
  for (const MovedFile& f : summary.Received)
    rows.push_back({"received", Printable(f.Name), GroupedNumber(f.Size), ""});
  for (const MovedFile& f : summary.Partly)
    rows.push_back({"partly", Printable(f.Name), GroupedNumber(f.Size), " in all, the next call resumes it"});
  if (summary.RequestSent) {
    for (const std::string& r : requests) {
      // One received file may answer several requests, and one wildcard request counts as answered
      // by a single match.
      bool answered = false;
      for (const MovedFile& f : summary.Received) answered = answered || RequestMatches(r, f.Name);
      if (!answered) rows.push_back({"no answer", Printable(r), "", complete ? "" : "(the session broke off)"});
    }
  }
  std::size_t nameWidth = 0, sizeWidth = 0;
  for (const Row& r : rows) {
    // A name over 40 characters does not widen the column for the others; it is printed in full
    // and pushes only its own size to the right.
    nameWidth = std::max(nameWidth, std::min<std::size_t>(r.name.size(), 40));
    sizeWidth = std::max(sizeWidth, r.size.size());
  }
  std::vector<std::string> lines;
  for (const Row& r : rows) {
    std::string line = Pad(r.label, 10) + Pad(r.name, nameWidth);
    // Sizes are aligned right; sizeWidth is the largest of them, so the subtraction cannot wrap.
    if (!r.size.empty()) line += " " + std::string(sizeWidth - r.size.size(), ' ') + r.size + " bytes" + r.note;
    else if (*r.note != '\0') line += std::string(" ") + r.note;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  std::string total = Pad("total", 10) + std::to_string(summary.Sent.size()) + " sent, " +
                      std::to_string(summary.Received.size()) + " received, " + GroupedNumber(summary.Bytes) +
                      " bytes in " + Duration(durationMs);
  // The test on the duration also prevents a division by zero. The factor 1000.0 makes this
  // floating point: 3000006 bytes in 8000 ms give 375000 bytes a second.
  if (durationMs > 0 && summary.Bytes > 0)
    total += " (" + HumanRate(static_cast<unsigned long long>(summary.Bytes * 1000.0 / durationMs)) + ")";
  lines.push_back(total);
  return lines;
}

}  // namespace btbinkd
