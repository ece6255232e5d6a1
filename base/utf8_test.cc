/*
 * Runs DecodeUtf8 over a table of byte strings and checks its verdict and, for accepted ones, the
 * code points.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(DecodeUtf8, AcceptsOnlyStrictForms) {
  // For example, C3 A9 keeps 3 from the lead and 0x29 from the next byte: 3 << 6 | 0x29 is 0xE9.
  // E0 80 AF gives 0x2F, below the 0x800 that three bytes require.
  const struct {
    const char* bytes;
    std::u32string decoded;  // when accepted
    bool accepted;
  } cases[] = {
      {"", U"", true},
      {"ascii", U"ascii", true},
      {"\xc3\xa9t\xc3\xa9", U"\u00e9t\u00e9", true},
      {"\xe3\x82\xa4", U"\u30a4", true},
      {"\xf0\x9f\x98\x80", U"\U0001F600", true},
      {"\xf4\x8f\xbf\xbf", U"\U0010FFFF", true},
      {"\xc0\xaf", U"", false},              // overlong "/"
      {"\xe0\x80\xaf", U"", false},          // overlong, three bytes
      {"\xed\xa0\x80", U"", false},          // a surrogate
      {"\xf4\x90\x80\x80", U"", false},      // past U+10FFFF
      {"\xc3", U"", false},                  // cut short
      {"\xc3(", U"", false},                 // no continuation byte
      {"\x80", U"", false},                  // a continuation byte alone
      {"\xff", U"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::u32string out;
    // strlen sets the length, so no case can hold a NUL.
    bool ok = DecodeUtf8(reinterpret_cast<const uint8_t*>(c.bytes), strlen(c.bytes), &out);
    EXPECT_EQ(ok, c.accepted);
    if (ok) {
      EXPECT_EQ(out, c.decoded);
    }
  }
}

}  // namespace
