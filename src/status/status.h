// The read-only status screen of the settings and countdowns.
#pragma once

namespace status {

void ShowStatus();

}  // namespace status
