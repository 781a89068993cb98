// Code page 437, the encoding of every text inside the program, and its Unicode form
// at the host's edge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

extern const char16_t kCp437ToUnicode[256];

constexpr std::uint16_t kNoCp437 = 0x100;
// 0x00 in a text stream, where the code page's blank would be a NUL byte: U+2400 SYMBOL
// FOR NULL, which the code page does not have, so it reads back as 0x00.
constexpr char32_t kNulGlyph = 0x2400;
// The code page 437 byte for a Unicode character (printable ASCII as itself), or
// kNoCp437 when the code page has none.
std::uint16_t UnicodeToCp437(char32_t u);

// UTF-8 text (a host path, a child's message) as code page 437 into Out, at most Capacity
// bytes, '?' for a character the code page lacks or a malformed sequence; the byte count.
int Cp437FromUtf8(std::string_view text, char* out, int capacity);

// Code page 437 text as UTF-8, ASCII (control codes included) as itself: for names and
// text that leave the PC.
std::string Utf8FromCp437(std::string_view text);

}  // namespace pc
