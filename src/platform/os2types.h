#pragma once
// The OS/2 control-program types, constants and error codes that the program uses.
// Written from what the callers expect; values are those of the OS/2 API.

#include <cstdint>

using APIRET = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using USHORT = std::uint16_t;
using UCHAR = std::uint8_t;
using HFILE = std::uint32_t;
using HDIR = std::uint32_t;

// Error codes.
constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr APIRET ERROR_INVALID_DATA = 13;
constexpr APIRET ERROR_INVALID_DRIVE = 15;
constexpr APIRET ERROR_CURRENT_DIRECTORY = 16;
constexpr APIRET ERROR_NOT_SAME_DEVICE = 17;
constexpr APIRET ERROR_NO_MORE_FILES = 18;
constexpr APIRET ERROR_WRITE_PROTECT = 19;
constexpr APIRET ERROR_WRITE_FAULT = 29;
constexpr APIRET ERROR_READ_FAULT = 30;
constexpr APIRET ERROR_GEN_FAILURE = 31;
constexpr APIRET ERROR_SHARING_VIOLATION = 32;
constexpr APIRET ERROR_LOCK_VIOLATION = 33;
constexpr APIRET ERROR_HANDLE_EOF = 38;
constexpr APIRET ERROR_NOT_SUPPORTED = 50;
constexpr APIRET ERROR_BAD_NETPATH = 53;
constexpr APIRET ERROR_FILE_EXISTS = 80;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_INTERRUPT = 95;
constexpr APIRET ERROR_DEVICE_IN_USE = 99;
constexpr APIRET ERROR_BROKEN_PIPE = 109;
constexpr APIRET ERROR_OPEN_FAILED = 110;
constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
constexpr APIRET ERROR_DISK_FULL = 112;
constexpr APIRET ERROR_NO_MORE_SEARCH_HANDLES = 113;
constexpr APIRET ERROR_INVALID_NAME = 123;
constexpr APIRET ERROR_NEGATIVE_SEEK = 131;
constexpr APIRET ERROR_BAD_EXE_FORMAT = 193;
constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
constexpr APIRET ERROR_DIRECTORY = 267;

// DosOpen: open flags (what to do when the file exists / does not exist).
constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;
// DosOpen: open mode (access and sharing).
constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
constexpr ULONG OPEN_SHARE_DENYREAD = 0x0030;
constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
// DosOpen: what was done.
constexpr ULONG FILE_EXISTED = 1;
constexpr ULONG FILE_CREATED = 2;
constexpr ULONG FILE_TRUNCATED = 3;

// File attributes (DosOpen for a new file, DosFindFirst search attribute).
constexpr ULONG FILE_NORMAL = 0x0000;
constexpr ULONG FILE_READONLY = 0x0001;
constexpr ULONG FILE_HIDDEN = 0x0002;
constexpr ULONG FILE_SYSTEM = 0x0004;
constexpr ULONG FILE_DIRECTORY = 0x0010;
constexpr ULONG FILE_ARCHIVED = 0x0020;

// DosSetFilePtr methods.
constexpr ULONG FILE_BEGIN = 0;
constexpr ULONG FILE_CURRENT = 1;
constexpr ULONG FILE_END = 2;

// DosFindFirst.
constexpr HDIR HDIR_CREATE = 0xFFFFFFFFu;
constexpr ULONG FIL_STANDARD = 1;
// An information level of this system's own, for searches that read only names:
// the buffer is a FILEFINDBUF3 whose name is filled and whose attrFile holds only
// the bits that the directory entry gives (directory, hidden, system; never
// read-only); cbFile and cbFileAlloc are 0. It spares a stat call for every file.
constexpr ULONG FIL_NAMES = 0x100;
constexpr ULONG CCHMAXPATHCOMP = 256;

// DosExecPgm.
constexpr ULONG EXEC_SYNC = 0;
// codeTerminate values.
constexpr ULONG TC_EXIT = 0;
constexpr ULONG TC_HARDERROR = 1;
constexpr ULONG TC_TRAP = 2;
constexpr ULONG TC_KILLPROCESS = 3;

// DosCopy options.
constexpr ULONG DCPY_EXISTING = 0x0001;
constexpr ULONG DCPY_APPEND = 0x0002;

struct RESULTCODES {
  ULONG codeTerminate = 0;
  ULONG codeResult = 0;
};

// One entry of a directory search, standard information level.
struct FILEFINDBUF3 {
  ULONG oNextEntryOffset = 0;
  ULONG cbFile = 0;       // size in bytes (capped at 0xFFFFFFFF)
  ULONG cbFileAlloc = 0;
  ULONG attrFile = 0;     // FILE_* bits
  UCHAR cchName = 0;      // length of achName
  char achName[CCHMAXPATHCOMP] = {};  // code page 850, NUL-terminated
};
