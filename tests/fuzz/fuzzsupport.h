#pragma once
// Shared pieces of the fuzz targets: a private working directory, the input as a
// buffer of exactly its size, small file helpers, and a FatalError that returns
// control to the target instead of ending the process.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/shortstr.h"

namespace fuzz {

// Thrown by the wrapped FatalError (the targets link with
// -Wl,--wrap=_Z10FatalErrorRK3Str); caught by the target.
struct FatalCalled {
  std::string message;
};

// The input copied into a heap buffer of exactly its size, so that a read one
// byte past the end is seen by AddressSanitizer.
struct Input {
  Input(const uint8_t* data, size_t size) : n(size), p(new char[size ? size : 1]) {
    if (size) std::memcpy(p.get(), data, size);
  }
  std::string_view view() const { return std::string_view(p.get(), n); }
  size_t n;
  std::unique_ptr<char[]> p;
};

// A directory of its own for the whole fuzzing process, made once.
const std::string& WorkDir();

void Put(const std::string& path, std::string_view bytes);
std::string Get(const std::string& path, bool* exists = nullptr);
void Remove(const std::string& path);
// Stops the run with a message when `ok` is false (a finding).
void Check(bool ok, const char* what);
// Sets up the process once: drive table, code page, stdout to /dev/null.
void Setup();
// Switches the code page boundary to a UTF-8 locale (C.UTF-8) or to C, when it
// is not there already; names remembered under the other are forgotten.
void UseLocale(bool utf8);
// Removes a directory with everything in it (links are not followed).
void RemoveTree(const std::string& path);

}  // namespace fuzz
