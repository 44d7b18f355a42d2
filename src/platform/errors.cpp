#include "platform/errors.h"

APIRET ApiretFromErrno(int) { return ERROR_GEN_FAILURE; }
