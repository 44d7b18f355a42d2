#pragma once
// The drive letters that a DOS emulator gives CrossPoint, read from the
// emulator's own files, as RUVANE_DRIVE_<L> settings (ruvane --drives).
//
// Read are the plain entries of a dosemu2 configuration ($_hdimage directories,
// which get consecutive letters from C:), lredir lines of its batch files, the
// MOUNT lines of a DOSBox or DOSBox-X configuration, and saved listings of
// `lredir`, `EMUDRV -s` and `MOUNT`. What cannot be known from outside (a disk
// image, a variable, a scripted entry, a relative path without a base, a drive
// that two places map differently) is reported as not determined, never
// guessed.

#include <string>
#include <string_view>
#include <vector>

// One drive as one line of one file maps it. Dir is the host directory in
// Linux form, without a trailing slash; empty when the line names the drive
// but its directory cannot be determined, and then Why says what stands there.
struct DriveEntry {
  char Letter = 0;  // 'A' to 'Z'; 0 for a line that names no drive it could be given
  std::string Dir;
  std::string Why;
  std::string Where;  // file and line
};

// What the lines of one file give. `file` is the file's host path (for the
// messages and for paths relative to it), `home` the user's home directory
// (for "~" and dosemu2's ~/.dosemu). isDirectory answers whether a host path
// is an existing directory (1), something else (0) or nothing at all (-1).
using DirectoryTest = int (*)(const std::string& hostPath);
void ReadDriveLines(const std::vector<std::string>& lines, const std::string& file, const std::string& home,
                    DirectoryTest isDirectory, std::vector<DriveEntry>& entries);

// The entries of every file, letter by letter: one entry per drive, with the
// drives that two entries map differently as not determined. Entries without
// a letter are kept at the end, in their order.
std::vector<DriveEntry> MergeDriveEntries(const std::vector<DriveEntry>& entries);

// The value of a setting as a shell and systemd's EnvironmentFile= both read it:
// the path bare when it holds only letters, digits and /._+,@%=:-, else in
// double quotes; false when it holds a character that either would read
// otherwise even there (quotes, $, `, \, !, controls).
bool SettingValue(std::string_view dir, std::string& value);
