// The overview after a call, read from binkd's log.

#include "summary.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "binkdlog.h"
#include "fidonet/names.h"
#include "fidonet/wildcard.h"
#include "mailerconfig.h"
#include "platform/namehash.h"
#include "progress.h"

namespace btbinkd {
namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "<name> (<size>, ..." or "<name> (<size> byte(s), ...": the name and the size.
bool NameAndSize(std::string_view s, std::string& name, unsigned long long& size) {
  std::size_t paren = s.rfind(" (");
  if (paren == std::string_view::npos) return false;
  std::size_t pos = paren + 2;
  if (!ReadCount(s, pos, size)) return false;
  name = std::string(s.substr(0, paren));
  return true;
}

std::string Duration(long long ms, const NumberStyle& style) {
  if (ms < 0) ms = 0;
  if (ms < 9950) {
    const long long tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + style.Decimal + std::to_string(tenths % 10) + " s";
  }
  long long s = (ms + 500) / 1000;
  if (s < 60) return std::to_string(s) + " s";
  std::string sec = std::to_string(s % 60);
  if (sec.size() < 2) sec = "0" + sec;
  return GroupedNumber(static_cast<unsigned long long>(s / 60), style) + " min " + sec + " s";
}

std::string Pad(std::string s, std::size_t width) {
  const std::size_t w = DisplayWidth(s);
  if (w < width) s.append(width - w, ' ');
  return s;
}

// The name the boss sent a received file under.
const std::string& BossName(const MovedFile& f) { return f.SentAs.empty() ? f.Name : f.SentAs; }

// The bytes of a file that moved in this session.
unsigned long long MovedNow(const MovedFile& f) { return f.Size > f.Offset ? f.Size - f.Offset : 0; }

// "sending <name> from <offset>": binkd takes up a file that the boss has in part.
bool ResumedSend(std::string_view rest, std::string& name, unsigned long long& offset) {
  const std::size_t from = rest.rfind(" from ");
  if (from == std::string_view::npos) return false;
  std::size_t pos = from + 6;
  unsigned long long v = 0;
  if (!ReadCount(rest, pos, v) || pos != rest.size()) return false;
  name = std::string(rest.substr(0, from));
  offset = v;
  return true;
}

// "receiving <name> (<size> byte(s), off <offset>)": the offset, 0 when none.
unsigned long long ReceiveOffset(std::string_view s) {
  const std::size_t off = s.rfind(", off ");
  std::size_t pos = off + 6;
  unsigned long long v = 0;
  if (off != std::string_view::npos) ReadCount(s, pos, v);
  return v;
}

}  // namespace

