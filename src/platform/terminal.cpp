#include "platform/terminal.h"

void TermInit() {}
void TermKeyMode() {}
void TermUserMode() {}
void TermWrite(const char*, std::size_t) {}
int TermWidth() { return 80; }
bool TermKeyWaiting() { return false; }
int TermReadKey() { return kKeyNoChar; }
