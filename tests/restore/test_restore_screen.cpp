#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "fixtures/key_words.h"
#include "fixtures/screen_cells.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_host.h"
#include "restore/restore_screen.h"

namespace {

using namespace key_words;
using restore::EntryList;
using restore::GenerationList;
using restore::GenerationRow;
using restore::GenerationState;
using restore::RestoreOutcome;

using KeySeq = std::vector<std::uint16_t>;

using fixture::kShade;
// Text attributes hold the background in the high four bits and the foreground in the low four:
// 0x30 is colour 0 on colour 3, the reverse of 0x03. The reversed pair shows which list has the
// keyboard.
constexpr std::uint8_t kCyanOnBlack = 0x03;
constexpr std::uint8_t kYellowOnBlack = 0x0E;
constexpr std::uint8_t kBlackOnCyan = 0x30;
constexpr std::uint8_t kLightBlueOnBlack = 0x09;
// Used as a key that the screen has no action for.
constexpr std::uint8_t kF5 = pc::ScanCodesOf(pc::KeyF5).Plain;

// The fixed set: the archive and three generations, newest first.
struct FixedGeneration {
  std::string_view File;
  restore::Stamp Time;
  std::int64_t Size;
  GenerationState State;
};
// The index here is the generation number the screen passes on, and kGenerationRows below must
// keep the same order.
const FixedGeneration kGenerations[] = {
    {"Kestro.ZIP", {2026, 12, 24, 21, 5}, 1234567, GenerationState::Plain},
    {"Kestro-20261224-190100-kept.ZIP", {2026, 12, 24, 19, 1}, 98765, GenerationState::Kept},
    {"Kestro-20261223-080000.ZIP", {2026, 12, 23, 8, 0}, 4321, GenerationState::Plain},
    {"Kestro-20261201-235959-damaged.ZIP", {2026, 12, 1, 23, 59}, 0, GenerationState::Damaged},
};

struct FixedEntry {
  std::string_view Name;
  std::int64_t Size;
  restore::Stamp Time;
  char Mark;
  std::string_view Dir;
};
// Generation 2's entries, one of each mark, two directories.
const FixedEntry kEntries[] = {
    {"CAT1.DTA", 12345, {2026, 12, 22, 10, 0}, '=', "C:\\Shelvus\\CAT"},
    {"CAT2.DTA", 500, {2026, 12, 23, 7, 0}, '>', "C:\\Shelvus\\CAT"},
    {"CAT3.SUM", 77, {2026, 11, 2, 9, 30}, '<', "C:\\Shelvus\\CAT"},
    {"SHELVUS.INI", 1024, {2026, 12, 20, 12, 0}, '#', "C:\\Shelvus"},
    {"SHELVUS.CAT", 2000000, {2026, 12, 21, 12, 0}, '+', "C:\\Shelvus"},
    {"NEW.MAC", 0, {}, '-', ""},  // present now only: no size or date
};

// What the stand-ins were asked.
std::vector<int> gListed;  // the generation numbers whose entries were listed
// One inner list for each restore, holding the names that were marked; an empty outer list proves
// that no restore was started.
std::vector<std::vector<std::string>> gRestored;
// The number passed to the last restore, or -1 while there has been none.
int gRestoredGeneration = -1;
// What RestoreEntries reports; a test fills it before it runs the screen.
RestoreOutcome gOutcome;
int gEntryCount = 0;  // a long list for scrolling; 0: kEntries

template <std::size_t N>
void Set(ShortStr<N>& s, std::string_view text) {
  Assign(s, text);
}

// Fills the list from kGenerations and succeeds without touching the reason.
bool ListGenerations(GenerationList& list, ShortString&) {
  list.Count = 0;
  for (const FixedGeneration& g : kGenerations) {
    GenerationRow& r = list.Rows[list.Count++];
    Set(r.File, g.File);
    r.Time = g.Time;
    r.Size = g.Size;
    r.State = g.State;
  }
  return true;
}

bool GenerationsAfterARecovery(GenerationList& list, ShortString& why) {
  ListGenerations(list, why);
  Assign(list.Notice, "A restore that was cut off earlier has been undone (G:\\BackUp\\x)");
  return true;
}

// Fails as if there were no archive, leaving an empty list and the reason for the caller.
bool NoGenerations(GenerationList& list, ShortString& why) {
  list.Count = 0;
  Assign(why, "G:\\BackUp\\Kestro.ZIP does not exist");
  return false;
}

// Generation 2 has the fixed entries, the others one entry named after their number.
bool ListEntries(const GenerationRow&, int number, EntryList& list, ShortString&) {
  // Every call is logged, repeats too, so tests can tell when the screen lists the entries again.
  gListed.push_back(number);
  list.Count = 0;
  auto add = [&](std::string_view name, std::int64_t size, restore::Stamp t, char mark,
                 std::string_view dir) {
    restore::EntryRow& e = list.Rows[list.Count++];
    Set(e.Name, name);
    e.Size = size;
    e.Time = t;
    e.Mark = mark;
    Set(e.Dir, dir);
  };
  // A long list takes precedence over the generation number, so with gEntryCount set every
  // generation shows F0.DTA, F1.DTA and so on.
  if (gEntryCount > 0) {
    for (int i = 0; i < gEntryCount; ++i)
      add("F" + std::to_string(i) + ".DTA", i, {2026, 1, 1, 0, 0}, '=', "C:\\Shelvus");
  } else if (number == 2) {
    for (const FixedEntry& e : kEntries) add(e.Name, e.Size, e.Time, e.Mark, e.Dir);
  } else {
    add("GEN" + std::to_string(number) + ".DTA", 1, {2026, 12, 24, 0, 0}, '=', "C:\\Shelvus");
  }
  return true;
}

// Stands for a generation whose archive cannot be read: no entries and a reason. Unlike
// ListEntries it leaves gListed alone.
bool EntriesFail(const GenerationRow&, int, EntryList& list, ShortString& why) {
  list.Count = 0;
  Assign(why, "unzip: cannot read Kestro-20261201-235959-damaged.ZIP");
  return false;
}

// Restores nothing: it notes the generation and the names whose flag is set, then reports the
// outcome the test prepared.
void RestoreEntries(int number, const GenerationRow&, const EntryList& list, const bool* marked,
                    RestoreOutcome& outcome) {
  gRestoredGeneration = number;
  std::vector<std::string> names;
  for (int i = 0; i < list.Count; ++i)
    if (marked[i]) names.emplace_back(View(list.Rows[i].Name));
  gRestored.push_back(names);
  outcome = gOutcome;
}

// The screen a test expects, cell by cell.
struct Screen : fixture::ScreenCells {
  // A list row: the text padded with blanks to the list's width.
  void Row(int column, int width, int row, std::string_view text, std::uint8_t attr) {
    std::string padded(text);
    // Blanks up to the full width matter because the cursor bar colours the whole row: 40 cells
    // from column 2 end at column 41, right beside the dividing line. A longer text would be cut.
    padded.resize(static_cast<std::size_t>(width), ' ');
    Put(column, row, padded, attr);
  }
};

// The left list's rows and the right list's rows of generation 2, as they read.
const std::string_view kGenerationRows[] = {
    " 0 2026-12-24 21:05   1,234,567",
    " 1 2026-12-24 19:01      98,765 kept",
    " 2 2026-12-23 08:00       4,321",
    " 3 2026-12-01 23:59           0 damaged",
};
// The first blank is the cell for the user's mark (column 43), the next cell holds the comparison
// sign (column 44), and the name starts at column 46.
const std::string_view kEntryRows[] = {
    " = CAT1.DTA         12,345 2026-12-22", " > CAT2.DTA            500 2026-12-23",
    " < CAT3.SUM             77 2026-11-02", " # SHELVUS.INI       1,024 2026-12-20",
    " + SHELVUS.CAT   2,000,000 2026-12-21", " - NEW.MAC",
};
const std::string_view kMoveKeys =
    "Arrows, PgUp/PgDn, Home/End: move.  Tab/Enter: other list.  SPACE: mark.";
const std::string_view kLeaveKeys = "ESC: leave, F10: restore the marked files.";

// The screen with generation 2 under the left list's cursor (Focus: the left list has
// the cursor), before anything is marked.
Screen GenerationTwo(bool leftFocus, int entryCursor, std::string_view help) {
  // Builds the frame, the dividing line, both headings, the rows of both lists and the three help
  // rows. Tests compare the real screen with this one cell by cell, so a change of layout has to
  // be made here as well.
  Screen s;
  s.Frame("Kestrova v2.50 Restore");
  // The join of the dividing line with the lower border, in code page 437; the single line itself
  // fills rows 2 to 19.
  s.Put(42, 20, "\xCF", kCyanOnBlack);
  for (int r = 2; r <= 19; ++r) s.Put(42, r, "\xB3", kCyanOnBlack);
  s.Put(2, 2, " # Date       Time         Size", kCyanOnBlack);
  s.Put(43, 2, "   Name               Size Date", kCyanOnBlack);
  // Row 2 of the left list is always the one under its cursor here. It is black on cyan while the
  // left list has the keyboard and cyan on black otherwise, so the user can still see which
  // generation the entries belong to.
  for (int i = 0; i < 4; ++i)
    s.Row(2, 40, 3 + i, kGenerationRows[i],
          i == 2 ? (leftFocus ? kBlackOnCyan : kCyanOnBlack) : kYellowOnBlack);
  // The same colours the other way round: this cursor row is reversed only while the left list
  // does not have the keyboard.
  for (int i = 0; i < 6; ++i)
    s.Row(43, 37, 3 + i, kEntryRows[i],
          i == entryCursor ? (leftFocus ? kCyanOnBlack : kBlackOnCyan) : kYellowOnBlack);
  s.Put(3, 21, help, kYellowOnBlack);
  s.Put(3, 23, kMoveKeys, kYellowOnBlack);
  s.Put(3, 24, kLeaveKeys, kYellowOnBlack);
  return s;
}

// Owns the test host and offers Run and the cell comparison. SetUp may be called again within a
// test to start afresh on the same host.
class RestoreScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    restore::Routines = {ListGenerations, ListEntries, RestoreEntries};
    gListed.clear();
    gRestored.clear();
    gRestoredGeneration = -1;
    gOutcome = {};
    gEntryCount = 0;
    console::InitConsole();
    console::InitScreen();
    console::ClearScreen();
  }

  // Runs the screen over the keys: true when it was left, false when it waits for a
  // key after the last one (its screen is then as the user sees it).
  bool Run(const KeySeq& keys) {
    // All keys are queued before the screen starts, because it reads them itself and does not
    // return between two keys.
    for (std::uint16_t k : keys) host.Key(k);
    ShortString why{};
    try {
      // Leaving the screen counts as success, whether or not anything was restored.
      EXPECT_TRUE(restore::RunRestoreScreen(why)) << View(why);
    } catch (const pc::OutOfKeys&) {
      return false;
    }
    return true;
  }

  void ExpectScreen(const Screen& want, int fromRow = 1, int toRow = 25) {
    fixture::ExpectCells(host, want, fromRow, toRow);
  }

  pc::TestHost host;
};