CallSummary SummarizeLog(std::string_view log, const std::string& requestName) {
  CallSummary sum;
  // A log of a call with thousands of files names each of them several times:
  // the files begun and not yet done are found by name, not by a scan.
  struct Sending {
    MovedFile File;
    bool Done = false;
  };
  // The files being sent, in the order begun, with the not yet sent ones of a
  // path (its first entries from `head` on) and those of a name on the line.
  struct PathEntries {
    std::vector<std::size_t> At;
    std::size_t Head = 0;
  };
  std::vector<Sending> sending;
  std::unordered_map<std::string, PathEntries, NameHasher> sendingByPath;
  std::unordered_map<std::string, std::vector<std::size_t>, NameHasher> sendingByName;
  // Every file begun to receive: the offset of the last line of each name.
  std::unordered_map<std::string, unsigned long long, NameHasher> begun;
  // The files begun to receive in the order of their "receiving" lines; the
  // one entry of a name that still counts as partly received is the one that
  // `partlyAt` names.
  std::vector<MovedFile> partly;
  std::unordered_map<std::string, std::size_t, NameHasher> partlyAt;
  // The name binkd stored each received file under, by the name on the line,
  // until its "rcvd" line.
  std::unordered_map<std::string, std::string, NameHasher> storedAs;
  std::size_t pos = 0;
  char mark = ' ';
  std::string_view text;
  while (NextLogLine(log, pos, mark, text)) {
    MovedFile f;
    std::string name;
    // The remote's texts stand under the mark '-'; binkd's "receiving" too.
    if (mark == '-' && !StartsWith(text, "receiving ")) continue;
    if (mark == '+' && StartsWith(text, "sending ")) {
      std::string_view rest = text.substr(8);
      unsigned long long offset = 0;
      if (ResumedSend(rest, name, offset)) {
        if (const auto it = sendingByName.find(name); it != sendingByName.end())
          for (std::size_t i : it->second)
            if (!sending[i].Done) sending[i].File.Offset = offset;
        continue;
      }
      // "sending <path> as <name> (<size>)"
      std::size_t as = rest.rfind(" as ");
      if (as == std::string_view::npos || !NameAndSize(rest.substr(as + 4), name, f.Size)) continue;
      std::string path(rest.substr(0, as));
      if (!requestName.empty() && BaseName(path) == requestName) continue;
      f.Name = std::string(BaseName(path));
      sendingByPath[path].At.push_back(sending.size());
      sendingByName[name].push_back(sending.size());
      sending.push_back({std::move(f)});
    } else if (StartsWith(text, "receiving ") && mark == '-') {
      if (!NameAndSize(text.substr(10), name, f.Size)) continue;
      f.Name = NetNameBytes(name);
      f.Offset = ReceiveOffset(text);
      begun[name] = f.Offset;
      partlyAt[name] = partly.size();
      partly.push_back(f);
    } else if (mark == '+' && StartsWith(text, "sent: ")) {
      if (!NameAndSize(text.substr(6), name, f.Size)) continue;
      if (!requestName.empty() && BaseName(name) == requestName) {
        sum.RequestSent = true;
        sum.Bytes += f.Size;
        continue;
      }
      f.Name = std::string(BaseName(name));
      if (const auto it = sendingByPath.find(name);
          it != sendingByPath.end() && it->second.Head < it->second.At.size()) {
        Sending& s = sending[it->second.At[it->second.Head++]];
        f.Offset = s.File.Offset;
        s.Done = true;
      }
      sum.Bytes += MovedNow(f);
      sum.Sent.push_back(f);
    } else if (mark == '+' && StartsWith(text, "rcvd: ")) {
      if (!NameAndSize(text.substr(6), name, f.Size)) continue;
      f.Name = NetNameBytes(name);
      if (const auto it = storedAs.find(name); it != storedAs.end()) {
        if (it->second != f.Name) f.SentAs = std::exchange(f.Name, it->second);
        storedAs.erase(it);
      }
      if (const auto it = begun.find(name); it != begun.end()) f.Offset = it->second;
      sum.Bytes += MovedNow(f);
      partlyAt.erase(name);
      sum.Received.push_back(std::move(f));
    } else if (const std::size_t arrow = text.find(" -> ");
               (mark == '+' || mark == '?') && arrow != 0 && arrow != std::string_view::npos) {
      // "<name> -> <inbound>/<stored name>", with " (overwrited)" when an
      // overwrite rule of the user's replaced a file: where binkd put a
      // received file. The name on the line has no blank, the path may.
      std::string_view path = text.substr(arrow + 4);
      if (path.size() > 13 && path.substr(path.size() - 13) == " (overwrited)") path.remove_suffix(13);
      const std::string_view stored = BaseName(path);
      if (!stored.empty()) storedAs[std::string(text.substr(0, arrow))] = std::string(stored);
    } else if (mark == '?' && StartsWith(text, "receiving of ")) {
      // "receiving of <name> interrupted at <bytes>": what the point holds of it.
      std::string_view rest = text.substr(13);
      const std::size_t at = rest.rfind(" interrupted at ");
      if (at == std::string_view::npos) continue;
      const std::string cut(rest.substr(0, at));
      unsigned long long have = 0;
      std::size_t digits = at + 16;
      ReadCount(rest, digits, have);
      if (const auto it = partlyAt.find(cut); it != partlyAt.end()) {
        MovedFile& p = partly[it->second];
        if (p.Have == 0 && have <= p.Size) {
          p.Have = have;
          if (have > p.Offset) sum.Bytes += have - p.Offset;
        }
      }
    } else if (StartsWith(text, "skipping ") || StartsWith(text, "refusing ")) {
      // The boss's file is left for later (a duplicate, a skip rule): not partial.
      std::string_view rest = text.substr(9);
      std::size_t paren = rest.find(" (");
      partlyAt.erase(std::string(paren == std::string_view::npos ? rest : rest.substr(0, paren)));
    }
  }
  // The entries that still count, in the order of their lines.
  std::vector<std::size_t> still;
  for (const auto& [name, at] : partlyAt) still.push_back(at);
  std::sort(still.begin(), still.end());
  for (std::size_t i : still) sum.Partly.push_back(std::move(partly[i]));
  for (Sending& s : sending)
    if (!s.Done) sum.Unsent.push_back(std::move(s.File));
  return sum;
}

bool ParsePartialNote(std::string_view text, std::string& name, unsigned long long& size) {
  const std::size_t blank = text.find(' ');
  if (blank == 0 || blank == std::string_view::npos) return false;
  std::size_t pos = blank + 1;
  unsigned long long v = 0;
  if (!ReadCount(text, pos, v) || (pos < text.size() && text[pos] != ' ' && text[pos] != '\n')) return false;
  name = std::string(text.substr(0, blank));
  size = v;
  return true;
}

