// Host files of bt-binkd's call: its own safe writes, and the paths that
// ruvane wrote turned into host paths.

#include "hostfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <string_view>

#include "adaptername.h"
#include "fidonet/ascii.h"
#include "mailerconfig.h"
#include "platform/codepage.h"
#include "platform/hostnames.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "progress.h"

namespace btbinkd {
namespace {

// A single write may take only part of the text, so the loop goes on from `done`. An interrupted
// call is repeated, and a result of 0 counts as failure, so that the loop cannot spin without
// progress.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool IsFlowFileOf(const std::string& name, const std::string& base) {
  // The length test comes first, as it keeps the indexes up to base.size() + 3 in range. For the
  // base "00f00005", the name "00F00005.CLO" has 8 + 4 characters and passes this and the tests
  // below.
  if (name.size() != base.size() + 4 || name[base.size()] != '.') return false;
  if (!fidonet::SameIgnoringCase(std::string_view(name).substr(0, base.size()), base)) return false;
  const char flavour = LowerAscii(name[base.size() + 1]);
  return std::string_view("cfhdi").find(flavour) != std::string_view::npos && LowerAscii(name[base.size() + 2]) == 'l' &&
         LowerAscii(name[base.size() + 3]) == 'o';
}

}  // namespace

void Say(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kAdapterName, Printable(text).c_str()); }

void SayLines(const std::vector<std::string>& lines) {
  const std::string name = std::string(kAdapterName) + ": ";
  std::string all;
  // Standard error is unbuffered, so the lines are gathered into one string instead of costing a
  // write each.
  for (const std::string& l : lines) all += name + Printable(l) + "\n";
  std::fwrite(all.data(), 1, all.size(), stderr);
}

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFileSystem(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

std::string CurrentDir() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return ".";
  return buf;
}

long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

void RemoveEmptyDir(const std::string& path) { rmdir(path.c_str()); }

bool ReadWhole(const std::string& path, std::string& out, long long from) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A start at 0 needs no seek. One past the end of a file succeeds and reads nothing, so `out` is
  // then empty and the result true.
  if (from > 0 && lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) {
    close(fd);
    return false;
  }
  out.clear();
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // What was read before the error stays in `out`, so a caller must not use it after false. When
    // the open or the seek fails, `out` keeps its old content.
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return ok;
}

std::string WriteNewFile(std::string pattern, const std::string& text, unsigned mode) {
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return "";
  // fchmod sets exactly `mode`, whatever the umask is, and does so before the first byte of text
  // is in the file.
  bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, text);
  // Some file systems report a failed write only at close, so a failure here also discards the
  // file.
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(pattern.c_str());
    return "";
  }
  return pattern;
}

