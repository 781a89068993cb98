/*
 * Checks that a step's result holds every given path under its stored name, and keeps what was
 * listed for later steps. Verify tries the kept listing first, but only for an unchanged archive,
 * and otherwise reads the ZIP directory or runs the lister. The names and stamps it fills in go on
 * to RememberListing, which stores them only while the archive in place still has the contents
 * they were listed from.
 */
#include "cmd/verify.h"

#include <cstdint>

#include "cmd/archiver_tools.h"
#include "cmd/child.h"
#include "cmd/zip_directory.h"
#include "posix/run_notes.h"

namespace cmd {

namespace {

// True when Stored holds every name of the groups; prints each that it lacks if Report.
bool HoldsAll(const ArchiverCommand& command, const std::set<std::string>& stored,
              const std::vector<FileGroup>& groups, bool report) {
  bool all = true;
  for (const FileGroup& g : groups)
    for (const std::string& p : g.Paths)
      if (stored.count(StoredName(command, p)) == 0) {
        // The kept listing is tried silently: a name missing there only leads to a fresh listing,
        // whose answer is the one reported.
        if (!report) return false;
        Say("kestrova-cmd: Not archived: " + Shown(p));
        all = false;
      }
  return all;
}

// A DOS date and time as YYYYMMDDhhmmss.
int64_t DosStamp(uint16_t date, uint16_t time) {
  // The year counts from 1980 and seconds are stored halved: date 23073 (45, 1, 1) with time 25541
  // (12, 30, 5) gives 20250101123010.
  return ((((((1980 + (date >> 9)) * 100LL + ((date >> 5) & 15)) * 100 + (date & 31)) * 100 +
            (time >> 11)) *
               100 +
           ((time >> 5) & 63)) *
              100 +
          (time & 31) * 2);
}

// The sizes and times of arj's verbose listing: below each "001) NAME" line, the line
// "REV OS ORIGINAL COMPRESSED RATIO YY-MM-DD HH:MM:SS ..." (years from 1980 on).
void ArjStamps(std::string_view listing, EntryStamps& stamps) {
  std::string name;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string line(listing.substr(start, end - start));
    start = end + 1;
    // For "001) A.TXT" the digits end at 3, so the name starts at 5.
    size_t digits = line.find_first_not_of("0123456789");
    if (digits != 0 && digits != std::string::npos && line.compare(digits, 2, ") ") == 0) {
      name = line.substr(digits + 2);
      continue;
    }
    long long size = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // Starred fields are read but not counted, so a full match is 7; other lines are passed over
    // and the name keeps waiting.
    if (name.empty() || std::sscanf(line.c_str(), "%*d %*s %lld %*d %*s %d-%d-%d %d:%d:%d", &size,
                                    &y, &mo, &d, &h, &mi, &sec) != 7)
      continue;
    EntryStamp& stamp = stamps[name];
    stamp.Size = size;
    // Two-digit years turn at 80: 79 is 2079, 80 is 1980.
    stamp.Time =
        (((((y < 80 ? 2000 + y : 1900 + y) * 100LL + mo) * 100 + d) * 100 + h) * 100 + mi) * 100 +
        sec;
    // Each name takes one line of figures, so a later line of the same shape cannot overwrite its
    // stamp.
    name.clear();
  }
}

// The names that the lister prints for the archive at Path, or that a ZIP archive's own
// directory holds, into Stored, with their sizes and times where it shows them into
// Stamps; false (and why) when it cannot list it.
bool ListArchive(const ArchiverCommand& command, const std::string& path, const std::string& work,
                 std::set<std::string>& stored, EntryStamps& stamps) {
  if (command.ListingForm == Listing::CentralDirectory) {
    std::vector<ZipEntry> entries;
    std::string why;
    if (!ReadZipDirectory(path, entries, why)) {
      Say("kestrova-cmd: cannot check the archive " + path + ": " + why);
      return false;
    }
    for (const ZipEntry& e : entries) {
      stored.insert(e.Name);
      EntryStamp& stamp = stamps[e.Name];
      stamp.Size = static_cast<int64_t>(e.Size);
      stamp.Time = DosStamp(e.Date, e.Time);
    }
    return true;
  }
  std::string lister = FindProgram(command.Lister);
  if (lister.empty()) {
    Say("kestrova-cmd: cannot check the archive: the lister " + std::string(command.Lister) +
        " is not installed");
    return false;
  }
  std::string listing = work + "/listing";
  int status = Spawn(command, lister, ListArguments(command, path), "", work, listing);
  std::string text = ReadWhole(listing);
  if (status != 0 || CaughtSignal() != 0) {
    Say("kestrova-cmd: " + std::string(command.Lister) + " cannot list the archive (exit " +
        std::to_string(status) + ")");
    return false;
  }
  stored = ListedNames(command, text);
  // Other lister forms give names only and leave the stamps empty.
  if (command.ListingForm == Listing::Numbered) ArjStamps(text, stamps);
  return true;
}

}  // namespace

std::string KeptListingFile(const std::string& archive) {
  std::string dir = posix::PrivateDirectory();
  // An empty result means no listing can be kept: Verify then lists afresh and NothingToDo answers
  // false.
  return dir.empty() ? dir : ListingCacheFile(dir, archive);
}

bool Verify(const ArchiverCommand& command, const std::string& path,
            const std::vector<FileGroup>& groups, const std::string& work, KeptListing& kept,
            std::set<std::string>& listing, EntryStamps& stamps) {
  // With no way to list, the result passes unchecked, and kept.File is not set here.
  if (command.Lister.empty() && command.ListingForm != Listing::CentralDirectory) return true;
  kept.File = KeptListingFile(kept.Archive);
  kept.Hit = kept.Unchanged && !kept.File.empty() &&
             ReadListing(kept.File, CommandWord(command), kept.Before, listing, &stamps) &&
             HoldsAll(command, listing, groups, false);
  if (kept.Hit) return true;
  // A rejected kept listing may already have filled both, and its names must not count for the new
  // one.
  listing.clear();
  stamps.clear();
  return ListArchive(command, path, work, listing, stamps) &&
         HoldsAll(command, listing, groups, true);
}

void RememberListing(const ArchiverCommand& command, const KeptListing& kept,
                     const ArchiveIdentity& listed, const std::set<std::string>& listing,
                     const EntryStamps& stamps, bool stampsChanged) {
  if (kept.File.empty()) return;
  ArchiveIdentity now;
  // Stamps that belong to another file would mislead the next step, so the kept listing is dropped
  // instead.
  if (!IdentityOf(kept.Archive, now) || !SameContents(now, listed)) return ForgetListing(kept.File);
  // The same contents can have a new identity, as after a rename away and back, and the listing is
  // then stored again under the current one.
  if (!kept.Hit || stampsChanged || !SameIdentity(now, kept.Before))
    StoreListing(kept.File, CommandWord(command), now, listing, stamps);
}

}  // namespace cmd
