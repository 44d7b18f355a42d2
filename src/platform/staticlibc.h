#pragma once
// What glibc can do in a statically linked program only by loading its own
// shared modules at run time (the user database through NSS, character sets
// through iconv's modules): those modules must come from exactly the glibc
// the program was linked with, which an update of the system's glibc breaks.
// A statically linked program asks the system's own programs instead (getent,
// iconv), which always match the installed glibc. Host terms (Linux only).

#include <string>

// True when this program runs without a dynamic loader (linked statically).
bool LinkedStatically();

// Runs `program` (an absolute path) with the arguments `argv` (its name first,
// ended by a null pointer), `input` on its standard input and its standard
// error on /dev/null; `output` gets its standard output. Returns the exit
// status, or -1 when it could not start or did not end normally.
int RunForOutput(const char* program, char* const argv[], const std::string& input, std::string& output);

// The home folder of the user with the id `uid` from the user database as
// `getent passwd` reads it; empty when unknown.
std::string HomeFromGetent(unsigned uid);