std::string NotYoursAlone(const std::string& path) {
  struct stat link, st;
  if (lstat(path.c_str(), &link) != 0) return "";
  // A link that leads nowhere has no target to judge, so the link stands in for it and the loop
  // looks at it twice.
  if (stat(path.c_str(), &st) != 0) st = link;
  const uid_t me = geteuid();
  for (const struct stat* s : {&link, &st}) {
    if (s->st_uid != me && s->st_uid != 0)
      return "belongs to another user (uid " + std::to_string(static_cast<unsigned long>(s->st_uid)) + ")";
    // The mode bits of a link mean nothing (Linux shows 0777), so only its owner counts. Without
    // this exception every link would be reported.
    if (!S_ISLNK(s->st_mode) && (s->st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be written by group or others";
  }
  return "";
}

std::string OldLogName(const std::string& log) {
  const std::size_t slash = log.rfind('/');
  const std::size_t dot = log.rfind('.');
  // A dot in a directory's name or right after the slash starts no extension: "/a.b/log" becomes
  // "/a.b/log.OLD", and "/a/.log" becomes "/a/.log.OLD".
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  if (!hasExt) return log + ".OLD";
  const std::string ext = log.substr(dot + 1);
  // Replacing the extension here would give the log's own name again, and the rename would then do
  // nothing.
  if (LowerAscii(ext) == "old") return log + ".OLD";
  bool lower = false;
  // One small letter is enough for "old": "x.Log" gives "x.old", "x.LOG" gives "x.OLD".
  for (char c : ext) lower = lower || (c >= 'a' && c <= 'z');
  return log.substr(0, dot + 1) + (lower ? "old" : "OLD");
}

std::string RotateLog(const std::string& log, long long limit) {
  struct stat st;
  // Because of lstat, a link in the log's place is left alone, whatever it points to.
  if (lstat(log.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < limit) return "";
  const std::string old = OldLogName(log);
  return rename(log.c_str(), old.c_str()) == 0 ? old : "";
}

int RemoveLeftoverFiles(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  const std::string prefix = name + ".";
  while (struct dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = dir + "/" + entry;
    struct stat st;
    // lstat looks at the entry itself, so links, directories and files of other users stay where
    // they are.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (unlink(path.c_str()) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

std::string WriteSecret(const std::string& path, const std::string& text) {
  // The new file lies in the target's directory because rename works only within one file system.
  const std::string tmp = WriteNewFile(path + ".XXXXXX", text, 0600);
  if (tmp.empty()) return "";
  if (rename(tmp.c_str(), path.c_str()) == 0) return path;
  Say("cannot replace " + path + " (not yours?); this call uses " + tmp);
  return tmp;
}

bool RememberHostNamesIn(const std::string& dir) {
  // NameFromHost is called for what it remembers; the text it returns is not needed.
  return ListDirectory(dir, [](const std::string& name, HostNameKind) { NameFromHost(name); }) == NO_ERROR;
}

PathProbe HostProbe() {
  // Shared, because copying a std::function copies its captures: all copies of the probe then know
  // the same directories as listed.
  auto listed = std::make_shared<std::set<std::string>>();
  PathProbe probe;
  probe.Exists = [](const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  };
  probe.Convert = [listed](const std::string& written) {
    std::string host;
    if (ToHostPath(Str(written), host) != NO_ERROR) return std::string();
    if (!HostIsUtf8()) return host;
    // ruvane named the file by the text its directory search gave; the same
    // search here remembers the host bytes behind every such text.
    const std::string dir = DirOf(host);
    // The directory is noted before it is read, so one that cannot be read is not tried again for
    // each path in it. The first conversion above supplies the directory; the second, below, can
    // find names that the listing has just remembered.
    if (!listed->insert(dir).second) return host;
    if (!RememberHostNamesIn(dir)) return host;
    return ToHostPath(Str(written), host) == NO_ERROR ? host : std::string();
  };
  return probe;
}

std::vector<std::string> FlowFileNames(const std::string& outbound, const std::string& base) {
  std::vector<std::string> names;
  if (DIR* d = opendir(outbound.c_str())) {
    while (dirent* e = readdir(d))
      if (IsFlowFileOf(e->d_name, base)) names.emplace_back(e->d_name);
    closedir(d);
  }
  return names;
}

std::vector<std::string> FlowFilesOnHost(const std::string& outbound, const std::string& base) {
  std::vector<std::string> trouble;
  if (!HostIsUtf8()) return trouble;
  // The names are collected and the directory closed before the loop adds and renames files in it.
  const std::vector<std::string> names = FlowFileNames(outbound, base);
  // One probe serves all flow files, so a directory that several of them mention is listed once.
  const PathProbe probe = HostProbe();
  for (const std::string& name : names) {
    const std::string path = outbound + "/" + name;
    struct stat st;
    std::string text, host;
    // A link or anything else that is no plain file is left to binkd as it is.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ReadWhole(path, text)) continue;
    if (!FlowTextOnHost(text, probe, host)) continue;
    // Hidden, so that neither ruvane's listing of the outbound nor binkd takes
    // it for a file to send should it ever be left behind.
    const std::string made = WriteNewFile(outbound + "/." + name + ".XXXXXX", host, st.st_mode & 07777);
    // Until the rename succeeds, the old flow file is whole under its name. A failure therefore
    // leaves it as ruvane wrote it, and the loop goes on with the next one.
    if (made.empty() || rename(made.c_str(), path.c_str()) != 0) {
      if (!made.empty()) unlink(made.c_str());
      trouble.push_back("cannot put the paths of " + path +
                        " in the host's form; files with names outside ASCII may not be sent");
    }
  }
  return trouble;
}

}  // namespace btbinkd
