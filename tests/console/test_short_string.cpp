// Fixed-size texts: the length byte, the cut at the capacity.
#include <gtest/gtest.h>

#include <string>

#include "console/short_string.h"

namespace {

// Feeds std::string values into the fixed-capacity texts, reads them back through View and
// compares them with the prefix that should remain. Whatever goes beyond the capacity is dropped
// silently, and the characters already stored stay. The size checks pin the layout to one byte per
// character plus one, without padding or terminator.
static_assert(sizeof(ShortStr<1>) == 2);
static_assert(sizeof(ShortStr<8>) == 9);
static_assert(sizeof(ShortStr<42>) == 43);
static_assert(sizeof(ShortString) == 256);

TEST(ShortString, ConcatenationStopsAt255) {
  struct Case {
    std::string a, b;
    std::string want;
  } cases[] = {
      {std::string(200, 'a'), std::string(100, 'b'), std::string(200, 'a') + std::string(55, 'b')},
      {std::string(254, 'a'), "bc", std::string(254, 'a') + "b"},
      {std::string(255, 'a'), "b", std::string(255, 'a')},
      {std::string(100, 'a'), std::string(155, 'b'), std::string(100, 'a') + std::string(155, 'b')},
      {"", "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.a.size() << "+" << k.b.size());
    EXPECT_EQ(View(Concat({k.a, k.b})), k.want);
    // Appending to an existing text must cut where Concat does: after 200 characters, only 55 of
    // the next 100 fit.
    ShortString s = Str(k.a);
    Append(s, k.b);
    EXPECT_EQ(View(s), k.want);
  }
}

TEST(ShortString, AppendingACharacterToAFullTextChangesNothing) {
  ShortString s = Str(std::string(255, 'a'));
  Append(s, 'b');
  EXPECT_EQ(View(s), std::string(255, 'a'));
  ShortStr<3> small{};
  for (char c : std::string("wxyz")) Append(small, c);
  EXPECT_EQ(View(small), "wxy");
}

TEST(ShortString, AssignmentKeepsTheFirstCharacters) {
  struct Case {
    std::string text;
    std::string want;  // in a text of capacity 8
  } cases[] = {
      {"ABCDEFGHIJ", "ABCDEFGH"},
      {"ABCDEFGH", "ABCDEFGH"},
      {"ABC", "ABC"},
      {"", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    ShortStr<8> s{};
    Assign(s, k.text);
    EXPECT_EQ(View(s), k.want);
    EXPECT_EQ(s.Length, k.want.size());
  }
  EXPECT_EQ(View(Str(std::string(300, 'x'))), std::string(255, 'x'));
  ShortStr<8> into{};
  Append(into, "abcdef");
  // Six characters are stored, so only "gh" still fits: an append that is too long is taken in
  // part, not refused.
  Append(into, "ghij");
  EXPECT_EQ(View(into), "abcdefgh");
}

TEST(ShortString, LiteralAndLastChar) {
  constexpr ShortStr<8> s = Literal<8>("ZIP");
  EXPECT_EQ(s.Length, 3);
  EXPECT_EQ(View(s), "ZIP");
  EXPECT_EQ(LastChar(s), 'P');
  // An empty text has no last character; the result is NUL, so callers need no length check first.
  EXPECT_EQ(LastChar(Str("")), '\0');
}

// The countdowns and exit statuses are shown with it: both ends of a 16-bit count too.
TEST(ShortString, NumberText) {
  // -32768 has no positive counterpart in 16 bits, so negating in that width before formatting
  // would fail here.
  const struct {
    long n;
    std::string_view text;
  } cases[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {32767, "32767"}, {-32768, "-32768"}, {143, "143"}};
  for (const auto& c : cases) EXPECT_EQ(View(NumberText(c.n)), c.text) << c.n;
}

}  // namespace
