#include "cmd/safeguards.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "cmd/archiver_tools.h"
#include "cmd/child.h"
#include "cmd/generations.h"
#include "cmd/verify.h"
#include "cmd/zip_directory.h"
#include "posix/dos_path.h"
#include "posix/fd.h"
#include "posix/run_notes.h"

namespace cmd {

namespace {

constexpr long long kSmallest = 1024;  // a smaller file may shrink as it likes

bool IsCatalogKind(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  for (const char* pattern : {"*.dta", "*.sum", "*.cmt", "*.cfg"})
    if (posix::MatchesPattern(pattern, name)) return true;
  return false;
}

// Where the sizes of the archive's files are remembered, beside its kept listing.
std::string SizesFile(const std::string& archive) {
  std::string file = KeptListingFile(archive);
  return file.empty() ? file : file + ".sizes";
}

// "sizes DEV INO SIZE MTIME.NSEC": the archive file the sizes hold for.
std::string SizesHeader(const std::string& archive) {
  struct stat st;
  if (stat(archive.c_str(), &st) != 0) return {};
  char text[160];
  std::snprintf(text, sizeof text, "sizes %ju %ju %jd %jd.%09ld", static_cast<uintmax_t>(st.st_dev),
                static_cast<uintmax_t>(st.st_ino), static_cast<intmax_t>(st.st_size),
                static_cast<intmax_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
  return text;
}

// The remembered sizes, if they hold for the archive file as it is now.
bool RememberedSizes(const std::string& archive, std::map<std::string, long long>& sizes) {
  std::string header = SizesHeader(archive);
  auto notes = posix::ReadNotes(SizesFile(archive));
  if (header.empty() || notes.empty() || notes[0].size() != 1 || notes[0][0] != header)
    return false;
  for (size_t i = 1; i < notes.size(); i++)
    if (notes[i].size() == 2) sizes[notes[i][1]] = std::atoll(notes[i][0].c_str());
  return true;
}

// The archived sizes of the groups' catalog files from the kept listing, if it was
// listed from the archive file with identity Listed by a lister that shows sizes, and
// holds every one of them (a new file, or a listing that lacks one: the others decide).
bool KeptSizes(const ArchiverCommand& command, const std::string& archive,
               const std::vector<FileGroup>& groups, const ArchiveIdentity* listed,
               std::map<std::string, long long>& sizes) {
  std::string file = KeptListingFile(archive);
  if (listed == nullptr || command.Newer == NewerRule::Unknown || file.empty()) return false;
  EntryStamps wanted;
  for (const FileGroup& g : groups)
    for (const std::string& p : g.Paths)
      if (IsCatalogKind(p)) wanted[StoredName(command, p)];
  if (!ReadStamps(file, CommandWord(command), *listed, wanted)) return false;
  for (const auto& [name, stamp] : wanted)
    if (stamp.Size < 0) return false;
  for (const auto& [name, stamp] : wanted) sizes[name] = stamp.Size;
  return true;
}

// The archived sizes by stored name: from the kept listing, remembered, or zip's own
// directory.
bool ArchivedSizes(const ArchiverCommand& command, const std::string& archive,
                   const std::vector<FileGroup>& groups, const ArchiveIdentity* listed,
                   std::map<std::string, long long>& sizes) {
  if (KeptSizes(command, archive, groups, listed, sizes) || RememberedSizes(archive, sizes))
    return true;
  std::string why;
  if (command.ListingForm == Listing::CentralDirectory) {
    std::vector<ZipEntry> entries;
    if (!ReadZipDirectory(archive, entries, why)) return false;
    for (const ZipEntry& e : entries) sizes[e.Name] = static_cast<long long>(e.Size);
    return true;
  }
  // Another format's lister is not started for it: a step whose files are unchanged
  // needs none, and the listing and the sizes are kept after every step.
  return false;
}

}  // namespace

std::vector<Collapse> FindCollapses(const ArchiverCommand& command, const std::string& archive,
                                    const std::vector<FileGroup>& groups,
                                    const ArchiveIdentity* listed) {
  std::vector<Collapse> found;
  struct stat archived;
  if (stat(archive.c_str(), &archived) != 0) return found;
  // Only a file the step will store anew can replace its archived copy.
  bool changed = false;
  for (const FileGroup& g : groups)
    for (const std::string& p : g.Paths) {
      struct stat st;
      if (IsCatalogKind(p) && stat((g.Root + "/" + p).c_str(), &st) == 0 &&
          st.st_mtime >= archived.st_mtime - 2)
        changed = true;
    }
  std::map<std::string, long long> sizes;
  if (!changed || !ArchivedSizes(command, archive, groups, listed, sizes)) return found;
  for (const FileGroup& g : groups)
    for (const std::string& p : g.Paths) {
      struct stat st;
      auto at = sizes.find(StoredName(command, p));
      if (!IsCatalogKind(p) || at == sizes.end() || at->second < kSmallest ||
          stat((g.Root + "/" + p).c_str(), &st) != 0)
        continue;
      if (st.st_size == 0 || st.st_size * 2 < at->second)
        found.push_back({p.substr(p.rfind('/') + 1), at->second, st.st_size});
    }
  return found;
}

void RememberSizes(const ArchiverCommand& command, const std::string& archive,
                   const std::vector<FileGroup>& groups) {
  std::string file = SizesFile(archive);
  if (file.empty()) return;
  // The sizes of the steps before this one on the same archive stay: they held for the
  // file this step began with, whose entries it did not change.
  std::map<std::string, long long> sizes;
  std::vector<std::vector<std::string>> notes = posix::ReadNotes(file);
  for (size_t i = 1; i < notes.size(); i++)
    if (notes[i].size() == 2) sizes[notes[i][1]] = std::atoll(notes[i][0].c_str());
  std::map<std::string, long long> before = sizes;
  for (const FileGroup& g : groups)
    for (const std::string& p : g.Paths) {
      struct stat st;
      if (stat((g.Root + "/" + p).c_str(), &st) == 0) sizes[StoredName(command, p)] = st.st_size;
    }
  std::string header = SizesHeader(archive);
  // A step that changed nothing finds the file as it would write it: it stays.
  if (!header.empty() && !notes.empty() && notes[0] == std::vector<std::string>{header} &&
      notes.size() == before.size() + 1 && sizes == before)
    return;
  std::string temp = file + ".new";
  unlink(temp.c_str());
  bool ok = posix::AddNote(temp, {header});
  for (const auto& [name, size] : sizes)
    ok = ok && (name.find_first_of("\t\n") != std::string::npos ||
                posix::AddNote(temp, {std::to_string(size), name}));
  if (!ok || rename(temp.c_str(), file.c_str()) != 0) {
    unlink(temp.c_str());
    unlink(file.c_str());
  }
}

bool SetAsideIfDamaged(const ArchiverCommand& command, const std::string& archive,
                       const std::string& dosArchive, DamagedArchive& aside) {
  // With no generations wanted the archive stays where it is, and the step fails as ever.
  if (KeepsNone()) return false;
  std::string real = RealFile(archive);
  struct stat st;
  posix::Fd readable(open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!readable.Valid() || fstat(readable.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string dir = posix::PrivateDirectory();
  if (dir.empty() || TesterOf(command).empty()) return false;
  std::string out = dir + "/test-" + std::to_string(getpid());
  std::vector<std::string> args = TestWords(command);
  args.push_back(real);
  int status = RunTool(command, TesterOf(command), args, "", out);
  std::string said = ReadWhole(out);
  unlink(out.c_str());
  if (status <= 0 || status >= 128 || CaughtSignal() != 0) return false;
  GenerationsPlace place = PlaceOf(real);
  std::string why;
  std::string file = SetAside(place, real, st.st_mtim.tv_sec, why);
  if (file.empty()) {
    Say("kestrova-cmd: the damaged archive " + archive + " could not be set aside: " + why);
    return false;
  }
  aside = {real, place.Dir, file, LastLine(said), GenerationsWhere(dosArchive, place) + file};
  return true;
}

void KeepDamaged(const std::string& archive, const DamagedArchive& aside) {
  Say("kestrova-cmd: " + archive + " is damaged (" + aside.Said + "); set aside as " + aside.Dir +
      "/" + aside.File + ", a new one is built");
  posix::AddNote(posix::RunNotesFile(posix::RunIdentity()),
                 {"damaged", aside.Said.empty() ? "its tester failed" : aside.Said, aside.Where});
}

// Its own name again, never over another file; the generations directory goes when
// nothing else is in it.
void PutBackDamaged(const std::string& archive, const DamagedArchive& aside) {
  posix::Fd dir(open(aside.Dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.Valid() || renameat2(dir.Get(), aside.File.c_str(), AT_FDCWD, aside.Real.c_str(),
                                RENAME_NOREPLACE) != 0) {
    Say("kestrova-cmd: " + archive + " is damaged and no new one could be built; it is kept as " +
        aside.Dir + "/" + aside.File);
    return;
  }
  fsync(dir.Get());
  rmdir(aside.Dir.c_str());
}

}  // namespace cmd
