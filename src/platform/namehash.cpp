/*
 * Computes SipHash-2-4 over names, taken as they are or lowered byte by byte, under one key that
 * the whole process shares. SipHashOf does the work for every public hash, and the fold passed to
 * it picks the variant. The first use of the run's key draws it, from getrandom or else from
 * FallbackKey, and it then stays the same unless SetNameHashKeyForTest replaces it. SipHash24
 * takes its key from the caller and never touches the run's key.
 */
#include "platform/namehash.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix.h"

namespace {

// `b` must lie between 1 and 63: at 0 the right shift would be by 64, which is undefined.
std::uint64_t Rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
};

void SipRound(SipState& s) {
  s.v0 += s.v1;
  s.v1 = Rotl(s.v1, 13);
  s.v1 ^= s.v0;
  s.v0 = Rotl(s.v0, 32);
  s.v2 += s.v3;
  s.v3 = Rotl(s.v3, 16);
  s.v3 ^= s.v2;
  s.v0 += s.v3;
  s.v3 = Rotl(s.v3, 21);
  s.v3 ^= s.v0;
  s.v2 += s.v1;
  s.v1 = Rotl(s.v1, 17);
  s.v1 ^= s.v2;
  s.v2 = Rotl(s.v2, 32);
}

void Compress(SipState& s, std::uint64_t m) {
  s.v3 ^= m;
  SipRound(s);
  SipRound(s);
  s.v0 ^= m;
}

// Takes at most 8 bytes; the bytes 01 02 give 0x0201, and none give 0. Built by shifts, so the
// host's byte order does not matter.
std::uint64_t LittleEndianWord(const unsigned char* p, std::size_t n) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i) w |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return w;
}

// SipHash-2-4 of `data` with every byte put through `fold` first.
template <typename Fold>
std::uint64_t SipHashOf(const NameHashKey& key, std::string_view data, Fold fold) {
  SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
             key.k1 ^ 0x7465646279746573ULL};
  const std::size_t n = data.size();
  unsigned char block[8];
  std::size_t at = 0;
  for (; at + 8 <= n; at += 8) {
    for (std::size_t i = 0; i < 8; ++i) block[i] = fold(static_cast<unsigned char>(data[at + i]));
    Compress(s, LittleEndianWord(block, 8));
  }
  const std::size_t rest = n - at;
  for (std::size_t i = 0; i < rest; ++i) block[i] = fold(static_cast<unsigned char>(data[at + i]));
  // At most 7 bytes are left, so the top byte is free for the length modulo 256. A name of 10
  // bytes has one full block, then a word with 2 bytes and the length 10; an empty name still gets
  // this word.
  Compress(s, LittleEndianWord(block, rest) | (static_cast<std::uint64_t>(n & 0xFF) << 56));
  s.v2 ^= 0xFF;
  SipRound(s);
  SipRound(s);
  SipRound(s);
  SipRound(s);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// A key for when the kernel gives no random bytes (a kernel without
// getrandom, or one whose pool is not ready at early boot): the clock's
// nanoseconds, the process and the addresses that address space layout
// randomization chose, stirred by SipHash itself.
NameHashKey FallbackKey() {
  timespec real{}, mono{};
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  int local = 0;
  const std::uint64_t parts[] = {
      static_cast<std::uint64_t>(real.tv_sec),  static_cast<std::uint64_t>(real.tv_nsec),
      static_cast<std::uint64_t>(mono.tv_nsec), static_cast<std::uint64_t>(getpid()),
      reinterpret_cast<std::uintptr_t>(&local), reinterpret_cast<std::uintptr_t>(&FallbackKey)};
  const std::string_view bytes(reinterpret_cast<const char*>(parts), sizeof parts);
  // Two different fixed keys make two unlike halves from the same bytes. NameHash cannot be used
  // here: it would enter RunKey again while its static is still being initialized.
  NameHashKey k;
  k.k0 = SipHash24(NameHashKey{0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL}, bytes);
  k.k1 = SipHash24(NameHashKey{0xa4093822299f31d0ULL, 0x082efa98ec4e6c89ULL}, bytes);
  return k;
}

NameHashKey DrawKey() {
  unsigned char raw[16];
  std::size_t got = 0;
  while (got < sizeof raw) {
    // Non-blocking: a program started at early boot, before the pool is ready,
    // must not wait for it.
    const ssize_t n = getrandom(raw + got, sizeof raw - got, GRND_NONBLOCK);
    if (n > 0) {
      // A short read is kept and the loop asks for the remainder.
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Bytes already drawn are dropped; the fallback makes the whole key.
      return FallbackKey();
    }
  }
  NameHashKey k;
  k.k0 = LittleEndianWord(raw, 8);
  k.k1 = LittleEndianWord(raw + 8, 8);
  return k;
}

NameHashKey& RunKey() {
  static NameHashKey key = DrawKey();
  return key;
}

struct Same {
  unsigned char operator()(unsigned char c) const { return c; }
};
struct Lowered {
  unsigned char operator()(unsigned char c) const {
    return static_cast<unsigned char>(LowerAscii(static_cast<char>(c)));
  }
};

}  // namespace

std::uint64_t SipHash24(const NameHashKey& key, std::string_view data) { return SipHashOf(key, data, Same{}); }

std::uint64_t NameHash(std::string_view name) { return SipHashOf(RunKey(), name, Same{}); }

// Shares the key with NameHash, so a name without capital ASCII letters has the same value in
// both.
std::uint64_t FoldedNameHash(std::string_view name) { return SipHashOf(RunKey(), name, Lowered{}); }

NameHashKey CurrentNameHashKey() { return RunKey(); }

void SetNameHashKeyForTest(const NameHashKey& key) { RunKey() = key; }
