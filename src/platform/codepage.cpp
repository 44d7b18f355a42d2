#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Unicode code points of the bytes 0x80 to 0xFF of code page 850 (0x00 to 0x7F
// are ASCII and map to themselves).
constexpr std::array<std::uint16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

using ReverseTable = std::array<std::pair<std::uint16_t, unsigned char>, 128>;

// Code point -> byte, sorted by code point for a binary search.
const ReverseTable& Reverse() {
  static const ReverseTable table = [] {
    ReverseTable t{};
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
      t[i] = {kHigh[i], static_cast<unsigned char>(0x80 + i)};
    }
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

bool g_utf8 = false;
bool g_ascii = false;
// In a locale with another character set than UTF-8, ASCII and CP850: what
// each CP850 byte from 0x80 up becomes there ("?" for a character the set
// lacks). Empty when output passes unchanged.
std::array<std::string, 128> g_toLocale;
bool g_toLocaleSet = false;

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length (0 when the
// bytes there are no well-formed sequence).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t len;
  std::uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool SameName(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Fills g_toLocale with glibc's iconv, one character at a time, so that the
// console converts without any conversion state. False when iconv does not
// know the character set; the bytes then pass as they are.
bool BuildLocaleTable(const char* codeset) {
  iconv_t cd = iconv_open(codeset, "IBM850");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  for (std::size_t i = 0; i < g_toLocale.size(); ++i) {
    char in = static_cast<char>(0x80 + i);
    char out[16];
    char* inp = &in;
    char* outp = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state for each character
    const std::size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) {
      g_toLocale[i] = "?";  // the character set lacks it
    } else {
      g_toLocale[i].assign(out, static_cast<std::size_t>(outp - out));
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace

void InitCodePage() {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) codeset = "";
  g_utf8 = SameName(codeset, "UTF-8");
  // glibc names the character set of the C/POSIX locale ANSI_X3.4-1968.
  g_ascii = SameName(codeset, "ANSI_X3.4-1968") || SameName(codeset, "ASCII") || SameName(codeset, "US-ASCII");
  g_toLocaleSet = false;
  if (!g_utf8 && !g_ascii && *codeset != '\0' && !SameName(codeset, "IBM850") && !SameName(codeset, "CP850")) {
    g_toLocaleSet = BuildLocaleTable(codeset);
  }
}

bool HostIsUtf8() { return g_utf8; }

bool HostIsAsciiLocale() { return g_ascii; }

std::string Cp850ToHost(std::string_view cp850) {
  if (g_utf8) return Cp850ToUtf8(cp850);
  if (!g_toLocaleSet) return std::string(cp850);
  std::string out;
  out.reserve(cp850.size());
  for (char ch : cp850) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += g_toLocale[c - 0x80];
    }
  }
  return out;
}

std::string HostToCp850(std::string_view host) {
  return g_utf8 ? Utf8ToCp850(host) : std::string(host);
}

std::string HostToCp850(std::string_view host, bool& clean) {
  clean = true;
  return g_utf8 ? Utf8ToCp850(host, clean) : std::string(host);
}

std::string Cp850ToUtf8(std::string_view cp850) {
  std::string out;
  out.reserve(cp850.size());
  for (char ch : cp850) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      AppendUtf8(out, kHigh[c - 0x80]);
    }
  }
  return out;
}

std::string Utf8ToCp850(std::string_view utf8) {
  bool clean = true;
  return Utf8ToCp850(utf8, clean);
}

std::size_t DecodeUtf8At(std::string_view s, std::size_t i, unsigned long& cp) {
  std::uint32_t c = 0;
  std::size_t len = i < s.size() ? DecodeUtf8(s, i, c) : 0;
  cp = c;
  return len;
}

std::string Utf8ToCp850(std::string_view utf8, bool& clean) {
  clean = true;
  std::string out;
  out.reserve(utf8.size());
  const ReverseTable& rev = Reverse();
  std::size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += utf8[i++];
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t len = DecodeUtf8(utf8, i, cp);
    if (len == 0) {
      out += utf8[i++];  // no well-formed sequence: the byte stays
      clean = false;
      continue;
    }
    auto it = std::lower_bound(rev.begin(), rev.end(), std::make_pair(static_cast<std::uint16_t>(cp), static_cast<unsigned char>(0)));
    if (cp <= 0xFFFF && it != rev.end() && it->first == cp) {
      out += static_cast<char>(it->second);
    } else {
      out.append(utf8.substr(i, len));  // no such character in CP850: stays as it is
      clean = false;
    }
    i += len;
  }
  return out;
}
