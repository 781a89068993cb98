// Generations' names and the keep policy, over fixed times (UTC). 2026-12-24 is a
// Thursday; 2026 has 53 ISO weeks, the 53rd running from Mon 2026-12-28 to Sun 2027-01-03.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "cmd/generations.h"

namespace {

using cmd::GenerationMark;

// Covers two steps of keeping generations: a time, sequence and mark turned into a file name and
// read back, and a policy text turned into counts that decide for each generation whether it
// stays. The names carry UTC, so the results do not depend on the machine's time zone. The last
// test runs its policies through ParseKeepPolicy before PolicyKeeps, so a parsing fault shows
// there as well.
time_t Utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  return cmd::CalendarTime(year, month, day, hour, minute, second, true);
}

// A sequence of 1 is left out of the name; a higher one is written after the time, with the mark
// behind it. Each name is also parsed back to its parts, so writer and parser must change
// together.
TEST(GenerationNames, MadeFromTheTimeTheSequenceAndTheMark) {
  struct Case {
    cmd::GenerationName Name;
    const char* File;
  } cases[] = {
      {{Utc(2026, 12, 24, 19, 1, 0), 1, GenerationMark::None}, "Kestro-20261224-190100.ZIP"},
      {{Utc(2026, 12, 24, 19, 1, 0), 2, GenerationMark::None}, "Kestro-20261224-190100-2.ZIP"},
      {{Utc(2026, 12, 24, 19, 1, 0), 1, GenerationMark::Kept}, "Kestro-20261224-190100-kept.ZIP"},
      {{Utc(2027, 1, 2, 0, 0, 9), 3, GenerationMark::Damaged},
       "Kestro-20270102-000009-3-damaged.ZIP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cmd::GenerationFileName("Kestro", ".ZIP", c.Name), c.File);
    cmd::GenerationName back;
    ASSERT_TRUE(cmd::ParseGenerationName(c.File, "Kestro", ".ZIP", back)) << c.File;
    EXPECT_EQ(back.Time, c.Name.Time) << c.File;
    EXPECT_EQ(back.Sequence, c.Name.Sequence) << c.File;
    EXPECT_EQ(back.Mark, c.Name.Mark) << c.File;
  }
}

// Letter case aside, a name counts only in the spelling GenerationFileName would give it. That
// bars a padded 02, a number behind the mark, and dates that a lenient calendar conversion would
// roll over, such as Feb 30 into March.
TEST(GenerationNames, OnlyOurOwnNamesOfThisArchiveAndFormat) {
  struct Case {
    const char* File;
    bool Is;
  } cases[] = {
      {"kestro-20261224-190100.zip", true},  // DOS names match without case
      {"Kestro-20261224-190100.ARJ", false},
      {"Other-20261224-190100.ZIP", false},
      {"Kestro-20261324-190100.ZIP", false},  // month 13
      {"Kestro-20260230-190100.ZIP", false},  // Feb 30
      {"Kestro-20261224-250100.ZIP", false},
      {"Kestro-2026122-190100.ZIP", false},
      {"Kestro-20261224-190100-1.ZIP", false},  // the first of a second has no number
      {"Kestro-20261224-190100-02.ZIP", false},
      {"Kestro-20261224-190100-x.ZIP", false},
      {"Kestro-20261224-190100-kept-2.ZIP", false},
      {"Kestro-20261224-190100.ZIP.part", false},
      {"Kestro.ZIP", false},
      {"replaced-20261224-190100", false},
  };
  for (const Case& c : cases) {
    cmd::GenerationName name;
    EXPECT_EQ(cmd::ParseGenerationName(c.File, "Kestro", ".ZIP", name), c.Is) << c.File;
  }
}

// The folder's name uses the same UTC stamp and optional number as a generation, but takes no
// extension.
TEST(GenerationNames, ReplacedFolders) {
  EXPECT_EQ(cmd::ReplacedFolderName(Utc(2026, 12, 24, 19, 1, 0)), "replaced-20261224-190100");
  EXPECT_TRUE(cmd::IsReplacedFolderName("replaced-20261224-190100"));
  EXPECT_TRUE(cmd::IsReplacedFolderName("replaced-20261224-190100-2"));
  EXPECT_FALSE(cmd::IsReplacedFolderName("replaced-20261224"));
  EXPECT_FALSE(cmd::IsReplacedFolderName("replaced-20261224-190100.ZIP"));
  EXPECT_FALSE(cmd::IsReplacedFolderName("Kestro-20261224-190100.ZIP"));
}

// Empty text means the default of 10 last, 7 daily and 4 weekly. The texts 0 and last=0 give the
// same counts and differ in None, which the bare 0 sets. A rule named twice is an error, not an
// override.
TEST(KeepPolicy, ParsedFromTheEnvironmentsText) {
  struct Case {
    const char* Text;
    bool Valid;
    cmd::KeepPolicy Want;
  } cases[] = {
      {"", true, {10, 7, 4, 0, false}},
      {"0", true, {0, 0, 0, 0, true}},
      {"last=3", true, {3, 0, 0, 0, false}},
      {"daily=2 weekly=1", true, {0, 2, 1, 0, false}},
      {"  last=1   monthly=12 ", true, {1, 0, 0, 12, false}},
      {"last=0", true, {0, 0, 0, 0, false}},
      {"last", false, {}},
      {"last=", false, {}},
      {"last=x", false, {}},
      {"last=-1", false, {}},
      {"yearly=1", false, {}},
      {"LAST=1", false, {}},
      {"last=1 last=2", false, {}},
      {"last=1,daily=2", false, {}},
  };
  for (const Case& c : cases) {
    // Starts from 99 so that a count the text does not name must be set to 0 by the parser; one
    // left alone would show up.
    cmd::KeepPolicy got{99, 99, 99, 99, false};
    ASSERT_EQ(cmd::ParseKeepPolicy(c.Text, got), c.Valid) << c.Text;
    if (!c.Valid) continue;
    EXPECT_EQ(got.Last, c.Want.Last) << c.Text;
    EXPECT_EQ(got.Daily, c.Want.Daily) << c.Text;
    EXPECT_EQ(got.Weekly, c.Want.Weekly) << c.Text;
    EXPECT_EQ(got.Monthly, c.Want.Monthly) << c.Text;
    EXPECT_EQ(got.None, c.Want.None) << c.Text;
  }
}

// Keep answers Entries index by index, so the two lists need the same order and length.
struct PolicyCase {
  const char* What;
  const char* Policy;
  std::vector<cmd::PolicyEntry> Entries;  // in no particular order
  std::vector<bool> Keep;
};

TEST(KeepPolicy, KeepsTheNewestOfEachPeriod) {
  const time_t thu19 = Utc(2026, 12, 24, 19), thu08 = Utc(2026, 12, 24, 8);
  const time_t wed22 = Utc(2026, 12, 23, 22), wed10 = Utc(2026, 12, 23, 10);
  const time_t mon21 = Utc(2026, 12, 21, 9), sun20 = Utc(2026, 12, 20, 9);
  const time_t mon14 = Utc(2026, 12, 14, 9), sun06 = Utc(2026, 12, 6, 9);
  const GenerationMark none = GenerationMark::None, kept = GenerationMark::Kept;
  std::vector<cmd::PolicyEntry> twelve;
  // Pushed oldest first, so the default's last=10 drops indexes 0 and 1; its daily and weekly
  // rules add nothing, as they pick hour 11, which is kept already.
  for (int h = 0; h < 12; h++) twelve.push_back({Utc(2026, 12, 24, h), 1, none});
  std::vector<bool> twelveKept(12, true);
  twelveKept[0] = twelveKept[1] = false;  // the two oldest
  // In the first case last=2 keeps both of Thursday's. daily=3 counts days that have a generation,
  // so it takes Thu 19h, Wed 22h and then Mon 21, passing over the empty Tuesday. weekly=2 takes
  // Thu 19h and, for the week before, Sun 20, which is newer than Mon 14. In the ISO week case 29
  // Dec shares a week with 2 Jan and goes, which leaves the second place to 27 Dec.
  const PolicyCase cases[] = {
      {"last 2, the newest of 3 days and of 2 weeks",
       "last=2 daily=3 weekly=2",
       {{sun06, 1, none},
        {thu19, 1, none},
        {wed10, 1, none},
        {thu08, 1, none},
        {mon14, 1, none},
        {wed22, 1, none},
        {mon21, 1, none},
        {sun20, 1, none}},
       {false, true, false, true, false, true, true, true}},
      {"the default keeps ten of one day", "", twelve, twelveKept},
      {"an ISO week across the new year",
       "weekly=2",
       {{Utc(2027, 1, 2), 1, none},
        {Utc(2026, 12, 29), 1, none},
        {Utc(2026, 12, 27), 1, none},
        {Utc(2026, 12, 21), 1, none}},
       {true, false, true, false}},
      {"months",
       "monthly=2",
       {{Utc(2027, 1, 2), 1, none},
        {Utc(2026, 12, 31, 23, 59, 59), 1, none},
        {Utc(2026, 12, 1, 0, 0, 0), 1, none},
        {Utc(2026, 11, 30), 1, none}},
       {true, true, false, false}},
      {"two in one second: the later number is newer",
       "last=1",
       {{thu19, 1, none}, {thu19, 2, none}},
       {false, true}},
      {"the five newest kept ones are exempt",
       "last=1",
       {{Utc(2026, 12, 24), 1, none},
        {Utc(2026, 12, 23), 1, kept},
        {Utc(2026, 12, 22), 1, kept},
        {Utc(2026, 12, 21), 1, kept},
        {Utc(2026, 12, 20), 1, kept},
        {Utc(2026, 12, 19), 1, kept},
        {Utc(2026, 12, 18), 1, kept},
        {Utc(2026, 12, 17), 1, kept}},
       {true, true, true, true, true, true, false, false}},
      {"a kept one also counts for the rules",
       "last=1",
       {{thu19, 1, kept}, {thu08, 1, none}},
       {true, false}},
      {"0 keeps only what is exempt and damaged ones",
       "0",
       {{thu19, 1, none}, {thu08, 1, GenerationMark::Damaged}, {wed22, 1, kept}},
       {false, true, true}},
      {"no rule with a count keeps nothing", "last=0", {{thu19, 1, none}}, {false}},
  };
  for (const PolicyCase& c : cases) {
    cmd::KeepPolicy policy;
    // Stops here on a bad text, since the answers below would otherwise rest on a policy that was
    // never filled in.
    ASSERT_TRUE(cmd::ParseKeepPolicy(c.Policy, policy)) << c.What;
    EXPECT_EQ(cmd::PolicyKeeps(c.Entries, policy), c.Keep) << c.What;
  }
}

}  // namespace
