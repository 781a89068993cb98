// The banner shown while a backup run works: the program's name in block letters on a
// shade background, and a small box naming the file group now being archived.
#pragma once

#include "console/short_string.h"

namespace backup {

// Clears the screen and draws rows 1-14 of the banner through the console; the cursor
// is left on column 1 of row 15 and colour 9 is current.
void DrawProgressScreen();
// Writes a 12-character label into the box (columns 7-18 of row 12).
void ShowStepLabel(ShortString label);

}  // namespace backup
