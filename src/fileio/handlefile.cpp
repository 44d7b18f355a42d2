#include "fileio/handlefile.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fidonet/ascii.h"
#include "fileio/paths.h"
#include "platform/handleops.h"
#include "platform/handles.h"
#include "platform/replacement.h"

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kEOF = 26;  // ^Z
constexpr std::size_t kWindow = Str::kMax + 2;  // a line, its CR and its LF
constexpr std::size_t kReadAhead = 64 * 1024;
constexpr std::size_t kWriteBehind = 64 * 1024;

constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

// What the line layer keeps for one open handle. `pos` is the file position as
// the caller sees it: exactly behind the last line read or written. `fdPos` is
// where the descriptor itself stands, as far as this layer moved it (kUnknown
// when it cannot tell); it is set before a read or write of the buffers only
// when it stands elsewhere.
//
// The read-ahead holds the bytes [readStart, readStart + readLen) of the file in
// the first readLen bytes of `read`; readEnd says that its end is the end of the
// file. The write-behind holds bytes that belong at [writeStart, pos); while it
// holds any, the read-ahead is empty. Buffering is sound because every handle
// of this layer is opened denying writers to others, and every handle that
// writes denies readers too.
struct Buffers {
  FileHandle h = 0;
  std::size_t pos = 0;
  std::size_t fdPos = kUnknown;
  std::vector<char> read;
  std::size_t readStart = 0;
  std::size_t readLen = 0;
  bool readEnd = false;
  // The file position of the first ^Z in the read-ahead, found once per read
  // rather than once per line; kUnknown when it holds none.
  std::size_t firstZ = kUnknown;
  std::string write;
  std::size_t writeStart = 0;
  bool bytesBehindCtrlZ = false;  // reading ended at a ^Z with more bytes after it
  bool loneLineFeed = false;      // a line read ended with an LF that no CR stood before
};

// The buffers of every handle that has them, and for each handle number (a
// descriptor, so a small number) its buffers: a line operation finds them
// without a search. Numbers beyond kMaxPlaced are searched for.
std::vector<std::unique_ptr<Buffers>> g_table;
std::vector<Buffers*> g_placeOf;
constexpr std::size_t kMaxPlaced = 4096;

void Place(FileHandle h, Buffers* b) {
  if (h >= kMaxPlaced) return;
  if (h >= g_placeOf.size()) g_placeOf.resize(h + 1, nullptr);
  g_placeOf[h] = b;
}

Buffers* FindBuffers(FileHandle h) {
  if (h < g_placeOf.size()) return g_placeOf[h];
  for (const auto& b : g_table) {
    if (b->h == h) return b.get();
  }
  return nullptr;
}

// Puts the descriptor at `p` unless it stands there already.
APIRET SeekTo(Buffers& b, std::size_t p) {
  if (b.fdPos == p) return NO_ERROR;
  ULONG at = 0;
  APIRET rc = DosSetFilePtr(b.h, static_cast<LONG>(p), FILE_BEGIN, &at);
  b.fdPos = rc == NO_ERROR ? p : kUnknown;
  return rc;
}

void ForgetBuffers(FileHandle h) {
  for (std::size_t i = 0; i < g_table.size(); ++i) {
    if (g_table[i]->h == h) {
      Place(h, nullptr);
      g_table[i] = std::move(g_table.back());
      g_table.pop_back();
      return;
    }
  }
}

// Makes the buffers of a handle at its first line operation, from the position
// the system holds for it (so a caller may position the handle itself before).
APIRET MakeBuffers(FileHandle h, Buffers*& out) {
  ULONG p = 0;
  APIRET rc = DosSetFilePtr(h, 0, FILE_CURRENT, &p);
  if (rc != NO_ERROR) return rc;
  auto b = std::make_unique<Buffers>();
  b->h = h;
  b->pos = p;
  b->fdPos = p;
  out = b.get();
  g_table.push_back(std::move(b));
  Place(h, out);
  return NO_ERROR;
}

