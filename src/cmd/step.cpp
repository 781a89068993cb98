#include "cmd/step.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cmd/archiver_tools.h"
#include "cmd/child.h"
#include "cmd/generations.h"
#include "cmd/journal.h"
#include "cmd/step_listing.h"
#include "cmd/work_dir.h"
#include "posix/fd.h"
#include "posix/run_notes.h"
#include "posix/write_all.h"

namespace cmd {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A copy of From as the new file To: a clone of its blocks where the file system shares
// them, else the bytes.
bool CopyFile(const std::string& from, const std::string& to) {
  posix::Fd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.Valid()) return false;
  posix::Fd out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  bool ok = out.Valid();
  bool cloned = ok && ioctl(out.Get(), FICLONE, in.Get()) == 0;
  char buf[65536];
  ssize_t n;
  while (ok && !cloned && (n = read(in.Get(), buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0 && posix::WriteAll(out.Get(), std::string_view(buf, static_cast<size_t>(n))) == 0;
  }
  return out.Close() == 0 && ok;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  FILE* f = std::fopen(path.c_str(), "wxe");
  if (f == nullptr) return false;
  for (const std::string& line : lines) std::fprintf(f, "%s\n", line.c_str());
  return std::fclose(f) == 0;
}

size_t FileCount(const Step& step) {
  size_t count = 0;
  for (const FileGroup& g : step.Groups) count += g.Names.size();
  return count;
}

// The room for names in one call: the system's limit on arguments and environment
// together, less what the longest of the step's calls needs besides the names.
size_t CallRoom(const Step& step) {
  long max = sysconf(_SC_ARG_MAX);
  std::vector<std::string> fixed =
      CallArguments(*step.Command, true, false, step.Archive, step.Second, {});
  return ArgumentRoom(max > 0 ? static_cast<size_t>(max) : 131072,
                      ChildEnvironment(*step.Command, step.Work), fixed);
}

// The room for names in one host call, with the work directory's pattern and the
// archive's second name in it in their places: the room and the dry run need only their
// lengths, which are known before the directory is made.
void PlanCalls(Step& step) {
  step.Work = WorkDirPattern(step.Archive);
  step.Second = step.Work + "/" + BaseName(step.Archive);
  step.Room = CallRoom(step);
}

// Prints the archive, each host call and its directory, and the number of files.
int PrintPlan(const Step& step) {
  std::printf("archive: %s (%s)\n", step.Archive.c_str(), step.Existed ? "exists" : "new");
  bool written = false;
  for (size_t i = 0; i < step.Groups.size(); i++) {
    const FileGroup& g = step.Groups[i];
    if (g.Names.empty()) continue;
    for (const auto& call : GroupCalls(*step.Command, step.Room, step.Work, g, i)) {
      std::vector<std::string> args =
          CallArguments(*step.Command, step.Existed, written, step.Archive, step.Second, call);
      std::printf("run: cd %s && %s\n", Quoted(g.Root).c_str(),
                  CommandLine(step.Program, args).c_str());
      written = true;
    }
  }
  std::printf("files: %zu\n", FileCount(step));
  return step.Refused ? kFailed : 0;
}

// The one line said when a signal ends the step: the signal, and what became of the
// archive.
void SayEnding(const Step& step) {
  int signal = CaughtSignal();
  std::string name = signal == SIGHUP    ? "SIGHUP"
                     : signal == SIGTERM ? "SIGTERM"
                     : signal == SIGINT  ? "SIGINT"
                                         : "signal " + std::to_string(signal);
  if (step.Replaced)
    Say("kestrova-cmd: " + name + ": the step was completed: " + step.Archive + " is updated");
  else
    Say("kestrova-cmd: " + name + ": the step was undone: " + step.Archive +
        (step.Existed ? " is as it was before it" : " was not made"));
}

// The archive's real file, taken for this step alone; what cut steps left is cleared.
// False (and why) when the step cannot go on.
bool Place(Step& step) {
  std::string file;
  if (!ArchiveFile(step.Archive, file)) return false;
  // The notes name the generations as the command line names the archive's directory,
  // unless the archive is a link to elsewhere.
  if (file != step.Archive) step.DosArchive.clear();
  step.Archive = file;
  // A step begun again on the same archive (a damaged one set aside) holds its lock still.
  if (step.Lock < 0) step.Lock = LockArchive(step.Archive);
  if (step.Lock < 0) return false;
  std::vector<std::string> beside = ClearCutSteps(step.Archive);
  // A restore that was cut off is finished (or undone) before the step reads its files.
  RecoverRestores(PlaceOf(step.Archive, &beside), [](const std::vector<std::string>& note) {
    posix::AddNote(posix::RunNotesFile(posix::RunIdentity()), note);
  });
  step.Existed = IsRegularFile(step.Archive);
  step.ReadOnly = step.Existed && !step.Command->OutSwitch.empty();
  return true;
}

// The work directory, the archive's second name in it (a hard link, or a copy where the
// file system has none; none for an archiver that only reads the archive), and the
// leave-out lists. False (and why) when the step cannot begin.
bool Begin(Step& step) {
  step.Work = MakeWorkDir(step.Archive);
  if (step.Work.empty()) return false;
  step.Second = step.Work + "/" + BaseName(step.Archive);
  if (step.Existed && (stat(step.Archive.c_str(), &step.Old) != 0 ||
                       (!step.ReadOnly && link(step.Archive.c_str(), step.Second.c_str()) != 0 &&
                        !CopyFile(step.Archive, step.Second)))) {
    Say("kestrova-cmd: cannot make a second name of " + step.Archive + " in " + step.Work + ": " +
        std::strerror(errno));
    return false;
  }
  step.Kept.Archive = step.Archive;
  step.Kept.Before = IdentityOf(step.Old);
  // What the archiver reads is known to be the file that was the archive when the step
  // began only if the archive is still that file now.
  ArchiveIdentity now;
  step.Known = step.Existed && IdentityOf(step.ReadOnly ? step.Archive : step.Second, step.Made) &&
               IdentityOf(step.Archive, now) && SameContents(now, step.Kept.Before);
  for (size_t i = 0; i < step.Groups.size(); i++) {
    const std::string list = LeaveOutList(step.Work, i);
    if (step.Groups[i].Others.empty() || WriteLines(list, step.Groups[i].Others)) continue;
    Say("kestrova-cmd: cannot write the list " + list + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

// The host calls, until one fails or a signal comes.
void Archive(Step& step) {
  for (size_t i = 0; i < step.Groups.size(); i++) {
    const FileGroup& g = step.Groups[i];
    for (const auto& call : GroupCalls(*step.Command, step.Room, step.Work, g, i)) {
      if (step.Status != 0 || CaughtSignal() != 0 || call.empty()) return;
      std::vector<std::string> args = CallArguments(
          *step.Command, step.Existed, IsRegularFile(step.Second), step.Archive, step.Second, call);
      step.Status =
          CommandStatus(*step.Command, Spawn(*step.Command, step.Program, args, g.Root, step.Work));
    }
  }
}

// True unless the archiver is one whose result its own tester must pass too and the
// tester fails the new result (or cannot run): then it says so.
bool ResultTested(const Step& step) {
  const ArchiverCommand& command = *step.Command;
  if (!command.TestsResult || step.Kept.Unchanged) return true;
  std::string out = step.Work + "/test";
  std::vector<std::string> args = TestWords(command);
  args.push_back(step.Result);
  int status = RunTool(command, TesterOf(command), args, "", out);
  std::string said = ReadWhole(out);
  unlink(out.c_str());
  if (status == 0 || CaughtSignal() != 0) return status == 0;
  std::string last = LastLine(said);
  Say("kestrova-cmd: " + std::string(TesterOf(command)) + " fails the new archive" +
      (status < 0     ? " (it is not installed)"
       : last.empty() ? ""
                      : ": " + last));
  return false;
}

// The step's result (the work name, or the archive itself when an archiver that only
// reads it wrote nothing), and whether it holds every name.
void Check(Step& step) {
  const ArchiverCommand& command = *step.Command;
  step.ArchiverStatus = step.Status;
  step.Result = step.ReadOnly && !IsRegularFile(step.Second) ? step.Archive : step.Second;
  if (step.Status == 0 && CaughtSignal() == 0 &&
      (!IsRegularFile(step.Result) || !IdentityOf(step.Result, step.After))) {
    Say("kestrova-cmd: " + std::string(command.Host) + " wrote no archive " + step.Archive);
    step.Status = kFailed;
  }
  // Nothing written ("nothing to do"; arj even renames it away and back): the archive
  // in place is still what the archiver found.
  step.Kept.Unchanged = step.Known && step.Status == 0 && SameContents(step.After, step.Made);
  step.Verified =
      step.Status == 0 && CaughtSignal() == 0 &&
      Verify(command, step.Result, step.Groups, step.Work, step.Kept, step.Listing, step.Stamps) &&
      ResultTested(step);
  // An archiver that only ever writes a whole new archive leaves one when it fails: it
  // is kept, updates and all, as the archiver left it. An empty file is none: zip makes
  // its output file empty first and leaves it so when it fails before its result is in.
  struct stat left;
  step.KeepFailed = step.Status != 0 && command.WholeOnFailure && CaughtSignal() == 0 &&
                    stat(step.Second.c_str(), &left) == 0 && S_ISREG(left.st_mode) &&
                    left.st_size > 0;
  if (!step.Verified && step.Status == 0) step.Status = kFailed;
}

// The result is to replace the archive: a new verified one, or what a failed archiver
// that only writes whole archives left.
bool Replaces(const Step& step) {
  return (step.Verified && !step.Kept.Unchanged && step.Result == step.Second) || step.KeepFailed;
}

// Flushes the file or directory at Path to the disk; false (and why) when it cannot.
bool Sync(const std::string& path, int flags) {
  posix::Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
  if (fd.Valid() && fsync(fd.Get()) == 0) return true;
  Say("kestrova-cmd: cannot write " + path + " to the disk: " + std::strerror(errno));
  return false;
}

// The new archive, on the disk as a whole, renamed over the old one with the mode a plain
// run of the archiver would give it (the work directory's files are private), and the
// rename on the disk too: after a power cut the archive is the old one or the whole new
// one. Not once a signal has come: the step is undone instead.
void PutInPlace(Step& step) {
  mode_t mask = umask(0);
  umask(mask);
  chmod(step.Second.c_str(), step.Existed ? step.Old.st_mode & 07777 : 0666 & ~mask);
  if (!Sync(step.Second, 0)) {
    step.Status = kFailed;
    step.KeepFailed = false;
    return;
  }
  if (CaughtSignal() != 0) return;
  if (!step.KeepFailed)
    KeepBeforeReplace(step.Archive, step.Existed, step.DosArchive, step.Work, step.Collapsed);
  step.Replaced = rename(step.Second.c_str(), step.Archive.c_str()) == 0;
  if (!step.Replaced) {
    Say("kestrova-cmd: cannot put the new archive in place of " + step.Archive + ": " +
        std::strerror(errno));
    step.Status = kFailed;
    step.KeepFailed = false;
  } else if (!Sync(step.Archive.substr(0, step.Archive.rfind('/') + 1), O_DIRECTORY)) {
    step.Status = kFailed;
  }
}

int End(Step& step) {
  if (!step.Work.empty()) RemoveWorkDir(step.Work);
  if (step.Verified) {
    bool stampsChanged = StampFiles(step);
    RememberListing(*step.Command, step.Kept, step.Replaced ? step.After : step.Kept.Before,
                    step.Listing, step.Stamps, stampsChanged);
  }
  // What a failed step put in place was never listed.
  if (step.KeepFailed && step.Replaced) ForgetListing(KeptListingFile(step.Archive));
  if (CaughtSignal() != 0) {
    SayEnding(step);
    EndBySignal();
  }
  if (step.Status != 0 && !step.KeepFailed)
    Say("kestrova-cmd: " + step.Archive +
        (step.Existed ? " is left as it was before this step" : " was not made"));
  return step.Status != 0 ? step.Status : step.Refused ? kFailed : 0;
}

}  // namespace

int RunStep(Step& step, bool dryRun) {
  step.Existed = IsRegularFile(step.Archive);
  if (dryRun) {
    PlanCalls(step);
    return PrintPlan(step);
  }
  if (FileCount(step) == 0 && CaughtSignal() == 0) return step.Refused ? kFailed : 0;
  if (CaughtSignal() == 0 && Place(step) && NothingToDo(step)) {
    step.Untouched = true;
    return 0;
  }
  PlanCalls(step);
  step.Work.clear();
  if (CaughtSignal() != 0 || step.Lock < 0 || !Begin(step)) {
    if (CaughtSignal() == 0) {
      if (!step.Work.empty()) RemoveWorkDir(step.Work);
      return kFailed;
    }
    return End(step);
  }
  if (step.Existed)
    step.Collapsed = FindCollapses(*step.Command, step.Archive, step.Groups,
                                   step.Known ? &step.Kept.Before : nullptr);
  Archive(step);
  Check(step);
  // The result is checked and not yet in place: the point where the archive as it was
  // (step.Archive, step.Old) can still be kept before PutInPlace replaces it.
  if (Replaces(step)) PutInPlace(step);
  return End(step);
}

}  // namespace cmd
