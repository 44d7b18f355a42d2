/*
 * Gives the fuzz targets a scratch directory, file helpers and process setup, and turns a fatal
 * error into an exception. Setup comes first: it points the program at the directory WorkDir makes
 * and starts it in the C locale, from which UseLocale switches. Put, Remove and RemoveTree drop
 * the cached directory listings after changing the disk, so the program's next walk reads it
 * afresh.
 */
#include "fuzzsupport.h"

#include <dirent.h>

#include "platform/codepage.h"
#include "platform/hostnames.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"
#include "platform/process.h"

extern "C" [[noreturn]] void __wrap__Z10FatalErrorRK3Str(const Str& message) {
  throw fuzz::FatalCalled{message.str()};
}

namespace fuzz {

const std::string& WorkDir() {
  static std::string dir = [] {
    const char* t = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X in place, hence the writable
    // string.
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/ruvane-fuzz-XXXXXX";
    char* made = mkdtemp(tmpl.data());
    if (!made) abort();
    return std::string(made);
  }();
  return dir;
}

void Put(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort();
  size_t done = 0;
  // write may take fewer bytes than asked, so each round goes on from what is done.
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) abort();
    done += static_cast<size_t>(w);
  }
  close(fd);
  ForgetDirectoryListings();
}

std::string Get(const std::string& path, bool* exists) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  // Tells an empty file from one that cannot be opened, as both return an empty string.
  if (exists) *exists = fd >= 0;
  if (fd < 0) return out;
  char buf[4096];
  ssize_t r;
  while ((r = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(r));
  close(fd);
  return out;
}

void Remove(const std::string& path) {
  unlink(path.c_str());
  ForgetDirectoryListings();
}

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
  }
}

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  // The console writes to standard output; keep it out of the fuzzer's log.
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    close(null);
  }
  setenv("LC_ALL", "C", 1);
  setenv("RUVANE_DRIVE_C", WorkDir().c_str(), 1);
  setenv("RUVANE_HOME", WorkDir().c_str(), 1);
  if (chdir(WorkDir().c_str()) != 0) abort();
  static char name[] = "ruvane";
  static char* argv[] = {name, nullptr};
  InitProcess(1, argv);
}

void UseLocale(bool utf8) {
  if (HostIsUtf8() == utf8) return;
  setenv("LC_ALL", utf8 ? "C.UTF-8" : "C", 1);
  // Must follow the setenv, or the code page would still come from the old locale.
  InitCodePage();
  ForgetHostNames();
  if (HostIsUtf8() != utf8) abort();  // the locale is missing: nothing would be tested
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") RemoveTree(path + "/" + n);
      }
      closedir(d);
    }
    // rmdir takes only an empty directory, so the entries go first.
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
  ForgetDirectoryListings();
}

}  // namespace fuzz
