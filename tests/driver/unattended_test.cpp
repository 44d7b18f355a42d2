// The program run as the systemd user service runs it: no terminal, standard
// input /dev/null, output into a pipe (the journal), the locale C.UTF-8 of the
// unit. It must never wait for a key, end with its usual exit codes, and write
// lines that read well in the journal: no control sequences, one line each.

#include <gtest/gtest.h>

#include <string>

#include "driver/netcall_site.h"

namespace driver_tests {
namespace {

struct UnattendedCase {
  const char* name;
  bool withXp;      // XP.EXE present (else the fatal error)
  int exitCode;
  const char* line;  // a line the output holds
};

class Unattended : public testing::TestWithParam<UnattendedCase> {};

// Every byte of the output is printable or a line end; no CR, no ESC.
std::string ControlBytes(const std::string& out) {
  std::string found;
  for (char c : out) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\n') || b == 0x7F) found += "\\x" + std::to_string(b);
  }
  return found;
}

TEST_P(Unattended, NoKeyWaitAndPlainLines) {
  const UnattendedCase& c = GetParam();
  Site s;
  s.box["REDIALMAX"] = "3";
  s.box["REDIALWAIT"] = "2";
  if (!c.withXp) std::remove((s.xp + "/XP.EXE").c_str());
  s.env["LC_ALL"] = "C.UTF-8";
  RunOptions o = s.Options();
  o.stdinFile = "/dev/null";
  o.timeoutSeconds = 60;  // a key wait would hold the run until it is killed
  RunResult r = RunRuvane(o);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  EXPECT_EQ(ControlBytes(r.out), "") << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(std::string("\n") + c.line + "\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    , Unattended,
    testing::Values(
        // Three attempts, each pause a line per second.
        UnattendedCase{"Netcall", true, 0, "Warte   1 Sek. auf n\xC3\xA4" "chsten Anruf... [Esc/Spc]"},
        UnattendedCase{"FatalError", false, 1, "Fataler Fehler: Crosspoint (XP.EXE) nicht gefunden. <Taste>"}),
    [](const testing::TestParamInfo<UnattendedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace driver_tests
