#pragma once
// The text console: buffered output, a cursor column counted from what was
// written, keys, and the end of the program.

#include <cstdint>

#include "platform/shortstr.h"

constexpr char kKeyEscape = 27;
constexpr char kKeyBlank = 32;

// Sets up the terminal and the code page; call once at start.
void InitConsole();
// Writes text right-aligned in a field of `width` columns (0 = none).
void WriteText(const Str& text, int width = 0);
// Writes a name or a path (or a message that holds one): control characters show
// as "?", so that a name from outside cannot steer the terminal, and a name read
// from the host with characters that CP850 lacks shows them as they are.
void WriteName(const Str& name);
// Writes a value read from a settings file (CP850 text): control characters
// show as "?", so that a value cannot steer the terminal either.
void WriteValue(const Str& value);
void WriteWord(std::uint16_t value, int width = 0);
void WriteInt(std::int16_t value, int width = 0);
void WriteDWord(std::uint32_t value, int width = 0);
void WriteChar(char c);
void EndLine();
// How much a line matters, as the journal ranks it (the priority prefixes of
// sd-daemon(3)).
enum class LinePriority { kError = 3, kWarning = 4, kInfo = 6 };
// Ranks the line being written (the most severe mark of a line counts). Only
// the journal sees it: when standard output is the journal's stream, each line
// goes out whole, behind its prefix ("<3>", "<4>" or "<6>").
void MarkLine(LinePriority priority);
// Makes everything written so far visible (a flush).
void EndOutput();
// The same for progress that someone may be watching: at once when standard
// output is a terminal; for a file or a pipe at the latest a tenth of a second
// after the oldest byte held, with the next output that is shown, a key test,
// a flush or the end of the program.
void ShowOutput();
// Standard output is a terminal, on which a line can be written over; into a
// file, a pipe or the journal every line stays as written.
bool OutputIsTerminal();
// Column of the cursor, counted from 1.
int CursorColumn();
// Waits at most `milliseconds` for a key; true as soon as one is waiting (0:
// only whether one is waiting now). Without a keyboard (standard input at its
// end) it sleeps the time.
bool AwaitKey(int milliseconds);
// Waits for a key and returns its character; 0 for a key that is no character.
char ReadKey();
// The keys waiting at this moment, at most 255, each as ReadKey gives it. Keys
// that arrive meanwhile are left for the next call, so an input that never runs
// dry (`yes |`, /dev/zero) cannot hold a loop over them.
Str TakeWaitingKeys();
// Throws away the keys waiting at this moment (at most a pipe's worth, 64 KiB).
void DiscardKeys();
// Nobody is at the keyboard (an unattended run): FatalError does not wait for
// a key.
void SetNoKeyWaits();
bool NoKeyWaits();
// Flushes, restores the terminal and ends the program.
[[noreturn]] void ExitProgram(int code);
