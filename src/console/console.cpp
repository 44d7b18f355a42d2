#include "console/console.h"

#include <chrono>
#include <string>

#include "platform/codepage.h"
#include "platform/hostnames.h"
#include "platform/process.h"
#include "platform/terminal.h"

// Output is collected here, already in the host's form (UTF-8 on a UTF-8
// locale, the locale's own character set on another that has one), and handed
// to the terminal when it must be seen: at the end of output, before a key is
// tested or read, at the end of the program, and whenever the buffer grows
// large. Progress that only needs to be seen
// (ShowOutput) goes out at once on a terminal; into a file or a pipe it is
// held until one of those moments, or until it has waited a tenth of a second,
// so that a walk over thousands of files does not cost a write per file.
//
// The cursor column is counted from what was written, never asked of the
// terminal. Every byte takes one column, except a carriage return and a line
// feed (both back to column 1) and an escape sequence (ESC "[" ... final byte,
// or ESC and one byte), which takes none, so that ESC "[A" leaves the column as
// it was; a name written in the host's form takes one column per character. The
// window is TermWidth() columns wide: after a character in the last
// column the cursor counts as column 1 of the next line (the console wraps).
// The end of a line is a line feed alone: the Linux terminal turns it into
// carriage return and line feed itself.

namespace {

constexpr std::size_t kFlushAt = 4096;
// How long output for a file or a pipe may be held by ShowOutput.
constexpr std::chrono::milliseconds kHoldAtMost(100);

std::string g_out;
std::chrono::steady_clock::time_point g_heldSince;  // when g_out got its first byte
int g_column = 1;
bool g_noKeyWaits = false;

// Standard output is the journal's stream: every line goes out whole, behind
// the prefix of its priority. g_lineStart is where the line being written
// begins in g_out (what lies before it is complete), g_priority its rank.
bool g_journal = false;
std::size_t g_lineStart = 0;
LinePriority g_priority = LinePriority::kInfo;

enum class Escape { kNone, kAfterEsc, kInSequence };
Escape g_escape = Escape::kNone;

void Count(unsigned char c, int width) {
  switch (g_escape) {
    case Escape::kAfterEsc:
      g_escape = c == '[' ? Escape::kInSequence : Escape::kNone;
      return;
    case Escape::kInSequence:
      if (c >= 0x20 && c <= 0x3F) return;  // parameters and intermediates
      g_escape = Escape::kNone;
      if (c >= 0x40 && c <= 0x7E) return;  // the final byte
      break;                               // anything else ends it and counts
    case Escape::kNone:
      break;
  }
  if (c == 27) {
    g_escape = Escape::kAfterEsc;
    return;
  }
  if (c == '\r' || c == '\n') {
    g_column = 1;
    return;
  }
  ++g_column;
  if (g_column > width) g_column = 1;
}

bool IsAscii(const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

// The column after `k` bytes that take a column each, as Count would give it
// byte by byte: after the last column comes column 1 of the next line.
void AdvanceColumn(std::size_t k, int width) {
  if (width <= 0) {
    g_column = 1;
    return;
  }
  if (g_column >= width) {  // the next byte wraps (also after the window shrank)
    g_column = 1;
    --k;
  }
  g_column = static_cast<int>((static_cast<std::size_t>(g_column - 1) + k) % static_cast<std::size_t>(width)) + 1;
}

// Text for the journal: each line end completes a line, which then gets its
// prefix in front.
void AppendForJournal(std::string_view host) {
  for (;;) {
    const std::size_t end = host.find('\n');
    if (end == std::string_view::npos) break;
    g_out.append(host.substr(0, end + 1));
    const char prefix[] = {'<', static_cast<char>('0' + static_cast<int>(g_priority)), '>'};
    g_out.insert(g_lineStart, prefix, sizeof prefix);
    g_lineStart = g_out.size();
    g_priority = LinePriority::kInfo;
    host.remove_prefix(end + 1);
  }
  g_out.append(host);
}

// A name already in the host's form joins the output as it is.
void Append(std::string_view host) {
  if (g_out.empty()) g_heldSince = std::chrono::steady_clock::now();
  if (g_journal) {
    AppendForJournal(host);
  } else {
    g_out.append(host);
  }
  if (g_out.size() >= kFlushAt) EndOutput();
}

void Put(const char* s, std::size_t n) {
  const int width = TermWidth();
  std::size_t i = 0;
  while (i < n) {
    if (g_escape != Escape::kNone) {
      Count(static_cast<unsigned char>(s[i++]), width);
      continue;
    }
    // Outside a sequence, a run of bytes that are no line end and no escape
    // takes a column each: the column moves on by the run at once.
    std::size_t run = i;
    while (run < n && s[run] != 27 && s[run] != '\r' && s[run] != '\n') ++run;
    if (run > i) AdvanceColumn(run - i, width);
    if (run < n) Count(static_cast<unsigned char>(s[run]), width);
    i = run + 1;
  }
  if (!IsAscii(s, n)) {
    Append(Cp850ToHost(std::string_view(s, n)));
  } else {
    Append(std::string_view(s, n));  // ASCII is the same in every form
  }
}

void PutField(const std::string& text, int width) {
  if (width > 0 && static_cast<std::size_t>(width) > text.size()) {
    std::string pad(static_cast<std::size_t>(width) - text.size(), ' ');
    Put(pad.data(), pad.size());
  }
  Put(text.data(), text.size());
}

// At the end: everything, and for the journal also a line that was not ended,
// as a line of its own.
void FlushConsole() {
  if (g_journal && g_out.size() > g_lineStart) EndLine();
  EndOutput();
}

// Counts host text (UTF-8) that was written: one column per character.
void CountHost(const std::string& host) {
  int width = TermWidth();
  for (char c : host) {
    unsigned char b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) Count(b, width);
  }
}

}  // namespace

