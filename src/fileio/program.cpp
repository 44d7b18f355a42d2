#include "fileio/program.h"

#include <string>

#include "platform/exec.h"

bool ExecTextFits(const Str& program, const Str& params) {
  return !program.cut() && !params.cut() && program.size() + params.size() + 2 <= Str::kMax;
}

APIRET Exec(const Str& program, const Str& params, RESULTCODES& res) {
  // Program name, NUL, parameters, NUL must fit into 255 characters before the
  // final NUL; a block that does not fit is not cut, the program is not started.
  if (!ExecTextFits(program, params)) return ERROR_FILENAME_EXCED_RANGE;
  std::string block;
  block.append(program.view());
  block.push_back('\0');
  block.append(params.view());
  block.push_back('\0');
  block.push_back('\0');
  char objName[254] = {};
  return DosExecPgm(objName, sizeof objName, EXEC_SYNC, block.data(), nullptr, &res, program);
}

Str QuoteParam(const Str& word) {
  bool plain = !word.empty();
  for (char c : word.view()) plain = plain && c != ' ' && c != '\t' && c != '"';
  if (plain) return word;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : word.view()) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote (the word's own or the closing one) are
    // doubled, so that they stay backslashes.
    out.append(c == '"' ? 2 * backslashes : backslashes, '\\');
    backslashes = 0;
    if (c == '"') out += '\\';
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
  Str quoted(out);
  if (word.cut()) quoted.MarkCut();
  return quoted;
}

void Delay(ULONG ms) { DosSleep(ms); }
