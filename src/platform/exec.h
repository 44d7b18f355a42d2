#pragma once
// Running a program and sleeping.

#include "platform/os2types.h"
#include "platform/shortstr.h"

// Starts the program pName (a bare name is looked up in the working directory
// case-insensitively) with posix_spawn, no shell. pArg is the OS/2 argument
// block: program name, NUL, parameter text, NUL, NUL; the parameter text split as
// the OS/2 C runtime splits a command line (blanks separate words, double quotes
// group, a backslash before a quote makes it literal) gives the arguments. The
// program name and every argument reach the child in the host's form, each
// "/"-separated name converted as the name of a path is (hostnames.h). The
// child inherits environment, standard handles and working directory. With
// EXEC_SYNC it waits: SIGINT and SIGQUIT are ignored meanwhile and the terminal is
// in the user's own mode, and again right after the child ended. SIGTERM and
// SIGHUP are passed on to the child; once it has ended (killed when it has not
// after ten seconds) the program ends with 128 plus that signal's number, so no
// child outlives it. RESULTCODES: normal exit 0 and the exit status; SIGSEGV,
// SIGBUS, SIGILL, SIGFPE give 2 (trap), any other signal 3; codeResult is then the
// signal number. Errors: 2 not found, 5 no
// permission, 193 not a program for this system. pObjname receives nothing useful.
APIRET DosExecPgm(char* pObjname, LONG cbObjname, ULONG execFlag, const char* pArg,
                  const char* pEnv, RESULTCODES* pRes, const Str& pName);
APIRET DosSleep(ULONG msec);
