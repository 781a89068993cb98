#include "restore/restore_screen.h"

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "console/screen.h"
#include "platform/pc.h"
#include "restore/answers.h"

namespace restore {

using namespace console;

namespace {

constexpr std::string_view kTitle = "Kestrova v" KESTROVA_VERSION " Restore";
constexpr std::string_view kMoveKeys =
    "Arrows, PgUp/PgDn, Home/End: move.  Tab/Enter: other list.  SPACE: mark.";
constexpr std::string_view kLeaveKeys = "ESC: leave, F10: restore the marked files.";

constexpr int kHeaderRow = 2;
constexpr int kFirstListRow = 3;
constexpr int kListRows = 17;  // rows 3 to 19
constexpr int kSeparatorRow = 20;
constexpr int kHelpRow = 21;
constexpr int kResultRow = 22;
constexpr int kMoveKeysRow = 23;
constexpr int kLeaveKeysRow = 24;
constexpr int kDividerColumn = 42;

// The left list's cells: columns 2-41; the right list's: 43-79.
constexpr int kLeftColumn = 2;
constexpr int kLeftWidth = kDividerColumn - kLeftColumn;
constexpr int kRightColumn = kDividerColumn + 1;
constexpr int kRightWidth = 80 - kRightColumn;

constexpr std::uint8_t kBlack = 0;
constexpr char kMarkedSign = '\xFB';

// Which list has the cursor.
enum class Side : std::uint8_t { Generations, Entries };

// Where each list's cursor and first shown row are, and what is marked.
struct State {
  Side Focus;
  int Generation;  // under the cursor of the left list
  int GenerationTop;
  int Entry;
  int EntryTop;
  bool Marked[kMaxEntries];
  // Until the next key: the result row holds a line (1), or rows 21-23 a restore's
  // outcome (3) in place of the help row and the keys.
  int ResultRows;
  RestoreOutcome Done;  // the last restore that succeeded, said again on leaving
};

GenerationList gGenerations;
EntryList gEntries;

// A text padded with blanks, or cut, to Width.
ShortString Padded(ShortString s, int width) {
  if (s.Length > width) s.Length = static_cast<std::uint8_t>(width);
  while (s.Length < width) Append(s, ' ');
  return s;
}

ShortString RightAligned(ShortString s, int width) {
  ShortString out{};
  for (int i = s.Length; i < width; ++i) Append(out, ' ');
  Append(out, View(s));
  return out;
}

// 1234567 as "1,234,567".
ShortString Grouped(std::int64_t n) {
  ShortString digits = NumberText(static_cast<long>(n));
  ShortString out{};
  int lead = digits.Length % 3 == 0 ? 3 : digits.Length % 3;
  for (int i = 0; i < digits.Length; ++i) {
    if (i > 0 && (i - lead) % 3 == 0) Append(out, ',');
    Append(out, digits.Chars[i]);
  }
  return out;
}

void AppendTwoDigits(ShortString& s, int n) {
  Append(s, static_cast<char>('0' + n / 10 % 10));
  Append(s, static_cast<char>('0' + n % 10));
}

ShortString DateText(const Stamp& t) {
  ShortString s = NumberText(t.Year);
  Append(s, '-');
  AppendTwoDigits(s, t.Month);
  Append(s, '-');
  AppendTwoDigits(s, t.Day);
  return s;
}

ShortString TimeText(const Stamp& t) {
  ShortString s{};
  AppendTwoDigits(s, t.Hour);
  Append(s, ':');
  AppendTwoDigits(s, t.Minute);
  return s;
}

std::string_view StateWord(GenerationState state) {
  switch (state) {
    case GenerationState::Kept:
      return "kept";
    case GenerationState::Damaged:
      return "damaged";
    case GenerationState::Plain:
      break;
  }
  return "";
}

// " 1 2026-12-24 19:01      12,345 kept   ": number, date, time, size, state.
ShortString GenerationText(int number) {
  const GenerationRow& g = gGenerations.Rows[number];
  ShortString s = RightAligned(NumberText(number), 2);
  Append(s, View(Concat({" ", View(DateText(g.Time)), " ", View(TimeText(g.Time)), " "})));
  Append(s, View(RightAligned(Grouped(g.Size), 11)));
  Append(s, ' ');
  Append(s, StateWord(g.State));
  return Padded(s, kLeftWidth);
}

// "\xFB= CAT1.DTA         12,345 2026-12-24": marked sign, mark, name, size, date.
ShortString EntryText(int entry, bool marked) {
  const EntryRow& e = gEntries.Rows[entry];
  ShortString s{};
  Append(s, marked ? kMarkedSign : ' ');
  Append(s, e.Mark);
  Append(s, ' ');
  Append(s, View(Padded(Str(View(e.Name)), 12)));
  // A file that only exists now has no entry's size and date.
  if (e.Mark != kMarkNotInGeneration) {
    Append(s, ' ');
    Append(s, View(RightAligned(Grouped(e.Size), 10)));
    Append(s, ' ');
    Append(s, View(DateText(e.Time)));
  }
  return Padded(s, kRightWidth);
}

// The cursor's row is black on cyan in the list that has the cursor, cyan on black in
// the other; every other row yellow on black.
void PutRow(int column, int row, ShortString text, bool cursor, bool focused) {
  std::uint8_t fg = cursor ? (focused ? kBlack : kCyan) : kYellow;
  std::uint8_t bg = cursor && focused ? kCyan : kBlack;
  FastWrite(static_cast<std::int16_t>(column - 2), static_cast<std::int16_t>(row), fg, bg, text);
}

// An empty row of a list shows the shade, as the form's background does.
void PutShade(int column, int row, int width) {
  SetTextColour(kDarkGrey);
  RepeatChar(kLightShade, static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row),
             static_cast<std::uint16_t>(width));
}

void DrawGenerations(const State& s) {
  for (int i = 0; i < kListRows; ++i) {
    int number = s.GenerationTop + i;
    if (number < gGenerations.Count)
      PutRow(kLeftColumn, kFirstListRow + i, GenerationText(number), number == s.Generation,
             s.Focus == Side::Generations);
    else
      PutShade(kLeftColumn, kFirstListRow + i, kLeftWidth);
  }
}

void DrawEntries(const State& s) {
  for (int i = 0; i < kListRows; ++i) {
    int entry = s.EntryTop + i;
    if (entry < gEntries.Count)
      PutRow(kRightColumn, kFirstListRow + i, EntryText(entry, s.Marked[entry]), entry == s.Entry,
             s.Focus == Side::Entries);
    else
      PutShade(kRightColumn, kFirstListRow + i, kRightWidth);
  }
}

void PutShadeRow(int row) { PutShade(3, row, 77); }

void PutYellowLine(int row, std::string_view text) {
  PutShadeRow(row);
  SetTextColour(kYellow);
  WriteAtClipped(Str(text.substr(0, text.size() < 76 ? text.size() : 76)), 3,
                 static_cast<std::uint8_t>(row));
}

void DrawFrame() {
  FillPattern(kDarkGrey);
  SetTextColour(kCyan);
  DrawBox(1, 1, 80, 25, Str(kTitle));
  RepeatChar('\xB3', kDividerColumn, kHeaderRow, 1);
  for (int row = kFirstListRow; row < kSeparatorRow; ++row)
    RepeatChar('\xB3', kDividerColumn, static_cast<std::uint8_t>(row), 1);
  RepeatChar('\xCC', 1, kSeparatorRow, 1);
  RepeatChar('\xCD', 2, kSeparatorRow, 78);
  RepeatChar('\xCF', kDividerColumn, kSeparatorRow, 1);
  RepeatChar('\xB9', 80, kSeparatorRow, 1);
  FastWrite(kLeftColumn - 2, kHeaderRow, kCyan, kBlack, Str(" # Date       Time         Size"));
  FastWrite(kRightColumn - 2, kHeaderRow, kCyan, kBlack, Str("   Name               Size Date"));
  PutYellowLine(kMoveKeysRow, kMoveKeys);
  PutYellowLine(kLeaveKeysRow, kLeaveKeys);
}

// The help row's text for the item under the cursor.
ShortString HelpOf(const State& s) {
  if (s.Focus == Side::Generations) {
    const GenerationRow& g = gGenerations.Rows[s.Generation];
    std::string_view what =
        s.Generation == 0                     ? ": the archive as the last run left it."
        : g.State == GenerationState::Kept    ? ": kept for good, a catalog file shrank."
        : g.State == GenerationState::Damaged ? ": set aside, unreadable by its archiver."
                                              : ": the archive as it was before a later run.";
    return Concat({View(g.File), what});
  }
  if (gEntries.Count == 0) return Str("This generation holds no entries.");
  const EntryRow& e = gEntries.Rows[s.Entry];
  if (e.Mark == kMarkNotInGeneration)
    return Concat({View(e.Name), ": present now, not in this generation; left as it is."});
  if (e.Mark == kMarkRefused)
    return Concat({View(e.Name), ": not a plain file of a file group; never restored."});
  if (e.Dir.Length == 0)
    return Concat({View(e.Name), ": its name cannot be restored from this screen."});
  std::string_view what = e.Mark == kMarkSame           ? ": the same as the file now."
                          : e.Mark == kMarkArchiveNewer ? ": newer than the file now."
                          : e.Mark == kMarkArchiveOlder ? ": older than the file now."
                          : e.Mark == kMarkOtherSize    ? ": another size than the file now."
                                                        : ": missing now.";
  return Concat({View(e.Name), what, "  SPACE: mark, F10: restore."});
}

bool CanMark(int entry) {
  const EntryRow& e = gEntries.Rows[entry];
  return e.Mark != kMarkNotInGeneration && e.Dir.Length > 0;
}

void ClearMarks(State& s) {
  for (bool& m : s.Marked) m = false;
}

// The entries of the generation under the cursor, unmarked; a list that cannot be had
// is shown empty with the reason on the result row.
void LoadEntries(State& s) {
  ClearMarks(s);
  s.Entry = 0;
  s.EntryTop = 0;
  ShortString why{};
  gEntries.Count = 0;
  if (!Routines.ListEntries(gGenerations.Rows[s.Generation], s.Generation, gEntries, why)) {
    gEntries.Count = 0;
    PutYellowLine(kResultRow, View(why));
    s.ResultRows = 1;
  }
  if (gEntries.Count > kMaxEntries) gEntries.Count = kMaxEntries;
}

// Moves Cursor within Count rows by the key and keeps it among the shown rows.
void MoveCursorBy(KeyCode key, int count, int& cursor, int& top) {
  if (count == 0) return;
  if (key == kcUp) --cursor;
  if (key == kcDown) ++cursor;
  if (key == kcPgUp) cursor -= kListRows;
  if (key == kcPgDn) cursor += kListRows;
  if (key == kcHome) cursor = 0;
  if (key == kcEnd) cursor = count - 1;
  if (cursor < 0) cursor = 0;
  if (cursor > count - 1) cursor = count - 1;
  if (cursor < top) top = cursor;
  if (cursor >= top + kListRows) top = cursor - kListRows + 1;
}

bool IsMove(KeyCode key) {
  return key == kcUp || key == kcDown || key == kcPgUp || key == kcPgDn || key == kcHome ||
         key == kcEnd;
}

bool IsSwitch(KeyCode key) {
  return key == kcTab || key == kcEnter || key == kcShiftTab || key == kcLeft || key == kcRight;
}

// The directories the marked entries go to, in order of first use (at most two: the
// Shelvus and the catalog directory), and how many are marked.
int MarkedCount(const State& s, ShortStr<80> (&dirs)[2], int& dirCount) {
  int count = 0;
  dirCount = 0;
  for (int i = 0; i < gEntries.Count; ++i) {
    if (!s.Marked[i]) continue;
    ++count;
    bool known = false;
    for (int d = 0; d < dirCount; ++d) known = known || View(dirs[d]) == View(gEntries.Rows[i].Dir);
    if (!known && dirCount < 2) dirs[dirCount++] = gEntries.Rows[i].Dir;
  }
  return count;
}

// "Restore 3 files into C:\Shelvus? Y/N"; true on Y.
bool Confirmed(int count, const ShortStr<80> (&dirs)[2], int dirCount) {
  ShortString q = Concat({"Restore ", View(NumberText(count)), count == 1 ? " file" : " files",
                          " into ", View(dirs[0])});
  if (dirCount == 2) Append(q, View(Concat({" and ", View(dirs[1])})));
  Append(q, "? Y/N");
  PutYellowLine(kResultRow, View(q));
  bool extended;
  KeyCode code;
  char raw;
  ReadKeyCode(extended, code, raw);
  PutShadeRow(kResultRow);
  return !extended && (raw == 'Y' || raw == 'y');
}

// A failure as the backup's banner shows one: "FAILED" in a frame, the reasons beside it.
void ShowFailure(const RestoreOutcome& outcome) {
  PutShadeRow(kHelpRow);
  PutShadeRow(kResultRow);
  PutShadeRow(kMoveKeysRow);
  SetTextColour(kCyan);
  DrawBox(3, kHelpRow, 18, kMoveKeysRow, Str(""));
  RepeatChar(' ', 4, kResultRow, 14);
  SetTextColour(kLightBlue);
  WriteAt(5, kResultRow, Str("   FAILED   "));
  SetTextColour(kYellow);
  for (int i = 0; i < outcome.LineCount && i < 2; ++i) {
    ShortString line = outcome.Lines[i];
    if (line.Length > 59) line.Length = 59;
    WriteAt(20, static_cast<std::uint8_t>(kHelpRow + i), line);
  }
}

void ShowSuccess(const RestoreOutcome& outcome) {
  for (int i = 0; i < 2; ++i)
    PutYellowLine(kHelpRow + i, i < outcome.LineCount ? View(outcome.Lines[i]) : "");
}

void RestoreMarked(State& s) {
  ShortStr<80> dirs[2]{};
  int dirCount = 0;
  int count = MarkedCount(s, dirs, dirCount);
  if (count == 0 || !Confirmed(count, dirs, dirCount)) return;
  RestoreOutcome outcome{};
  Routines.RestoreEntries(s.Generation, gGenerations.Rows[s.Generation], gEntries, s.Marked,
                          outcome);
  // The files now are what the marks compare with: they have changed.
  LoadEntries(s);
  DrawEntries(s);
  if (outcome.Succeeded) {
    ShowSuccess(outcome);
    s.Done = outcome;
  } else
    ShowFailure(outcome);
  s.ResultRows = 3;
}

// A key after a result gives the last rows back to the help and the keys.
void ClearResult(State& s) {
  if (s.ResultRows == 0) return;
  PutShadeRow(kResultRow);
  if (s.ResultRows == 3) PutYellowLine(kMoveKeysRow, kMoveKeys);
  s.ResultRows = 0;
}

}  // namespace