// The buffers of a handle, made at its first line operation. Finding them is
// what every line operation does, and is kept apart from making them.
APIRET BuffersOf(FileHandle h, Buffers*& out) {
  out = FindBuffers(h);
  return out != nullptr ? NO_ERROR : MakeBuffers(h, out);
}

// Writes the write-behind out at its place. After a failure the position is
// behind what really got stored.
APIRET Flush(Buffers& b) {
  if (b.write.empty()) return NO_ERROR;
  APIRET rc = SeekTo(b, b.writeStart);
  ULONG stored = 0;
  if (rc == NO_ERROR) rc = DosWrite(b.h, b.write.data(), static_cast<ULONG>(b.write.size()), &stored);
  b.fdPos = rc == NO_ERROR ? b.writeStart + stored : kUnknown;
  if (rc != NO_ERROR) b.pos = b.writeStart + stored;
  b.write.clear();
  return rc;
}

void ForgetReadAhead(Buffers& b) {
  b.readLen = 0;
  b.readStart = b.pos;
  b.readEnd = false;
  b.firstZ = kUnknown;
}

bool InReadAhead(const Buffers& b, std::size_t p) { return p >= b.readStart && p <= b.readStart + b.readLen; }

// Bytes of the read-ahead from position p on (0 when p lies outside it).
std::size_t Available(const Buffers& b, std::size_t p) {
  return InReadAhead(b, p) ? b.readStart + b.readLen - p : 0;
}

// Makes the read-ahead hold at least `want` bytes from position p, or all there
// are up to the end of the file. What it holds from p on is kept and the rest
// read behind it, where the descriptor stands after the last read, so that
// reading on through a file never moves the descriptor.
APIRET FillReadAhead(Buffers& b, std::size_t p, std::size_t want) {
  if (Available(b, p) >= want) return NO_ERROR;
  if (b.readEnd && InReadAhead(b, p)) return NO_ERROR;
  if (b.read.size() != kReadAhead) b.read.resize(kReadAhead);
  std::size_t keep = 0;
  if (InReadAhead(b, p) && b.fdPos == b.readStart + b.readLen) {
    keep = b.readStart + b.readLen - p;
    std::memmove(b.read.data(), b.read.data() + (p - b.readStart), keep);
  } else {
    APIRET rc = SeekTo(b, p);
    if (rc != NO_ERROR) return rc;
  }
  b.readStart = p;
  b.readLen = keep;
  b.readEnd = false;
  ULONG got = 0;
  const std::size_t room = kReadAhead - keep;
  APIRET rc = DosRead(b.h, b.read.data() + keep, static_cast<ULONG>(room), &got);
  if (rc != NO_ERROR) {
    b.readLen = 0;
    b.fdPos = kUnknown;
    b.firstZ = kUnknown;
    return rc;
  }
  b.readLen += got;
  b.fdPos = p + b.readLen;
  b.readEnd = got < room;
  const void* z = std::memchr(b.read.data(), kEOF, b.readLen);
  b.firstZ = z != nullptr ? p + static_cast<std::size_t>(static_cast<const char*>(z) - b.read.data()) : kUnknown;
  return NO_ERROR;
}

APIRET SizeOf(Buffers& b, std::size_t& size) {
  ULONG s = 0;
  APIRET rc = QueryFileSize(b.h, &s);
  size = s;
  return rc;
}

