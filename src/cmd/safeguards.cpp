#include "cmd/safeguards.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "cmd/archiver_tools.h"
#include "cmd/child.h"
#include "cmd/generations.h"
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

// The archived sizes by stored name: zip's own directory, else the verbose lister.
bool ArchivedSizes(const ArchiverCommand& command, const std::string& archive,
                   const std::string& scratch, std::map<std::string, long long>& sizes) {
  std::string why;
  if (command.ListingForm == Listing::CentralDirectory) {
    std::vector<ZipEntry> entries;
    if (!ReadZipDirectory(archive, entries, why)) return false;
    for (const ZipEntry& e : entries) sizes[e.Name] = static_cast<long long>(e.Size);
    return true;
  }
  std::vector<ArchiveEntry> entries;
  if (!ListArchiveEntries(command, archive, scratch, entries, why)) return false;
  for (const ArchiveEntry& e : entries) sizes[e.Name] = e.Size;
  return true;
}

}  // namespace

std::vector<Collapse> FindCollapses(const ArchiverCommand& command, const std::string& archive,
                                    const std::vector<FileGroup>& groups,
                                    const std::string& scratch) {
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
  if (!changed || !ArchivedSizes(command, archive, scratch, sizes)) return found;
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

bool SetAsideIfDamaged(const ArchiverCommand& command, const std::string& archive,
                       const std::string& dosArchive) {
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
  size_t end = said.find_last_not_of("\n ");
  size_t start = end == std::string::npos ? 0 : said.rfind('\n', end);
  std::string last = end == std::string::npos ? "" : said.substr(start + 1, end - start);
  Say("kestrova-cmd: " + archive + " is damaged (" + last + "); set aside as " + place.Dir + "/" +
      file + ", a new one is built");
  posix::AddNote(posix::RunNotesFile(posix::RunIdentity()),
                 {"damaged", last.empty() ? "its tester failed" : last,
                  GenerationsWhere(dosArchive, place) + file});
  return true;
}

}  // namespace cmd
