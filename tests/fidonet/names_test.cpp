// Tables of cases for the names of FidoNet's files.

#include "fidonet/names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(IsMailName, PacketsAndBundles) {
  const struct {
    const char* name;
    bool mail;          // with a digit after the weekday
    bool anyThirdMail;  // ExtFidoFNames=J: any character after the weekday
  } cases[] = {
      {"0000ABCD.PKT", true, true},
      {"0000abcd.pkt", true, true},
      {"12340001.SU0", true, true},
      {"12340001.mo9", true, true},
      {"ABCD1234.We5", true, true},
      {"12340001.fra", false, true},
      {"12340001.FRA", false, true},
      {"12340001.TH_", false, true},
      {"12340001.MO", false, false},    // a weekday alone
      {"12340001.MO00", false, false},  // four characters
      {"12340001.XY0", false, false},   // no weekday
      {"12340001.PK", false, false},
      {"12340001.P", false, false},
      {"12340001.ZIP", false, false},
      {"README.TXT", false, false},
      {"FILES", false, false},
      {"", false, false},
      {".PKT", true, true},         // a name that is all extension
      {"A.MO0.ZIP", false, false},  // the extension is behind the last dot
      {"A.ZIP.mo1", true, true},
      {"X.MO0\\Y", false, false},  // a path behind the dot: no extension
      {"X.MO0/Y", false, false},
      {"A.MO:", false, false},
      {"D:\\IN\\ABCD1234.TU1", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fidonet::IsMailName(c.name, false), c.mail) << c.name;
    EXPECT_EQ(fidonet::IsMailName(c.name, true), c.anyThirdMail) << c.name;
  }
}

// The value ruvane gives the mailer, as the box file writes the switch.
TEST(ExtFidoFNamesSet, JInEitherCase) {
  EXPECT_TRUE(fidonet::ExtFidoFNamesSet("J"));
  EXPECT_TRUE(fidonet::ExtFidoFNamesSet("j"));
  for (const char* off : {"N", "", "JA", " J", "1", "yes"}) EXPECT_FALSE(fidonet::ExtFidoFNamesSet(off)) << off;
}

TEST(BoxFileBase, DecimalCutAfterEightCharacters) {
  const struct {
    std::uint16_t net, node;
    const char* base;
  } cases[] = {
      {240, 5, "02400005"},
      {0, 5, "00000005"},
      {0, 0, "00000000"},
      {9999, 9999, "99999999"},
      {24000, 5, "24000000"},  // the node's last digit is cut
      {24000, 12345, "24000123"},
      {65535, 65535, "65535655"},
      {5, 24000, "00052400"},
  };
  for (const auto& c : cases) EXPECT_EQ(fidonet::BoxFileBase(c.net, c.node), c.base) << c.net << "/" << c.node;
}

// One function for both spellings: the point's software writes capitals,
// binkd looks for small letters.
TEST(OutboundBase, NetAndNodeInHexadecimal) {
  const struct {
    std::uint16_t net, node;
    const char* capitals;
    const char* small;
  } cases[] = {
      {240, 5, "00F00005", "00f00005"},
      {65535, 65535, "FFFFFFFF", "ffffffff"},
      {0, 0, "00000000", "00000000"},
      {24000, 5, "5DC00005", "5dc00005"},
      {0xABCD, 0x1234, "ABCD1234", "abcd1234"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fidonet::OutboundBase(c.net, c.node, fidonet::LetterCase::kCapitals), c.capitals) << c.net;
    EXPECT_EQ(fidonet::OutboundBase(c.net, c.node, fidonet::LetterCase::kSmall), c.small) << c.net;
  }
}

TEST(Decimal4, LeadingZerosToFourDigits) {
  const struct {
    std::uint16_t n;
    const char* text;
  } cases[] = {{0, "0000"}, {5, "0005"}, {240, "0240"}, {9999, "9999"}, {10000, "10000"}, {65535, "65535"}};
  for (const auto& c : cases) EXPECT_EQ(fidonet::Decimal4(c.n), c.text) << c.n;
  EXPECT_EQ(fidonet::Hex4(0x0F0A, fidonet::LetterCase::kCapitals), "0F0A");
  EXPECT_EQ(fidonet::Hex4(0x0F0A, fidonet::LetterCase::kSmall), "0f0a");
}

}  // namespace
