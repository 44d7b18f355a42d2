#pragma once
#include <cstdint>

#include "config/boxconfig.h"
#include "platform/os2types.h"

// Moves the server's pending file requests from REQUEST.DAT in xpDir into the
// request file <outboundBase>.REQ in the outbound directory, losing none.
void ConvertFileRequests(const Str& outboundBase, const BoxConfig& cfg, const Str& xpDir);

// What a check before the call finds in the request list, which it reads and
// leaves as it is.
struct RequestSurvey {
  bool Present = false;         // REQUEST.DAT is there
  APIRET Error = NO_ERROR;      // why it cannot be read through, or why the conversion would stop at it
                                // (13: bytes behind a ^Z, 206: a line too long)
  std::uint32_t Records = 0;    // node lines
  std::uint32_t ForServer = 0;  // requests for this server
  std::uint32_t PassedOver = 0;  // lines that hold text and are no request: they stay in the list
};
void SurveyFileRequests(const BoxConfig& cfg, const Str& xpDir, RequestSurvey& survey);
