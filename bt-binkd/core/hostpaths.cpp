// Which host file a path that ruvane wrote means: the rules; the host part
// hands in what the disk says.

#include "hostpaths.h"

namespace btbinkd {

std::string DirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // The root needs its own case: for "/a" the slash is at 0, and substr would give an empty
  // string.
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool HoldsControl(std::string_view value) {
  for (char c : value) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 32 without
    // the cast.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return true;
  }
  return false;
}

std::string FlowLinePath(const std::string& written, const PathProbe& probe) {
  if (probe.Exists(written)) return written;
  std::string host = probe.Convert(written);
  if (!host.empty() && host != written && probe.Exists(host)) return host;
  return written;
}

std::string SettingPath(const std::string& written, const PathProbe& probe) {
  // The order is the reverse of FlowLinePath: when both forms name an entry, the converted one
  // wins here.
  std::string host = probe.Convert(written);
  if (!host.empty() && probe.Exists(host)) return host;
  if (!written.empty() && written[0] == '/' && host != written && probe.Exists(written)) return written;
  return host;
}

bool FlowTextOnHost(std::string_view text, const PathProbe& probe, std::string& out) {
  out.clear();
  out.reserve(text.size() + text.size() / 8);
  bool changed = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // `end` lies behind the LF, so `line` includes its line end.
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    // The line end stays as it is: LF, CR LF, or none on the last line.
    std::size_t body = line.size();
    if (body > 0 && line[body - 1] == '\n') --body;
    if (body > 0 && line[body - 1] == '\r') --body;
    // For "^/out/a.pkt" with CR LF, `body` is 11 and `start` 1, which leaves the 10 bytes of the
    // path. An empty line has no mark to look for.
    const std::size_t start = body > 0 && std::string_view("^#~!@-").find(line[0]) != std::string_view::npos ? 1 : 0;
    const std::string written(line.substr(start, body - start));
    // An empty path, as in a blank line or a lone mark, is never given to the probe.
    std::string host = written.empty() ? written : FlowLinePath(written, probe);
    if (host == written) {
      out.append(line);
      continue;
    }
    changed = true;
    out.append(line.substr(0, start));
    out += host;
    out.append(line.substr(body));
  }
  return changed;
}

}  // namespace btbinkd
