// A small program for the console tests: it sets the console up like the real
// program does and then does one thing, chosen by its first argument.
//
//   keys N        report N keys read with ReadKey, one number a line
//   poll N        N times: whether a key is waiting (1/0) and the key read
//   spin N        N keys, each waited for with AwaitKey(0) first (bounded)
//   fatal TEXT    FatalError with TEXT
//   block         read keys for ever (to be ended by a signal)
//   write TEXT    write TEXT (CP850) and end the line
//   word N        write command-line word N and whether it was cut
//
// Before it waits for keys it writes "ready" on a line of its own, by then the
// terminal is in key mode.

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/fatal.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

void Ready() {
  AwaitKey(0);  // switches a terminal to key mode
  WriteText("ready");
  EndLine();
  EndOutput();
}

void ReportKey(char key) {
  WriteWord(static_cast<unsigned char>(key));
  EndLine();
  EndOutput();
}

}  // namespace

int main(int argc, char** argv) {
  InitProcess(argc, argv);
  InitConsole();
  std::string what = argc > 1 ? argv[1] : "";
  int n = argc > 2 ? std::atoi(argv[2]) : 0;
  if (what == "keys") {
    Ready();
    for (int i = 0; i < n; ++i) ReportKey(ReadKey());
  } else if (what == "poll") {
    Ready();
    for (int i = 0; i < n; ++i) {
      WriteWord(AwaitKey(0) ? 1 : 0);
      WriteChar(' ');
      ReportKey(ReadKey());
    }
  } else if (what == "spin") {
    Ready();
    for (int i = 0; i < n; ++i) {
      // Bounded: without a key the probe goes on after about ten seconds.
      for (int tries = 0; !AwaitKey(0) && tries < 1000; ++tries) {
        struct timespec ts{0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
      }
      ReportKey(ReadKey());
    }
  } else if (what == "fatal") {
    Ready();
    FatalError(CommandWord(2));
  } else if (what == "block") {
    Ready();
    for (;;) ReportKey(ReadKey());
  } else if (what == "write") {
    WriteText(CommandWord(2));
    EndLine();
  } else if (what == "word") {
    Str w = CommandWord(n);
    WriteText(w);
    EndLine();
    WriteWord(static_cast<std::uint16_t>(w.size()));
    WriteText(w.cut() ? " cut" : " whole");
    EndLine();
  }
  ExitProgram(0);
}
