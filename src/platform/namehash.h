#pragma once
// The hash of every table keyed by a name that comes from outside (a directory
// listing, a remembered host name, a request, a name in binkd's log).
//
// A boss decides the names of the files it sends, and names that share one
// value of an unkeyed hash are cheap to find; a table chained by such a hash
// then spends a lookup on every name before, and a call with tens of
// thousands of them takes minutes. So names are hashed with SipHash-2-4, a
// keyed function whose outputs nobody can predict without the key, under a
// 128-bit key drawn from the kernel's random source once per run.
//
// Public: free of host headers, for every folder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct NameHashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// SipHash-2-4 of `data` under `key` (the key's 16 bytes are k0 then k1, each
// little-endian, as in the function's reference).
std::uint64_t SipHash24(const NameHashKey& key, std::string_view data);

// The hash of a name under this run's key.
std::uint64_t NameHash(std::string_view name);
// The same of the name with its ASCII letters in lower case, so that names
// that differ only in the case of those letters hash alike; computed without
// building the lowered text.
std::uint64_t FoldedNameHash(std::string_view name);

// The hasher of an std::unordered_map or set keyed by names, asked with a view
// too (is_transparent, with std::equal_to<>).
struct NameHasher {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return static_cast<std::size_t>(NameHash(s)); }
  std::size_t operator()(const std::string& s) const { return static_cast<std::size_t>(NameHash(s)); }
  std::size_t operator()(const char* s) const { return static_cast<std::size_t>(NameHash(s)); }
};

// The run's key: drawn at its first use (getrandom; where the kernel gives
// none, a mix of the clock, the process and addresses).
NameHashKey CurrentNameHashKey();
// For tests only: fixes the key, before any table hashed with it is filled
// (a table filled under another key finds nothing afterwards).
void SetNameHashKeyForTest(const NameHashKey& key);
