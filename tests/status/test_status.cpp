#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/pc.h"
#include "platform/test_host.h"
#include "settings/settings.h"
#include "status/status.h"

namespace {

using settings::Settings;

// The test host, watching the machine each time the program looks for a key.
class WatchingHost : public pc::TestHost {
 public:
  bool PollKeys(Poll how, int timeoutMs) override {
    ++polls;
    pc::MachineView v = pc::View();
    if (!(v.CursorShape & pc::kCursorHidden)) cursorShownWhileWaiting = true;
    return TestHost::PollKeys(how, timeoutMs);
  }
  int polls = 0;
  bool cursorShownWhileWaiting = false;
};

// The screen the layout describes, built cell by cell.
struct Screen {
  std::uint8_t Char[25][80];
  std::uint8_t Attr[25][80];

  void Put(int col, int row, std::uint8_t ch, std::uint8_t attr) {
    Char[row - 1][col - 1] = ch;
    Attr[row - 1][col - 1] = attr;
  }
  // A console write: past column 80 it goes on in column 1 of the next row.
  void Write(int col, int row, std::string_view text, std::uint8_t attr) {
    for (char c : text) {
      Put(col, row, static_cast<std::uint8_t>(c), attr);
      if (++col > 80) {
        col = 1;
        ++row;
      }
    }
  }
};

struct Values {
  std::string Texts[4];    // rows 5-8
  std::string Format;      // row 9
  std::string Groups[12];  // rows 10-21
};

const char* const kLabels[17] = {
    "Shelvus Dir:   ",
    "Catalog Dir:   ",
    "Backup Dir:    ",
    "Back Filename: ",
    "ARC format:    ",
    "Backup SHELVUS.INI:              ",
    "Runs left to backup SHELVUS.INI: ",
    "Backup SHELVUS.INI every:        ",
    "Backup SHELVUS.CAT:              ",
    "Runs left to backup SHELVUS.CAT: ",
    "Backup SHELVUS.CAT every:        ",
    "Backup *.MAC:                    ",
    "Runs left to backup *.MAC:       ",
    "Backup *.MAC every:              ",
    "Backup *.LOG:                    ",
    "Runs left to backup *.LOG:       ",
    "Backup *.LOG every:              ",
};

// Shade in colour 8, the frame in colour 3, labels and values in colour 7, all on the
// background found at start.
Screen Expected(const Values& v, std::uint8_t background) {
  Screen s;
  const std::uint8_t bg = static_cast<std::uint8_t>(background << 4);
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) s.Put(col, row, 0xB0, bg | 8);
  const std::uint8_t frame = bg | 3;
  s.Put(13, 2, 0xC9, frame);
  s.Put(68, 2, 0xBB, frame);
  s.Put(13, 24, 0xC8, frame);
  s.Put(68, 24, 0xBC, frame);
  for (int col = 14; col <= 67; ++col) {
    s.Put(col, 2, 0xCD, frame);
    s.Put(col, 24, 0xCD, frame);
  }
  for (int row = 3; row <= 23; ++row) {
    s.Put(13, row, 0xBA, frame);
    s.Put(68, row, 0xBA, frame);
  }
  const std::uint8_t text = bg | 7;
  for (int i = 0; i < 4; ++i) s.Write(16, 5 + i, kLabels[i] + v.Texts[i], text);
  s.Write(16, 9, kLabels[4] + v.Format, text);
  for (int i = 0; i < 12; ++i) s.Write(16, 10 + i, kLabels[5 + i] + v.Groups[i], text);
  return s;
}

const Values kNewBuild = {
    {"C:\\Shelvus", "C:\\Shelvus", "G:\\BackUp", "Kestro"},
    "ZIP",
    {"FALSE", "0", "0", "FALSE", "0", "0", "FALSE", "0", "0", "FALSE", "0", "0"},
};

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override { std::memcpy(&saved_, &Settings, sizeof Settings); }
  void TearDown() override { std::memcpy(&Settings, &saved_, sizeof Settings); }

  // The status screen as start-up shows it: on the screen found at start, whose cell
  // under the cursor gives the background.
  void Show(std::uint8_t background = 0) {
    std::uint8_t* page = pc::ScreenBuffer(pc::kColourSegment);
    page[1] = static_cast<std::uint8_t>(background << 4 | 7);
    pc::BiosSetCursorPos(0, 0);
    console::InitConsole();
    pc::FlushKeys();  // the key an earlier call left
    host.Keys("k");
    status::ShowStatus();
  }

  void ExpectScreen(const Screen& e) {
    int wrong = 0;
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        if (host.Char(col, row) == e.Char[row - 1][col - 1] &&
            host.Attr(col, row) == e.Attr[row - 1][col - 1])
          continue;
        ADD_FAILURE() << "cell " << col << "," << row << ": '" << char(host.Char(col, row))
                      << "' attr " << int(host.Attr(col, row)) << ", expected '"
                      << char(e.Char[row - 1][col - 1]) << "' attr "
                      << int(e.Attr[row - 1][col - 1]);
        if (++wrong == 10) return;
      }
  }

  // Visible again, with its first shape, behind the last value of row 21.
  void ExpectCursorAfter(int column) {
    pc::MachineView v = pc::View();
    EXPECT_EQ(v.CursorColumn + 1, column);
    EXPECT_EQ(v.CursorRow + 1, 21);
    EXPECT_EQ(v.CursorShape, pc::kDefaultCursorShape);
  }

  WatchingHost host;

 private:
  settings::SettingsBlock saved_;
};

