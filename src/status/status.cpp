// Placeholder until the status screen lands.
#include "status/status.h"

namespace status {

void ShowStatus() {}

}  // namespace status
