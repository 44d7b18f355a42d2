#pragma once
// Running a program and waiting for it, and waiting as such.

#include "platform/os2types.h"
#include "platform/shortstr.h"

// Runs a program and waits for it.
APIRET Exec(const Str& program, const Str& params, RESULTCODES& res);
// A word for the parameter text of Exec that reaches the program as one
// argument: unchanged when it holds no blank, tab or double quote, else in double
// quotes, a quote in it escaped and the backslashes before a quote doubled.
Str QuoteParam(const Str& word);
void Delay(ULONG ms);
