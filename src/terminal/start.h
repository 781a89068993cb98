// The real program's hosts; start-up picks one.
#pragma once

namespace pc {

// The terminal when standard output is one, plain text otherwise. Resolves the
// program's own path and installs the host.
void StartHost();
// For a start that only prints or reads text (the options that work on the settings):
// no screen and no keys; messages go to standard error.
void StartTextHost();

}  // namespace pc