const std::string kGenerationTwoHelp =
    "Kestro-20261223-080000.ZIP: the archive as it was before a later run.";

TEST_F(RestoreScreen, DrawsBothListsCellByCell) {
  EXPECT_FALSE(Run({kDown, kDown}));
  ExpectScreen(GenerationTwo(true, 0, kGenerationTwoHelp));
  // The entries are listed once at the start for generation 0 and again for each generation the
  // cursor reaches.
  EXPECT_EQ(gListed, (std::vector<int>{0, 1, 2}));
}

// Each item's help row, the cursor on it, and the other list's cursor row shown dim.
struct HelpCase {
  std::string_view Name;
  KeySeq Keys;
  bool LeftFocus;
  int EntryCursor;
  std::string_view Help;
};

// A case by its name: a test's name stays the same from build to build.
void PrintTo(const HelpCase& c, std::ostream* out) { *out << c.Name; }

// Adds a parameter to the fixture, so each help case becomes a test of its own with a fresh host.
class RestoreHelp : public RestoreScreen, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(RestoreHelp, ShowsTheItemUnderTheCursor) {
  // Both Downs bring the cursor to generation 2, whose entries cover all the marks; the case's own
  // keys follow.
  KeySeq keys{kDown, kDown};
  keys.insert(keys.end(), GetParam().Keys.begin(), GetParam().Keys.end());
  EXPECT_FALSE(Run(keys));
  ExpectScreen(GenerationTwo(GetParam().LeftFocus, GetParam().EntryCursor, GetParam().Help));
}

