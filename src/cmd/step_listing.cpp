/*
 * Decides before a step whether the archiver can be spared, and after it which file identity goes
 * with each stored name. StampFiles puts the identities of the files just given into the step's
 * stamps, and once these are kept with the listing, a later NothingToDo compares its own files
 * with them.
 */
#include "cmd/step_listing.h"

#include <cstdint>
#include <ctime>

#include "cmd/verify.h"

namespace cmd {

namespace {

// The file's time as YYYYMMDDhhmmss in local time, as the archiver's rule rounds it.
int64_t LocalStamp(NewerRule rule, const timespec& modified) {
  time_t t = modified.tv_sec;
  // An odd second goes up to the next even one and an even one stays: 13 becomes 14, 14 stays 14.
  if (rule == NewerRule::EvenSeconds) t = (t + 1) & ~static_cast<time_t>(1);
  struct tm local;
  // A time that cannot be converted counts as newer than any entry, so the archiver runs.
  if (localtime_r(&t, &local) == nullptr) return INT64_MAX;
  return (((((local.tm_year + 1900) * 100LL + local.tm_mon + 1) * 100 + local.tm_mday) * 100 +
           local.tm_hour) *
              100 +
          local.tm_min) *
             100 +
         local.tm_sec;
}

}  // namespace

bool NothingToDo(Step& step) {
  const ArchiverCommand& command = *step.Command;
  if (!step.Existed || step.Refused || command.Newer == NewerRule::Unknown) return false;
  ArchiveIdentity now;
  std::string file = KeptListingFile(step.Archive);
  EntryStamps stored;
  for (const auto& [name, seen] : step.Seen) stored[name];
  if (file.empty() || !IdentityOf(step.Archive, now) ||
      !ReadStamps(file, CommandWord(command), now, stored))
    return false;
  for (const auto& [name, seen] : step.Seen) {
    const EntryStamp& e = stored[name];
    if (e.Size < 0 || seen.Size != e.Size || !SameIdentity(seen, e.File) ||
        LocalStamp(command.Newer, seen.Modified) > e.Time)
      return false;
  }
  return true;
}

bool StampFiles(Step& step) {
  std::set<std::string> names;
  bool same = false;
  EntryStamps previous;
  ReadListing(step.Kept.File, CommandWord(*step.Command), step.Kept.Before, names, &previous,
              &same);
  bool changed = false;
  for (auto& [name, stamp] : step.Stamps) {
    ArchiveIdentity had = stamp.File;
    auto seen = step.Seen.find(name);
    // This step's own file wins; an older identity is carried over only while size and time both
    // still match.
    auto before = previous.find(name);
    if (seen != step.Seen.end())
      stamp.File = seen->second;
    else if (before != previous.end() && before->second.Size == stamp.Size &&
             before->second.Time == stamp.Time)
      stamp.File = before->second.File;
    else
      stamp.File = EntryStamp().File;
    changed = changed || !SameIdentity(had, stamp.File);
  }
  return changed;
}

}  // namespace cmd
