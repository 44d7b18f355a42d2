// ASCII letter case of whole texts.

#include "fidonet/ascii.h"

namespace fidonet {

std::string LowerAscii(std::string_view text) {
  std::string r(text);
  for (char& c : r) c = LowerAscii(c);
  return r;
}

std::string UpperAscii(std::string_view text) {
  std::string r(text);
  for (char& c : r) c = UpperAscii(c);
  return r;
}

}  // namespace fidonet