RestoreRoutines Routines = {ListGenerationsFromAnswer, ListEntriesFromAnswer, RestoreFromAnswer};

bool RunRestoreScreen(ShortString& why) {
  gGenerations.Count = 0;
  gGenerations.Notice = ShortString{};
  if (!Routines.ListGenerations(gGenerations, why) || gGenerations.Count == 0) {
    if (why.Length == 0) Assign(why, "no archive to restore from");
    return false;
  }
  if (gGenerations.Count > kMaxGenerations) gGenerations.Count = kMaxGenerations;
  static State s;
  s = State{};
  // The screen is worked in and left: what the terminal showed before comes back after
  // it, with what was restored below.
  pc::OwnScreen(true);
  HideCursor();
  DrawFrame();
  LoadEntries(s);
  if (gGenerations.Notice.Length > 0) {
    PutYellowLine(kResultRow, View(gGenerations.Notice));
    s.ResultRows = 1;
  }
  for (;;) {
    DrawGenerations(s);
    DrawEntries(s);
    if (s.ResultRows != 3) PutYellowLine(kHelpRow, View(HelpOf(s)));
    // The hidden cursor stays at the end of the cursor's row, so that a window smaller
    // than the screen shows that row of the list.
    if (s.Focus == Side::Generations)
      MoveCursor(kDividerColumn - 1,
                 static_cast<std::uint8_t>(kFirstListRow + s.Generation - s.GenerationTop));
    else
      MoveCursor(80 - 1, static_cast<std::uint8_t>(kFirstListRow + s.Entry - s.EntryTop));
    bool extended;
    KeyCode key;
    char raw;
    ReadKeyCode(extended, key, raw);
    ClearResult(s);
    if (key == kcEsc) break;
    if (key == kcF10) {
      RestoreMarked(s);
    } else if (IsSwitch(key)) {
      bool toLeft = key == kcLeft || (key != kcRight && s.Focus == Side::Entries);
      s.Focus = toLeft ? Side::Generations : Side::Entries;
    } else if (IsMove(key) && s.Focus == Side::Generations) {
      int before = s.Generation;
      MoveCursorBy(key, gGenerations.Count, s.Generation, s.GenerationTop);
      if (s.Generation != before) LoadEntries(s);
    } else if (IsMove(key)) {
      MoveCursorBy(key, gEntries.Count, s.Entry, s.EntryTop);
    } else if (key == kcSpace && s.Focus == Side::Entries && gEntries.Count > 0 &&
               CanMark(s.Entry)) {
      s.Marked[s.Entry] = !s.Marked[s.Entry];
    }
  }
  pc::OwnScreen(false);
  ClearScreen();
  ShowCursor();
  SetTextColour(kLightGrey);
  for (int i = 0; i < s.Done.LineCount; ++i) {
    WriteText(View(s.Done.Lines[i]));
    EndLine();
  }
  return true;
}

}  // namespace restore
