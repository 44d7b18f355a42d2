// The core's tests run in the name of bt-binkd, whose lines they compare.

#include "adapter.h"

namespace btbinkd {

const char kAdapterName[] = "bt-binkd";

}  // namespace btbinkd
