// Tables of cases for FidoNet addresses.

#include "fidonet/address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each text goes through both functions, which must give the same verdict. The pairs of cases mark
// the limits: a domain of 31 characters passes and one of 32 fails, 65535 passes and 65536 fails,
// and six digits fail even where the value is small ("000240").
TEST(IsAddressText, Table) {
  const struct {
    std::string text;
    bool whole;
  } cases[] = {
      {"2:240/5", true},
      {"2:240/5.1", true},
      {"2:240/5@fidonet", true},
      {"2:240/5.1@fidonet", true},
      {"0:0/0", true},
      {"65535:65535/65535.65535@a-b_9", true},
      {"2:240/5@" + std::string(31, 'd'), true},
      {"2:240/5@" + std::string(32, 'd'), false},
      {"2:240/5@", false},
      {"2:240/5@fido net", false},
      {"2:240/5@fido.net", false},
      {"240/5", false},
      {"5", false},
      {"", false},
      {"2:240/5.", false},
      {"2:240/5.1.2", false},
      {"2:65536/5", false},
      {"2:000240/5", false},
      {" 2:240/5", false},
      {"2:240/5 ", false},
      {"2:240/x", false},
      {"2:240/5@fidonet.1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fidonet::IsAddressText(c.text), c.whole) << c.text;
    // Made anew for each case, so no parts carry over from the text before.
    fidonet::FtnAddress a;
    EXPECT_EQ(fidonet::ParseFtnAddress(c.text, a), c.whole) << c.text;
  }
}

TEST(ParseFtnAddress, PartsAndTheDomainInSmallLetters) {
  const struct {
    const char* text;
    unsigned zone, net, node, point;
    const char* domain;
    const char* formatted;
    // With the domain: an empty one is written as "fidonet", though the Domain field itself stays
    // empty.
    const char* formatted5d;
  } cases[] = {
      {"2:240/5.1", 2, 240, 5, 1, "", "2:240/5.1", "2:240/5.1@fidonet"},
      {"2:240/5", 2, 240, 5, 0, "", "2:240/5", "2:240/5@fidonet"},
      {"2:240/5.0", 2, 240, 5, 0, "", "2:240/5", "2:240/5@fidonet"},
      {"3:33/3.3@OtherNet", 3, 33, 3, 3, "othernet", "3:33/3.3", "3:33/3.3@othernet"},
      {"0:0/0@A-b_9", 0, 0, 0, 0, "a-b_9", "0:0/0", "0:0/0@a-b_9"},
      {"65535:65535/65535.65535", 65535, 65535, 65535, 65535, "", "65535:65535/65535.65535",
       "65535:65535/65535.65535@fidonet"},
      {"2:00240/05.007", 2, 240, 5, 7, "", "2:240/5.7", "2:240/5.7@fidonet"},
  };
  for (const auto& c : cases) {
    fidonet::FtnAddress a;
    // Stops the test here, since the parts of a failed parse would say nothing.
    ASSERT_TRUE(fidonet::ParseFtnAddress(c.text, a)) << c.text;
    EXPECT_EQ(a.Zone, c.zone) << c.text;
    EXPECT_EQ(a.Net, c.net) << c.text;
    EXPECT_EQ(a.Node, c.node) << c.text;
    EXPECT_EQ(a.Point, c.point) << c.text;
    EXPECT_EQ(a.Domain, c.domain) << c.text;
    // The text need not come back as typed: point 0 and the domain are dropped, and
    // "2:00240/05.007" gives "2:240/5.7".
    EXPECT_EQ(fidonet::FormatFtnAddress(a), c.formatted) << c.text;
    EXPECT_EQ(fidonet::FormatFtnAddress5D(a), c.formatted5d) << c.text;
  }
}

// A text that is no address leaves the address as it was.
TEST(ParseFtnAddress, NoAddressLeavesTheOldOne) {
  fidonet::FtnAddress a;
  ASSERT_TRUE(fidonet::ParseFtnAddress("1:2/3.4@x", a));
  // Three of these fail only after valid numbers, so a parser that stored parts while reading
  // would be caught.
  for (const char* text : {"2:240/5@", "2:240", "2:240/5.1x", "9:9/9@a.b"}) {
    EXPECT_FALSE(fidonet::ParseFtnAddress(text, a)) << text;
    // The 5D form shows all five parts at once, here none of them empty or zero.
    EXPECT_EQ(fidonet::FormatFtnAddress5D(a), "1:2/3.4@x") << text;
  }
}

}  // namespace
