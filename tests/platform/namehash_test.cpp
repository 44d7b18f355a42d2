// The keyed hash of the tables of names: SipHash-2-4 against its reference
// vectors, the run's key, and names that collide under one key but not under
// another.

#include "platform/namehash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// SipHash-2-4 with the key 00 01 .. 0f of the message 00 01 .. (n-1), for n
// from 0 to 63: the reference vectors of the function's authors, each the
// 8 output bytes read as a little-endian number.
const std::uint64_t kReference[64] = {
    0x726fdb47dd0e0e31ULL, 0x74f839c593dc67fdULL, 0x0d6c8009d9a94f5aULL, 0x85676696d7fb7e2dULL, 0xcf2794e0277187b7ULL,
    0x18765564cd99a68dULL, 0xcbc9466e58fee3ceULL, 0xab0200f58b01d137ULL, 0x93f5f5799a932462ULL, 0x9e0082df0ba9e4b0ULL,
    0x7a5dbbc594ddb9f3ULL, 0xf4b32f46226bada7ULL, 0x751e8fbc860ee5fbULL, 0x14ea5627c0843d90ULL, 0xf723ca908e7af2eeULL,
    0xa129ca6149be45e5ULL, 0x3f2acc7f57c29bdbULL, 0x699ae9f52cbe4794ULL, 0x4bc1b3f0968dd39cULL, 0xbb6dc91da77961bdULL,
    0xbed65cf21aa2ee98ULL, 0xd0f2cbb02e3b67c7ULL, 0x93536795e3a33e88ULL, 0xa80c038ccd5ccec8ULL, 0xb8ad50c6f649af94ULL,
    0xbce192de8a85b8eaULL, 0x17d835b85bbb15f3ULL, 0x2f2e6163076bcfadULL, 0xde4daaaca71dc9a5ULL, 0xa6a2506687956571ULL,
    0xad87a3535c49ef28ULL, 0x32d892fad841c342ULL, 0x7127512f72f27cceULL, 0xa7f32346f95978e3ULL, 0x12e0b01abb051238ULL,
    0x15e034d40fa197aeULL, 0x314dffbe0815a3b4ULL, 0x027990f029623981ULL, 0xcadcd4e59ef40c4dULL, 0x9abfd8766a33735cULL,
    0x0e3ea96b5304a7d0ULL, 0xad0c42d6fc585992ULL, 0x187306c89bc215a9ULL, 0xd4a60abcf3792b95ULL, 0xf935451de4f21df2ULL,
    0xa9538f0419755787ULL, 0xdb9acddff56ca510ULL, 0xd06c98cd5c0975ebULL, 0xe612a3cb9ecba951ULL, 0xc766e62cfcadaf96ULL,
    0xee64435a9752fe72ULL, 0xa192d576b245165aULL, 0x0a8787bf8ecb74b2ULL, 0x81b3e73d20b49b6fULL, 0x7fa8220ba3b2eceaULL,
    0x245731c13ca42499ULL, 0xb78dbfaf3a8d83bdULL, 0xea1ad565322a1a0bULL, 0x60e61c23a3795013ULL, 0x6606d7e446282b93ULL,
    0x6ca4ecb15c5f91e1ULL, 0x9f626da15c9625f3ULL, 0xe51b38608ef25f57ULL, 0x958a324ceb064572ULL,
};

const NameHashKey kReferenceKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

// Sets the run's key for one test and puts the run's own back afterwards.
class FixedKey {
 public:
  explicit FixedKey(const NameHashKey& key) : saved_(CurrentNameHashKey()) { SetNameHashKeyForTest(key); }
  ~FixedKey() { SetNameHashKeyForTest(saved_); }

 private:
  NameHashKey saved_;
};

TEST(NameHash, SipHashMatchesTheReferenceVectors) {
  std::string message;
  for (int n = 0; n < 64; ++n) {
    EXPECT_EQ(SipHash24(kReferenceKey, message), kReference[n]) << "message of " << n << " bytes";
    message += static_cast<char>(n);
  }
}

