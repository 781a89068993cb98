// A restore: entries extracted into a private directory beside their targets, checked,
// and moved into place after the files they replace were kept in a replaced-… folder of
// the generations directory, with a journal there, so that a restore cut off at any
// point is finished by the next request (or undone, when it was cut before any file
// moved).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cmd/archivers.h"
#include "cmd/entries.h"
#include "cmd/generations.h"

namespace cmd {

// Where a restore's lines go (the request's answer).
using Tell = std::function<void(const std::vector<std::string>& words)>;

// Restores the Entries of the archive at Path that match Patterns (none: all) into their
// groups' directories; with DryRun only says what it would write. 0 done, 1 failed with
// nothing changed.
int RestoreEntries(const ArchiverCommand& command, const std::string& path,
                   const std::vector<ArchiveEntry>& entries,
                   const std::vector<GroupPattern>& groups,
                   const std::vector<std::string>& patterns, const GenerationsPlace& place,
                   bool dryRun, const Tell& tell);

// Finishes or undoes every restore in Place's directory that was cut off.
void RecoverRestores(const GenerationsPlace& place, const Tell& tell);

}  // namespace cmd
