/*
 * Converts single characters between code points and UTF-8. EncodeUtf8 picks the length by range
 * alone, while NextUtf8 rejects malformed input yet still moves At forward, so a loop over bad
 * text ends.
 */
#include "posix/utf8.h"

namespace posix {

int EncodeUtf8(char32_t u, char* out) {
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    // U+00E9 gives 0xC3 (0xC0 | 3), then 0xA9 (0x80 | 0x29).
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (u >> 18));
  out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (u & 0x3F));
  return 4;
}

char32_t NextUtf8(std::string_view text, std::size_t& at) {
  static const char32_t kLowest[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Read before any length check, so At must be below the text's size.
  unsigned char lead = static_cast<unsigned char>(text[at]);
  // 0xC0 and 0xC1 could only start overlong forms; leads from 0xF5 on would exceed 0x10FFFF.
  std::size_t n = lead < 0x80                    ? 1
                  : lead >= 0xC2 && lead <= 0xDF ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (n == 0 || at + n > text.size()) {
    ++at;
    return kBadUtf8;
  }
  char32_t u = n == 1 ? lead : lead & (0x7F >> n);
  bool good = true;
  for (std::size_t i = 1; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(text[at + i]);
    good = good && (b & 0xC0) == 0x80;
    u = (u << 6) | (b & 0x3F);
  }
  at += n;
  // E0 80 80 decodes to 0, below kLowest[3] = 0x800, so it is overlong.
  if (!good || u < kLowest[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return kBadUtf8;
  return u;
}

}  // namespace posix
