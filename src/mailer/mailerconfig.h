#pragma once
#include "config/boxconfig.h"

// The mailer configuration RUVANE.TMP in the program directory.
Str MailerConfigPath();
// Writes RUVANE.TMP in the program directory afresh (owner-only permissions),
// with `phone` as the number to dial; ends the program through FatalError when
// it cannot.
void WriteMailerConfig(const BoxConfig& cfg, const Str& phone);
// Removes what a killed run left of a new RUVANE.TMP (a file with the session
// password under a name of its own). Only while the run lock is held.
void RemoveMailerConfigLeftovers();
