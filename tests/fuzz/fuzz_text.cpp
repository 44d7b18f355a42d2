// Address, number and text helpers over arbitrary bytes.

#include "config/text.h"
#include "fidonet/address.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  Str text(in.view());

  fidonet::FtnAddress a;
  ParseAddress(text, a);
  std::uint16_t w = StrToWord(text);
  (void)StrToDWord(text);

  // Dec4 and Hex4 of any number read back to that number.
  Str d = Dec4(w);
  Str h = Hex4(w);
  fuzz::Check(d.size() >= 4 && d.size() <= 5, "Dec4 length");
  fuzz::Check(h.size() == 4, "Hex4 length");
  fuzz::Check(StrToWord(d) == w, "StrToWord(Dec4(n)) == n");
  fuzz::Check(StrToWord(Str("$") + h) == w, "StrToWord($ + Hex4(n)) == n");

  // An address written out again parses to the same parts.
  Str again = DecStr(a.Zone) + ":" + DecStr(a.Net) + "/" + DecStr(a.Node) + "." + DecStr(a.Point);
  fidonet::FtnAddress b;
  ParseAddress(again, b);
  fuzz::Check(a.Zone == b.Zone && a.Net == b.Net && a.Node == b.Node && a.Point == b.Point,
              "ParseAddress round trip");

  // A whole address is written back the same way, its domain kept aside.
  if (fidonet::IsAddressText(text.view())) {
    Str written = DecStr(a.Zone) + ":" + DecStr(a.Net) + "/" + DecStr(a.Node);
    if (text.find('.') != Str::npos) written += "." + DecStr(a.Point);
    const std::size_t at = text.find('@');
    if (at != Str::npos) written += text.substr(at);
    fuzz::Check(fidonet::IsAddressText(written.view()), "a whole address written again is whole");
    fuzz::Check(written.size() <= text.size(), "a whole address has no more digits than it shows");
    fuzz::Check(PointAddress(Str(DecStr(a.Zone) + ":1/1@d"), Str("2")) == DecStr(a.Zone) + ":1/1.2@d",
                "PointAddress puts the point before the domain");
  }

  // The token helpers take the text apart without losing a byte.
  Str rest = text;
  Str token = ExtractToken(rest, '=');
  if (!text.cut()) {
    std::string joined = token.str();
    if (text.find('=') != Str::npos) joined += "=" + rest.str();
    fuzz::Check(joined == text.str(), "ExtractToken keeps every byte");
  }
  Str trimmed = TrimBlanks(text);
  fuzz::Check(trimmed.empty() || (trimmed[0] != ' ' && trimmed.back() != ' '), "TrimBlanks");
  Str upper = UpperStr(text);
  fuzz::Check(upper.size() == text.size(), "UpperStr length");
  fuzz::Check(UpperStr(upper) == upper, "UpperStr idempotent");

  // Lists and replacement with pieces of the input itself.
  size_t half = in.n / 2;
  Str first(in.view().substr(0, half));
  Str second(in.view().substr(half));
  Str replaced = ReplaceAll(text, first, second);
  fuzz::Check(replaced.size() <= Str::kMax, "ReplaceAll length");
  Str slash = ReplaceAll(text, "/", " !");
  fuzz::Check(slash.find('/') == Str::npos || slash.cut(), "ReplaceAll leaves no pattern");
  return 0;
}
