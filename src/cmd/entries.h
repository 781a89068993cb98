// The entries of an archive as the archivers' own verbose listers show them, how each
// compares with the file now, and which entries a restore may write where.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "cmd/archivers.h"

namespace cmd {

enum class EntryKind { File, Link, Other };

// One entry of an archive.
struct ArchiveEntry {
  std::string Name;  // as stored, with its path
  long long Size = 0;
  time_t Time = 0;    // its modification time (the archivers store local time)
  int TimeSlack = 2;  // how exactly the listing gives it, in seconds
  EntryKind Kind = EntryKind::File;
};

// The entries in a verbose listing (VerboseListerOf); false when it is not one this
// command's lister prints.
bool ParseEntries(const ArchiverCommand& command, std::string_view listing,
                  std::vector<ArchiveEntry>& entries);

// How an entry compares with the file at its target now.
enum class EntryMark { Same, Newer, Older, OtherSize, Missing };

// "same", "newer" (the file now is newer), "older", "other-size", "missing".
std::string_view MarkWord(EntryMark mark);

// Now: the target's status, or null when there is no such regular file.
EntryMark MarkOf(const ArchiveEntry& entry, const struct stat* now);

// A file group as kestrova names it: the directory its files are in and their pattern.
struct GroupPattern {
  std::string Dir;  // host path
  std::string Pattern;
};

// One entry that a restore writes: Entry to Dir/Name.
struct PlannedFile {
  size_t Entry = 0;
  std::string Dir;
  std::string Name;  // the entry's base name
};

// One entry that a restore refuses, and why.
struct RefusedEntry {
  std::string Name;
  std::string Why;
};

// Which of the entries whose base names match one of Patterns (DOS wildcards, without
// case; none: every entry) a restore writes where: into the directory of the first group
// whose pattern matches the base name. Refused: an entry that is not a regular file,
// whose base name holds a backslash, a drive or "..", that matches no group, or that
// shares its target with another entry (both).
void PlanRestore(const std::vector<ArchiveEntry>& entries, const std::vector<GroupPattern>& groups,
                 const std::vector<std::string>& patterns, std::vector<PlannedFile>& planned,
                 std::vector<RefusedEntry>& refused);

}  // namespace cmd