void ConfirmPartly(CallSummary& summary, const std::vector<MovedFile>& held) {
  std::vector<MovedFile> kept;
  for (MovedFile p : summary.Partly) {
    const MovedFile* h = nullptr;
    // binkd's note names the file as the protocol does.
    for (const MovedFile& c : held)
      if (NetNameBytes(c.Name) == p.Name && c.Size == p.Size) h = &c;
    // Not held: a text of the remote, or a file binkd dropped (its bytes,
    // when binkd logged them, did move).
    if (h == nullptr) continue;
    if (p.Have == 0 && h->Have <= p.Size) {
      p.Have = h->Have;
      if (p.Have > p.Offset) summary.Bytes += p.Have - p.Offset;
    }
    kept.push_back(p);
  }
  summary.Partly = kept;
}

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

bool IsMagicName(std::string_view request) {
  return !request.empty() && request.find_first_of(".*?") == std::string_view::npos;
}

std::vector<std::string> SummaryLines(const CallSummary& summary, const std::vector<std::string>& requests,
                                      bool complete, long long durationMs, const NumberStyle& style,
                                      bool extFidoFNames) {
  struct Row {
    const char* label;
    std::string name;
    std::string size;
    std::string note;
  };
  auto num = [&](unsigned long long n) { return GroupedNumber(n, style); };
  auto resumed = [&](const MovedFile& f) {
    if (f.Offset == 0) return std::string();
    return ", " + num(MovedNow(f)) + " of them now (resumed at " + num(f.Offset) + ")";
  };
  std::vector<Row> rows;
  for (const MovedFile& f : summary.Sent) rows.push_back({"sent", Printable(f.Name), num(f.Size), resumed(f)});
  for (const MovedFile& f : summary.Unsent)
    rows.push_back({"not sent", Printable(f.Name), num(f.Size), ", it goes with the next call"});
  for (const MovedFile& f : summary.Received) {
    const std::string sentAs = f.SentAs.empty() ? "" : " (sent as " + Printable(f.SentAs) + ")";
    rows.push_back({"received", Printable(f.Name), num(f.Size), resumed(f) + sentAs});
  }
  for (const MovedFile& f : summary.Partly) {
    const std::string here = f.Have != 0 ? ", " + num(f.Have) + " of them here" : "";
    rows.push_back({"partly", Printable(f.Name), num(f.Size), " in all" + here + ", the next call resumes it"});
  }
  if (summary.RequestSent) {
    // The answers to magic names: the received files that are no mail and
    // that no request matches; when there are none, those that no request
    // names as it is written. So the boss's answer to FILES counts when a
    // wildcard request beside it matches it too (FILES.TXT beside *.TXT).
    std::string others, unnamed;
    for (const MovedFile& f : summary.Received) {
      if (fidonet::IsMailName(BossName(f), extFidoFNames)) continue;
      bool matched = false, named = false;
      for (const std::string& r : requests) {
        const bool match = fidonet::WildcardMatch(r, BossName(f));
        matched = matched || match;
        named = named || (match && !fidonet::HasWildcards(r));
      }
      if (!matched) others += (others.empty() ? "" : ", ") + Printable(f.Name);
      if (!named) unnamed += (unnamed.empty() ? "" : ", ") + Printable(f.Name);
    }
    if (others.empty()) others = unnamed;
    for (const std::string& r : requests) {
      bool answered = false;
      for (const MovedFile& f : summary.Received) answered = answered || fidonet::WildcardMatch(r, BossName(f));
      if (answered) continue;
      if (IsMagicName(r) && !others.empty()) rows.push_back({"answered", Printable(r), "", "as " + others});
      else rows.push_back({"no answer", Printable(r), "", complete ? "" : "(the session broke off)"});
    }
  }
  std::size_t nameWidth = 0, sizeWidth = 0;
  for (const Row& r : rows) {
    nameWidth = std::max(nameWidth, std::min<std::size_t>(DisplayWidth(r.name), 40));
    sizeWidth = std::max(sizeWidth, DisplayWidth(r.size));
  }
  std::vector<std::string> lines;
  for (const Row& r : rows) {
    std::string line = Pad(r.label, 10) + Pad(r.name, nameWidth);
    if (!r.size.empty()) line += " " + std::string(sizeWidth - DisplayWidth(r.size), ' ') + r.size + " bytes" + r.note;
    else if (!r.note.empty()) line += " " + r.note;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  std::string total = Pad("total", 10) + std::to_string(summary.Sent.size()) + " sent, " +
                      std::to_string(summary.Received.size()) + " received, " + num(summary.Bytes) + " bytes in " +
                      Duration(durationMs, style);
  if (durationMs > 0 && summary.Bytes > 0)
    total += " (" + HumanRate(BytesPerSecond(summary.Bytes, durationMs), style) + ")";
  lines.push_back(total);
  return lines;
}

}  // namespace btbinkd
