// The settings as text: one "Name = value" line for every setting and countdown, named
// as the settings form names them, for scripts and for moving settings between copies.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "console/short_string.h"

namespace settings {

// Writes the lines to standard output; 0, or the DOS error of a line that could not be
// written.
int PrintSettingsText();

// The first fault of a settings text: its line (from 1) and what is wrong there, such as
// "Backup Directory: longer than 42 characters".
struct TextFault {
  int Line;
  ShortString Reason;
};

// A settings text as pc::ReadTextFile reads it: code page 437 characters, and the file's
// own line ends, tabs and carriage returns apart from the glyphs of those codes.
using TextUnits = std::span<const std::uint16_t>;

// Takes the values of a settings text into the block in memory, with the form's own
// limits. A value may hold any character of the code page but the blank (the form
// removes blanks), control codes as their glyphs, as printed, included. Names that the
// text leaves out keep their values. On a fault the block is left as it was and false
// comes back.
bool ApplySettingsText(TextUnits text, TextFault& fault);

}  // namespace settings
