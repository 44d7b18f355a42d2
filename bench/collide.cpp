// Names for the benchmark of names chosen to collide: COUNT file names of one
// length ("c", ten letters or digits, ".txt") that share one 32-bit FNV-1a
// value, the unkeyed hash by which the directory listing once chained names
// (over the name with ASCII letters in small letters; these names have none
// in capitals). With --ordinary, COUNT names of the same form and length
// that share nothing. The same names on every run.
//
//   collide [--ordinary] COUNT
//
// FNV-1a is invertible byte by byte, so the names are met in the middle: the
// states that 2^23 endings of five characters plus ".txt" lead back to from the
// target value, sorted; then beginnings of five characters run forward until
// their state is one of those. Each match is a name; 2^23 / 2^32 of the
// beginnings match, so 50,000 names take about 26 million beginnings (a few
// seconds).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPrime = 16777619u;
constexpr std::uint32_t kBasis = 2166136261u;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::uint32_t kLetters = 36;
constexpr std::uint32_t kTarget = 0x5eed0000u;
constexpr std::uint32_t kEndings = 1u << 23;

std::uint32_t Inverse(std::uint32_t a) {
  std::uint32_t x = a;  // Newton's iteration for the inverse modulo 2^32
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;
  return x;
}

void Spell(std::uint32_t index, char* out) {
  for (int i = 0; i < 5; ++i) {
    out[i] = kAlphabet[index % kLetters];
    index /= kLetters;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool ordinary = argc == 3 && std::strcmp(argv[1], "--ordinary") == 0;
  if (argc != 2 && !ordinary) {
    std::fprintf(stderr, "usage: collide [--ordinary] COUNT\n");
    return 2;
  }
  const long count = std::atol(argv[argc - 1]);
  std::string out;
  if (ordinary) {
    std::uint64_t x = 0x9e3779b97f4a7c15ULL;
    for (long n = 0; n < count; ++n) {
      char name[16] = "c";
      for (int i = 1; i <= 10; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        name[i] = kAlphabet[(x >> 33) % kLetters];
      }
      std::memcpy(name + 11, ".txt", 5);
      out += name;
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  const std::uint32_t unprime = Inverse(kPrime);
  // (state before the ending, ending) for every ending, sorted by state.
  std::vector<std::uint64_t> back(kEndings);
  const char tail[] = ".txt";
  for (std::uint32_t e = 0; e < kEndings; ++e) {
    char five[5];
    Spell(e, five);
    std::uint32_t h = kTarget;
    for (int i = 3; i >= 0; --i) h = (h * unprime) ^ static_cast<unsigned char>(tail[i]);
    for (int i = 4; i >= 0; --i) h = (h * unprime) ^ static_cast<unsigned char>(five[i]);
    back[e] = (static_cast<std::uint64_t>(h) << 32) | e;
  }
  std::sort(back.begin(), back.end());
  // Where the states of each value of their top 20 bits begin: a lookup reads
  // a few neighbours instead of searching.
  std::vector<std::uint32_t> first((1u << 20) + 1, kEndings);
  for (std::uint32_t i = kEndings; i-- > 0;) first[back[i] >> 44] = i;
  for (std::uint32_t k = 1u << 20; k-- > 0;) first[k] = std::min(first[k], first[k + 1]);
  long found = 0;
  for (std::uint32_t b = 0; found < count && b < kLetters * kLetters * kLetters * kLetters * kLetters; ++b) {
    char name[16] = "c";
    Spell(b, name + 1);
    std::uint32_t h = kBasis;
    for (int i = 0; i < 6; ++i) h = (h ^ static_cast<unsigned char>(name[i])) * kPrime;
    std::uint32_t at = first[h >> 12];
    while (at < first[(h >> 12) + 1] && (back[at] >> 32) < h) ++at;
    for (; found < count && at < kEndings && (back[at] >> 32) == h; ++at) {
      Spell(static_cast<std::uint32_t>(back[at]), name + 6);
      std::memcpy(name + 11, ".txt", 5);
      out += name;
      out += '\n';
      ++found;
    }
  }
  if (found < count) {
    std::fprintf(stderr, "collide: only %ld names\n", found);
    return 1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
