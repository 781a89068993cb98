// What a step watches for besides its files: a catalog file that collapsed since it was
// archived (its earlier copy is then kept from pruning), and an archive that its own
// archiver finds damaged (set aside, and a new one built).
#pragma once

#include <string>
#include <vector>

#include "cmd/archivers.h"
#include "cmd/call_plan.h"

namespace cmd {

// A catalog file that is now empty or under half its archived size (at least 1 KiB).
struct Collapse {
  std::string Name;  // the file's path as the step gives it
  long long Archived = 0;
  long long Now = 0;
};

// The collapsed files among the groups' files of the catalog kinds (*.DTA, *.SUM, *.CMT,
// *.CFG), against the archive at Archive (Scratch: the step's private directory).
std::vector<Collapse> FindCollapses(const ArchiverCommand& command, const std::string& archive,
                                    const std::vector<FileGroup>& groups,
                                    const std::string& scratch);

// After a step that failed: when the archiver's own tester finds the archive at Archive
// damaged (never when the archive cannot be read, nor without a tester), moves it into
// the generations directory as a "-damaged" generation and notes it. True when it did:
// the step may then build a new archive.
bool SetAsideIfDamaged(const ArchiverCommand& command, const std::string& archive,
                       const std::string& dosArchive);

}  // namespace cmd