// The entry cursor results from the keys: with six entries, End goes to index 5 and two Ups lead
// to 3. PgDn would go further than the list is long, so it stops at 5 and one Up leads to 4. Tab,
// Enter and Right all reach the right list.
const HelpCase kHelpCases[] = {
    {"Same", {kTab}, false, 0, "CAT1.DTA: the same as the file now.  SPACE: mark, F10: restore."},
    {"Newer",
     {kEnter, kDown},
     false,
     1,
     "CAT2.DTA: newer than the file now.  SPACE: mark, F10: restore."},
    {"Older",
     {kRight, kDown, kDown},
     false,
     2,
     "CAT3.SUM: older than the file now.  SPACE: mark, F10: restore."},
    {"OtherSize",
     {kTab, kEnd, kUp, kUp},
     false,
     3,
     "SHELVUS.INI: another size than the file now.  SPACE: mark, F10: restore."},
    {"Missing",
     {kTab, kPgDn, kUp},
     false,
     4,
     "SHELVUS.CAT: missing now.  SPACE: mark, F10: restore."},
    {"NotInGeneration",
     {kTab, kEnd},
     false,
     5,
     "NEW.MAC: present now, not in this generation; left as it is."},
    {"BackToTheLeft", {kTab, kDown, kTab}, true, 1, kGenerationTwoHelp},
    {"LeftArrow", {kTab, kDown, kLeft}, true, 1, kGenerationTwoHelp},
    {"ShiftTab", {kTab, kShiftTab}, true, 0, kGenerationTwoHelp},
    // Keys outside the key table, and Space in the left list, change nothing.
    {"KeysOutsideTheTable",
     {kAltX, kCtrlLeft, kF11, pc::KeyWord(kF5, 0), kSpace, kDel, kIns, kBackspace, kF9, kF2,
      pc::KeyWord(pc::ScanCodeOf('q'), 'q')},
     true,
     0,
     kGenerationTwoHelp},
};

