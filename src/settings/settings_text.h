// The settings as text: one "Name = value" line for every setting and countdown, named
// as the settings form names them, for scripts and for moving settings between copies.
#pragma once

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

// Takes the values of a settings text (code page 437) into the block in memory, with the
// form's own limits. Names that the text leaves out keep their values. On a fault the
// block is left as it was and false comes back.
bool ApplySettingsText(std::string_view text, TextFault& fault);

}  // namespace settings
