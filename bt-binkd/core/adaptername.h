#pragma once
// The adapter's name as its lines, its progress line, its usage and
// --version show it ("bt-binkd"). Each adapter program defines it in
// an object file of its own (bt-binkd/binkd/adaptername.cpp), which needs
// nothing; the core only reads it.

namespace btbinkd {

extern const char kAdapterName[];

}  // namespace btbinkd
