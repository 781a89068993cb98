#include "terminal/colours.h"

#include <cstring>

namespace pc::term {
namespace {

constexpr std::uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr int kYellow = 14;

// The RGB value of palette entry N (16-255): a 6 x 6 x 6 cube, then 24 greys.
std::uint32_t PaletteRgb(int n) {
  constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
  if (n >= 232) {
    std::uint32_t grey = static_cast<std::uint32_t>(8 + 10 * (n - 232));
    return grey << 16 | grey << 8 | grey;
  }
  n -= 16;
  return static_cast<std::uint32_t>(kLevel[n / 36] << 16 | kLevel[n / 6 % 6] << 8 | kLevel[n % 6]);
}

int Distance2(std::uint32_t a, std::uint32_t b) {
  int sum = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
    sum += d * d;
  }
  return sum;
}

struct Nearest {
  std::uint8_t Entry[16];
};

Nearest MakeNearest() {
  Nearest t{};
  for (int c = 0; c < 16; ++c) {
    int best = 16;
    for (int n = 17; n < 256; ++n)
      if (Distance2(PaletteRgb(n), kVga[c]) < Distance2(PaletteRgb(best), kVga[c])) best = n;
    t.Entry[c] = static_cast<std::uint8_t>(best);
  }
  return t;
}

bool Set(const char* s) { return s != nullptr && *s != '\0'; }

}  // namespace

ColourMode ColourModeFor(const char* term, int colours, const char* colourTerm,
                         const char* noColour) {
  if (Set(noColour) || !Set(term) || std::strcmp(term, "dumb") == 0 || colours < 8)
    return ColourMode::kMono;
  // COLORTERM is the terminal's own word; a direct-colour terminfo entry says the same.
  if (colours >= 1 << 24 || (Set(colourTerm) && (std::strcmp(colourTerm, "truecolor") == 0 ||
                                                 std::strcmp(colourTerm, "24bit") == 0)))
    return ColourMode::kTrue;
  if (colours >= 256) return ColourMode::k256;
  if (colours >= 16) return ColourMode::kSixteen;
  return ColourMode::kEight;
}

std::uint32_t VgaRgb(int c) { return kVga[c & 15]; }

int Palette256(int c) {
  static const Nearest nearest = MakeNearest();
  return nearest.Entry[c & 15];
}

std::uint8_t MonoAttr(std::uint8_t attr) {
  int fg = attr & 0x0F, bg = attr >> 4 & 7;
  std::uint8_t blink = attr & 0x80;
  // A lit background is the mono screen's reverse video; yellow is how the screens
  // highlight a value or a hint, and ink on its own colour (0 on 0) is a field's empty
  // area: both become reverse too, so a field stands out as it does in colour.
  if (bg != 0 || fg == kYellow || fg == 0) return blink | 0x70;
  // Blue ink is the mono adapter's underline; dark grey is dimmer than light grey, so
  // only the bright colours above it are intense.
  std::uint8_t intense = fg > 8 ? 0x08 : 0;
  if ((fg & 7) == 1) return blink | intense | 0x01;
  return blink | intense | 0x07;
}

}  // namespace pc::term
