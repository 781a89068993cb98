// A step's hooks into its archive's generations: keep before replacing, prune after.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmd/generations.h"
#include "posix/run_notes.h"

namespace cmd {

namespace {

KeepPolicy PolicyFromEnvironment(bool& valid) {
  const char* text = std::getenv("KESTROVA_KEEP");
  KeepPolicy policy;
  valid = ParseKeepPolicy(text != nullptr ? text : "", policy);
  return policy;
}

}  // namespace

bool KeepsNone() {
  bool valid;
  return PolicyFromEnvironment(valid).None;
}

namespace {

// Reads the run's notes for what an earlier step did: false when this step has nothing
// to keep (a generation was kept and none is to be marked, or none could be, or the
// archive is new). Earlier: this run's generation, when an earlier step kept it.
bool StillToKeep(const std::string& notes, bool collapsed, std::string& earlier) {
  for (const auto& note : posix::ReadNotes(notes)) {
    if (note[0] == "kept" && note.size() >= 2) earlier = note[1];
    if ((note[0] == "kept" && !collapsed) || note[0] == "not-kept" || note[0] == "new")
      return false;
  }
  return true;
}

// Keeps the archive as a generation, or marks this run's Earlier one "-kept" when a file
// collapsed: its name, empty when there is none (Why then says why).
std::string KeepOrMark(const std::string& archive, const GenerationsPlace& place,
                       const std::string& earlier, bool collapsed, const std::string& scratch,
                       std::string& why) {
  int dir = OpenGenerationsDir(place.Dir, true);
  if (dir < 0) {
    why = std::string(place.Dir) + ": " +
          (errno == EPERM ? "not a private directory of this user" : std::strerror(errno));
    return {};
  }
  // A collapsed file's earlier copy is kept from pruning: this run's generation is
  // marked, or made so.
  GenerationMark mark = collapsed ? GenerationMark::Kept : GenerationMark::None;
  std::string file = !earlier.empty() ? MarkKept(dir, place, earlier)
                                      : KeepGeneration(dir, archive, place, mark, scratch, why);
  close(dir);
  return file;
}

// Each generation holds a whole archive: the disk should have room for two more.
void NoteLowSpace(const std::string& notes, const GenerationsPlace& place,
                  const std::string& archive) {
  struct statvfs fs;
  struct stat st;
  if (statvfs(place.Dir.c_str(), &fs) == 0 && stat(archive.c_str(), &st) == 0) {
    long long free = static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
    if (free < 2LL * st.st_size)
      posix::AddNote(notes, {"low-space", std::to_string(free), std::to_string(st.st_size)});
  }
}

// Says where each file that shrank has its earlier copy: in the generation File, or
// (empty) only in the archive.
void SayCollapsed(const std::string& notes, const std::vector<Collapse>& collapsed,
                  const std::string& file, const GenerationsPlace& place,
                  const std::string& dosArchive) {
  for (const Collapse& c : collapsed) {
    // Under a run, kestrova words the note of a kept copy; a line here too would say it twice.
    if (file.empty() || posix::RunIdentity().empty())
      std::fprintf(
          stderr, "kestrova-cmd: %s shrank from %lld to %lld bytes; the earlier copy is %s\n",
          c.Name.c_str(), c.Archived, c.Now,
          file.empty() ? "in the archive only" : ("kept in " + place.Dir + "/" + file).c_str());
    if (!file.empty())
      posix::AddNote(notes, {"shrank", c.Name, std::to_string(c.Archived), std::to_string(c.Now),
                             GenerationsWhere(dosArchive, place) + file});
  }
}

}  // namespace

void KeepBeforeReplace(const std::string& archive, bool existed, const std::string& dosArchive,
                       const std::string& scratch, const std::vector<Collapse>& collapsed) {
  bool valid;
  if (PolicyFromEnvironment(valid).None) return;
  std::string notes = posix::RunNotesFile(posix::RunIdentity());
  std::string earlier;
  if (!StillToKeep(notes, !collapsed.empty(), earlier)) return;
  // A new archive has no earlier state; the run's later steps keep none of it either.
  if (!existed) {
    posix::AddNote(notes, {"new"});
    return;
  }
  GenerationsPlace place = PlaceOf(RealFile(archive));
  std::string why;
  std::string file = KeepOrMark(archive, place, earlier, !collapsed.empty(), scratch, why);
  if (file.empty()) {
    // Under a run, kestrova words the note in its report; a line here too would say it twice.
    if (posix::RunIdentity().empty())
      std::fprintf(stderr, "kestrova-cmd: no generation of %s was kept: %s\n", archive.c_str(),
                   why.c_str());
    posix::AddNote(notes, {"not-kept", why});
  } else if (earlier.empty()) {
    posix::AddNote(notes, {"kept", file, GenerationsWhere(dosArchive, place)});
    NoteLowSpace(notes, place, archive);
  }
  SayCollapsed(notes, collapsed, file, place, dosArchive);
}

void PruneAfterStep(const std::string& archive) {
  const char* prune = std::getenv("KESTROVA_PRUNE");
  if (prune == nullptr || *prune == 0) return;
  bool valid;
  KeepPolicy policy = PolicyFromEnvironment(valid);
  std::string notes = posix::RunNotesFile(posix::RunIdentity());
  if (!valid) {
    posix::AddNote(notes, {"bad-keep", std::getenv("KESTROVA_KEEP")});
    return;
  }
  GenerationsPlace place = PlaceOf(RealFile(archive));
  int dir = OpenGenerationsDir(place.Dir, false);
  if (dir < 0) return;
  int removed = PruneGenerations(dir, place, policy);
  close(dir);
  if (removed > 0) posix::AddNote(notes, {"pruned", std::to_string(removed)});
}

}  // namespace cmd