void InitConsole() {
  TermInit();
  g_journal = TermOutputIsJournal();
  AtProcessExit(FlushConsole);
}

void WriteText(const Str& text, int width) { PutField(text.str(), width); }

void WriteName(const Str& name) {
  // A name of printable ASCII shows as it is in every form.
  bool plain = true;
  for (char c : name.view()) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) {
      plain = false;
      break;
    }
  }
  if (plain) {
    Put(name.view().data(), name.size());
    return;
  }
  std::string shown;
  if (!NameForConsole(name.view(), shown)) {
    PutField(shown, 0);
    return;
  }
  CountHost(shown);
  Append(shown);
}

void WriteValue(const Str& value) {
  std::string shown(value.view());
  for (char& c : shown) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  Put(shown.data(), shown.size());
}

void WriteWord(std::uint16_t value, int width) { PutField(std::to_string(value), width); }

void WriteInt(std::int16_t value, int width) { PutField(std::to_string(value), width); }

void WriteDWord(std::uint32_t value, int width) { PutField(std::to_string(value), width); }

void WriteChar(char c) { Put(&c, 1); }

void EndLine() {
  Put("\n", 1);
  g_priority = LinePriority::kInfo;
}

void MarkLine(LinePriority priority) {
  if (static_cast<int>(priority) < static_cast<int>(g_priority)) g_priority = priority;
}

void EndOutput() {
  if (g_out.empty()) return;
  if (g_journal) {
    // Only complete lines; the line being written waits for its end.
    if (g_lineStart == 0) return;
    const std::string done = g_out.substr(0, g_lineStart);
    g_out.erase(0, g_lineStart);
    g_lineStart = 0;
    if (!g_out.empty()) g_heldSince = std::chrono::steady_clock::now();
    TermWriteHost(done.data(), done.size());
    return;
  }
  // The buffer is handed over before the write (a write may end the program,
  // whose exit handler flushes again) and taken back afterwards, so that it
  // keeps its room.
  std::string out;
  out.swap(g_out);
  TermWriteHost(out.data(), out.size());
  out.clear();
  if (g_out.empty()) g_out.swap(out);
}

void ShowOutput() {
  if (g_out.empty()) return;
  if (TermOutputIsTerminal() || std::chrono::steady_clock::now() - g_heldSince >= kHoldAtMost) EndOutput();
}

bool OutputIsTerminal() { return TermOutputIsTerminal(); }

int CursorColumn() { return g_column; }

bool AwaitKey(int milliseconds) {
  EndOutput();
  return TermWaitForKey(milliseconds);
}

char ReadKey() {
  EndOutput();
  return static_cast<char>(TermReadKey());
}

Str TakeWaitingKeys() {
  EndOutput();
  return Str(TermTakeKeys(Str::kMax));
}

void DiscardKeys() {
  EndOutput();
  TermTakeKeys(64 * 1024);
}

void SetNoKeyWaits() { g_noKeyWaits = true; }

bool NoKeyWaits() { return g_noKeyWaits; }

void ExitProgram(int code) {
  FlushConsole();
  ExitProcess(code);
}
