// bt-binkd's writing of binkd's configuration over arbitrary settings: every
// value that it writes reads back, word for word, as binkd reads it (the model
// of binkd's reading in bt-binkd/tests/binkd/binkdwords.h), and no value makes a
// line or a word of its own.

#include <map>
#include <string>
#include <vector>

#include "binkdconfig.h"
#include "binkdwords.h"
#include "fuzzsupport.h"
#include "mailerconfig.h"

namespace {

// The input's pieces between NUL bytes, as many as asked for ("" for missing).
std::vector<std::string> Pieces(std::string_view in, std::size_t count) {
  // Missing pieces come out empty, and whatever follows the last piece asked for is dropped: "a",
  // NUL, "b" with a count of 3 gives "a", "b" and "".
  std::vector<std::string> out;
  while (out.size() < count) {
    const std::size_t nul = in.find('\0');
    // Without a NUL, `nul` is npos and substr takes all that is left; the view is then emptied, so
    // the later rounds add "".
    out.emplace_back(in.substr(0, nul));
    in = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
  }
  return out;
}

// Compares whole words, so a value that was split in two or joined to its neighbour is not found.
bool Has(const std::vector<std::string>& words, const std::string& w) {
  for (const std::string& x : words)
    if (x == w) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  // The order of the pieces is fixed by the indices below. An empty piece falls back to a plain
  // default where one is given, so that a short input can still reach the checks.
  const std::vector<std::string> p = Pieces(in.view(), 13);
  btbinkd::MailerSettings s;
  s.Addresses = {p[0].empty() ? "2:240/5.1" : p[0]};
  if (!p[1].empty()) s.Addresses.push_back(p[1]);
  s.BossPhone = p[2].empty() ? "127.0.0.1" : p[2];
  s.BossPwd = p[3];
  s.Sysop = p[4];
  s.System = p[5];
  btbinkd::CallPlan plan;
  // A non-empty answer ends the run here; the checks below hold only for settings that give a
  // plan.
  if (!btbinkd::PlanCall(s, plan).empty()) return 0;
  fuzz::Check(plan.Password == s.BossPwd, "the password is taken as written");
  // Set after PlanCall, so these bytes reach UnwritableValue and the writer just as the input has
  // them.
  plan.Outbound = p[6].empty() ? "/p/out" : p[6];
  plan.Inbound = p[7].empty() ? "/p/in" : p[7];
  plan.TempInbound = p[8].empty() ? "/p/tmp" : p[8];
  plan.LogFile = p[9].empty() ? "/p/BINKLEY.LOG" : p[9];
  plan.IncludeFile = p[10];
  // One filled half is enough, so a mapping with an empty side is tried too.
  if (!p[11].empty() || !p[12].empty()) plan.Translations.emplace_back(p[11], p[12]);
  if (!btbinkd::UnwritableValue(plan).empty()) return 0;

  // Every line reads back; what each value-carrying keyword holds.
  const std::string text = btbinkd::BuildBinkdConfig(plan);
  // A multimap because a keyword may stand on several lines; equal keys keep their order of
  // insertion, which the ftrans comparison below relies on.
  std::multimap<std::string, std::vector<std::string>> lines;
  std::size_t pos = 0;
  std::string_view line;
  while (btbinkd::NextTextLine(text, pos, line)) {
    if (!line.empty() && line[0] == '#') continue;
    std::vector<std::string> words;
    fuzz::Check(btbinkd::ReadBinkdWords(line, words), "a line of the configuration reads as binkd reads it");
    fuzz::Check(!words.empty(), "no empty line");
    const std::string key = words.front();
    words.erase(words.begin());
    lines.emplace(key, words);
  }
  // The count comes first: it catches a second line made by a value, and find() may be
  // dereferenced only when the keyword is there.
  auto only = [&lines](const std::string& key, const std::vector<std::string>& want) {
    fuzz::Check(lines.count(key) == 1, "the keyword stands once");
    fuzz::Check(lines.find(key)->second == want, "the keyword's words read back as the values");
  };
  only("sysname", {plan.SysName});
  only("sysop", {plan.Sysop});
  only("inbound", {plan.Inbound});
  only("inbound-nonsecure", {plan.Inbound});
  only("temp-inbound", {plan.TempInbound});
  only("log", {plan.LogFile});
  if (plan.IncludeFile.empty())
    fuzz::Check(lines.count("include") == 0, "no include without a file");
  else
    only("include", {plan.IncludeFile});
  fuzz::Check(lines.count("node") == 1, "one node line");
  const std::vector<std::string>& node = lines.find("node")->second;
  // The host may stand anywhere in the node line, but the password must be its last word, with "-"
  // for an empty one.
  fuzz::Check(Has(node, btbinkd::HostPortText(plan.Host, plan.Port)), "the host reads back");
  fuzz::Check(node.back() == (plan.Password.empty() ? std::string("-") : plan.Password), "the password reads back");
  fuzz::Check(plan.Password.empty() || Has(node, "-md"), "CRAM-MD5 is required with a password");
  bool outbound = false;
  for (auto [it, end] = lines.equal_range("domain"); it != end; ++it) outbound = outbound || Has(it->second, plan.Outbound);
  fuzz::Check(outbound, "the outbound reads back");
  std::vector<std::vector<std::string>> ftrans;
  for (auto [it, end] = lines.equal_range("ftrans"); it != end; ++it) ftrans.push_back(it->second);
  std::vector<std::vector<std::string>> want;
  for (const auto& t : plan.Translations) want.push_back({t.first, t.second});
  // The mapping of backslash to slash is expected last, behind the plan's own; without any of
  // those it is the only one.
  want.push_back({"\\", "/"});
  fuzz::Check(ftrans == want, "every path mapping reads back");
  // No value made a line of another keyword.
  for (const auto& [key, words] : lines) {
    // A keyword newly written by BuildBinkdConfig must be added here too, or this check fails.
    static const char* const kKnown[] = {"sysname", "sysop", "location", "nodeinfo", "domain", "address", "inbound",
                                         "inbound-nonsecure", "temp-inbound", "log", "loglevel", "conlog",
                                         "percents", "connect-timeout", "timeout", "kill-old-bsy",
                                         "kill-dup-partial-files", "node", "ftrans", "include"};
    bool known = false;
    for (const char* k : kKnown) known = known || key == k;
    fuzz::Check(known, "every line is one that bt-binkd writes");
  }
  return 0;
}