TEST(NameHash, NamesHashUnderTheRunsKey) {
  const NameHashKey drawn = CurrentNameHashKey();
  EXPECT_FALSE(drawn.k0 == 0 && drawn.k1 == 0) << "the run's key is drawn, not left empty";
  {
    FixedKey fixed(kReferenceKey);
    EXPECT_EQ(NameHash(std::string_view("\x00\x01\x02", 3)), kReference[3]);
    EXPECT_EQ(NameHasher{}(std::string("README.TXT")),
              static_cast<std::size_t>(SipHash24(kReferenceKey, "README.TXT")));
  }
  EXPECT_EQ(CurrentNameHashKey().k0, drawn.k0);
  EXPECT_EQ(CurrentNameHashKey().k1, drawn.k1);
}

TEST(NameHash, FoldedHashIgnoresTheCaseOfAsciiLettersOnly) {
  FixedKey fixed(kReferenceKey);
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"README.TXT", "readme.txt", true},
      {"ReadMe.Txt", "README.TXT", true},
      {"readme.txt", "readme.txt", true},
      {"abcdefghijklmnopqrstuvwxyz@[`{", "ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", true},
      {"@", "`", false},  // around the letters
      {"[", "{", false},
      {"\xc4.TXT", "\xe4.TXT", false},  // no letter case beyond ASCII
      {"readme.txt", "readme.txu", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldedNameHash(c.a) == FoldedNameHash(c.b), c.same) << c.a << " / " << c.b;
  }
  EXPECT_EQ(FoldedNameHash("readme.txt"), NameHash("readme.txt"));
}

// Names of the form the sorting sees whose hash under `key` falls into
// bucket 0 of a table of `buckets` buckets (a power of two, indexed by the low
// bits as the directory listing does).
std::vector<std::string> CollidingNames(const NameHashKey& key, std::uint64_t buckets, std::size_t count) {
  FixedKey fixed(key);
  std::vector<std::string> names;
  char name[32];
  for (unsigned i = 0; names.size() < count; ++i) {
    std::snprintf(name, sizeof name, "F%07u.ZIP", i);
    if ((FoldedNameHash(name) & (buckets - 1)) == 0) names.push_back(name);
  }
  return names;
}

TEST(NameHash, NamesCollidingUnderOneKeyDoNotUnderAnother) {
  const std::uint64_t kBuckets = 1024;
  const NameHashKey keyA{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  const NameHashKey keyB{0x0123456789abcdeeULL, 0xfedcba9876543210ULL};  // one bit apart
  const std::vector<std::string> names = CollidingNames(keyA, kBuckets, 64);
  ASSERT_EQ(names.size(), 64u);
  {
    FixedKey fixed(keyA);
    for (const std::string& n : names) EXPECT_EQ(FoldedNameHash(n) & (kBuckets - 1), 0u) << n;
  }
  FixedKey fixed(keyB);
  std::set<std::uint64_t> buckets;
  for (const std::string& n : names) buckets.insert(FoldedNameHash(n) & (kBuckets - 1));
  // 64 names in 1024 buckets: about two share one; far from a single chain.
  EXPECT_GE(buckets.size(), 56u);
  // And in a standard set hashed with NameHasher: no bucket holds more than a few.
  std::unordered_set<std::string, NameHasher> set(names.begin(), names.end());
  std::size_t longest = 0;
  for (std::size_t b = 0; b < set.bucket_count(); ++b) longest = std::max(longest, set.bucket_size(b));
  EXPECT_LE(longest, 5u);
}

// Names that the unkeyed hash of before (32-bit FNV-1a over the lowered name)
// gave one value: a boss finds such sets in a second. Under a key they spread.
std::uint32_t Fnv1a(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

TEST(NameHash, NamesOfOneFnvValueSpread) {
  // Two-letter blocks give FNV-1a's state every value of its low 10 bits many
  // times; the names whose whole 32-bit value ends in ten zero bits are the
  // ones the old listing chained into bucket 0 of 1024.
  std::vector<std::string> names;
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (char a : std::string_view(letters))
    for (char b : std::string_view(letters))
      for (char c : std::string_view(letters)) {
        const std::string n = std::string("f") + a + b + c + ".zip";
        if ((Fnv1a(n) & 1023u) == 0) names.push_back(n);
      }
  ASSERT_GE(names.size(), 32u);
  FixedKey fixed(kReferenceKey);
  std::set<std::uint64_t> buckets;
  for (const std::string& n : names) buckets.insert(FoldedNameHash(n) & 1023u);
  EXPECT_GE(buckets.size(), names.size() * 3 / 4);
}

}  // namespace
