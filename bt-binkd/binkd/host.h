#pragma once
// The host part of bt-binkd: the whole call, from the command line to the exit code.

namespace btbinkd {

// `bt-binkd mail config <file>`; returns the exit code (ExitCode in exitcodes.h).
int RunBtBinkd(int argc, char** argv);

}  // namespace btbinkd
