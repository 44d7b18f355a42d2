#pragma once
// Which host file a path that ruvane wrote means.
//
// ruvane writes the mailer configuration and the flow file in code page 850.
// Its names stand there as its own platform keeps them: a name that converts
// to CP850 as that text (to be converted back to the host's form), a name read
// from the host that does not (a character outside CP850, bytes that are no
// UTF-8) with the host's own bytes. The text alone cannot tell the two apart,
// so the host decides: `Exists` tells whether a host path names an entry, and
// `Convert` gives the platform's conversion of a written path (its names in the
// host's form, an OS/2 path through the drive table), "" when it has none.
//
// Nothing here touches a file; the host part hands in the probe.

#include <functional>
#include <string>
#include <string_view>

namespace btbinkd {

struct PathProbe {
  std::function<bool(const std::string&)> Exists;
  std::function<std::string(const std::string&)> Convert;
};

// The directory part of a host path: "." for a bare name, "/" for a name in
// the root.
std::string DirOf(const std::string& path);

// True when a value holds a control character (below 32, or 127), a NUL among
// them. A path with one cannot be the one that was meant: cut at the NUL it
// would name another directory.
bool HoldsControl(std::string_view value);

// The host path of a flow-file line's path: the path as written when that
// names an entry (a line already in host form, a name with its own bytes);
// else its conversion when that names one; else the path as written, for the
// mailer to judge.
std::string FlowLinePath(const std::string& written, const PathProbe& probe);

// The host path of a path setting: its conversion when that names an entry;
// else the path as written when it is absolute and names one (a name with its
// own bytes that the conversion missed); else the conversion (a file yet to be
// made, or a directory that is missing), "" when there is none.
std::string SettingPath(const std::string& written, const PathProbe& probe);

// A flow file's text with the path of every line (after its mark, one of
// "^#~!@-", when it has one) in host form by FlowLinePath. Every line stays,
// with its mark and line end; only a path that another names in its place
// changes. True when a line changed.
bool FlowTextOnHost(std::string_view text, const PathProbe& probe, std::string& out);

}  // namespace btbinkd
