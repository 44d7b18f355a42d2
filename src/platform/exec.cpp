#include "platform/exec.h"

APIRET DosExecPgm(char*, LONG, ULONG, const char*, const char*, RESULTCODES*, const Str&) { return ERROR_NOT_SUPPORTED; }
APIRET DosSleep(ULONG) { return ERROR_NOT_SUPPORTED; }
