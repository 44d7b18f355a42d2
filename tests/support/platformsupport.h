#pragma once
// Helpers for tests of code on the platform layer. Header only: the support
// library itself does not link the layer, the test programs do.

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/listingcache.h"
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

}  // namespace testing_support
