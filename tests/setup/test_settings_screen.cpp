/*
 * Drives the settings form with scripted keys and checks the three things it acts on: the 80 by 25
 * text screen, the global Settings block and the bytes of the program file it saves into. A test
 * builds a key sequence, and Run queues it and calls the form, which then returns, runs out of
 * keys or ends the program. The expected picture is built separately in a Screen and compared cell
 * by cell. Settings, the console and the program file are shared state, so a test that runs the
 * form more than once calls Reset before each further run. Tables of cases feed the parameterised
 * tests for moving about, schedule changes and leaving.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "fixtures/key_words.h"
#include "fixtures/scratch_dir.h"
#include "fixtures/screen_cells.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_host.h"
#include "settings/settings.h"
#include "setup/settings_screen.h"

namespace {

using settings::Settings;
using settings::SettingsBlock;

using namespace key_words;

// The cast through an unsigned byte keeps a character above 127 from being sign-extended: '\xB0'
// gives 0x00B0 and not 0xFFB0, which would have a scan code's bits set.
std::uint16_t Ch(char c) { return static_cast<std::uint8_t>(c); }

using KeySeq = std::vector<std::uint16_t>;

// The parentheses choose the constructor that takes a count and a value; braces would make a list
// of two keys, n and key. A count of 0 gives an empty sequence, which ToItem(3) relies on.
KeySeq Repeat(std::uint16_t key, int n) { return KeySeq(static_cast<std::size_t>(n), key); }

// Each part is itself a sequence, so a single key has to be wrapped in braces, as in
// Join({ToItem(7), {kUp}}). The parts are played in the order they are given.
KeySeq Join(std::initializer_list<KeySeq> parts) {
  KeySeq all;
  for (const KeySeq& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

KeySeq Typed(std::string_view text) {
  KeySeq k;
  for (char c : text) k.push_back(Ch(c));
  return k;
}

// From the start in item 3: Down n times.
KeySeq ToItem(int item) {
  // Indexed by item number, which is also the item's screen row. There is no item in rows 0 to 2
  // or in row 8, so their zeros only fill the table. The gap at 8 costs no extra key: item 7 takes
  // 4 Downs and item 9 takes 5.
  static const int kDowns[18] = {0, 0, 0, 0, 1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  return Repeat(kDown, kDowns[item]);
}

// The block of a new build, byte for byte: every byte not named is 0.
SettingsBlock NewBuild() {
  SettingsBlock b;
  // Tests compare the block as raw bytes, including the storage behind each text's current length,
  // so that storage must start out as zeros and not as whatever the stack held.
  std::memset(&b, 0, sizeof b);
  const char marker[] = "THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER";
  // The marker is a length-prefixed text like the directories. Its length byte 42 is also the
  // character '*', so in a file the marker reads as 43 characters starting with an asterisk.
  b.SettingsMarker.Length = 42;
  std::memcpy(b.SettingsMarker.Chars, marker, 42);
  Assign(b.ShelvusDir, "C:\\Shelvus");
  Assign(b.CatalogDir, "C:\\Shelvus");
  Assign(b.BackupDir, "G:\\BackUp");
  Assign(b.BackupName, "Kestro");
  b.FormatIndex = 2;
  return b;
}

// The length is passed explicitly because the block is full of zero bytes. The result always has
// the full 1114 bytes, so it can be joined to other bytes to build a file and compared with a
// substr of one.
std::string Bytes(const SettingsBlock& b) {
  return std::string(reinterpret_cast<const char*>(&b), sizeof b);
}

// Where two blocks differ, as offsets, for a readable failure.
std::string BlockDiff(const std::string& want, const std::string& got) {
  std::ostringstream out;
  int shown = 0;
  // The list stops after 12 differences to keep a failure readable, and only the length both
  // strings share is compared. Strings of different size therefore need a check of their own.
  for (std::size_t i = 0; i < want.size() && i < got.size() && shown < 12; ++i)
    if (want[i] != got[i]) {
      out << " @" << i << " want " << int(std::uint8_t(want[i])) << " got "
          << int(std::uint8_t(got[i]));
      ++shown;
    }
  return out.str();
}

// Indexed by item number, like the table in ToItem. The empty entries are the rows without an
// item.
const std::string_view kHelp[18] = {
    "",
    "",
    "",
    "Directory containing SHELVUS.CAT/SHELVUS.INI/*.MAC & other files.",
    "Directory containing your catalogs.  F9 to copy Shelvus directory.",
    "Directory to place the archive.",
    "8 Character filename to call the archive.",
    "Archive format, press SPACE to cycle, and ENTER on your choice.",
    "",
    "Backup SHELVUS.INI,  TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
    "Backup SHELVUS.CAT,  TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
    "Backup PRINTERS.DEF, TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
    "Backup SHELVUS.CFR,  TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
    "Backup SHELVUS.CSR,  TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
    "Backup *.MAC, TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
    "Backup *.LOG, TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
    "Backup *.PRO, TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
    "Backup *.TIM, TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
};

const std::string_view kCountHint =
    "'+' or '-' to add/subtract.  0 or 1 for every run.  F2: reset to 0";

struct ScheduleRow {
  int FirstColumn;
  std::string_view First;
  std::string_view Second;
};
// Indexed by row minus 9, the same order as Settings.Groups. FirstColumn makes each question end
// in column 23, just before the flag in column 24: 4 + 20 characters, 3 + 21 and 10 + 14 all give
// 24.
const ScheduleRow kScheduleRows[9] = {
    {4, "Backup SHELVUS.INI? ", "Backup SHELVUS.INI  every "},
    {4, "Backup SHELVUS.CAT? ", "Backup SHELVUS.CAT  every "},
    {3, "Backup PRINTERS.DEF? ", "Backup PRINTERS.DEF every "},
    {4, "Backup SHELVUS.CFR? ", "Backup SHELVUS.CFR  every "},
    {4, "Backup SHELVUS.CSR? ", "Backup SHELVUS.CSR  every "},
    {10, "Backup *.MAC? ", "Backup *.MAC every "},
    {10, "Backup *.LOG? ", "Backup *.LOG every "},
    {10, "Backup *.PRO? ", "Backup *.PRO every "},
    {10, "Backup *.TIM? ", "Backup *.TIM every "},
};

using fixture::kPattern;
using fixture::kShade;
constexpr std::uint8_t kCyanOnBlack = 0x03;
constexpr std::uint8_t kYellowOnBlack = 0x0E;

// The screen a test expects, cell by cell.
struct Screen : fixture::ScreenCells {
  // A schedule row from column 24 on, as it reads after it was (re)drawn.
  void Schedule(int row, std::string_view flag, std::string_view every) {
    const ScheduleRow& s = kScheduleRows[row - 9];
    // The flag's area is columns 24 to 34. Shading it before the flag is put there covers the cell
    // a longer flag leaves behind when "FALSE" becomes "TRUE".
    Fill(24, row, 11, static_cast<char>(kShade), kPattern);
    Put(24, row, flag, kYellowOnBlack);
    int c = 35;
    Put(c, row, s.Second, kCyanOnBlack);
    c += static_cast<int>(s.Second.size());
    Put(c, row, every, kYellowOnBlack);
    c += static_cast<int>(every.size());
    Put(c, row, " runs.", kCyanOnBlack);
    // Four cells are enough for the largest shrink of the count, from "32767" to "0". In row 9 the
    // count starts in column 61, so the long form reaches column 71; the short form ends in 67 and
    // the shade covers 68 to 71.
    Fill(c + 6, row, 4, static_cast<char>(kShade), kPattern);
  }
  // A text item's row while the field editor works on it: MaxLen cells of text and
  // pad, then one cell of character 0.
  void EditWindow(int row, std::string_view text, int maxLen) {
    Fill(24, row, maxLen, ' ', kYellowOnBlack);
    Put(24, row, text, kYellowOnBlack);
    // The length is given because a string_view made from "\0" alone would be empty and the cell
    // would stay unchecked. For a directory this is column 66, for the filename column 32.
    Put(24 + maxLen, row, std::string_view("\0", 1), kYellowOnBlack);
  }
};

struct Values {
  std::string_view Shelvus, Catalog, Backup, Name, Format;
  std::string_view Flags[9];
  std::string_view Every[9];
};

// The form right after drawing, with item 3 being edited.
Screen Form(const Values& v) {
  Screen s;
  s.Frame("Kestrova v2.50 Config");

  s.Put(5, 3, "Shelvus Directory: ", kCyanOnBlack);
  s.EditWindow(3, v.Shelvus, 42);
  s.Put(5, 4, "Catalog Directory: ", kCyanOnBlack);
  // A text row that has not been entered yet is blank in attribute 0 over its maximum length plus
  // one, 43 cells for a directory and 9 for the filename. The extra cell is the one where the
  // editor later puts character 0.
  s.Fill(24, 4, 43, ' ', 0x00);
  s.Put(24, 4, v.Catalog, kYellowOnBlack);
  s.Put(6, 5, "Backup Directory: ", kCyanOnBlack);
  s.Fill(24, 5, 43, ' ', 0x00);
  s.Put(24, 5, v.Backup, kYellowOnBlack);
  s.Put(7, 6, "Backup filename: ", kCyanOnBlack);
  s.Fill(24, 6, 9, ' ', 0x00);
  s.Put(24, 6, v.Name, kYellowOnBlack);
  s.Put(8, 7, "Archive format: ", kCyanOnBlack);
  s.Put(24, 7, v.Format, kYellowOnBlack);
  // Unlike Screen::Schedule, this expects no shade written around the values: after the first
  // drawing, the cells between them still hold the background that Frame left.
  for (int row = 9; row <= 17; ++row) {
    const ScheduleRow& r = kScheduleRows[row - 9];
    s.Put(r.FirstColumn, row, r.First, kCyanOnBlack);
    s.Put(24, row, v.Flags[row - 9], kYellowOnBlack);
    s.Put(35, row, r.Second, kCyanOnBlack);
    int c = 35 + static_cast<int>(r.Second.size());
    s.Put(c, row, v.Every[row - 9], kYellowOnBlack);
    s.Put(c + static_cast<int>(v.Every[row - 9].size()), row, " runs.", kCyanOnBlack);
  }
  s.Put(3, 21, kHelp[3], kYellowOnBlack);
  s.Put(3, 23, "Use arrowkeys to move curor back/forward an item.", kYellowOnBlack);
  s.Put(3, 24, "ESC: abort, F10: save when done.", kYellowOnBlack);
  return s;
}

// Must agree with NewBuild: these are the same values as the user reads them, with format index 2
// as "ZIP", a zero flag as "FALSE" and a zero count as "0".
const Values kNewBuildValues = {
    "C:\\Shelvus",
    "C:\\Shelvus",
    "G:\\BackUp",
    "Kestro",
    "ZIP",
    {"FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"},
    {"0", "0", "0", "0", "0", "0", "0", "0", "0"},
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every form runs on a new build's block, with a small stand-in for the executable
// (some bytes, the new build's block, some bytes) for F10 to save into.
class SettingsScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path must be set before Reset, which writes the file there and hands the same path to
    // the program as its own.
    path_ = dir_ + "/KESTROVA.EXE";
    // The block starts at offset 300 and ends at 1414, with 200 bytes after it. The tests that
    // look into the file use these offsets, so a change of the padding here has to be made there
    // as well. The two fillers differ, so bytes moved from one side to the other would show.
    before_ = std::string(300, '\x90') + Bytes(NewBuild()) + std::string(200, '\xCC');
    Reset();
  }
  // Settings is a global of the test program, so it is put back for whatever test runs next in the
  // same process.
  void TearDown() override { Settings = NewBuild(); }
  // A new start: the new build's block in memory and in the file, the console as
  // start-up leaves it before it opens the form.
  void Reset() {
    Settings = NewBuild();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the form can open it.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << before_;
    pc::SetProgramPath(path_);
    console::InitConsole();
    console::InitScreen();
    console::ClearScreen();
    done = false;
  }

  // Runs the form over the scripted keys: true when the form was left, false when it
  // waits for a key after the last one (its screen is then as the user sees it).
  bool Run(const KeySeq& keys) {
    // All keys are queued before the form starts, because the form runs to its end inside this
    // call and nothing can be added meanwhile. A wait for one key too many arrives as OutOfKeys. A
    // ProgramExit is deliberately let through, so a test that expects one catches it around Run.
    for (std::uint16_t k : keys) host.Key(k);
    try {
      setup::RunSettingsScreen(done);
    } catch (const pc::OutOfKeys&) {
      return false;
    }
    return true;
  }

  // Compares the screen with the expected one over a range of rows.
  void ExpectScreen(const Screen& want, int fromRow = 1, int toRow = 25) {
    fixture::ExpectCells(host, want, fromRow, toRow);
  }

  void ExpectCursor(int column, int row) {
    // The machine counts columns and rows from 0, the form and the tests count from 1.
    pc::MachineView v = pc::View();
    EXPECT_EQ(v.CursorColumn + 1, column);
    EXPECT_EQ(v.CursorRow + 1, row);
  }

  // The item the form waits in: its help text on row 21, the count hint on row 22 for
  // a schedule item, and the cursor on the item's row.
  void ExpectActive(int item, int cursorColumn = 24) {
    Screen want;
    want.Put(3, 21, kHelp[item], kYellowOnBlack);
    if (item >= 9) want.Put(3, 22, kCountHint, kYellowOnBlack);
    // Both rows are compared in full between the frame's sides, so the rest of a longer earlier
    // help text is noticed. For a text or format item nothing is put into row 22, which makes a
    // count hint left over from a schedule item fail. The break limits the report to one failure a
    // row.
    for (int r : {21, 22})
      for (int c = 2; c <= 79; ++c)
        if (host.Char(c, r) != want.Char[r][c] || host.Attr(c, r) != want.Attr[r][c]) {
          ADD_FAILURE() << "item " << item << ": row " << r << " reads \"" << host.Text(3, r, 77)
                        << "\"";
          break;
        }
    ExpectCursor(cursorColumn, item);
  }

  pc::TestHost host;
  bool done = false;
  fixture::ScratchDir scratch_{"kestrova-setup"};
  // Refers to a member of scratch_, so scratch_ has to stay declared before it.
  const std::string& dir_ = scratch_.Path;
  std::string path_, before_;
};

TEST_F(SettingsScreen, DrawsTheFormWithNewBuildValues) {
  EXPECT_FALSE(Run({}));
  ExpectScreen(Form(kNewBuildValues));
  ExpectCursor(24, 3);
  EXPECT_EQ(pc::View().CursorShape & pc::kCursorHidden, 0);
  EXPECT_FALSE(done);
}

TEST_F(SettingsScreen, DrawsTheFormWithSavedValues) {
  Assign(Settings.ShelvusDir, "D:\\CATALOG\\SHELVUS");
  Assign(Settings.CatalogDir, "D:\\CATALOG\\DATA\\");
  // At 42 characters this text fills the editor's whole width, so of the row's 43 cells only the
  // last one stays blank.
  Assign(Settings.BackupDir, "\\\\server\\backups\\shelvus\\archive\\2024\\june");  // 42 characters
  Assign(Settings.BackupName, "");
  Settings.FormatIndex = 0;
  // The three numbers are Enabled, RunsLeft and Every. They differ here so that the form can be
  // seen to show Every, "5", and not the 3 runs left.
  Settings.Groups[settings::GroupShelvusIni] = {1, 3, 5};
  Settings.Groups[settings::GroupMac] = {0, 0, 32767};
  Settings.Groups[settings::GroupTim] = {1, 0, 12};
  Settings.Configured = 1;
  const Values saved = {
      "D:\\CATALOG\\SHELVUS",
      "D:\\CATALOG\\DATA\\",
      "\\\\server\\backups\\shelvus\\archive\\2024\\june",
      "",
      "RAR",
      {"TRUE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "TRUE"},
      {"5", "0", "0", "0", "0", "32767", "0", "0", "12"},
  };
  EXPECT_FALSE(Run({}));
  ExpectScreen(Form(saved));
  ExpectCursor(24, 3);
}

struct Navigation {
  const char* Name;
  KeySeq Keys;
  int Item;
  int CursorColumn;
};

// GoogleTest finds this by name and uses it to show the case in its messages; without it, the raw
// bytes of the struct would be printed.
void PrintTo(const Navigation& c, std::ostream* os) { *os << c.Name; }

// There are 14 items, 3 to 7 and 9 to 17, so 14 Downs or 14 Ups lead back to item 3. "C:\Shelvus"
// has 10 characters: ten Rights stop behind the last one in column 34, and the eleventh moves on
// to item 4. A cursor column of 24 after an earlier Right shows that the item was entered afresh,
// while the 25 in the last case shows that the two ignored keys did not stop the Right after them.
const Navigation kNavigation[] = {
    {"StartsInItem3", {}, 3, 24},
    {"DownThroughTextItems", Repeat(kDown, 3), 6, 24},
    {"DownFrom7To9", Repeat(kDown, 5), 9, 24},
    {"UpFrom9To7", Join({Repeat(kDown, 5), {kUp}}), 7, 24},
    {"EnterAndTabMoveOn", {kEnter, kTab, kEnter, kTab, kEnter}, 9, 24},
    {"ShiftTabMovesBack", {kDown, kDown, kShiftTab}, 4, 24},
    {"DownTo17", Repeat(kDown, 13), 17, 24},
    {"DownFrom17To3", Repeat(kDown, 14), 3, 24},
    {"EnterFrom17To3", Join({Repeat(kDown, 13), {kEnter}}), 3, 24},
    {"TabFrom17To3", Join({Repeat(kDown, 13), {kTab}}), 3, 24},
    {"UpFrom3To17", {kUp}, 17, 24},
    {"ShiftTabFrom3To17", {kShiftTab}, 17, 24},
    {"UpAllTheWayRound", Repeat(kUp, 14), 3, 24},
    {"LeftAtStartOf3To17", {kLeft}, 17, 24},
    {"LeftAtStartOf5To4", {kDown, kDown, kLeft}, 4, 24},
    {"RightInsideTextStays", Repeat(kRight, 10), 3, 34},
    {"RightAtEndOfTextMovesOn", Repeat(kRight, 11), 4, 24},
    {"RightAtEndOfEmptyNameMovesOn",
     Join({ToItem(6), {kDel, kDel, kDel, kDel, kDel, kDel, kRight}}), 7, 24},
    {"RightLeftIgnoredIn7", Join({ToItem(7), {kRight, kLeft, kRight}}), 7, 24},
    {"RightLeftIgnoredIn9", Join({ToItem(9), {kRight, kLeft}}), 9, 24},
    {"RightLeftIgnoredIn17", {kUp, kRight, kLeft, kLeft}, 17, 24},
    {"OtherFunctionKeyEntersTextItemAfresh", {kRight, kRight, kF1}, 3, 24},
    {"PgDnKeepsTextItem", {kDown, kDown, kRight, kPgDn}, 5, 24},
    {"F2KeepsTextItem", {kDown, kF2}, 4, 24},
    {"F9KeepsItem3", {kF9}, 3, 24},
    {"OutsideKeyDoesNotRepeatDownIn4", {kDown, kAltX}, 4, 24},
    {"OutsideKeyDoesNotRepeatDownIn7", Join({ToItem(7), {kAltX}}), 7, 24},
    {"OutsideKeyDoesNotRepeatDownIn9", Join({ToItem(9), {kCtrlLeft}}), 9, 24},
    {"OutsideKeyDoesNotRepeatUpIn9", Join({ToItem(10), {kUp, kCtrlLeft}}), 9, 24},
    {"OutsideKeyAsVeryFirstKeyIsIgnored", {kAltX, kCtrlLeft, kRight}, 3, 25},
};

class FormNavigation : public SettingsScreen, public ::testing::WithParamInterface<Navigation> {};

TEST_P(FormNavigation, LandsInItem) {
  const Navigation& n = GetParam();
  EXPECT_FALSE(Run(n.Keys));
  ExpectActive(n.Item, n.CursorColumn);
  EXPECT_TRUE(host.tones.empty());
  EXPECT_FALSE(done);
}

// The last argument makes the case's Name part of the test's name, so names must be unique within
// a table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, FormNavigation, ::testing::ValuesIn(kNavigation),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SettingsScreen, F9InItem4CopiesTheShelvusDirectory) {
  // The X goes in front of the Shelvus directory and Down stores it, so F9 has to copy the edited
  // "XC:\Shelvus" and not the new build's text. The Right moves the cursor to column 25 first,
  // which shows that F9 brings it back to 24.
  const KeySeq f9 = {Ch('X'), kDown, kRight, kF9};
  Assign(Settings.CatalogDir, "D:\\OTHER");
  EXPECT_FALSE(Run(f9));
  ExpectActive(4);
  Screen want = Form(kNewBuildValues);
  want.EditWindow(4, "XC:\\Shelvus", 42);
  ExpectScreen(want, 4, 4);

  Reset();
  Assign(Settings.CatalogDir, "D:\\OTHER");
  // The copy is first only in the editor's row; leaving the item with Down is what puts it into
  // CatalogDir, so this run adds that key.
  EXPECT_FALSE(Run(Join({f9, {kDown}})));
  EXPECT_EQ(View(Settings.CatalogDir), "XC:\\Shelvus");
  EXPECT_EQ(View(Settings.ShelvusDir), "XC:\\Shelvus");
  ExpectActive(5);
}

TEST_F(SettingsScreen, SpaceInADirectoryStaysOnScreenNotInTheBlock) {
  // Two Rights place the cursor behind "C:", where the space goes in. Leaving drops it from the
  // stored text but does not redraw the row, so the screen and the block differ until the item is
  // entered again.
  const KeySeq spaced = {kRight, kRight, kSpace, kDown};
  EXPECT_FALSE(Run(spaced));
  EXPECT_EQ(View(Settings.ShelvusDir), "C:\\Shelvus");
  ExpectActive(4);
  Screen want = Form(kNewBuildValues);
  want.EditWindow(3, "C: \\Shelvus", 42);
  ExpectScreen(want, 3, 3);
  // Entered again, the row shows the field without the space.
  Reset();
  EXPECT_FALSE(Run(Join({spaced, {kUp}})));
  ExpectActive(3);
  want.EditWindow(3, "C:\\Shelvus", 42);
  ExpectScreen(want, 3, 3);
}

TEST_F(SettingsScreen, FilenameTakesEightCharacters) {
  EXPECT_FALSE(Run(Join({ToItem(6), Typed("ABCDEFGHIJ"), {kDown}})));
  EXPECT_EQ(View(Settings.BackupName), "ABCDEFGJ");
  ExpectActive(7);
  Screen want = Form(kNewBuildValues);
  want.EditWindow(6, "ABCDEFGJ", 8);
  ExpectScreen(want, 6, 6);
}

struct ScheduleCase {
  const char* Name;
  std::uint8_t Enabled;
  std::int16_t Every;
  KeySeq Keys;  // after arriving in item 9 with Down
  std::uint8_t WantEnabled;
  std::int16_t WantEvery;
  std::string_view RowFlag;  // what row 9 shows
  std::string_view RowEvery;
  int Item;  // where the form waits afterwards
};

void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.Name; }

// Every stays between 0 and 32767: minus stops at 0, and plus at 32767 goes to 0 and does not
// overflow into a negative number. The step from 10 to 9 is there because the row gets one
// character shorter. Space switches the flag only and F2 resets the count only.
const ScheduleCase kScheduleCases[] = {
    {"Shown", 0, 0, {}, 0, 0, "FALSE", "0", 9},
    {"MinusAtZeroKeepsZero", 0, 0, {Ch('-')}, 0, 0, "FALSE", "0", 9},
    {"MinusAtOneGivesZero", 0, 1, {Ch('-')}, 0, 0, "FALSE", "0", 9},
    {"PlusCountsUp", 0, 0, {Ch('+'), Ch('+')}, 0, 2, "FALSE", "2", 9},
    {"PlusAt32767GivesZero", 0, 32767, {Ch('+')}, 0, 0, "FALSE", "0", 9},
    {"F2ResetsToZero", 1, 12345, {kF2}, 1, 0, "TRUE", "0", 9},
    {"TenToNineLeavesNoStrayDigit", 0, 10, {Ch('-')}, 0, 9, "FALSE", "9", 9},
    {"SpaceOnFalseGivesTrue", 0, 5, {kSpace}, 1, 5, "TRUE", "5", 9},
    {"SpaceOnTrueGivesFalse", 1, 5, {kSpace}, 0, 5, "FALSE", "5", 9},
    {"SpaceTwice", 0, 5, {kSpace, kSpace}, 0, 5, "FALSE", "5", 9},
    {"OutsideKeyAfterSpaceDoesNotSwitchAgain", 0, 5, {kSpace, kCtrlLeft}, 1, 5, "TRUE", "5", 9},
    {"AltXAfterPlusDoesNotLower", 0, 5, {Ch('+'), kAltX}, 0, 6, "FALSE", "6", 9},
    {"AltXAfterSpaceDoesNothing", 0, 5, {kSpace, kAltX}, 1, 5, "TRUE", "5", 9},
    // Alt+X as the first key does not repeat the Down that led here, and its scan
    // code is not a "-".
    {"AltXFirstDoesNothing", 0, 5, {kAltX}, 0, 5, "FALSE", "5", 9},
    {"OtherKeysIgnored",
     1,
     5,
     {Ch('a'), Ch('5'), kBackspace, kHome, kEnd, kDel, kF1, kF9, kRight, kLeft, kPgDn},
     1,
     5,
     "TRUE",
     "5",
     9},
};

class ScheduleItem : public SettingsScreen, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(ScheduleItem, ChangesTheGroup) {
  const ScheduleCase& c = GetParam();
  Settings.Groups[0].Enabled = c.Enabled;
  Settings.Groups[0].Every = c.Every;
  // A value that no key may touch: editing changes Enabled and Every, while the countdown moves
  // only when F10 saves.
  Settings.Groups[0].RunsLeft = 7;
  EXPECT_FALSE(Run(Join({ToItem(9), c.Keys})));
  EXPECT_EQ(Settings.Groups[0].Enabled, c.WantEnabled);
  // The braces make an int copy. The block is packed, so its two-byte fields may lie at odd
  // addresses and cannot be bound to the references that EXPECT_EQ takes.
  EXPECT_EQ(int{Settings.Groups[0].Every}, c.WantEvery);
  EXPECT_EQ(int{Settings.Groups[0].RunsLeft}, 7);
  Screen want;
  want.Schedule(9, c.RowFlag, c.RowEvery);
  // The comparison runs on to column 79, past the cells Schedule fills, so a digit or letter left
  // anywhere to the right of the new text is caught.
  for (int col = 24; col <= 79; ++col) {
    EXPECT_EQ(host.Char(col, 9), want.Char[9][col]) << "column " << col;
    EXPECT_EQ(host.Attr(col, 9), want.Attr[9][col]) << "column " << col;
  }
  ExpectActive(c.Item);
  EXPECT_TRUE(host.tones.empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, ScheduleItem, ::testing::ValuesIn(kScheduleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every schedule item changes its own group only.
TEST_F(SettingsScreen, EachScheduleItemChangesItsGroup) {
  for (int item = 9; item <= 17; ++item) {
    Reset();
    EXPECT_FALSE(Run(Join({ToItem(item), {kSpace, Ch('+'), Ch('+'), Ch('+')}})));
    for (int g = 0; g < 9; ++g) {
      // Items 9 to 17 belong to groups 0 to 8. All nine groups are looked at after each run, so a
      // change that lands in a neighbour fails too.
      bool mine = g == item - 9;
      EXPECT_EQ(Settings.Groups[g].Enabled, mine ? 1 : 0) << "item " << item << " group " << g;
      EXPECT_EQ(int{Settings.Groups[g].Every}, mine ? 3 : 0) << "item " << item << " group " << g;
    }
    Screen want;
    want.Schedule(item, "TRUE", "3");
    for (int col = 24; col <= 79; ++col)
      EXPECT_EQ(host.Char(col, item), want.Char[item][col]) << "item " << item << " col " << col;
  }
}

TEST_F(SettingsScreen, FormatCyclesWithSpaceAndIsStoredOnLeaving) {
  // The cycle starts at the new build's index 2 and goes from 8 back to 0, so seven spaces give
  // RAR and nine come round to ZIP. Both arrays are indexed by the number of spaces.
  const char* names[] = {"ZIP", "LHA", "ARJ", "SQZ", "ZOO", "UC2", "AIN", "RAR", "ARC", "ZIP"};
  const std::uint8_t index[] = {2, 3, 4, 5, 6, 7, 8, 0, 1, 2};
  for (int n = 0; n <= 9; ++n) {
    Reset();
    EXPECT_FALSE(Run(Join({ToItem(7), Repeat(kSpace, n)})));
    EXPECT_EQ(host.Text(24, 7, 3), names[n]) << n << " spaces";
    EXPECT_EQ(host.Attr(24, 7), kYellowOnBlack);
    EXPECT_EQ(Settings.FormatIndex, 2) << "stored before the item was left";
    ExpectCursor(24, 7);
    // Each count is run twice: the first run stays in the item and shows that the block still
    // holds 2, the second leaves it with Up and shows the choice stored.
    Reset();
    EXPECT_FALSE(Run(Join({ToItem(7), Repeat(kSpace, n), {kUp}})));
    EXPECT_EQ(Settings.FormatIndex, index[n]) << n << " spaces";
    ExpectActive(6);
  }
}

TEST_F(SettingsScreen, FormatItemIgnoresKeys) {
  struct FormatCase {
    KeySeq Keys;
    const char* Shown;
  };
  const FormatCase cases[] = {
      {{kSpace, kCtrlLeft}, "LHA"},
      {{kSpace, kAltX, kAltX}, "LHA"},
      {{Ch('a'), Ch('+'), Ch('-'), kBackspace, kDel, kHome, kF2, kF9, kF1, kPgDn, kRight}, "ZIP"},
  };
  for (const FormatCase& c : cases) {
    Reset();
    EXPECT_FALSE(Run(Join({ToItem(7), c.Keys})));
    EXPECT_EQ(host.Text(24, 7, 3), c.Shown);
    ExpectActive(7);
  }
  EXPECT_TRUE(host.tones.empty());
}

// Keys outside the key reader's table do nothing in any item, neither as the first
// key after arriving nor after a key that acted: the settings block, the screen and
// the cursor are as without them.
TEST_F(SettingsScreen, KeysOutsideTheTableChangeNothingInAnyItem) {
  struct Outside {
    const char* Name;
    std::uint16_t Key;
  };
  const Outside outside[] = {
      {"F11", kF11},
      {"F12", kF12},
      {"Alt+X", kAltX},
      {"Ctrl+Right", kCtrlRight},
      {"Shift+F10", kShiftF10},
  };
  struct Page {
    std::string Block;
    std::string Cells;
    int Column, Row;
  };
  auto take = [&](const KeySeq& keys) {
    Reset();
    EXPECT_FALSE(Run(keys));
    pc::MachineView v = pc::View();
    // The page is 80 by 25 cells of two bytes, a character and its attribute, which makes 4000. It
    // is copied because the next run draws over the same screen.
    return Page{Bytes(Settings), std::string(reinterpret_cast<const char*>(v.Screen), 4000),
                v.CursorColumn, v.CursorRow};
  };
  for (int item : {3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17}) {
    // One key or pair that really changes something in each kind of item. An outside key wrongly
    // taken as a repeat of the last key would then type a second "a", step the format again or
    // raise the count to 2.
    KeySeq acted = item < 7    ? KeySeq{Ch('a')}
                   : item == 7 ? KeySeq{kSpace}
                               : KeySeq{kSpace, Ch('+')};
    for (const KeySeq& before : {ToItem(item), Join({ToItem(item), acted})}) {
      // The run without the outside key is the reference for the five runs with one. Over 14 items
      // and two starting points that makes 28 references and 140 comparisons.
      Page want = take(before);
      for (const Outside& o : outside) {
        Page got = take(Join({before, {o.Key}}));
        EXPECT_EQ(got.Block, want.Block)
            << o.Name << " in item " << item << ":" << BlockDiff(want.Block, got.Block);
        EXPECT_TRUE(got.Cells == want.Cells)
            << o.Name << " in item " << item << " changed the screen";
        EXPECT_EQ(got.Column, want.Column) << o.Name << " in item " << item;
        EXPECT_EQ(got.Row, want.Row) << o.Name << " in item " << item;
        EXPECT_TRUE(host.tones.empty()) << o.Name << " in item " << item;
      }
    }
  }
}

// What F10 leaves in the block: trailing backslashes typed at the end of the three
// directories, a group switched on that is due now.
TEST_F(SettingsScreen, F10SavesTheBlock) {
  Settings.Groups[settings::GroupShelvusCat] = {1, 0, 5};
  Settings.Groups[settings::GroupLog] = {0, 0, 3};
  EXPECT_TRUE(Run({kEnd, Ch('\\'), kDown, kEnd, Ch('\\'), kDown, kEnd, Ch('\\'), kF10}));
  EXPECT_TRUE(done);

  SettingsBlock want = NewBuild();
  // The editor leaves the field padded with spaces to 42 characters; removing the
  // backslash shortens the text and leaves its byte in the storage.
  auto field = [](ShortString& s, std::string_view stored, std::uint8_t length) {
    std::memset(s.Chars, ' ', 42);
    std::memcpy(s.Chars, stored.data(), stored.size());
    s.Length = length;
  };
  // Only the Shelvus and backup directories lose the backslash, so their lengths are 10 and 9,
  // while the catalog directory keeps it at length 11. BackupName was not entered, so its storage
  // still holds zeros and not spaces.
  field(want.ShelvusDir, "C:\\Shelvus\\", 10);
  field(want.CatalogDir, "C:\\Shelvus\\", 11);
  field(want.BackupDir, "G:\\BackUp\\", 9);
  // The group that is on had no runs left, so its countdown starts again at Every, from 0 to 5.
  // The group that is off keeps RunsLeft at 0 although its Every is 3.
  want.Groups[settings::GroupShelvusCat] = {1, 5, 5};
  want.Groups[settings::GroupLog] = {0, 0, 3};
  want.Configured = 1;
  EXPECT_EQ(Bytes(Settings), Bytes(want)) << BlockDiff(Bytes(want), Bytes(Settings));
}

TEST_F(SettingsScreen, F10RemovesNothingFromEmptyOrPlainDirectories) {
  // Item 3 holds a lone backslash, item 5 is emptied.
  KeySeq keys = {kDel, kDel, kDel, kDel,     kDel,  kDel, kDel,
                 kDel, kDel, kDel, Ch('\\'), kDown, kDown};
  // Nine Dels empty "G:\BackUp", just as the ten above empty "C:\Shelvus" before the backslash is
  // typed.
  keys.insert(keys.end(), 9, kDel);
  keys.push_back(kF10);
  EXPECT_TRUE(Run(keys));
  EXPECT_EQ(View(Settings.ShelvusDir), "");
  EXPECT_EQ(View(Settings.CatalogDir), "C:\\Shelvus");
  EXPECT_EQ(View(Settings.BackupDir), "");
  // An empty text has no last character to look at. Shortening it anyway would turn the length
  // byte from 0 into 255.
  EXPECT_EQ(Settings.BackupDir.Length, 0);
}

TEST_F(SettingsScreen, F10AfterSwitchingAGroupOnAdvancesItsCountdown) {
  EXPECT_TRUE(Run(Join({ToItem(9), {kSpace}, Typed("+++++"), {kF10}})));
  EXPECT_EQ(Settings.Groups[0].Enabled, 1);
  EXPECT_EQ(int{Settings.Groups[0].Every}, 5);
  EXPECT_EQ(int{Settings.Groups[0].RunsLeft}, 5);
  EXPECT_EQ(Settings.Configured, 1);
  for (int g = 1; g < 9; ++g) EXPECT_EQ(int{Settings.Groups[g].RunsLeft}, 0);
}

// ---- the ways of leaving, in memory and in the executable file ----

// F10 saves and ends with "DONE!", Esc ends with "USER ABORT!" and saves nothing, a
// Ctrl-Break ends the program (255) over the form and saves nothing. The closing screen
// is blank in the colour the form set last, the message at the top left, the cursor shown
// below it.
struct Leaving {
  const char* Name;
  KeySeq Keys;
  bool Break;             // a Ctrl-Break after the keys
  std::string_view Text;  // the closing message; empty for a Ctrl-Break
  std::uint8_t Attr;
};

void PrintTo(const Leaving& c, std::ostream* os) { *os << c.Name; }

// F10 closes in yellow from whichever item it is pressed. Esc closes in yellow from items 3 to 7
// but in the background's colour from a schedule item, even one that was only entered, as in
// EscInItem17.
const Leaving kLeavings[] = {
    {"F10InItem3", {kF10}, false, "DONE!", kYellowOnBlack},
    {"F10InItem7", Join({ToItem(7), {kF10}}), false, "DONE!", kYellowOnBlack},
    {"F10InItem12", Join({ToItem(12), {kF10}}), false, "DONE!", kYellowOnBlack},
    {"F10AfterEditsAndAGroup",
     Join({{kEnd, Ch('\\')}, ToItem(9), {kSpace, Ch('+'), Ch('+'), kF10}}), false, "DONE!",
     kYellowOnBlack},
    {"EscInItem3", {kEsc}, false, "USER ABORT!", kYellowOnBlack},
    {"EscAfterTypingInItem3", Join({ToItem(3), Typed("X:\\"), {kEsc}}), false, "USER ABORT!",
     kYellowOnBlack},
    {"EscInItem6", Join({ToItem(6), {kEsc}}), false, "USER ABORT!", kYellowOnBlack},
    {"EscAfterAFormatChange", Join({ToItem(7), {kSpace, kEsc}}), false, "USER ABORT!",
     kYellowOnBlack},
    {"EscAfterTypingAndTwoFormatChanges", Join({Typed("X"), ToItem(7), {kSpace, kSpace, kEsc}}),
     false, "USER ABORT!", kYellowOnBlack},
    {"EscAfterAGroupChange", Join({ToItem(9), {kSpace, Ch('+'), kEsc}}), false, "USER ABORT!",
     kPattern},
    {"EscAfterTypingAndAGroupChange", Join({Typed("X"), ToItem(9), {kSpace, kEsc}}), false,
     "USER ABORT!", kPattern},
    {"EscInItem17", Join({ToItem(17), {kEsc}}), false, "USER ABORT!", kPattern},
    {"CtrlBreakAfterAGroupChange", Join({ToItem(9), {kSpace}}), true, "", 0},
    {"CtrlBreakAfterTypingAndAGroupChange", Join({Typed("X"), ToItem(9), {kSpace}}), true, "", 0},
};

class FormLeaving : public SettingsScreen, public ::testing::WithParamInterface<Leaving> {};

TEST_P(FormLeaving, InMemoryAndInTheFile) {
  const Leaving& l = GetParam();
  // The expected message also decides whether the block must have been saved; a Ctrl-Break has an
  // empty text and so counts as not saved.
  bool saves = l.Text == "DONE!";
  // Has to come before Run, which plays the whole script in one call.
  if (l.Break) host.BreakAfterScript();
  // Stays -1 when the form returns normally. On a Ctrl-Break the exception leaves Run before it
  // gives a result, so the EXPECT_TRUE below is not evaluated in that case.
  int exitCode = -1;
  try {
    EXPECT_TRUE(Run(l.Keys)) << "the form waits for a key";
  } catch (const pc::ProgramExit& e) {
    exitCode = e.Code;
  }

  // The form has a page of its own while it runs, and ends it before its closing message.
  EXPECT_EQ(host.ownScreens, l.Break ? "own " : "own ended ");

  // In memory.
  EXPECT_EQ(exitCode, l.Break ? 255 : -1);
  EXPECT_EQ(done, !l.Break);
  EXPECT_EQ(Settings.Configured, saves ? 1 : 0);
  if (!saves) {
    EXPECT_EQ(int{Settings.Groups[0].RunsLeft}, 0);
  }
  if (!l.Text.empty()) {
    Screen want;
    for (int r = 1; r <= 25; ++r) want.Fill(1, r, 80, ' ', l.Attr);
    want.Put(1, 1, l.Text, l.Attr);
    ExpectScreen(want);
    ExpectCursor(1, 2);
    EXPECT_EQ(pc::View().CursorShape & pc::kCursorHidden, 0);
  }

  // In the file: the block in memory, in place of the new build's, or nothing changed.
  std::string after = ReadFile(path_);
  if (!saves) {
    EXPECT_EQ(after, before_);
    return;
  }
  ASSERT_EQ(after.size(), before_.size());
  EXPECT_EQ(after.substr(0, 300), before_.substr(0, 300));
  // 300 bytes of filler and the 1114 bytes of the block come first; what follows must be as it
  // was, so the save may neither shift nor cut the file.
  EXPECT_EQ(after.substr(300 + 1114), before_.substr(300 + 1114));
  EXPECT_EQ(after.substr(300, 1114), Bytes(Settings))
      << BlockDiff(Bytes(Settings), after.substr(300, 1114));
}

INSTANTIATE_TEST_SUITE_P(Keys, FormLeaving, ::testing::ValuesIn(kLeavings),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SettingsScreen, EscInItem7StillSetsTheFormatInMemory) {
  EXPECT_TRUE(Run(Join({ToItem(7), {kSpace, kEsc}})));
  // Leaving item 7 stores the chosen format whichever key is used, so Esc after one space still
  // turns 2 into 3. It is not kept, because Configured stays 0 and the file is not written.
  EXPECT_EQ(Settings.FormatIndex, 3);
  EXPECT_EQ(Settings.Configured, 0);
}

// ---- the executable file ----

TEST_F(SettingsScreen, F10WritesTheBlockIntoTheExecutable) {
  EXPECT_TRUE(Run(Join({{kEnd, Ch('\\')}, ToItem(9), {kSpace, Ch('+'), Ch('+'), kF10}})));
  std::string after = ReadFile(path_);
  ASSERT_NE(after, before_) << "F10 wrote nothing into the executable";
  ASSERT_EQ(after.size(), before_.size());
  EXPECT_EQ(after.substr(0, 300), before_.substr(0, 300));
  EXPECT_EQ(after.substr(300 + 1114), before_.substr(300 + 1114));
  std::string block = after.substr(300, 1114);
  EXPECT_EQ(block, Bytes(Settings)) << BlockDiff(Bytes(Settings), block);
  EXPECT_EQ(static_cast<std::uint8_t>(block[1113]), 1);                  // Configured
  EXPECT_EQ(static_cast<std::uint8_t>(block[43]), 10);                   // ShelvusDir without "\"
  EXPECT_EQ(static_cast<std::uint8_t>(block[1068]), 1);                  // SHELVUS.INI enabled
  // Two little-endian counts of two bytes each. Two pluses make Every 2, and saving moves RunsLeft
  // from 0 to 2. The explicit length 4 is needed because the text contains zero bytes.
  EXPECT_EQ(block.substr(1069, 4), std::string("\x02\x00\x02\x00", 4));  // RunsLeft, Every
}

// A failure while saving ends the program with "SAVING!" still on the screen.
TEST_F(SettingsScreen, SaveFailureStopsAtSaving) {
  // Replaces the path that SetUp gave with one where no file exists, so the save fails when the
  // form is already on the screen.
  pc::SetProgramPath(dir_ + "/MISSING.EXE");
  int exitCode = -1;
  try {
    // The result is ignored, since the program is expected to end by exception. If it does not,
    // exitCode keeps -1 and the ASSERT_NE below reports it.
    Run({kF10});
  } catch (const pc::ProgramExit& e) {
    exitCode = e.Code;
  }
  ASSERT_NE(exitCode, -1) << "the form went on after saving failed";
  EXPECT_EQ(exitCode, 2);
  EXPECT_FALSE(done);
  EXPECT_EQ(host.Text(36, 19, 7), "SAVING!");
  // 0x8E is the yellow of kYellowOnBlack with the top bit set, which is the blink bit of a text
  // mode attribute.
  for (int col = 36; col <= 42; ++col) EXPECT_EQ(host.Attr(col, 19), 0x8E) << col;
  EXPECT_NE(pc::View().CursorShape & pc::kCursorHidden, 0);
  // The first help line is gone; the rest of the form is still there.
  EXPECT_EQ(host.Text(3, 23, 77), std::string(77, '\xB0'));
  EXPECT_EQ(host.Text(3, 24, 32), "ESC: abort, F10: save when done.");
}

}  // namespace
