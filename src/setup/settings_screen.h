// The settings form: the only way to change the settings.
#pragma once

namespace setup {

// Draws the form and runs it until F10 (save) or Esc (abandon); both set Done.
void RunSettingsScreen(bool& done);

}  // namespace setup
