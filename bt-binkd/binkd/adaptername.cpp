// bt-binkd's name, which its lines, its progress line, its usage and
// --version show.

#include "adaptername.h"

namespace btbinkd {

const char kAdapterName[] = "bt-binkd";

}  // namespace btbinkd
