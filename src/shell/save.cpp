// Placeholder until saving lands.
#include "shell/save.h"

namespace shell {

void SaveSettings() {}
void LoadSettings() {}

}  // namespace shell
