#pragma once
// Directories of an adapter's call on the host: the private directory for
// partly received files, the lock on the directory of the mailer's
// configuration, the check's own directory, and the boss's request file in
// the outbound.

#include <cstdint>
#include <string>
#include <vector>

#include "mailerconfig.h"

namespace btbinkd {

// True when `path` is a directory (not a link to one) of this user that no one
// else may enter: mode 0700.
bool PrivateDir(const std::string& path);

// The name with the user's number that PartialFilesDir takes when `base` is
// not private: `base` + "." + the effective user id.
std::string UserVariant(const std::string& base);

// The directory for partly received files. Others could read or replace files
// there while they arrive, so it must be the user's own with mode 0700: `base`,
// else UserVariant(base) (stable, so that a broken file is still resumed next
// time), else a fresh one; a line says why another than `base` is taken.
// `fresh` tells the caller to remove it when it is empty after the call. ""
// when none can be had.
std::string PartialFilesDir(const std::string& base, bool& fresh);

// The clock's time in whole seconds since 1970.
std::int64_t NowSeconds();

// The request file for the boss in the outbound (any case of its name), "" for none.
std::string FindRequestFile(const std::string& outbound, const FtnAddress& boss);

// The time a request file goes out with. The boss's binkd keeps the request
// files it received and takes a file of the same name, size and time for one
// it has ("already have"); binkd names the boss's request file after the
// clock's second, so two calls in one second send it under the same name.
// So each call gives it the time `now`, and one later than the time `had` it
// has, never an earlier one: a request resent after a broken session, or one
// written anew in the second of the call before, is taken.
std::int64_t FreshRequestTime(std::int64_t had, std::int64_t now);

// Gives the request file `path` its FreshRequestTime (from its own time and the
// clock's); returns that time, 0 when the file has none or cannot take it.
std::int64_t FreshenRequestFile(const std::string& path);

// Waits until the clock is past the second `sent`, when that is at most two
// seconds ahead, so that the next call's request file gets a later time even
// when that call comes at once.
void WaitPastSecond(std::int64_t sent);

// An exclusive lock on a directory (flock on a handle of it), held while this
// lives; `held` is false when another process holds it or it cannot be had.
struct DirLock {
  int fd = -1;
  bool held = false;
  explicit DirLock(const std::string& dir);
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
};

// Makes a private directory from the mkdtemp pattern `dir` (its "XXXXXX"
// filled in); false when it cannot, `dir` unchanged then.
bool MakeTempDir(std::string& dir);
// Removes a directory with the files in it (not below it).
void RemoveDirWithFiles(const std::string& dir);

}  // namespace btbinkd
