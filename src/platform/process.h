#pragma once
// The process: command-line words, the executable's own path, the environment,
// and the one way to end.

#include "platform/os2types.h"
#include "platform/shortstr.h"

// Takes the command line, reads the locale (InitCodePage) and the drive table
// (InitDrives). Call first.
void InitProcess(int argc, char** argv);
// Word n of the command line (1 = the first after the program name), converted to
// CP850; empty when it is not there. Each argument is one word. A name in it whose
// host bytes do not convert cleanly is remembered with them (hostnames.h), so that
// a directory given on the command line is found again.
Str CommandWord(int n);
// The running executable as the kernel reports it (/proc/self/exe), Linux form.
Str ExecutablePath();
// An environment variable, converted to CP850; empty when unset. `set` tells
// whether it was set at all.
Str EnvVar(const char* name, bool* set = nullptr);
// Sets an environment variable of this process (the value CP850, converted to
// the host's form), which every program it starts inherits. 0, or the code of
// the failure (8 when there is no memory for it).
APIRET SetEnvVar(const char* name, const Str& value);
// Ends the process with the exit code, after the terminal has been restored.
// Buffered console output must be flushed by the caller first.
[[noreturn]] void ExitProcess(int code);
// Registers a function that ExitProcess and the fatal signal handlers call first
// (the console's flush).
void AtProcessExit(void (*fn)());
// Asks the kernel to send this process SIGTERM when its parent ends, so that a
// helper program started by another does not outlive it, even when that one is
// killed with SIGKILL and cannot pass a stop on. A parent that has just ended
// gets the same answer: SIGTERM at once. A kernel that refuses the request
// leaves the process as it was.
void StopWithParent();
