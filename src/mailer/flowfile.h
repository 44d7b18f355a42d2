#pragma once
#include "config/boxconfig.h"

// The flow file <outboundBase>.CLO in the outbound directory.
Str FlowFilePath(const Str& outboundBase, const BoxConfig& cfg);
// Writes <outboundBase>.CLO in the outbound directory listing every outgoing file.
void WriteFlowFile(const Str& outboundBase, const BoxConfig& cfg);
