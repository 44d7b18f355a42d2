#pragma once
// The console on the host: standard output and keys from standard input.
//
// On a terminal, keys are read in non-canonical mode without echo; the user's own
// mode is restored before the mailer runs, right after it, at every exit and on
// SIGINT, SIGTERM, SIGHUP and SIGQUIT; on SIGTSTP before the program stops, and
// key mode comes back on SIGCONT. A lone Escape is 27; the escape sequence of a
// cursor or function key (ESC followed at once by "[" or "O" and the rest of the
// sequence) is one key that is no character (kKeyNoChar) and never Escape. ESC
// followed by any other byte is Escape and then that byte as the next key. On a
// UTF-8 locale a key that sends a UTF-8 character is its CP850 byte, or
// kKeyNoChar when CP850 lacks it.
// When standard input is no terminal, its bytes are the keys as they are; at its
// end (or when there is no standard input at all) no key is waiting and reading a
// key returns kKeyNoChar at once.

#include <cstddef>
#include <string>

constexpr int kKeyNoChar = 0;

// Remembers the terminal's mode and installs the restoring handlers.
void TermInit();
// In the C/POSIX locale, when standard output is a terminal, writes one line to
// standard error that says to set a UTF-8 locale: there the German texts reach
// the terminal as CP850 bytes, which a UTF-8 terminal cannot show.
void TermLocaleHint();
// Switches the terminal to key mode (no echo, no line editing) when it is one.
void TermKeyMode();
// Gives the terminal back in the user's own mode.
void TermUserMode();
// Writes bytes that are in the host's form already (Cp850ToHost, codepage.h),
// as they are, to standard output. Unbuffered here; the console buffers.
void TermWriteHost(const char* data, std::size_t n);
// Writes lines (host form, each ending in a line end; a last one without gets
// one) on standard error; when standard error is the journal's stream, each
// behind the prefix of an ordinary message ("<6>").
void TermWriteError(const std::string& lines);
// Columns of the terminal on standard output; 80 when it has none.
int TermWidth();
// Standard output is a terminal (someone watches each line as it grows). Asked
// together with the width: once, and again after a change of window.
bool TermOutputIsTerminal();
bool TermKeyWaiting();
// Waits up to timeoutMs for a key: true as soon as one is waiting (as
// TermKeyWaiting says), false when the time ran out first. At the end of a
// standard input that is no terminal it sleeps the time, so that a loop over it
// cannot spin.
bool TermWaitForKey(int timeoutMs);
// The descriptor is the journal's stream: its device and inode are those that
// systemd put into JOURNAL_STREAM. Only then do lines carry the journal's
// priority prefixes; the variable is inherited, so a descriptor that a unit
// redirected elsewhere has other numbers and stays plain.
bool TermOutputIsJournal();  // standard output
bool TermErrorIsJournal();   // standard error
// Waits for the next key and returns its character (0..255) or kKeyNoChar.
int TermReadKey();
// Takes the keys that are waiting at this moment, at most `max` of them, without
// waiting for more: an input that never runs dry (a pipe that is written all
// the time, /dev/zero) cannot hold the caller. Each byte is one key's character.
std::string TermTakeKeys(std::size_t max);
