#include "platform/hostnames.h"

#include <unordered_map>

#include "platform/codepage.h"
#include "platform/namehash.h"
#include "platform/posix.h"

namespace {

// Text of a name -> its host bytes, for every name read that did not convert
// cleanly and every target named after such a name. The first keeps a text.
std::unordered_map<std::string, std::string, NameHasher> g_names;

bool Ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The part of a name before its last dot; the whole name when it has none.
std::string_view Base(std::string_view name) {
  const std::size_t k = name.rfind('.');
  return k == std::string_view::npos ? name : name.substr(0, k);
}

// The host bytes of a remembered name made readable: characters as they are,
// bytes that are no UTF-8 as the CP850 character that their text shows, control
// characters (C0, DEL and C1) as "?".
void AppendReadable(std::string& out, std::string_view host) {
  std::size_t i = 0;
  while (i < host.size()) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (c < 0x80) {
      out += IsControlByte(c) ? '?' : host[i];
      ++i;
      continue;
    }
    unsigned long cp = 0;
    const std::size_t len = DecodeUtf8At(host, i, cp);
    if (len == 0) {
      out += Cp850ToUtf8(host.substr(i, 1));
      ++i;
    } else {
      if (cp >= 0x80 && cp <= 0x9F) {
        out += '?';
      } else {
        out.append(host.substr(i, len));
      }
      i += len;
    }
  }
}

// Every "/"-separated name of `path` through `convert`, the separators kept.
template <typename Convert>
std::string EachName(std::string_view path, Convert convert) {
  std::string out;
  out.reserve(path.size() + path.size() / 2);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = path.find('/', pos);
    out += convert(path.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    out += '/';
    pos = end + 1;
  }
  return out;
}

// Where the text character `index` of a name begins in its host bytes `host`,
// whose text (HostToCp850) has `textSize` characters: a character CP850 has is
// its whole UTF-8 sequence, every byte kept as it is is one character. False
// when the bytes do not give a text of that size.
bool HostOffsetOf(std::string_view host, std::size_t textSize, std::size_t index, std::size_t& offset) {
  std::size_t i = 0, chars = 0;
  while (i < host.size() && chars < index) {
    unsigned long cp = 0;
    const std::size_t len = static_cast<unsigned char>(host[i]) < 0x80 ? 1 : DecodeUtf8At(host, i, cp);
    if (len <= 1) {
      ++i;
      ++chars;
      continue;
    }
    bool clean = true;
    const std::string one = HostToCp850(host.substr(i, len), clean);
    if (clean && one.size() == 1) {
      i += len;
      ++chars;
    } else {
      // A character CP850 lacks: its bytes are characters of their own.
      ++i;
      ++chars;
    }
  }
  if (chars != index) return false;
  offset = i;
  return HostToCp850(host).size() == textSize;
}

}  // namespace

void AppendNameFromHost(std::string& out, std::string_view host) {
  if (!HostIsUtf8() || Ascii(host)) {
    out.append(host);
    return;
  }
  bool clean = true;
  std::string text = HostToCp850(host, clean);
  if (!clean) g_names.try_emplace(text, host);
  out.append(text);
}

std::string NameFromHost(std::string_view host) {
  std::string text;
  AppendNameFromHost(text, host);
  return text;
}

std::string PathFromHost(std::string_view host) {
  if (!HostIsUtf8() || Ascii(host)) return std::string(host);
  return EachName(host, [](std::string_view name) { return NameFromHost(name); });
}

void AppendNameToHost(std::string& out, std::string_view cp, bool* remembered) {
  if (remembered != nullptr) *remembered = false;
  if (!HostIsUtf8() || Ascii(cp)) {
    out.append(cp);
    return;
  }
  if (!g_names.empty()) {
    auto it = g_names.find(std::string(cp));
    if (it != g_names.end()) {
      if (remembered != nullptr) *remembered = true;
      out.append(it->second);
      return;
    }
  }
  out.append(Cp850ToUtf8(cp));
}

