#pragma once
// Names whose host bytes have no exact CP850 form.
//
// On a UTF-8 locale a host name with a character that code page 850 lacks, or
// with bytes that are no UTF-8 (such as a CP437 name from an old system), keeps
// those bytes as they are in its CP850 text; that text, converted back, would
// name another file. Such a name is remembered for the rest of the run with its
// host bytes when it is read from the host (a directory, the command line, the
// environment, the working directory), and every later use of its text goes back
// to those bytes, in any directory, so that a file moved under its own name keeps
// them. A file renamed or copied under a name made from its own (another
// extension) keeps the rest of its bytes, and that name is remembered too. Names
// that convert cleanly are never remembered; on any other locale nothing is,
// since bytes pass as they are.

#include <string>
#include <string_view>

// The CP850 text of one host name; remembers it when it does not convert cleanly.
std::string NameFromHost(std::string_view host);
// The same, appended to `out`.
void AppendNameFromHost(std::string& out, std::string_view host);
// The same for every "/"-separated name of a host path.
std::string PathFromHost(std::string_view host);

// The host bytes of one name of a path text: the remembered bytes when the text
// is a remembered one, else the text converted. `remembered` (may be null) tells
// which of the two it was.
std::string NameToHost(std::string_view cp, bool* remembered = nullptr);
// The same, appended to `out`.
void AppendNameToHost(std::string& out, std::string_view cp, bool* remembered = nullptr);
// The same for every "/"-separated name of a text handed to the host as it is
// (an argument of a program): the separators and every other byte stay.
std::string PathToHost(std::string_view cp);

// For a rename or copy of a file whose last name has the text `sourceText` and
// the host bytes `sourceHost`, to a target whose last name has the text
// `targetText`: when the target text is the source's or the source's with
// another extension of ASCII characters, the source's bytes are not those its
// text gives back, and the target text is not remembered already, `targetHost`
// gets the source's bytes (before its extension, then the new one). False when
// the target's name is converted as usual.
bool HostNameMadeFrom(std::string_view sourceText, std::string_view sourceHost, std::string_view targetText,
                      std::string& targetHost);
// Remembers a name's text with its host bytes (a target named after its source).
void RememberHostName(std::string_view text, std::string_view host);

// How a name or path text is shown on the console. Control characters (below
// 32, and 127) become "?". False: `shown` is CP850 text like any other output.
// True: `shown` is already in the host's form (UTF-8), because a name in the
// text is a remembered one: its characters show as they are, its bytes that are
// no UTF-8 as their CP850 characters, and C1 control characters as "?".
bool NameForConsole(std::string_view text, std::string& shown);

// Remembers `text` with the bytes `host` instead of those it had: for one of
// two host names of one text (the sorting's holding folder), which is then the
// one that the text names.
void RenameHostName(std::string_view text, std::string_view host);
// Forgets every remembered name (for tests that change the locale).
void ForgetHostNames();
