// What a step watches for besides its files: a catalog file that collapsed since it was
// archived (its earlier copy is then kept from pruning), and an archive that its own
// archiver finds damaged (set aside, and a new one built).
#pragma once

#include <string>
#include <vector>

#include "cmd/archivers.h"
#include "cmd/call_plan.h"
#include "cmd/listing_cache.h"

namespace cmd {

// A catalog file that is now empty or under half its archived size (at least 1 KiB).
struct Collapse {
  std::string Name;  // the file's path as the step gives it
  long long Archived = 0;
  long long Now = 0;
};

// The collapsed files among the groups' files of the catalog kinds (*.DTA, *.SUM, *.CMT,
// *.CFG), against the archive at Archive: its sizes from the kept listing where that was
// listed from this very file (Listed: its identity; null: none is known to be), else as
// the last step remembered them for it, else (zip) from its own directory.
std::vector<Collapse> FindCollapses(const ArchiverCommand& command, const std::string& archive,
                                    const std::vector<FileGroup>& groups,
                                    const ArchiveIdentity* listed);

// After a step that succeeded: remembers the sizes of the groups' files as the archive
// now at Archive holds them, for the next step's FindCollapses (no lister needed then).
void RememberSizes(const ArchiverCommand& command, const std::string& archive,
                   const std::vector<FileGroup>& groups);

// An archive set aside as damaged: its real file, where it went, and the tester's word.
struct DamagedArchive {
  std::string Real;   // the archive's real file, where it stood
  std::string Dir;    // the generations directory it went into
  std::string File;   // its name there
  std::string Said;   // the tester's last line
  std::string Where;  // the generation as the notes name it
};

// After a step that failed: when the archiver's own tester finds the archive at Archive
// damaged (never when the archive cannot be read, nor without a tester, nor with
// KESTROVA_KEEP=0), moves it into the generations directory as a "-damaged" generation.
// True when it did: the step may then build a new archive, and says so with KeepDamaged,
// or gives the damaged one its name back with PutBackDamaged when the new one cannot be
// built.
bool SetAsideIfDamaged(const ArchiverCommand& command, const std::string& archive,
                       const std::string& dosArchive, DamagedArchive& aside);
void KeepDamaged(const std::string& archive, const DamagedArchive& aside);
void PutBackDamaged(const std::string& archive, const DamagedArchive& aside);

}  // namespace cmd