// Where the first CR, LF or ^Z of the n bytes at d, which stand at position p
// of the read-ahead, lies; n when there is none. A lone LF ends a line as a
// Linux editor writes it. CR and LF are searched for, the ^Z known from the
// read-ahead's first one, and searched for only when that lies before p.
std::size_t LineEnd(const Buffers& b, std::size_t p, const char* d, std::size_t n) {
  const void* cr = std::memchr(d, kCR, n);
  std::size_t end = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - d) : n;
  const void* lf = std::memchr(d, kLF, end);
  if (lf != nullptr) end = static_cast<std::size_t>(static_cast<const char*>(lf) - d);
  if (b.firstZ == kUnknown || b.firstZ >= p + end) return end;
  if (b.firstZ >= p) return b.firstZ - p;
  const void* z = std::memchr(d, kEOF, end);
  return z != nullptr ? static_cast<std::size_t>(static_cast<const char*>(z) - d) : end;
}

// From position p inside an over-long line, the position where reading goes on:
// behind the next CR (and one LF after it) or lone LF, or the end of the file at
// a ^Z or when there is no line end any more.
APIRET SkipRest(Buffers& b, std::size_t p, std::size_t& next) {
  for (;;) {
    APIRET rc = FillReadAhead(b, p, kWindow);
    if (rc != NO_ERROR) return rc;
    std::size_t n = Available(b, p);
    if (n == 0) {
      next = p;
      return NO_ERROR;
    }
    const char* d = b.read.data() + (p - b.readStart);
    const std::size_t cr = LineEnd(b, p, d, n);
    if (cr < n && d[cr] == kEOF) {
      rc = SizeOf(b, next);
      if (rc == NO_ERROR && p + cr + 1 < next) b.bytesBehindCtrlZ = true;
      return rc;
    }
    if (cr < n && d[cr] == kLF) {
      b.loneLineFeed = true;
      next = p + cr + 1;
      return NO_ERROR;
    }
    if (cr < n) {
      std::size_t q = p + cr + 1;
      rc = FillReadAhead(b, q, 1);
      if (rc != NO_ERROR) return rc;
      if (Available(b, q) > 0 && b.read[q - b.readStart] == kLF) ++q;
      next = q;
      return NO_ERROR;
    }
    p += n;
  }
}

// Takes over the handle `nh` that the platform has just opened (when `rc` is
// 0): buffers of an earlier handle of the same number, closed behind this
// layer's back, are forgotten.
APIRET TakeNewHandle(APIRET rc, FileHandle nh, FileHandle& h) {
  if (rc != NO_ERROR) return rc;
  ForgetBuffers(nh);
  h = nh;
  return NO_ERROR;
}

}  // namespace

APIRET OpenFile(FileHandle& h, const Str& name, ULONG openFlags, ULONG openMode, ULONG& action) {
  FileHandle nh = 0;
  const APIRET rc = DosOpen(name, &nh, &action, 0, FILE_ARCHIVED, openFlags, openMode, nullptr);
  return TakeNewHandle(rc, nh, h);
}

APIRET OpenRead(FileHandle& h, const Str& name) {
  ULONG action = 0;
  return OpenFile(h, name, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                  OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, action);
}

APIRET CreateWrite(FileHandle& h, const Str& name) {
  ULONG action = 0;
  return OpenFile(h, name, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                  OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, action);
}

APIRET OpenFilePrivate(FileHandle& h, const Str& name, ULONG openFlags, ULONG openMode, ULONG& action) {
  FileHandle nh = 0;
  const APIRET rc = OpenPrivate(name, &nh, &action, openFlags, openMode, 0600);
  return TakeNewHandle(rc, nh, h);
}

APIRET CreateReplacement(FileHandle& h, const Str& name) {
  FileHandle nh = 0;
  const APIRET rc = CreateReplacementFile(name, 0600, &nh);
  return TakeNewHandle(rc, nh, h);
}

namespace {

// The write-behind flushed, then the replacement committed by `commit`.
APIRET FlushAndCommit(FileHandle h, APIRET (*commit)(HFILE)) {
  APIRET flushed = NO_ERROR;
  if (Buffers* b = FindBuffers(h)) flushed = Flush(*b);
  ForgetBuffers(h);
  if (flushed != NO_ERROR) {
    DiscardReplacementFile(h);
    return flushed;
  }
  return commit(h);
}

}  // namespace

