#include "platform/codepage.h"

void InitCodePage() {}
bool HostIsUtf8() { return false; }
std::string Cp850ToHost(std::string_view cp850) { return std::string(cp850); }
std::string HostToCp850(std::string_view host) { return std::string(host); }
std::string Cp850ToUtf8(std::string_view cp850) { return std::string(cp850); }
std::string Utf8ToCp850(std::string_view utf8) { return std::string(utf8); }
