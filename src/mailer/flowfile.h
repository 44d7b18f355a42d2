#pragma once
#include "config/boxconfig.h"

// Writes <outboundBase>.CLO in the outbound directory listing every outgoing file.
void WriteFlowFile(const Str& outboundBase, const BoxConfig& cfg);