TEST_F(StatusTest, NewBuildDefaults) {
  for (std::uint8_t background : {0, 1}) {
    SCOPED_TRACE("background " + std::to_string(background));
    Show(background);
    ExpectScreen(Expected(kNewBuild, background));
    ExpectCursorAfter(50);
  }
}

// The key only ends the wait: it stays for the next reader, the cursor is hidden while
// the screen waits, and the settings are not touched.
TEST_F(StatusTest, WaitsWithoutReadingTheKey) {
  settings::SettingsBlock before;
  std::memcpy(&before, &Settings, sizeof Settings);
  Show();
  EXPECT_TRUE(pc::KeyQueued());
  EXPECT_EQ(pc::ReadKey(), 'k');
  EXPECT_GE(host.polls, 1);
  EXPECT_FALSE(host.cursorShownWhileWaiting);
  EXPECT_GE(host.presents, 1);
  EXPECT_EQ(std::memcmp(&before, &Settings, sizeof Settings), 0);
}

// Where the screen is not shown while it waits (a pipe, a terminal that cannot place
// the cursor), the status ends at once: the same screen, no wait, no key taken.
TEST_F(StatusTest, NoWaitWhereTheScreenIsNotShown) {
  host.screen = false;
  console::InitConsole();
  status::ShowStatus();
  EXPECT_EQ(host.polls, 0);
  EXPECT_FALSE(pc::KeyQueued());
  ExpectScreen(Expected(kNewBuild, 0));
  ExpectCursorAfter(50);
}

TEST_F(StatusTest, KeyAlreadyQueuedEndsTheWaitAtOnce) {
  pc::PushKey(0x4400);  // F10, an extended key
  console::InitConsole();
  status::ShowStatus();
  EXPECT_EQ(host.polls, 0);
  EXPECT_EQ(pc::ReadKey(), 0x4400);
  ExpectCursorAfter(50);
}

// Every group switched on with its own values: only groups 0, 1, 5 and 6 show; the
// values of groups 2, 3, 4, 7 and 8 appear nowhere. Any non-zero Enabled byte is TRUE.
TEST_F(StatusTest, OnlyFourGroupsShown) {
  const settings::GroupSchedule groups[9] = {
      {1, 11, 12},        {0x80, -21, 22}, {1, 2323, 2424}, {1, 3434, 3535}, {1, 4545, 4646},
      {2, -32768, 32767}, {255, 61, -62},  {1, 7878, 7979}, {1, 8989, 9090},
  };
  std::memcpy(Settings.Groups, groups, sizeof groups);
  Assign(Settings.ShelvusDir, "D:\\CATS");
  Assign(Settings.CatalogDir, "E:\\DATA\\CAT");
  Assign(Settings.BackupDir, "A:\\");
  Assign(Settings.BackupName, "");
  Settings.FormatIndex = 8;
  Show();
  const Values v = {
      {"D:\\CATS", "E:\\DATA\\CAT", "A:\\", ""},
      "AIN",
      {"TRUE", "11", "12", "TRUE", "-21", "22", "TRUE", "-32768", "32767", "TRUE", "61", "-62"},
  };
  ExpectScreen(Expected(v, 0));
  ExpectCursorAfter(52);
}

TEST_F(StatusTest, EveryFormatName) {
  const char* names[] = {"RAR", "ARC", "ZIP", "LHA", "ARJ", "SQZ", "ZOO", "UC2", "AIN"};
  for (int i = 0; i < 9; ++i) {
    Settings.FormatIndex = static_cast<std::uint8_t>(i);
    Show();
    EXPECT_EQ(host.Text(16, 9, 18), std::string("ARC format:    ") + names[i]);
    EXPECT_EQ(host.Char(34, 9), 0xB0) << "nothing after the name";
  }
}

// Long texts run over the frame and, past column 80, on into the next row, where that
// row's own label and value cover them from column 16 on.
TEST_F(StatusTest, LongTextsRunOn) {
  const std::string longest(42, 'L');  // the longest the settings screen accepts
  const std::string past80 = "C:\\" + std::string(64, 'W') + "END";  // 70 characters
  for (const std::string& dir : {longest, past80}) {
    SCOPED_TRACE("length " + std::to_string(dir.size()));
    Assign(Settings.ShelvusDir, dir);
    Show();
    Values v = kNewBuild;
    v.Texts[0] = dir;
    ExpectScreen(Expected(v, 0));
  }
  // Label and text, 85 characters: 65 on row 5 (columns 16-80), the rest from column 1
  // of row 6, where only columns 1-15 keep them.
  EXPECT_EQ(host.Text(1, 6, 15), std::string(15, 'W'));
  EXPECT_EQ(host.Text(16, 6, 15), "Catalog Dir:   ");
}

// A text of 255 characters (a block edited by hand): label and text joined stop at 255
// characters, which then run on over the rows below, covered there from column 16 on.
TEST_F(StatusTest, FullLengthTextRunsOverTheRowsBelow) {
  Assign(Settings.BackupName, std::string(255, 'Z'));
  Show();
  Values v = kNewBuild;
  v.Texts[3] = std::string(240, 'Z');
  ExpectScreen(Expected(v, 0));
  // Row 8 columns 16-80, rows 9 and 10, row 11 columns 1-30.
  EXPECT_EQ(host.Text(1, 11, 15), std::string(15, 'Z'));
  EXPECT_EQ(host.Char(1, 12), 0xB0);
  ExpectCursorAfter(50);
}

}  // namespace
