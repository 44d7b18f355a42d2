#include "platform/process.h"

#include <cstdlib>

void InitProcess(int, char**) {}
Str CommandWord(int) { return Str(); }
Str ExecutablePath() { return Str(); }
Str EnvVar(const char*, bool* set) {
  if (set) *set = false;
  return Str();
}
void ExitProcess(int code) { std::exit(code); }
void AtProcessExit(void (*)()) {}
