#include "mailer/flowfile.h"

void WriteFlowFile(const Str& outboundBase, const BoxConfig& cfg) {
  (void)outboundBase;
  (void)cfg;
}
