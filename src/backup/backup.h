// The backup run: one archiver call per file group through the command interpreter.
#pragma once

#include <string_view>

namespace backup {

// FirstWord: the first command-line word (may name an archive format for this run).
void RunBackup(std::string_view firstWord);

}  // namespace backup
