// Placeholder until the backup run lands.
#include "backup/backup.h"

namespace backup {

bool RunBackup(std::string_view) { return true; }

}  // namespace backup
