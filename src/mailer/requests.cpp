#include "mailer/requests.h"

void ConvertFileRequests(const Str& outboundBase, const BoxConfig& cfg, const Str& xpDir) {
  (void)outboundBase;
  (void)cfg;
  (void)xpDir;
}
