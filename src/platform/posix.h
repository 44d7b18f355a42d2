#pragma once
// Small helpers on the host's calls, shared by the units of the platform layer
// and written once here: calls retried when a signal interrupts them, host paths
// taken apart and put together, the OS/2 codes of a missing name or directory,
// and text made safe to show. Private to src/platform: no other folder includes
// this header.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

#include "fidonet/ascii.h"
#include "platform/os2types.h"

// ---- Calls retried while a signal interrupts them (EINTR) ----------------
// Each returns what the call returns; errno tells why it failed.

int OpenRetry(const char* path, int flags, mode_t mode = 0);
// The same relative to the directory descriptor `dir` (openat(2)).
int OpenAtRetry(int dir, const char* path, int flags, mode_t mode = 0);
// One read(2) or write(2); a short count is the caller's to handle.
ssize_t ReadRetry(int fd, void* buf, std::size_t n);
ssize_t WriteRetry(int fd, const void* buf, std::size_t n);
int FsyncRetry(int fd);
int TruncateRetry(int fd, off_t size);
// An open-file-description lock of `type` (F_RDLCK, F_WRLCK) on the whole file,
// however long it grows, taken without waiting: EAGAIN or EACCES when another
// open file description holds a lock in its way.
int LockWholeFile(int fd, short type);
// Writes all `n` bytes; false when the descriptor takes no more.
bool WriteAll(int fd, const char* data, std::size_t n);
// Renames `fromName` in the directory descriptor `fromDir` to `toName` in
// `toDir` without ever replacing a target (renameat2 with RENAME_NOREPLACE; on
// a file system without it a hard link and the removal of the old name, which
// cannot replace anything either). 0, or -1 and errno (EEXIST: taken).
int RenameAtNoReplace(int fromDir, const char* fromName, int toDir, const char* toName);
// close(2) for cleaning up after a failure: errno stays the failure's.
void CloseKeepingErrno(int fd);
// close(2) whose failure is reported: 0, or -1 and errno. An interrupted close
// counts as done, since Linux releases the descriptor even then.
int CloseReporting(int fd);
// Makes a change of names in the host directory `dir` durable. File systems that
// cannot sync a directory report EINVAL or ENOTSUP; there is nothing more to be
// done there, so that counts as done.
APIRET SyncDirectory(const std::string& dir);

// ---- Handles ------------------------------------------------------------

// How every file is opened: without blocking (a FIFO without a writer, a
// device), and not handed to programs that the process starts.
constexpr int kOpenFlagsBase = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// Switches a descriptor opened with kOpenFlagsBase to blocking reads and
// writes; -1 and errno on failure.
int ClearNonBlocking(int fd);

// A handle is a descriptor; one that no descriptor can be is refused (6).
inline bool ValidHandle(HFILE hf) { return hf <= static_cast<HFILE>(INT_MAX); }
inline int DescriptorOf(HFILE hf) { return static_cast<int>(hf); }

// ---- Host paths ---------------------------------------------------------

// `name` below the host directory `dir` with one "/" between them; `name` alone
// when `dir` is empty.
std::string JoinHostPath(std::string_view dir, std::string_view name);
// The directory part of a host path: "." when it has none, "/" for a name in
// the root.
std::string HostDirOf(std::string_view host);
// The last name of a host path (behind its last "/").
std::string_view HostNameOf(std::string_view host);
// Removes trailing "/" from a host directory; the root "/" stays.
void TrimTrailingSlashes(std::string& dir);
// Names compare by FidoNet's ASCII case (fidonet/ascii.h): a letter or a
// name in small letters, every other byte as it is.
using fidonet::LowerAscii;
// The drive number (1 = A ... 26 = Z) of a drive letter in either case, 0 for
// any other character.
ULONG DriveNumberOf(char letter);

// ---- Error codes --------------------------------------------------------

// The code of a failed call on a path whose directory must be there (a name
// that is made, a directory that is entered or read): a missing entry on the
// way is "path not found" (3), not "file not found".
APIRET PathError(int err);
// 0 when the host directory `dir` is there (following links), 3 when it is
// missing or is no directory, else the system's code. `st` (may be null) gets
// what stat said of it.
APIRET CheckDirectory(const std::string& dir, struct stat* st = nullptr);
// The code for a name that is not there: 2 when its directory exists, 3 when
// the directory is missing too.
APIRET MissingNameCode(const std::string& host);
// The code for a failed open of the host path `host` (an existing name or a
// new one): a missing name as MissingNameCode; a FIFO without a reader, a
// device without its hardware or a socket is no file that could be opened (5).
APIRET OpenErrorCode(int err, const std::string& host);
// The code for a program that could not be started (the error number that
// posix_spawn gave): missing 2, not allowed or a directory 5, no program 193.
APIRET StartErrorCode(int err);

// ---- Time ---------------------------------------------------------------

// Milliseconds of the monotonic clock, for deadlines while waiting.
long MonotonicMs();

// ---- Text for the user --------------------------------------------------

// C0 control characters and DEL.
inline bool IsControlByte(unsigned char c) { return c < 32 || c == 127; }
// MaskControls: codepage.h.
