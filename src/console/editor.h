// The one-line field editor: edits a text in place in a window of screen cells and
// returns on a key that belongs to the caller, or when the cursor leaves the field.
#pragma once

#include <cstdint>

#include "console/keys.h"
#include "console/short_string.h"

namespace console {

// Edits Text (at most MaxLen characters) in the Width cells from column X + 1 of row
// Y, yellow on black. Code: in, the caller's last code (an extended key without a
// code of its own repeats it); out, the key that ended the edit. Mode "S" is free
// text; every other mode behaves the same. Trailing Pad characters are dropped from
// the result.
void EditField(ShortString& text, std::int16_t width, std::int16_t maxLen, std::int16_t x,
               std::int16_t y, char mode, char pad, KeyCode& code);

// Moves the cursor, folding columns above 80 onto the following rows.
void GotoXYWrapped(std::int16_t column, std::int16_t row);
// Drops the trailing Pad characters; only the length changes.
void TrimPadding(ShortString& text, char pad);
void Beep(std::uint16_t hz, std::uint16_t ms);

}  // namespace console
