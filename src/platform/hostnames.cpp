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
  if (FoldAsciiCase(Cp850ToUtf8(sourceText)) == FoldAsciiCase(sourceHost)) return false;
  bool remembered = false;
  NameToHost(targetText, &remembered);
  if (remembered) return false;
  if (targetText == sourceText) {
    targetHost.assign(sourceHost);
    return true;
  }
  const std::string_view base = Base(sourceText);
  if (Base(targetText) != base) {
    // "NAME." counted on is "NAME1": the name without its empty extension and
    // a count.
    const std::string_view stem = base;
    if (sourceText.size() != stem.size() + 1 || targetText.size() <= stem.size() ||
        targetText.substr(0, stem.size()) != stem || sourceHost.empty() || sourceHost.back() != '.') {
      return false;
    }
    const std::string_view count = targetText.substr(stem.size());
    if (!Ascii(count) || count.find('.') != std::string_view::npos) return false;
    targetHost.assign(sourceHost.substr(0, sourceHost.size() - 1));
    targetHost.append(count);
    return true;
  }
  const std::string_view ext = targetText.substr(base.size());
  if (!Ascii(ext)) return false;
  targetHost.assign(Base(sourceHost));
  targetHost.append(ext);
  return true;
}

void RememberHostName(std::string_view text, std::string_view host) {
  if (HostIsUtf8() && !Ascii(text)) g_names.try_emplace(std::string(text), host);
}

void ForgetHostNames() { g_names.clear(); }
