#pragma once
// Code page 850 meets the host at three boundaries: console output, command-line
// words, and file names. When the locale's codeset is UTF-8 the text is converted
// there; otherwise bytes pass as they are. File contents are never converted.

#include <cstddef>
#include <string>
#include <string_view>

// Reads the locale (setlocale(LC_ALL, "") and its codeset) once at start-up.
void InitCodePage();
// True when the locale's codeset is UTF-8.
bool HostIsUtf8();
// CP850 bytes to the host's form (UTF-8 on a UTF-8 locale).
std::string Cp850ToHost(std::string_view cp850);
// Host bytes to CP850: UTF-8 sequences whose character exists in CP850 become that
// byte; anything else stays as it is. Bytes pass unchanged on a non-UTF-8 locale.
std::string HostToCp850(std::string_view host);
// The same; `clean` tells whether the text converts back to exactly these host
// bytes (false when a character outside CP850 or a byte that is no UTF-8 was
// kept as it is).
std::string HostToCp850(std::string_view host, bool& clean);
// The same conversions regardless of the locale (for tests and tools).
std::string Cp850ToUtf8(std::string_view cp850);
std::string Utf8ToCp850(std::string_view utf8);
std::string Utf8ToCp850(std::string_view utf8, bool& clean);
// Decodes one well-formed UTF-8 sequence at s[i]: its length and code point, or
// 0 when the bytes there are no well-formed sequence.
std::size_t DecodeUtf8At(std::string_view s, std::size_t i, unsigned long& cp);
