// Verification: a step's result must hold every name the step gave its archiver, as the
// archiver's own lister shows them, or as the listing kept from the step before shows
// them for the very same file.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "cmd/archivers.h"
#include "cmd/call_plan.h"
#include "cmd/listing_cache.h"

namespace cmd {

// Where a step finds and keeps the listing of its archive.
struct KeptListing {
  std::string Archive;     // the archive's host path
  std::string File;        // the entry (empty: none is kept)
  bool Unchanged = false;  // the archiver left the archive as it found it
  bool Hit = false;        // the entry showed every name, so no lister ran
  ArchiveIdentity Before;  // the archive when the step began
};

// The entry for the archive at Archive; empty when there is nowhere private to keep one.
std::string KeptListingFile(const std::string& archive);

// True when the archive at Path holds every name of the groups; prints each that it
// lacks. Listing gets what it holds, Stamps the entries' sizes and times where the
// listing shows them. An archive that the archiver left as it was is checked against the
// listing kept for that very file; whenever that does not show every name, the lister
// decides (its output in Work).
bool Verify(const ArchiverCommand& command, const std::string& path,
            const std::vector<FileGroup>& groups, const std::string& work, KeptListing& kept,
            std::set<std::string>& listing, EntryStamps& stamps);

// Keeps the listing and its stamps for the next step, if the archive in place is still
// the file it was taken from (Listed, but for the change time that this step's own
// rename or link moved); also when only the stamps are new (StampsChanged).
void RememberListing(const ArchiverCommand& command, const KeptListing& kept,
                     const ArchiveIdentity& listed, const std::set<std::string>& listing,
                     const EntryStamps& stamps, bool stampsChanged);

}  // namespace cmd
