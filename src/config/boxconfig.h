#pragma once
// The server's settings, read from its box file and Crosspoint's XPOINT.CFG.

#include <cstdint>

#include "platform/os2types.h"
#include "platform/shortstr.h"

struct BoxConfig {
  Str Addresses;
  Str Phone;
  Str Password;
  Str InboundDir;
  Str OutboundDir;
  Str FileDir;
  Str TempDir;
  Str UserName;
  Str ModemInit;
  Str DialPrefix;
  std::uint16_t Port = 0;
  std::uint32_t Baud = 0;  // widened: 115200 must stay 115200
  std::uint16_t RedialMax = 0;
  std::uint16_t RedialWait = 0;
  // Box key ExtFidoFNames=J: Crosspoint takes bundles whose extension is a
  // weekday and any third character, not only a digit.
  bool ExtFidoFNames = false;
};

// Fills cfg from the box file at boxPath and XPOINT.CFG in xpDir, or ends the
// program through FatalError.
void ReadBoxConfig(const Str& boxPath, const Str& xpDir, BoxConfig& cfg);
// What the reading met, for a check that goes on past it: the code of each
// file's open (0 when it was read) and a box file without the inbound or the
// outbound directory.
struct BoxConfigFaults {
  APIRET BoxFile = NO_ERROR;
  APIRET Xpoint = NO_ERROR;
  bool NoSysopNetcall = false;
};
// Fills cfg from both files as far as they can be read, as ReadBoxConfig
// does, and notes in `faults` what ReadBoxConfig would have ended with.
void ReadBoxConfigFaults(const Str& boxPath, const Str& xpDir, BoxConfig& cfg, BoxConfigFaults& faults);
// One line of either file taken apart: key (trimmed, upper case) and value
// (trimmed). Returns false for a line to skip (empty key or comment).
bool SplitConfigLine(const Str& line, Str& key, Str& value);
// The number for the next dialling attempt: taken off the front of the
// blank-separated list `phones` and put at its back, so that successive
// attempts dial the numbers in turn.
Str NextPhoneNumber(Str& phones);
// "COM", the port number and "-".
Str PortPrefix(std::uint16_t port);
