// Placeholder until the settings screen lands.
#include "setup/settings_screen.h"

namespace setup {

void RunSettingsScreen(bool& done) { done = true; }

}  // namespace setup
