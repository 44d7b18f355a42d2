#include "console/console.h"

#include "platform/process.h"

void InitConsole() {}
void WriteText(const Str&, int) {}
void WriteWord(std::uint16_t, int) {}
void WriteInt(std::int16_t, int) {}
void WriteDWord(std::uint32_t, int) {}
void WriteChar(char) {}
void EndLine() {}
void EndOutput() {}
int CursorColumn() { return 1; }
bool KeyWaiting() { return false; }
char ReadKey() { return 0; }
void ExitProgram(int code) { ExitProcess(code); }
