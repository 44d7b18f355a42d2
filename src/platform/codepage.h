#pragma once
// Code page 850 meets the host at three boundaries: console output, command-line
// words, and file names. When the locale's codeset is UTF-8 the text is converted
// at all three. In another locale whose character set is not CP850 (ISO-8859-1,
// ISO-8859-15, ...) console output is converted to that character set (a
// character it lacks becomes "?"), while words and names pass as the bytes they
// are, read as CP850. In the C/POSIX locale bytes pass as they are everywhere.
// File contents are never converted.

#include <cstddef>
#include <string>
#include <string_view>

// Reads the locale (setlocale(LC_ALL, "") and its codeset) once at start-up.
void InitCodePage();
// True when the locale's codeset is UTF-8.
bool HostIsUtf8();
// True in the C/POSIX locale (its character set is ASCII): the program's texts
// reach the terminal as CP850 bytes.
bool HostIsAsciiLocale();
// CP850 bytes to the host's form (UTF-8 on a UTF-8 locale, the character set of
// another locale that has one, else unchanged).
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
// The text with every control character (below 32, and 127) as "?", so that a
// name from outside cannot steer the terminal.
std::string MaskControls(std::string_view text);
