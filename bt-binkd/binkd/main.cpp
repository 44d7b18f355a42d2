// bt-binkd: a BinkleyTerm stand-in for Linux that makes the call with binkd.

#include "adapter.h"
#include "host.h"

namespace btbinkd {

const char kAdapterName[] = "bt-binkd";

}  // namespace btbinkd

int main(int argc, char** argv) { return btbinkd::RunBtBinkd(argc, argv); }
