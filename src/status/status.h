// The read-only status screen of the settings and countdowns.
#pragma once

namespace status {

// Shows the settings inside a frame on the shade and returns when a key is available;
// the key is left unread and the screen stays.
void ShowStatus();

}  // namespace status