APIRET CommitReplacement(FileHandle h) { return FlushAndCommit(h, CommitReplacementFile); }

APIRET CommitReplacementNoSync(FileHandle h) { return FlushAndCommit(h, CommitReplacementFileNoSync); }

void RemoveLeftoverReplacements(const Str& name) { RemoveLeftoverReplacementFiles(name); }

void DiscardReplacement(FileHandle h) {
  ForgetBuffers(h);
  DiscardReplacementFile(h);
}

namespace {

using OpenFn = APIRET (*)(FileHandle&, const Str&, ULONG, ULONG, ULONG&);

APIRET CreateUniqueWith(OpenFn open, FileHandle& h, Str& name) {
  // Only the name is upper-cased; the directory is kept as written, since on a
  // host with case-sensitive names it may exist in more than one spelling.
  Str dir, base, ext;
  SplitPath(name, dir, base, ext);
  auto upper = [](Str& s) {
    for (std::size_t i = 0; i < s.size(); ++i) s.set(i, fidonet::UpperAscii(s[i]));
  };
  upper(base);
  upper(ext);
  for (;;) {
    name = JoinPath(dir, base, ext);
    ULONG action = 0;
    APIRET rc = open(h, name, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                     OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, action);
    if (rc != ERROR_OPEN_FAILED) return rc;
    // No extension to count, or all counts used up: no free name.
    if (ext.empty() || CountUpDecimal(ext)) return ERROR_OPEN_FAILED;
  }
}

}  // namespace

APIRET CreateUnique(FileHandle& h, Str& name) { return CreateUniqueWith(OpenFile, h, name); }

APIRET CloseFile(FileHandle h) {
  APIRET flushed = NO_ERROR;
  if (Buffers* b = FindBuffers(h)) flushed = Flush(*b);
  ForgetBuffers(h);
  APIRET rc = DosClose(h);
  return flushed != NO_ERROR ? flushed : rc;
}

APIRET ReadLine(FileHandle h, Str& line) {
  Buffers* b = nullptr;
  APIRET rc = BuffersOf(h, b);
  if (rc == NO_ERROR && !b->write.empty()) rc = Flush(*b);
  if (rc != NO_ERROR) return rc;

  const std::size_t s = b->pos;
  if (Available(*b, s) < kWindow) {
    rc = FillReadAhead(*b, s, kWindow);
    if (rc != NO_ERROR) return rc;
  }
  std::size_t n = Available(*b, s);
  if (n > kWindow) n = kWindow;
  const char* d = n > 0 ? b->read.data() + (s - b->readStart) : nullptr;

  const std::size_t limit = n < Str::kMax ? n : Str::kMax;
  const std::size_t len = n > 0 ? LineEnd(*b, s, d, limit) : 0;
  line.assign(std::string_view(d, len));

  std::size_t next;
  if (len < n && d[len] == kCR) {
    next = s + len + 1;
    if (len + 1 < n && d[len + 1] == kLF) ++next;
  } else if (len < n && d[len] == kLF) {
    next = s + len + 1;
    b->loneLineFeed = true;
  } else if (len < n && d[len] == kEOF) {
    // A ^Z ends the file, whatever follows it.
    rc = SizeOf(*b, next);
    if (rc != NO_ERROR) return rc;
    if (s + len + 1 < next) b->bytesBehindCtrlZ = true;
  } else if (len == n) {
    next = s + n;  // the end of the file
  } else {
    // Cut after 255 bytes: the rest of the line is passed over.
    line.MarkCut();
    rc = SkipRest(*b, s + len, next);
    if (rc != NO_ERROR) return rc;
  }
  b->pos = next;
  return NO_ERROR;
}

