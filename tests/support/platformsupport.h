#pragma once
// Helpers for tests of code on the platform layer. Header only: the support
// library itself does not link the layer, the test programs do.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/listingcache.h"
#include "platform/terminal.h"
#include "support/testsupport.h"

namespace testing_support {

// Runs InitCodePage under the locale `lcAll`, leaving the environment as it was.
inline void InitCodePageUnder(const char* lcAll) {
  SavedEnv saved({"LC_ALL"});
  setenv("LC_ALL", lcAll, 1);
  InitCodePage();
}

// Reads the drive table anew from the environment and forgets every directory
// listing kept so far, as after a change of the drive variables.
inline void ReloadDrives() {
  InitDrives();
  ForgetDirectoryListings();
}

// Writes CP850 text to standard output as the console does: in the host's
// form (Cp850ToHost), then as it is (TermWriteHost).
inline void TermWriteCp850(const char* data, std::size_t n) {
  const std::string host = Cp850ToHost(std::string_view(data, n));
  TermWriteHost(host.data(), host.size());
}

// The name of a case of a suite that runs with the directory listing cache on
// (true) and off (false).
inline std::string CacheParamName(const ::testing::TestParamInfo<bool>& p) {
  return p.param ? "CacheOn" : "CacheOff";
}

}  // namespace testing_support

// Runs every case of the fixture `Fixture` (a ::testing::TestWithParam<bool>
// whose SetUp calls SetListingCacheEnabled(GetParam()) and whose TearDown
// switches the cache on again) with the listing cache on and with it off: the
// answers must be the same.
#define RUVANE_WITH_AND_WITHOUT_CACHE(Fixture) \
  INSTANTIATE_TEST_SUITE_P(, Fixture, ::testing::Bool(), testing_support::CacheParamName)
