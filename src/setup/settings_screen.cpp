#include "setup/settings_screen.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/editor.h"
#include "console/keys.h"
#include "console/screen.h"
#include "platform/pc.h"
#include "settings/file_groups.h"
#include "settings/save.h"
#include "settings/schedule.h"
#include "settings/settings.h"

namespace setup {

using namespace console;
using settings::Settings;

namespace {

constexpr std::string_view kTitle = "Kestrova v" KESTROVA_VERSION " Config";
constexpr std::string_view kMoveHelp = "Use arrowkeys to move curor back/forward an item.";
constexpr std::string_view kExitHelp = "ESC: abort, F10: save when done.";
constexpr std::string_view kCountHint =
    "'+' or '-' to add/subtract.  0 or 1 for every run.  F2: reset to 0";
// A text of N copies of one character.
template <std::size_t N>
constexpr ShortStr<N> Repeated(char c) {
  ShortStr<N> s{};
  s.Length = N;
  for (char& ch : s.Chars) ch = c;
  return s;
}

constexpr ShortStr<77> kShadeLine = Repeated<77>(kLightShade);
constexpr ShortStr<78> kSeparator = Repeated<78>('\xCD');
constexpr std::string_view kFourShades = "\xB0\xB0\xB0\xB0";

constexpr int kFirstTextItem = 3;
constexpr int kFormatItem = 7;
constexpr int kFirstScheduleItem = 9;
constexpr int kLastItem = kFirstScheduleItem + settings::kGroupCount - 1;  // 17
constexpr int kHelpRow = 21;
constexpr int kHintRow = 22;
constexpr int kMoveHelpRow = 23;
constexpr int kSavingRow = 19;
constexpr int kLabelEnd = 23;  // labels end here, values start one column right
constexpr int kValueX = 22;    // FastWrite puts a text two columns right of its X
constexpr int kSecondLabelColumn = 35;

// The help row's text for the items before the schedule items; 2 and 8 have none. The
// schedule items' texts are in the file-group table.
constexpr std::string_view kItemHelp[kFirstScheduleItem] = {
    "",
    "",
    "",
    "Directory containing SHELVUS.CAT/SHELVUS.INI/*.MAC & other files.",
    "Directory containing your catalogs.  F9 to copy Shelvus directory.",
    "Directory to place the archive.",
    "8 Character filename to call the archive.",
    "Archive format, press SPACE to cycle, and ENTER on your choice.",
    "",
};

struct TextItem {
  std::string_view Label;
  ShortString& Field;
  std::int16_t Width;
  std::int16_t MaxLen;
};

// Items 3 to 6: the field's window is one cell wider than what may be typed.
TextItem TextItemOf(int item) {
  const settings::TextSetting& t = settings::kTextSettings[item - 3];
  return {t.FormLabel, Settings.*t.Field, static_cast<std::int16_t>(t.MaxLength + 1), t.MaxLength};
}

using settings::kFormatLabel;

const settings::FileGroupRow& GroupRowOf(int item) {
  return settings::kFileGroups[item - kFirstScheduleItem];
}

std::string_view HelpOf(int item) {
  return item >= kFirstScheduleItem ? GroupRowOf(item).FormHelp : kItemHelp[item];
}

settings::GroupSchedule& GroupOf(int item) { return Settings.Groups[item - kFirstScheduleItem]; }

// A label of rows 3 to 17, ending at column 23.
void PutLabel(int row, std::string_view label) {
  FastWrite(static_cast<std::int16_t>(kLabelEnd - 1 - static_cast<int>(label.size())),
            static_cast<std::int16_t>(row), kCyan, 0, Str(label));
}

void PutValue(int row, std::string_view value) {
  FastWrite(kValueX, static_cast<std::int16_t>(row), kYellow, 0, Str(value));
}

void PutShadeLine(int column, int row) {
  SetTextColour(kDarkGrey);
  WriteAt(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row), Str(View(kShadeLine)));
}

// The part of a schedule row from the second label on, at the cursor's row.
void WriteScheduleTail(int item) {
  const settings::GroupSchedule& g = GroupOf(item);
  SetTextColour(kCyan);
  MoveCursor(kSecondLabelColumn, item);
  WriteText(GroupRowOf(item).FormEveryLabel);
  SetTextColour(kYellow);
  WriteNumber(g.Every);
  SetTextColour(kCyan);
  WriteText(" runs.");
  // Covers what is left over when the number gets shorter.
  SetTextColour(kDarkGrey);
  WriteText(kFourShades);
}

void DrawForm() {
  FillPattern(kDarkGrey);
  SetTextColour(kCyan);
  DrawBox(1, 1, 80, 25, Str(kTitle));
  MoveCursor(1, 20);
  WriteChar('\xCC');
  MoveCursor(2, 20);
  WriteText(View(kSeparator));
  MoveCursor(80, 20);
  WriteChar('\xB9');

  SetTextColour(kYellow);
  WriteAt(3, kMoveHelpRow, Str(kMoveHelp));
  WriteAt(3, 24, Str(kExitHelp));

  for (int item = kFirstTextItem; item < kFormatItem; ++item) {
    TextItem t = TextItemOf(item);
    PutLabel(item, t.Label);
    ShortString area{};
    for (int i = 0; i < t.Width; ++i) Append(area, ' ');
    FastWrite(kValueX, static_cast<std::int16_t>(item), 0, 0, area);
    PutValue(item, View(t.Field));
  }
  PutLabel(kFormatItem, kFormatLabel);
  PutValue(kFormatItem, View(settings::FormatNames[Settings.FormatIndex]));

  for (int item = kFirstScheduleItem; item <= kLastItem; ++item) {
    PutLabel(item, GroupRowOf(item).FormLabel);
    MoveCursor(24, item);
    SetTextColour(kYellow);
    WriteFlag(GroupOf(item).Enabled);
    WriteScheduleTail(item);
  }
}

// The keys that end the format and schedule items.
bool EndsChoice(KeyCode code) {
  return code == kcF10 || code == kcEnter || code == kcTab || code == kcShiftTab || code == kcUp ||
         code == kcDown || code == kcEsc;
}

struct Keys {
  KeyCode LastKey;
  char LastChar;
};

void TextItemStep(int item, Keys& k) {
  if (item == 3 || item == 4) ShowCursor();
  TextItem t = TextItemOf(item);
  EditField(t.Field, t.Width, t.MaxLen, 23, static_cast<std::int16_t>(item), 'S', ' ', k.LastKey);
  // Assignment keeps the storage after the new length as the editor left it.
  Assign(t.Field, View(StripSpaces(t.Field)));
  if (item == 4 && k.LastKey == kcF9) Assign(Settings.CatalogDir, View(Settings.ShelvusDir));
}

void FormatItemStep(Keys& k) {
  MoveCursor(24, kFormatItem);
  std::uint8_t choice = Settings.FormatIndex;
  bool extended;
  do {
    PutValue(kFormatItem, View(settings::FormatNames[choice]));
    ReadKeyCode(extended, k.LastKey, k.LastChar);
    if (k.LastKey == kcSpace) ++choice;
    if (choice == settings::kFormatCount) choice = 0;
  } while (!EndsChoice(k.LastKey));
  Settings.FormatIndex = choice;
}

// Every is a signed 16-bit count and steps with 16-bit wrap-around.
std::int16_t Step16(std::int16_t value, int delta) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value + delta));
}

