#pragma once
// The checks of bt-binkd's call that ask the host: the drive table, the
// resolver, binkd itself and the busy flags of running binkds.

#include <string>

#include "mailerconfig.h"

namespace btbinkd {

// binkd's program: RUVANE_BINKD when set, else the first executable "binkd"
// on PATH and then in /usr/sbin, /usr/local/sbin and /sbin; "" when none.
std::string FindBinkd();

// The busy flags of the boss in the outbound directory. A flag whose process
// is gone was left by a binkd that was killed: it is removed (a line says so),
// as it would block every call, unless `tidy` is false: then it is only looked
// at. An empty flag (a binkd ended between making it and writing its number,
// which it does in one instant) is removed the same way when it is this
// user's, still empty two seconds after it was made (a younger one is waited
// for), open in no process of this user and on a file system with room; else
// binkd's own age rule decides. A flag of a living binkd means another mailer
// calls the boss. Returns false when the boss is busy, and `busy` says why.
bool ClearStaleBusyFlags(const std::string& outbound, const FtnAddress& boss, bool tidy, std::string& busy);

// The hint for a path setting (as written) on an OS/2 drive that no
// RUVANE_DRIVE_<L> maps, in the words of ruvane's own hint ("drive D: is not
// mapped to a directory; set RUVANE_DRIVE_D=<directory>"); "" for any other
// path.
std::string UnmappedDriveHint(const std::string& written);

// Whether the boss's host name resolves (getaddrinfo); `why` gets the
// resolver's reason when it does not.
bool HostResolves(const std::string& host, unsigned port, std::string& why);

// What binkd says of the configuration file `config` (binkd -d reads it, with
// the files it includes, dumps it and ends without calling): "" when it takes
// it, else its complaints in one printable line, the file's own name shown as
// bt-binkd.cfg and `password` never among them.
std::string BinkdRefuses(const std::string& binkd, const std::string& config, const std::string& password);

}  // namespace btbinkd