APIRET WriteLine(FileHandle h, const Str& text) {
  Buffers* b = nullptr;
  APIRET rc = BuffersOf(h, b);
  if (rc != NO_ERROR) return rc;
  if (b->readLen != 0 || b->readEnd) ForgetReadAhead(*b);
  if (b->write.size() + text.size() + 2 > kWriteBehind) {
    rc = Flush(*b);
    if (rc != NO_ERROR) return rc;
  }
  if (b->write.empty()) b->writeStart = b->pos;
  b->write.append(text.view());
  b->write.append("\r\n", 2);
  b->pos += text.size() + 2;
  return NO_ERROR;
}

bool EndOfFile(FileHandle h) {
  Buffers* b = nullptr;
  if (BuffersOf(h, b) != NO_ERROR) return true;
  if (Flush(*b) != NO_ERROR) return true;
  // Bytes read ahead behind the position are in the file (nobody may cut it
  // while it is open here).
  if (Available(*b, b->pos) > 0) return false;
  std::size_t size = 0;
  if (SizeOf(*b, size) != NO_ERROR) return true;
  return static_cast<LONG>(b->pos) >= static_cast<LONG>(size);
}

bool BytesBehindCtrlZ(FileHandle h) {
  const Buffers* b = FindBuffers(h);
  return b != nullptr && b->bytesBehindCtrlZ;
}

bool LoneLineFeedsRead(FileHandle h) {
  const Buffers* b = FindBuffers(h);
  return b != nullptr && b->loneLineFeed;
}

APIRET QueryLoneLineFeeds(const Str& name, bool& found) {
  found = false;
  FileHandle h = 0;
  APIRET rc = OpenRead(h, name);
  if (rc != NO_ERROR) return rc;
  Str line;
  while (rc == NO_ERROR && !found && !EndOfFile(h)) {
    rc = ReadLine(h, line);
    found = LoneLineFeedsRead(h);
  }
  CloseFile(h);
  return rc;
}

APIRET FileSize(FileHandle h, ULONG& size) {
  if (Buffers* b = FindBuffers(h)) {
    APIRET rc = Flush(*b);
    if (rc != NO_ERROR) return rc;
  }
  return QueryFileSize(h, &size);
}

APIRET SetFileLength(FileHandle h, ULONG size) {
  if (Buffers* b = FindBuffers(h)) {
    APIRET rc = Flush(*b);
    if (rc != NO_ERROR) return rc;
    ForgetReadAhead(*b);
  }
  return DosSetFileSize(h, size);
}

APIRET SyncFile(FileHandle h) {
  if (Buffers* b = FindBuffers(h)) {
    APIRET rc = Flush(*b);
    if (rc != NO_ERROR) return rc;
  }
  return DosResetBuffer(h);
}

APIRET LastByte(FileHandle h, char& c) {
  Buffers* b = nullptr;
  APIRET rc = BuffersOf(h, b);
  if (rc == NO_ERROR) rc = Flush(*b);
  std::size_t size = 0;
  if (rc == NO_ERROR) rc = SizeOf(*b, size);
  if (rc != NO_ERROR) return rc;
  if (size == 0) return ERROR_HANDLE_EOF;
  // The buffers put the system's position where they need it before each read
  // and write of their own, so it may be moved here.
  rc = SeekTo(*b, size - 1);
  ULONG got = 0;
  if (rc == NO_ERROR) rc = DosRead(h, &c, 1, &got);
  b->fdPos = rc == NO_ERROR ? size - 1 + got : kUnknown;
  if (rc == NO_ERROR && got != 1) rc = ERROR_READ_FAULT;
  return rc;
}

APIRET FileStampOf(FileHandle h, FileStamp& stamp) { return QueryFileStamp(h, stamp); }

APIRET GiveOwnerAndMode(FileHandle h, const FileStamp& like) { return TakeOwnerAndMode(h, like); }

APIRET KeepWritableByOwner(const Str& name) { return GrantOwnerReadWrite(name); }
