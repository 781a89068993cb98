// Placeholder until the backup run lands.
#include "backup/backup.h"

namespace backup {

void RunBackup(std::string_view) {}

}  // namespace backup
