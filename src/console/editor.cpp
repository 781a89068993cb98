#include "console/editor.h"

#include "console/console.h"
#include "console/screen.h"
#include "platform/pc.h"

namespace console {

namespace {

constexpr std::uint8_t kFieldFg = kYellow;
constexpr std::uint8_t kFieldBg = 0;

// The editing state of one call. Positions are 1-based, as the cursor column
// X + Pos - Scroll counts them.
struct Field {
  ShortString& Text;
  std::int16_t Width;
  std::int16_t MaxLen;
  std::int16_t X;
  std::int16_t Y;
  char Pad;
  std::int16_t Pos;
  std::int16_t Scroll;
  bool InsertMode;

  char& At(int p) { return Text.Chars[p - 1]; }
};

// Cells beyond MaxLen show character 0, a blank.
void Repaint(Field& f) {
  for (int i = 1; i <= f.Width; ++i) {
    int p = f.Scroll + i;
    char ch = p <= f.MaxLen ? f.At(p) : '\0';
    PutCell(static_cast<std::uint8_t>(f.X + i), static_cast<std::uint8_t>(f.Y), ch, kFieldFg,
            kFieldBg);
  }
}

// A window narrower than the field follows the cursor, moving only as far as needed.
void KeepCursorVisible(Field& f) {
  std::int16_t before = f.Scroll;
  if (f.Pos - f.Scroll > f.Width) f.Scroll = static_cast<std::int16_t>(f.Pos - f.Width);
  if (f.Pos - f.Scroll < 1) f.Scroll = static_cast<std::int16_t>(f.Pos - 1);
  if (f.Scroll != before) Repaint(f);
}

// The text always holds MaxLen characters: a deletion is made up by a pad at the end.
void DeleteAt(Field& f, int p) {
  for (int i = p; i < f.MaxLen; ++i) f.At(i) = f.At(i + 1);
  f.At(f.MaxLen) = f.Pad;
}

// A full field is not reported: inserting drops the last character, typing on the
// last position replaces it.
void Type(Field& f, char ch) {
  if (f.Pos == f.MaxLen) {
    f.At(f.MaxLen) = ch;
    return;
  }
  if (f.InsertMode)
    for (int i = f.MaxLen; i > f.Pos; --i) f.At(i) = f.At(i - 1);
  f.At(f.Pos) = ch;
  ++f.Pos;
}

std::int16_t EndPosition(Field& f) {
  for (std::int16_t p = 2; p <= f.MaxLen; ++p)
    if (f.At(p) == f.Pad) return p;
  return f.MaxLen;
}

bool EndsEdit(KeyCode code) {
  return (code >= kcF1 && code <= kcF10) || code == kcEnter || code == kcTab ||
         code == kcShiftTab || code == kcUp || code == kcDown || code == kcPgUp || code == kcPgDn ||
         code == kcEsc;
}

}  // namespace

void GotoXYWrapped(std::int16_t column, std::int16_t row) {
  while (column > pc::kColumns) {
    column = static_cast<std::int16_t>(column - pc::kColumns);
    ++row;
  }
  MoveCursor(column, row);
}

void TrimPadding(ShortString& text, char pad) {
  while (text.Length > 0 && text.Chars[text.Length - 1] == pad) --text.Length;
}

void Beep(std::uint16_t hz, std::uint16_t ms) {
  StartTone(hz);
  Pause(ms);
  StopTone();
}

void EditField(ShortString& text, std::int16_t width, std::int16_t maxLen, std::int16_t x,
               std::int16_t y, char /*mode*/, char pad, KeyCode& code) {
  for (int p = text.Length + 1; p <= maxLen; ++p) text.Chars[p - 1] = pad;
  text.Length = static_cast<std::uint8_t>(maxLen);

  Field f{text, width, maxLen, x, y, pad, 1, 0, true};
  Repaint(f);
  for (;;) {
    KeepCursorVisible(f);
    GotoXYWrapped(static_cast<std::int16_t>(f.X + f.Pos - f.Scroll), f.Y);
    bool extended;
    char rawChar;
    ReadKeyCode(extended, code, rawChar);
    switch (code) {
      case kcChar:
      case kcNumChar:
      case kcSpace:
        Type(f, rawChar);
        Repaint(f);
        break;
      case kcBackspace:
        if (f.Pos == 1) {
          Beep(100, 250);
          break;
        }
        --f.Pos;
        DeleteAt(f, f.Pos);
        Repaint(f);
        break;
      case kcDel:
        DeleteAt(f, f.Pos);
        Repaint(f);
        break;
      case kcIns:
        f.InsertMode = !f.InsertMode;
        break;
      case kcHome:
        f.Pos = 1;
        break;
      case kcEnd:
        f.Pos = EndPosition(f);
        break;
      case kcLeft:
        if (f.Pos == 1) {
          TrimPadding(text, pad);
          return;
        }
        --f.Pos;
        break;
      case kcRight:
        if (f.At(f.Pos) == pad || f.Pos == f.MaxLen) {
          TrimPadding(text, pad);
          return;
        }
        ++f.Pos;
        break;
      default:
        break;
    }
    if (EndsEdit(code)) {
      TrimPadding(text, pad);
      return;
    }
  }
}

}  // namespace console