void ScheduleItemStep(int item, Keys& k) {
  settings::GroupSchedule& g = GroupOf(item);
  SetTextColour(kYellow);
  WriteAt(3, kHintRow, Str(kCountHint));
  bool extended;
  do {
    MoveCursor(24, item);
    SetTextColour(kYellow);
    WriteFlag(g.Enabled);
    // Covers the fifth letter of "FALSE" once the value reads "TRUE".
    SetTextColour(kDarkGrey);
    WriteChar(kLightShade);
    WriteScheduleTail(item);

    MoveCursor(24, item);
    ReadKeyCode(extended, k.LastKey, k.LastChar);
    if (k.LastKey == kcSpace) {
      if (g.Enabled == 1)
        g.Enabled = 0;
      else if (g.Enabled == 0)
        g.Enabled = 1;
    }
    if (k.LastChar == '+')
      g.Every = Step16(g.Every, 1);
    else if (k.LastChar == '-')
      g.Every = Step16(g.Every, -1);
    if (g.Every < 1) g.Every = 0;
    if (k.LastKey == kcF2) g.Every = 0;
  } while (!EndsChoice(k.LastKey));
  PutShadeLine(3, kHintRow);
}

int Move(int item, KeyCode key) {
  if (key == kcEnter || key == kcTab || key == kcDown || key == kcRight)
    ++item;
  else if (key == kcShiftTab || key == kcUp || key == kcLeft)
    --item;
  if (item == 2) return kLastItem;
  if (item == kLastItem + 1) return 2;
  return item;
}

void StripTrailingBackslash(ShortString& dir) {
  if (LastChar(dir) == '\\') --dir.Length;
}

void SaveAndLeave(bool& done) {
  StripTrailingBackslash(Settings.ShelvusDir);
  StripTrailingBackslash(Settings.BackupDir);
  // A trailing backslash stays in the catalog directory.
  PutShadeLine(3, kMoveHelpRow);
  SetTextColour(kYellow);
  settings::AdvanceCountdowns();
  Settings.Configured = 1;
  HideCursor();
  SetTextColour(kBlinkingYellow);
  WriteAt(36, kSavingRow, Str("SAVING!"));
  // A failure here ends the program with "SAVING!" still showing.
  settings::SaveSettings();
  done = true;
  MoveCursor(2, kSavingRow);
  SetTextColour(kDarkGrey);
  WriteText(View(kShadeLine));
  ShowCursor();
  SetTextColour(kYellow);
  pc::OwnScreen(false);
  ClearScreen();
  WriteText("DONE!");
  EndLine();
}

// Written in whatever colour the loop set last.
void AbortAndLeave(bool& done) {
  pc::OwnScreen(false);
  ClearScreen();
  WriteText("USER ABORT!");
  EndLine();
  done = true;
}

}  // namespace

void RunSettingsScreen(bool& done) {
  // The form is worked in and left: what the terminal showed before comes back after it,
  // with the closing message below.
  pc::OwnScreen(true);
  DrawForm();
  int currentItem = kFirstTextItem;
  Keys k{kcNone, '\0'};
  for (;;) {
    PutShadeLine(3, kHelpRow);
    SetTextColour(kYellow);
    WriteAt(3, kHelpRow, Str(HelpOf(currentItem)));

    if (currentItem >= kFirstTextItem && currentItem < kFormatItem)
      TextItemStep(currentItem, k);
    else if (currentItem == kFormatItem)
      FormatItemStep(k);
    else if (currentItem >= kFirstScheduleItem)
      ScheduleItemStep(currentItem, k);

    currentItem = Move(currentItem, k.LastKey);

    if (k.LastKey == kcF10) {
      SaveAndLeave(done);
      return;
    }
    if (k.LastKey == kcEsc) {
      AbortAndLeave(done);
      return;
    }
  }
}

}  // namespace setup
