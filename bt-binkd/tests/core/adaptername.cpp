// The adapter's name for the tests, which run in the name of bt-binkd and
// compare its lines; the program defines it in bt-binkd/binkd/adaptername.cpp.

#include "adaptername.h"

namespace btbinkd {

const char kAdapterName[] = "bt-binkd";

}  // namespace btbinkd
