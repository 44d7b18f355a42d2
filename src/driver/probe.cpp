#include "driver/probe.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/probe.h"

namespace {

// How long a program may take to answer, and how much of its answer is read.
constexpr long kAnswerMs = 10000;
constexpr std::size_t kAnswerBytes = 4096;
// How much of a program's file is searched for a mark.
constexpr std::uint64_t kMarkLimit = 64 * 1024 * 1024;

}  // namespace

APIRET QueryProgramAnswer(const Str& program, const char* option, Str& firstLine) {
  firstLine = Str();
  std::string answer;
  const APIRET rc = QueryProgramOutput(program, option, kAnswerMs, kAnswerBytes, answer);
  if (rc != NO_ERROR) return rc;
  const std::size_t end = answer.find('\n');
  if (end != std::string::npos) answer.resize(end);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  firstLine = Str(MaskControls(HostToCp850(answer)));
  return NO_ERROR;
}

APIRET QueryFileHoldsMark(const Str& program, const char* mark, bool& found) {
  return QueryFileHoldsBytes(program, std::string_view(mark, std::strlen(mark)), kMarkLimit, found);
}
