#include "cmd/verify.h"

#include <cstdio>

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
        if (!report) return false;
        Say("kestrova-cmd: Not archived: " + Shown(p));
        all = false;
      }
  return all;
}

// The names that the lister prints for the archive at Path, or that a ZIP archive's own
// directory holds, into Stored; false (and why) when it cannot list it.
bool ListArchive(const ArchiverCommand& command, const std::string& path, const std::string& work,
                 std::set<std::string>& stored) {
  if (command.ListingForm == Listing::CentralDirectory) {
    std::vector<ZipEntry> entries;
    std::string why;
    if (!ReadZipDirectory(path, entries, why)) {
      Say("kestrova-cmd: cannot check the archive " + path + ": " + why);
      return false;
    }
    for (const ZipEntry& e : entries) stored.insert(e.Name);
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
  std::string text;
  if (FILE* f = std::fopen(listing.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  if (status != 0 || CaughtSignal() != 0) {
    Say("kestrova-cmd: " + std::string(command.Lister) + " cannot list the archive (exit " +
        std::to_string(status) + ")");
    return false;
  }
  stored = ListedNames(command, text);
  return true;
}

}  // namespace

std::string KeptListingFile(const std::string& archive) {
  std::string dir = posix::PrivateDirectory();
  return dir.empty() ? dir : ListingCacheFile(dir, archive);
}

bool Verify(const ArchiverCommand& command, const std::string& path,
            const std::vector<FileGroup>& groups, const std::string& work, KeptListing& kept,
            std::set<std::string>& listing) {
  if (command.Lister.empty() && command.ListingForm != Listing::CentralDirectory) return true;
  kept.File = KeptListingFile(kept.Archive);
  kept.Hit = kept.Unchanged && !kept.File.empty() &&
             ReadListing(kept.File, CommandWord(command), kept.Before, listing) &&
             HoldsAll(command, listing, groups, false);
  if (kept.Hit) return true;
  listing.clear();
  return ListArchive(command, path, work, listing) && HoldsAll(command, listing, groups, true);
}

void RememberListing(const ArchiverCommand& command, const KeptListing& kept,
                     const ArchiveIdentity& listed, const std::set<std::string>& listing) {
  if (kept.File.empty()) return;
  ArchiveIdentity now;
  if (!IdentityOf(kept.Archive, now) || !SameContents(now, listed)) return ForgetListing(kept.File);
  if (!kept.Hit || !SameIdentity(now, kept.Before))
    StoreListing(kept.File, CommandWord(command), now, listing);
}

}  // namespace cmd
