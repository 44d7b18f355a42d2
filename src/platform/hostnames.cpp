#include "platform/hostnames.h"

#include <unordered_map>

#include "platform/codepage.h"

namespace {

// Text of a name -> its host bytes, for every name read that did not convert
// cleanly. The first name read with a text keeps it.
std::unordered_map<std::string, std::string> g_names;
// The text of such a name before its last dot (the whole text when it has none)
// -> the host bytes of that part, where what follows the dot is plain ASCII.
std::unordered_map<std::string, std::string> g_bases;

bool Ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

void Remember(const std::string& text, std::string_view host) {
  g_names.try_emplace(text, host);
  // Dots are ASCII, so the last dot of the text is the last dot of the host name.
  const std::size_t tk = text.rfind('.');
  const std::size_t hk = host.rfind('.');
  std::string_view textExt = tk == std::string::npos ? std::string_view() : std::string_view(text).substr(tk);
  std::string_view hostExt = hk == std::string_view::npos ? std::string_view() : host.substr(hk);
  if (textExt != hostExt || !Ascii(textExt)) return;
  std::string textBase = text.substr(0, tk);
  std::string_view hostBase = host.substr(0, hk);
  if (Cp850ToUtf8(textBase) == hostBase) return;  // the part that differs is the extension
  g_bases.try_emplace(std::move(textBase), hostBase);
}

// The host bytes of a remembered name made readable: characters as they are,
// bytes that are no UTF-8 as the CP850 character that their text shows, control
// characters (C0, DEL and C1) as "?".
void AppendReadable(std::string& out, std::string_view host) {
  std::size_t i = 0;
  while (i < host.size()) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (c < 0x80) {
      out += IsControl(c) ? '?' : host[i];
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

std::string WithoutControls(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (IsControl(static_cast<unsigned char>(c))) c = '?';
  }
  return out;
}

}  // namespace

std::string NameFromHost(std::string_view host) {
  if (!HostIsUtf8() || Ascii(host)) return std::string(host);
  bool clean = true;
  std::string text = HostToCp850(host, clean);
  if (!clean) Remember(text, host);
  return text;
}

std::string PathFromHost(std::string_view host) {
  if (!HostIsUtf8() || Ascii(host)) return std::string(host);
  std::string out;
  out.reserve(host.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = host.find('/', pos);
    out += NameFromHost(host.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    out += '/';
    pos = end + 1;
  }
  return out;
}

std::string NameToHost(std::string_view cp, bool* remembered) {
  if (remembered != nullptr) *remembered = false;
  if (!HostIsUtf8() || Ascii(cp)) return std::string(cp);
  if (!g_names.empty()) {
    auto it = g_names.find(std::string(cp));
    if (it != g_names.end()) {
      if (remembered != nullptr) *remembered = true;
      return it->second;
    }
    const std::size_t k = cp.rfind('.');
    if (k != std::string_view::npos && Ascii(cp.substr(k))) {
      auto b = g_bases.find(std::string(cp.substr(0, k)));
      if (b != g_bases.end()) {
        if (remembered != nullptr) *remembered = true;
        return b->second + std::string(cp.substr(k));
      }
    }
  }
  return Cp850ToUtf8(cp);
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
        out += Cp850ToUtf8(WithoutControls(name));
      }
      if (end < text.size()) out += text[end];
      pos = end + 1;
    }
    if (any) shown = std::move(out);
  }
  if (!any) shown = WithoutControls(text);
  return any;
}

void ForgetHostNames() {
  g_names.clear();
  g_bases.clear();
}
