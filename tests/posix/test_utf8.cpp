// UTF-8 read at the host's edge (settings texts, host paths): each sequence gives one
// character or one mark of a bad one, and reading always moves on.
#include <gtest/gtest.h>

#include <string_view>

#include "posix/utf8.h"

namespace {

using posix::kBadUtf8;
using posix::NextUtf8;

TEST(Utf8, NextCharacterAndWhereReadingGoesOn) {
  const struct {
    std::string_view text;
    char32_t u;
    std::size_t next;
  } cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'\u00E9', 2},      // é
      {"\xE2\x96\x91", U'\u2591', 3},  // light shade
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xC0\xAF", kBadUtf8, 1},          // overlong lead byte
      {"\xE0\x80\xAF", kBadUtf8, 3},      // overlong three-byte form
      {"\xED\xA0\x80", kBadUtf8, 3},      // a surrogate
      {"\xF4\x90\x80\x80", kBadUtf8, 4},  // past U+10FFFF
      {"\x80", kBadUtf8, 1},              // a continuation byte alone
      {"\xC3", kBadUtf8, 1},              // cut off at the end
      {"\xC3(", kBadUtf8, 2},             // a later byte is no continuation
      {"\x84", kBadUtf8, 1},              // a code page 437 byte (a with umlaut)
  };
  for (const auto& c : cases) {
    std::size_t at = 0;
    EXPECT_EQ(NextUtf8(c.text, at), c.u) << testing::PrintToString(c.text);
    EXPECT_EQ(at, c.next) << testing::PrintToString(c.text);
  }
}

}  // namespace
