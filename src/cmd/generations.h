// Generations: the states an archive had before runs replaced it, kept as hard links in
// NAME.generations/ beside the archive's real file, named by the kept state's time: the
// directory's operations and a step's hooks.
#pragma once

#include <string>
#include <vector>

#include "cmd/generation_names.h"
#include "cmd/safeguards.h"

namespace cmd {

// Where the generations of an archive go: beside its real file (a symbolic link's
// target), "Kestro.generations" for "Kestro.ZIP"; generations of every format share it.
struct GenerationsPlace {
  std::string Dir;        // host path of the directory
  std::string Base;       // "Kestro"
  std::string Extension;  // ".ZIP", as the archive has it
};
// Beside: the names in the archive's directory, when they were just read.
GenerationsPlace PlaceOf(const std::string& realArchive,
                         const std::vector<std::string>* beside = nullptr);

// The archive's real file: a symbolic link's target (Archive itself if it has none).
std::string RealFile(const std::string& archive);

// Opens the directory (Create: makes it first, 0700), checked as the work directory is:
// a real directory (never followed through a link) of this user that no one else can
// write. -1 with errno set (ENOENT when it is missing and not to be made; EPERM when it
// is not such a directory).
int OpenGenerationsDir(const std::string& dir, bool create);

struct Generation {
  std::string File;  // its name in the directory
  GenerationName Name;
};

// The generations of Place's archive and format in the directory (plain files only),
// newest first.
std::vector<Generation> ListGenerations(int dirFd, const GenerationsPlace& place);

// Keeps the archive as it is now as a new generation: a hard link, or where the file
// system has none a copy (a clone of its blocks where it shares them) made in Scratch
// first, so that the directory never holds part of one. Its name (empty on failure, Why
// then says why).
std::string KeepGeneration(int dirFd, const std::string& archive, const GenerationsPlace& place,
                           GenerationMark mark, const std::string& scratch, std::string& why);

// Moves the damaged archive at Real (modified at Time) into the directory as a "-damaged"
// generation; its name (empty on failure, Why then says why).
std::string SetAside(const GenerationsPlace& place, const std::string& real, time_t time,
                     std::string& why);

// How the notes name the generations directory, with a closing separator: as the command
// line named the archive's directory (DosArchive), else (empty) by its host path.
std::string GenerationsWhere(const std::string& dosArchive, const GenerationsPlace& place);

// Renames the generation File to its "-kept" name; the new name (File if it fails).
std::string MarkKept(int dirFd, const GenerationsPlace& place, const std::string& file);

// Removes the generations the policy does not keep, by the directory's descriptor; how
// many went.
int PruneGenerations(int dirFd, const GenerationsPlace& place, const KeepPolicy& policy);

// ---- A step's hooks -----------------------------------------------------------------

// Just before a step puts its verified result in place of the archive at Archive: the
// run's first step to replace an archive that the run did not make (Existed) keeps it as
// it is as a generation, unless KESTROVA_KEEP is "0", and notes what it kept or why it
// could keep none. DosArchive is the archive as the command line named it (for the
// notes); Scratch the step's own private directory.
// Collapsed: the files that shrank in this step (NAME, archived size, size now); the
// generation is then marked "-kept" and each is noted.
void KeepBeforeReplace(const std::string& archive, bool existed, const std::string& dosArchive,
                       const std::string& scratch, const std::vector<Collapse>& collapsed);

// After a step that succeeded: with KESTROVA_PRUNE set (the run's last step, every
// earlier one succeeded) the policy prunes the archive's generations.
void PruneAfterStep(const std::string& archive);

}  // namespace cmd
