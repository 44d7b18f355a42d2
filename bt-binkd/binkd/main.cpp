// bt-binkd: a BinkleyTerm stand-in for Linux that makes the call with binkd.

#include "host.h"

int main(int argc, char** argv) { return btbinkd::RunBtBinkd(argc, argv); }