std::string NameToHost(std::string_view cp, bool* remembered) {
  std::string host;
  AppendNameToHost(host, cp, remembered);
  return host;
}

std::string PathToHost(std::string_view cp) {
  if (!HostIsUtf8() || Ascii(cp)) return std::string(cp);
  return EachName(cp, [](std::string_view name) { return NameToHost(name); });
}

bool NameForConsole(std::string_view text, std::string& shown) {
  shown.clear();
  bool any = false;
  if (HostIsUtf8() && !g_names.empty()) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = pos;
      while (end < text.size() && !IsSeparator(text[end])) ++end;
      std::string_view name = text.substr(pos, end - pos);
      bool remembered = false;
      std::string host = name.empty() ? std::string() : NameToHost(name, &remembered);
      if (remembered) {
        any = true;
        AppendReadable(out, host);
      } else {
        out += Cp850ToUtf8(MaskControls(name));
      }
      if (end < text.size()) out += text[end];
      pos = end + 1;
    }
    if (any) shown = std::move(out);
  }
  if (!any) {
    shown.assign(text);
    for (char& c : shown) {
      if (IsControlByte(static_cast<unsigned char>(c))) c = '?';
    }
  }
  return any;
}

bool HostNameMadeFrom(std::string_view sourceText, std::string_view sourceHost, std::string_view targetText,
                      std::string& targetHost) {
  if (!HostIsUtf8() || Ascii(sourceText)) return false;
  // A source whose host name its text gives back (but for the case of ASCII
  // letters, as the lookup found it) has nothing to keep.
  if (LowerAscii(Cp850ToUtf8(sourceText)) == LowerAscii(sourceHost)) return false;
  bool remembered = false;
  NameToHost(targetText, &remembered);
  if (remembered) return false;
  if (targetText == sourceText) {
    targetHost.assign(sourceHost);
    return true;
  }
  // The target is the source with a part in the middle changed (a counted
  // extension, which may eat the dot or a character of the base; another
  // extension): what stays keeps the source's bytes, the new part is ASCII.
  std::size_t prefix = 0;
  while (prefix < sourceText.size() && prefix < targetText.size() && sourceText[prefix] == targetText[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < sourceText.size() - prefix && suffix < targetText.size() - prefix &&
         sourceText[sourceText.size() - 1 - suffix] == targetText[targetText.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::string_view middle = targetText.substr(prefix, targetText.size() - prefix - suffix);
  if (!Ascii(middle)) return false;
  // Only names the program makes from the source: a count, another
  // extension, "_" for a leading dot. Another name is converted as usual.
  const bool counted = !middle.empty() && middle.find_first_not_of("0123456789") == std::string_view::npos;
  const bool undotted =
      prefix == 0 && middle == "_" && !sourceText.empty() && sourceText[0] == '.' && suffix == sourceText.size() - 1;
  if (!counted && !undotted && Base(targetText) != Base(sourceText)) return false;
  std::size_t hostPrefix = 0, hostSuffix = 0;
  if (!HostOffsetOf(sourceHost, sourceText.size(), prefix, hostPrefix) ||
      !HostOffsetOf(sourceHost, sourceText.size(), sourceText.size() - suffix, hostSuffix)) {
    return false;
  }
  targetHost.assign(sourceHost.substr(0, hostPrefix));
  targetHost.append(middle);
  targetHost.append(sourceHost.substr(hostSuffix));
  return true;
}

void RememberHostName(std::string_view text, std::string_view host) {
  if (HostIsUtf8() && !Ascii(text)) g_names.try_emplace(std::string(text), host);
}

void RenameHostName(std::string_view text, std::string_view host) {
  if (!HostIsUtf8() || Ascii(text)) return;
  g_names[std::string(text)] = std::string(host);
}

void ForgetHostNames() { g_names.clear(); }
