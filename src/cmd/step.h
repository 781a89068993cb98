// One backup step on one archive, all or nothing: the archive after it is the one from
// before it or a whole new one holding every matched file.
#pragma once

#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cmd/archivers.h"
#include "cmd/call_plan.h"
#include "cmd/safeguards.h"
#include "cmd/verify.h"

namespace cmd {

// A step and what its phases found, in the order they run: Place (the archive's real
// file, its lock, what cut steps and cut restores left), NothingToDo (whether the kept listing
// shows that the archiver would find nothing to do: then the step ends there), Begin (the work
// directory and the second name of the archive), Archive (the host calls), Check (the result and
// its verification), then, once the result is verified, PutInPlace (the rename over the archive),
// and End (the work directory goes, the listing is kept, the ending said).
struct Step {
  const ArchiverCommand* Command = nullptr;
  std::string Program;            // the host archiver
  std::string Archive;            // the archive's host path; from Place on its real file
  std::string DosArchive;         // the archive as the command line named it, for the notes
                                  // (from Place on: none when its real file is elsewhere)
  std::vector<FileGroup> Groups;  // the files, one group a file argument
  bool Refused = false;           // a matched file was refused: the step fails
  bool Existed = false;           // the archive was there when the step began
  bool ReadOnly = false;          // the archiver only reads it and writes the work name
  std::string Work;               // the work directory
  std::string Second;             // the work name of the archive in it
  struct stat Old = {};           // the archive when the step began
  size_t Room = 0;                // room for names in one host call
  int Status = 0;                 // the archivers' status, as the DOS command's
  int ArchiverStatus = 0;         // the same before the result was checked
  std::string Result;             // the step's result: Second, or the archive untouched
  ArchiveIdentity Made;           // what the archiver was given to work on
  ArchiveIdentity After;          // the result as the archiver left it
  bool Known = false;             // Made is the very archive the step began with
  KeptListing Kept;               // the listing kept from the step before, and this one's
  std::set<std::string> Listing;  // the names the result holds
  EntryStamps Stamps;             // what the listing shows of them
  std::map<std::string, ArchiveIdentity> Seen;  // the given files as matched, by stored name
  bool Verified = false;                        // the result holds every name
  bool KeepFailed = false;          // a failed archiver's whole result is kept all the same
  bool Replaced = false;            // the result has been renamed over the archive
  bool Untouched = false;           // NothingToDo ended the step: no archiver ran
  int Lock = -1;                    // the archive's lock, held from Place on
  std::vector<Collapse> Collapsed;  // catalog files that shrank against their archived copy
};

// Runs the step on the archive (or with DryRun prints what would run) and returns its
// exit status; ends this process by a caught signal once the step is undone.
int RunStep(Step& step, bool dryRun);

}  // namespace cmd
