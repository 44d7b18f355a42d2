#pragma once
// Running a program and waiting for it, and waiting as such.

#include "platform/os2types.h"
#include "platform/shortstr.h"

// Runs a program and waits for it. ERROR_FILENAME_EXCED_RANGE when the name
// and the parameter text do not fit together (ExecTextFits).
APIRET Exec(const Str& program, const Str& params, RESULTCODES& res);
// Program name, NUL, parameters and NUL fit into the 255 characters that a
// program may be handed, neither of them cut.
bool ExecTextFits(const Str& program, const Str& params);
// A word for the parameter text of Exec that reaches the program as one
// argument: unchanged when it holds no blank, tab or double quote, else in double
// quotes, a quote in it escaped and the backslashes before a quote doubled.
Str QuoteParam(const Str& word);
void Delay(ULONG ms);
