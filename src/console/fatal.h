#pragma once
#include "platform/shortstr.h"

// Writes "Fataler Fehler: ", the message and " <Taste>", waits for one key and
// ends the program with exit code 1. Nothing is tidied up.
[[noreturn]] void FatalError(const Str& message);
