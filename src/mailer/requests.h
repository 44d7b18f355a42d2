#pragma once
#include "config/boxconfig.h"

// Moves the server's pending file requests from REQUEST.DAT in xpDir into the
// request file <outboundBase>.REQ in the outbound directory, losing none.
void ConvertFileRequests(const Str& outboundBase, const BoxConfig& cfg, const Str& xpDir);