INSTANTIATE_TEST_SUITE_P(Items, RestoreHelp, ::testing::ValuesIn(kHelpCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RestoreScreen, GenerationsHelpNamesTheirState) {
  const struct {
    KeySeq Keys;
    std::string_view Help;
  } cases[] = {
      {{}, "Kestro.ZIP: the archive as the last run left it."},
      {{kDown}, "Kestro-20261224-190100-kept.ZIP: kept for good, a catalog file shrank."},
      {{kEnd}, "Kestro-20261201-235959-damaged.ZIP: set aside, unreadable by its archiver."},
      {{kEnd, kHome}, "Kestro.ZIP: the archive as the last run left it."},
      {{kPgDn, kUp}, kGenerationTwoHelp},
      {{kUp}, "Kestro.ZIP: the archive as the last run left it."},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_FALSE(Run(c.Keys));
    // Columns 3 to 79 are compared whole: after the help text only background shade may follow, so
    // a shorter text must leave nothing of a longer one before it.
    EXPECT_EQ(host.Text(3, 21, 77), std::string(c.Help) + std::string(77 - c.Help.size(), kShade));
  }
}

TEST_F(RestoreScreen, SpaceMarksEntriesThatCanBeRestored) {
  // The entry present now that the generation lacks cannot be marked.
  EXPECT_FALSE(
      Run({kDown, kDown, kTab, kSpace, kDown, kSpace, kSpace, kDown, kSpace, kEnd, kSpace}));
  // The check mark of code page 437. List rows start at screen row 3, so entries 0, 1, 2 and 5 are
  // on rows 3, 4, 5 and 8.
  EXPECT_EQ(host.Char(43, 3), 0xFB);
  EXPECT_EQ(host.Char(43, 4), ' ');  // marked twice: unmarked
  EXPECT_EQ(host.Char(43, 5), 0xFB);
  EXPECT_EQ(host.Char(43, 8), ' ');
  EXPECT_EQ(host.Text(44, 3, 12), "= CAT1.DTA  ");
}

TEST_F(RestoreScreen, MovingToAnotherGenerationDropsTheMarks) {
  EXPECT_FALSE(Run({kDown, kDown, kTab, kSpace, kTab, kUp, kDown}));
  EXPECT_EQ(host.Char(43, 3), ' ');
  // Going up to generation 1 and back lists generation 2 a second time; its marks must not survive
  // that.
  EXPECT_EQ(gListed, (std::vector<int>{0, 1, 2, 1, 2}));
}

TEST_F(RestoreScreen, F10WithNothingMarkedDoesNothing) {
  EXPECT_FALSE(Run({kDown, kDown, kTab, kF10}));
  EXPECT_TRUE(gRestored.empty());
  ExpectScreen(
      GenerationTwo(false, 0, "CAT1.DTA: the same as the file now.  SPACE: mark, F10: restore."));
}

// The question names the number of files and every directory they go into.
TEST_F(RestoreScreen, F10AsksOnceAndRestoresExactlyTheMarkedOnY) {
  // A directory is named once however many files go into it: CAT1.DTA and CAT2.DTA share one, so
  // three files give two directories, in the order of the list. Space leaves the cursor where it
  // is, so a Down is needed between two marks.
  const struct {
    KeySeq Marks;
    std::string_view Question;
    std::vector<std::string> Names;
  } cases[] = {
      {{kDown, kDown, kDown, kSpace, kDown, kSpace},
       "Restore 2 files into C:\\Shelvus? Y/N",
       {"SHELVUS.INI", "SHELVUS.CAT"}},
      {{kDown, kSpace}, "Restore 1 file into C:\\Shelvus\\CAT? Y/N", {"CAT2.DTA"}},
      {{kSpace, kDown, kSpace, kDown, kDown, kDown, kSpace},
       "Restore 3 files into C:\\Shelvus\\CAT and C:\\Shelvus? Y/N",
       {"CAT1.DTA", "CAT2.DTA", "SHELVUS.CAT"}},
  };
  for (const auto& c : cases) {
    // Three answers that must not restore, Enter among them, and one that must. The capital Y is
    // tried here and the small one in the tests below.
    for (std::uint16_t answer : {pc::KeyWord(pc::ScanCodeOf('n'), 'n'), kEsc, kEnter,
                                 pc::KeyWord(pc::ScanCodeOf('y'), 'Y')}) {
      SetUp();
      KeySeq keys{kDown, kDown, kTab};
      keys.insert(keys.end(), c.Marks.begin(), c.Marks.end());
      keys.push_back(kF10);
      // Stops at the question, which shows that F10 alone restores nothing.
      EXPECT_FALSE(Run(keys));
      EXPECT_EQ(host.Text(3, 22, static_cast<int>(c.Question.size())), c.Question);
      EXPECT_TRUE(gRestored.empty());
      // The same start again, answered.
      SetUp();
      keys.push_back(answer);
      EXPECT_FALSE(Run(keys));
      // The low byte of a key word is its character; comparing it with Y tells the one agreeing
      // answer from the others.
      bool yes = (answer & 0xFF) == 'Y';
      if (yes) {
        ASSERT_EQ(gRestored.size(), 1u);
        EXPECT_EQ(gRestored[0], c.Names);
        EXPECT_EQ(gRestoredGeneration, 2);
      } else {
        EXPECT_TRUE(gRestored.empty()) << c.Question << " answered " << answer;
        // Declining takes the question away and gives its row back to the shade.
        EXPECT_EQ(host.Text(3, 22, 77), std::string(77, kShade));
      }
    }
  }
}

TEST_F(RestoreScreen, ARestoreShowsWhereTheReplacedFilesAre) {
  gOutcome.Succeeded = true;
  gOutcome.LineCount = 2;
  Assign(gOutcome.Lines[0], "1 file restored.");
  Assign(gOutcome.Lines[1],
         "The files it replaced are in G:\\BackUp\\Kestro.generations\\replaced-1");
  EXPECT_FALSE(
      Run({kDown, kDown, kTab, kDown, kSpace, kF10, pc::KeyWord(pc::ScanCodeOf('y'), 'y')}));
  ASSERT_EQ(gRestored.size(), 1u);
  EXPECT_EQ(host.Text(3, 21, 16), "1 file restored.");
  EXPECT_EQ(host.Attr(3, 21), kYellowOnBlack);
  EXPECT_EQ(host.Text(3, 22, 68),
            "The files it replaced are in G:\\BackUp\\Kestro.generations\\replaced-1");
  // The entries are listed again against the files now, and no mark is left.
  EXPECT_EQ(gListed, (std::vector<int>{0, 1, 2, 2}));
  EXPECT_EQ(host.Char(43, 4), ' ');
  // The next key gives the rows back to the help.
  SetUp();
  EXPECT_FALSE(
      Run({kDown, kDown, kTab, kDown, kSpace, kF10, pc::KeyWord(pc::ScanCodeOf('y'), 'y'), kUp}));
  EXPECT_EQ(host.Text(3, 21, 20), "CAT1.DTA: the same a");
  EXPECT_EQ(host.Text(3, 22, 77), std::string(77, kShade));
  EXPECT_EQ(host.Text(3, 23, static_cast<int>(kMoveKeys.size())), kMoveKeys);
}

TEST_F(RestoreScreen, AFailedRestoreIsShownAsFailed) {
  gOutcome.Succeeded = false;
  gOutcome.LineCount = 2;
  Assign(gOutcome.Lines[0], "SHELVUS.INI: no space left on the device");
  Assign(gOutcome.Lines[1], "Nothing was changed.");
  EXPECT_FALSE(Run({kDown, kDown, kTab, kDown, kDown, kDown, kSpace, kF10,
                    pc::KeyWord(pc::ScanCodeOf('y'), 'y')}));
  Screen want;
  // With a corner at each end the box is 16 cells wide, columns 3 to 18, which is why the lines of
  // the outcome start at column 20.
  const std::string edge(14, '\xCD');
  want.Put(3, 21, "\xC9" + edge + "\xBB", kCyanOnBlack);
  want.Put(3, 22, "\xBA              \xBA", kCyanOnBlack);
  want.Put(5, 22, "   FAILED   ", kLightBlueOnBlack);
  want.Put(3, 23, "\xC8" + edge + "\xBC", kCyanOnBlack);
  want.Put(20, 21, "SHELVUS.INI: no space left on the device", kYellowOnBlack);
  want.Put(20, 22, "Nothing was changed.", kYellowOnBlack);
  want.Put(3, 24, kLeaveKeys, kYellowOnBlack);
  // This expected screen is built without Frame, so the double lines at both sides have to be put
  // in for the four rows that are compared.
  for (int r = 21; r <= 24; ++r) {
    want.Put(1, r, "\xBA", kCyanOnBlack);
    want.Put(80, r, "\xBA", kCyanOnBlack);
  }
  ExpectScreen(want, 21, 24);
}

TEST_F(RestoreScreen, EntriesThatCannotBeListedShowWhyAndAnEmptyList) {
  restore::Routines.ListEntries = EntriesFail;
  EXPECT_FALSE(Run({kEnd}));
  // Column 3 of row 22, the row above the key help, is where the reason appears.
  EXPECT_EQ(host.Text(3, 22, 53), "unzip: cannot read Kestro-20261201-235959-damaged.ZIP");
  SetUp();
  restore::Routines.ListEntries = EntriesFail;
  EXPECT_FALSE(Run({kEnd, kTab}));
  EXPECT_EQ(host.Text(3, 21, 33), "This generation holds no entries.");
  // Rows 3 to 19 are all 17 rows of the list; none may keep an entry of the generation shown
  // before.
  for (int r = 3; r <= 19; ++r) EXPECT_EQ(host.Text(43, r, 37), std::string(37, kShade));
  // Space and F10 on the empty list do nothing.
  SetUp();
  restore::Routines.ListEntries = EntriesFail;
  EXPECT_FALSE(Run({kEnd, kTab, kSpace, kF10, kDown}));
  EXPECT_TRUE(gRestored.empty());
}

// The hidden cursor, at the end of the cursor's row, marks where a window smaller than
// the screen looks.
TEST_F(RestoreScreen, TheCursorStaysOnTheCursorsRow) {
  // The columns are the last cell of each list: 2 + 40 - 1 = 41 on the left and 43 + 37 - 1 = 79
  // on the right. The row is 3 plus the index, so the sixth entry is on row 8.
  const struct {
    KeySeq Keys;
    int Column, Row;
  } cases[] = {
      {{}, 41, 3},
      {{kDown, kDown}, 41, 5},
      {{kDown, kDown, kTab, kEnd}, 79, 8},
      {{kDown, kDown, kTab, kEnd, kTab}, 41, 5},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_FALSE(Run(c.Keys));
    EXPECT_EQ(host.CursorColumn(), c.Column);
    EXPECT_EQ(host.CursorRow(), c.Row);
    EXPECT_NE(host.CursorShape() & pc::kCursorHidden, 0);
  }
  SetUp();
  // Has to follow SetUp, which sets it back to 0.
  gEntryCount = 40;
  EXPECT_FALSE(Run({kTab, kEnd}));
  // Entry 39 of the long list is beyond the 17 visible rows, so the list scrolls and the cursor
  // rests on the last one.
  EXPECT_EQ(host.CursorRow(), 19);
}

TEST_F(RestoreScreen, PagesThroughALongList) {
  gEntryCount = 40;
  // From entry 0: PgDn to 17 (the last row shows it), PgDn to 34, End to 39, PgUp to 22.
  const struct {
    KeySeq Keys;
    // The entry expected on the list's first row. With 17 rows, entry 17 on the last row puts 17 -
    // 16 = 1 at the top, and entry 39 puts 23 there. PgUp from 39 goes to 22, just above the
    // visible part, so 22 itself becomes the top row.
    int TopRowEntry;
    int CursorRow;
  } cases[] = {
      {{kPgDn}, 1, 19},       {{kPgDn, kPgDn}, 18, 19}, {{kEnd}, 23, 19},
      {{kEnd, kPgUp}, 22, 3}, {{kEnd, kHome}, 0, 3},    {{kUp}, 0, 3},
  };
  for (const auto& c : cases) {
    SetUp();
    gEntryCount = 40;
    KeySeq keys{kTab};
    keys.insert(keys.end(), c.Keys.begin(), c.Keys.end());
    EXPECT_FALSE(Run(keys));
    std::string top = "F" + std::to_string(c.TopRowEntry) + ".DTA";
    EXPECT_EQ(host.Text(46, 3, static_cast<int>(top.size())), top);
    EXPECT_EQ(host.Attr(46, c.CursorRow), kBlackOnCyan);
  }
}

TEST_F(RestoreScreen, EscLeavesWithoutRestoring) {
  // An entry is marked when Esc is pressed, and the screen still ends without asking or restoring.
  EXPECT_TRUE(Run({kDown, kDown, kTab, kSpace, kEsc}));
  EXPECT_TRUE(gRestored.empty());
  EXPECT_EQ(host.KeysLeft(), 0u);
  // The cursor, hidden while the screen is shown, must be visible again afterwards.
  EXPECT_EQ(host.CursorShape() & pc::kCursorHidden, 0);
  // The page of its own ends; nothing is left on it.
  EXPECT_EQ(host.ownScreens, "own ended ");
  EXPECT_EQ(host.Text(1, 1, 80), std::string(80, ' '));
}

TEST_F(RestoreScreen, LeavingAfterARestoreSaysWhatWasRestored) {
  gOutcome.Succeeded = true;
  gOutcome.LineCount = 2;
  Assign(gOutcome.Lines[0], "Restored 1 file.");
  Assign(gOutcome.Lines[1], "Replaced files: G:\\BackUp\\Kestro.generations\\replaced-1");
  EXPECT_TRUE(Run({kDown, kDown, kTab, kSpace, kF10, pc::KeyWord(pc::ScanCodeOf('y'), 'y'), kEsc}));
  EXPECT_EQ(host.ownScreens, "own ended ");
  // Once the page of its own has ended, the outcome is written from the top left of the screen
  // that remains, so the user can still read where the replaced files are.
  EXPECT_EQ(host.Text(1, 1, 16), "Restored 1 file.");
  EXPECT_EQ(host.Text(1, 2, 55), "Replaced files: G:\\BackUp\\Kestro.generations\\replaced-1");
}

TEST_F(RestoreScreen, ARecoveryIsSaidUntilTheFirstKey) {
  restore::Routines.ListGenerations = GenerationsAfterARecovery;
  // With no keys at all the screen stops at its first wait, which is the only moment the notice
  // can be seen.
  EXPECT_FALSE(Run({}));
  const std::string notice = "A restore that was cut off earlier has been undone (G:\\BackUp\\x)";
  EXPECT_EQ(host.Text(3, 22, static_cast<int>(notice.size())), notice);
  SetUp();
  restore::Routines.ListGenerations = GenerationsAfterARecovery;
  EXPECT_FALSE(Run({kDown}));
  EXPECT_EQ(host.Text(3, 22, 77), std::string(77, kShade));
}

TEST_F(RestoreScreen, NoArchiveDrawsNothing) {
  restore::Routines.ListGenerations = NoGenerations;
  ShortString why{};
  // Called directly because Run expects success. No key is queued either: the screen must give up
  // before it reads one.
  EXPECT_FALSE(restore::RunRestoreScreen(why));
  EXPECT_EQ(View(why), "G:\\BackUp\\Kestro.ZIP does not exist");
  EXPECT_EQ(host.Char(1, 1), ' ');
}

}  // namespace
