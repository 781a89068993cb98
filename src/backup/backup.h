// The backup run: one archiver call per file group through the command interpreter.
#pragma once

#include <string_view>

namespace backup {

// FirstWord: the first command-line word (may name an archive format for this run).
// Returns false when any archiver step failed (start-up then ends with exit code 1).
bool RunBackup(std::string_view firstWord);

}  // namespace backup
