#include "cmd/interpreter.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cmd/archivers.h"
#include "cmd/listing_cache.h"
#include "cmd/offsite.h"
#include "posix/dos_path.h"

extern char** environ;

namespace cmd {

namespace {

constexpr int kFailed = 1;

void Say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

std::string Absolute(const std::string& path, const std::string& cwd) {
  return path[0] == '/' ? path : cwd + "/" + path;
}

// The program's path through PATH, as a shell would find it; empty if it is not there.
std::string FindProgram(std::string_view name) {
  const char* env = std::getenv("PATH");
  std::string path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + std::string(name);
    if (IsRegularFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The signal that is to end this interpreter (0: none yet), and the archiver running now.
volatile sig_atomic_t gCaught = 0;
volatile pid_t gChild = 0;

// A hang-up, SIGTERM or Ctrl-C: the archiver gets the same signal, and the step is undone
// before this interpreter ends by it.
void OnSignal(int signal) {
  if (gCaught == 0) gCaught = signal;
  pid_t child = gChild;
  if (child > 0) kill(child, signal);
}

constexpr int kEndingSignals[] = {SIGHUP, SIGTERM, SIGINT};

void CatchEndingSignals() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaction(s, &action, nullptr);
}

// Ends this interpreter by the caught signal, as if it had not been caught.
[[noreturn]] void EndBySignal() {
  int signal = gCaught;
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

// The environment for an archiver and its lister: TMPDIR is Work, so that its temporary
// files go there, and LC_ALL the locale it needs, if any (cron gives none).
std::vector<std::string> ChildEnvironment(const ArchiverCommand& command, const std::string& work) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; e++)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0 &&
        (command.Locale.empty() || std::strncmp(*e, "LC_ALL=", 7) != 0))
      env.emplace_back(*e);
  if (!work.empty()) env.push_back("TMPDIR=" + work);
  if (!command.Locale.empty()) env.push_back("LC_ALL=" + std::string(command.Locale));
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> p;
  for (std::string& w : words) p.push_back(w.data());
  p.push_back(nullptr);
  return p;
}

// Waits for the archiver. Once a signal is to end this interpreter, it gets a second to
// end; an archiver that does not (it may be stuck writing to a pipe nobody reads) is killed.
int WaitFor(pid_t pid) {
  int status = 0;
  int waited = 0;
  for (;;) {
    pid_t got = waitpid(pid, &status, gCaught != 0 ? WNOHANG : 0);
    if (got == pid) break;
    if (got == -1 && errno != EINTR) return kFailed;
    if (got == 0) {
      if (waited++ == 100) kill(pid, SIGKILL);
      usleep(10000);
    }
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Runs Program with Args in Cwd (none: here), no shell between, its temporary files in
// Work and its output into Output and its errors into Errors (none: ours); its exit
// status, or 128 plus the signal that ended it.
int Spawn(const ArchiverCommand& command, const std::string& program,
          const std::vector<std::string>& args, const std::string& cwd, const std::string& work,
          const std::string& output = "", const std::string& errors = "") {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = Pointers(words);
  std::vector<std::string> envWords = ChildEnvironment(command, work);
  std::vector<char*> env = Pointers(envWords);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  if (!output.empty())
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  if (!errors.empty())
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  // The archiver starts with the default signal actions, not the ones set here.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none, ending, old;
  sigfillset(&all);
  sigemptyset(&none);
  sigemptyset(&ending);
  for (int s : kEndingSignals) sigaddset(&ending, s);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::fflush(nullptr);
  // A signal between the start and gChild would not reach the archiver: held till then.
  sigprocmask(SIG_BLOCK, &ending, &old);
  pid_t pid;
  int err = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err == 0) gChild = pid;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (err != 0) {
    Say("kestrova-cmd: cannot start " + program + ": " + std::strerror(err));
    return kFailed;
  }
  // Ctrl-\ at the terminal reaches this process too; like system(3) it waits for the
  // archiver instead of dying of it, so that the step is still undone.
  struct sigaction ignore = {}, oldQuit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  int status = WaitFor(pid);
  gChild = 0;
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return status;
}

// The private directory beside the archive in which a step works: the archiver updates a
// second name of the archive there (or, reading the archive, writes its result there),
// with its temporary files and copies beside it, and the result is renamed over the
// archive only when it is whole and verified. Until then the archive stays as it was,
// whatever happens to the step.
std::string WorkPath(const std::string& archive) {
  size_t slash = archive.rfind('/');
  return archive.substr(0, slash + 1) + "." + archive.substr(slash + 1) + ".kestrova";
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& entry : DirectoryEntries(path)) RemoveTree(path + "/" + entry);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// A copy of From as the new file To: a clone of its blocks where the file system shares
// them, else the bytes.
bool CopyFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  bool cloned = ok && ioctl(out, FICLONE, in) == 0;
  char buf[65536];
  ssize_t n;
  while (ok && !cloned && (n = read(in, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0 && write(out, buf, static_cast<size_t>(n)) == n;
  }
  close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  return ok;
}

// A step that was cut (killed, hung up) left its work directory; the archive itself was
// never touched, so only the directory goes.
void ClearCutStep(const std::string& archive) {
  std::string work = WorkPath(archive);
  struct stat st;
  if (lstat(work.c_str(), &st) != 0) return;
  RemoveTree(work);
  Say("kestrova-cmd: an earlier step on " + archive +
      " was cut off; the archive is as it was before it");
}

bool CheckDrive(const HostPath& path, std::string_view word) {
  if (path.Mapped) return true;
  Say("Invalid drive specification - " + std::string(word) + " (drive " + path.Drive +
      ": is not mapped: set " + DriveVariable(path.Drive) + " to a host directory)");
  return false;
}

// One file argument's matches, as the host archiver is given them.
struct FileGroup {
  std::string Root;                 // the host program runs there
  std::string Dir;                  // the directory matched in
  std::vector<std::string> Names;   // relative to Root, as given to the host program
  std::vector<std::string> Paths;   // the same without a "./" guard
  std::string AllWord;              // "DIR/*" when the host program is given the directory
  std::vector<std::string> Others;  // then the directory's other entries, left out
};

// A host program that reads the directory once for every name it is given would take
// the square of their number for many names of one directory: it is given "DIR/*" and a
// list of the directory's other entries instead, when there are fewer of those and each
// can be named literally.
void UseWholeDirectory(const ArchiverCommand& command, const std::string& prefix,
                       FileGroup& group) {
  if (!command.ScansPerName || group.Paths.empty() || prefix.empty() ||
      !CanTakeName(command, prefix))
    return;
  std::vector<std::string> others;
  size_t next = 0;
  for (const std::string& entry : DirectoryEntries(group.Dir)) {
    std::string path = prefix + entry;
    if (next < group.Paths.size() && group.Paths[next] == path) {
      next++;
      continue;
    }
    if (!CanTakeName(command, path) || path.find('\n') != std::string::npos) return;
    others.push_back(NameWord(command, path));
    if (others.size() >= group.Paths.size()) return;
  }
  if (next != group.Paths.size()) return;
  group.AllWord = NameWord(command, prefix + "*");
  group.Others = others;
}

// Finds one file argument's files; prints why and returns false when it cannot be used.
// Refused is set for a name the host program cannot be given or cannot store.
bool FindFiles(const ArchiverCommand& command, HostPath files, std::string_view word,
               FileGroup& group, bool& refused) {
  if (files.Parts.empty()) {
    Say("kestrova-cmd: " + std::string(word) + " names no file");
    return false;
  }
  size_t dirCount = files.Parts.size() - 1;
  bool found = ResolveCase(files.Root, files.Parts, dirCount);
  group.Root = files.Root;
  group.Dir = JoinPath(files.Root, files.Parts, dirCount);
  struct stat st;
  if (!found || stat(group.Dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Say("Path not found - " + std::string(word));
    return false;
  }
  std::string prefix = dirCount == 0 ? std::string() : JoinPath("", files.Parts, dirCount) + "/";
  for (const std::string& m : ExpandPattern(group.Dir, files.Parts.back())) {
    std::string path = prefix + m;
    if (!CanTakeName(command, path) || !CanStoreName(command, path)) {
      Say("kestrova-cmd: " + std::string(command.Host) + " cannot " +
          (CanTakeName(command, path) ? "store" : "be given") + " the name \"" + path +
          "\" as it is; not archived");
      refused = true;
      continue;
    }
    group.Names.push_back(NameWord(command, path));
    group.Paths.push_back(path);
  }
  UseWholeDirectory(command, prefix, group);
  return true;
}

// The room for names in one call: the system's limit on arguments and environment
// together, less what the call needs besides the names.
size_t ArgumentRoom(const ArchiverCommand& command, const std::vector<std::string>& fixed,
                    const std::string& work) {
  long max = sysconf(_SC_ARG_MAX);
  size_t used = 4096;  // slack for the program's own path and the loader's auxiliary data
  for (const std::string& e : ChildEnvironment(command, work)) used += e.size() + 1 + sizeof(char*);
  for (const std::string& w : fixed) used += w.size() + 1 + sizeof(char*);
  size_t limit = max > 0 ? static_cast<size_t>(max) : 131072;
  return limit > used ? limit - used : 0;
}

// The arguments of a call with Names on the work name Second. An archiver with an output
// switch reads the archive and writes Second until Second is there (Written); then it
// updates Second, which has no other link.
std::vector<std::string> CallArguments(const ArchiverCommand& command, bool existed, bool written,
                                       const std::string& archive, const std::string& second,
                                       const std::vector<std::string>& names) {
  if (existed && !written && !command.OutSwitch.empty())
    return HostArguments(command, true, archive, names, second);
  return HostArguments(command, existed || written, second, names);
}

// The host calls for Names: as many names a call as fit beside the longest of a step's
// calls without names (Fixed).
std::vector<std::vector<std::string>> SplitCalls(const ArchiverCommand& command,
                                                 const std::vector<std::string>& fixed,
                                                 const std::string& work,
                                                 const std::vector<std::string>& names) {
  size_t room = ArgumentRoom(command, fixed, work);
  std::vector<std::vector<std::string>> calls(1);
  size_t used = 0;
  for (const std::string& n : names) {
    size_t size = n.size() + 1 + sizeof(char*);
    if (used + size > room && !calls.back().empty()) {
      calls.emplace_back();
      used = 0;
    }
    calls.back().push_back(n);
    used += size;
  }
  return calls;
}

// The list of the files a group leaves out, in the work directory.
std::string LeaveOutList(const std::string& work, size_t group) {
  return work + "/leave-out-" + std::to_string(group);
}

// The host calls for one group.
std::vector<std::vector<std::string>> GroupCalls(const ArchiverCommand& command,
                                                 const std::vector<std::string>& fixed,
                                                 const std::string& work, const FileGroup& group,
                                                 size_t index) {
  if (group.AllWord.empty()) return SplitCalls(command, fixed, work, group.Names);
  std::vector<std::string> call{group.AllWord};
  if (!group.Others.empty())
    call.push_back(std::string(command.LeaveOut) + LeaveOutList(work, index));
  return {call};
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  FILE* f = std::fopen(path.c_str(), "wx");
  if (f == nullptr) return false;
  for (const std::string& line : lines) std::fprintf(f, "%s\n", line.c_str());
  return std::fclose(f) == 0;
}

std::string Quoted(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789-_./:=@%+,") == std::string::npos)
    return word;
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = Quoted(program);
  for (const std::string& a : args) line += " " + Quoted(a);
  return line;
}

// Where a step finds and keeps the listing of its archive.
struct KeptListing {
  std::string Archive;     // the archive's host path
  std::string File;        // the entry (empty: none is kept)
  bool Unchanged = false;  // the archiver left the archive as it found it
  bool Hit = false;        // the entry showed every name, so no lister ran
  ArchiveIdentity Before;  // the archive when the step began
};

// The entry for the archive at Archive; empty when there is nowhere private to keep one.
std::string KeptListingFile(const std::string& archive) {
  std::string dir = ListingCacheDir();
  return dir.empty() ? dir : ListingCacheFile(dir, archive);
}

// True when Stored holds every name of the groups; prints each that it lacks if Report.
bool HoldsAll(const ArchiverCommand& command, const std::set<std::string>& stored,
              const std::vector<FileGroup>& groups, bool report) {
  bool all = true;
  for (const FileGroup& g : groups)
    for (const std::string& p : g.Paths)
      if (stored.count(StoredName(command, p)) == 0) {
        if (!report) return false;
        Say("Not archived: " + p);
        all = false;
      }
  return all;
}

// The names that the lister prints for the archive at Path, into Stored; false (and why)
// when it cannot list it.
bool ListArchive(const ArchiverCommand& command, const std::string& path, const std::string& work,
                 std::set<std::string>& stored) {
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
  if (status != 0 || gCaught != 0) {
    Say("kestrova-cmd: " + std::string(command.Lister) + " cannot list the archive (exit " +
        std::to_string(status) + ")");
    return false;
  }
  stored = ListedNames(command, text);
  return true;
}

// True when the archive at Path holds every name of the groups; prints each that it
// lacks. Listing gets what it holds. An archive that the archiver left as it was is
// checked against the listing kept for that very file; whenever that does not show
// every name, the lister decides.
bool Verify(const ArchiverCommand& command, const std::string& path,
            const std::vector<FileGroup>& groups, const std::string& work, KeptListing& kept,
            std::set<std::string>& listing) {
  if (command.Lister.empty()) return true;
  kept.File = KeptListingFile(kept.Archive);
  kept.Hit = kept.Unchanged && !kept.File.empty() &&
             ReadListing(kept.File, command.Word, kept.Before, listing) &&
             HoldsAll(command, listing, groups, false);
  if (kept.Hit) return true;
  listing.clear();
  return ListArchive(command, path, work, listing) && HoldsAll(command, listing, groups, true);
}

// Keeps the listing for the next step, if the archive in place is still the file it was
// taken from (Listed, but for the change time that this step's own rename or link moved).
void RememberListing(const ArchiverCommand& command, const KeptListing& kept,
                     const ArchiveIdentity& listed, const std::set<std::string>& listing) {
  if (kept.File.empty()) return;
  ArchiveIdentity now;
  if (!IdentityOf(kept.Archive, now) || !SameContents(now, listed)) return ForgetListing(kept.File);
  if (!kept.Hit || !SameIdentity(now, kept.Before))
    StoreListing(kept.File, command.Word, now, listing);
}

int RunStep(const ArchiverCommand& command, const std::string& program, const std::string& archive,
            const std::vector<FileGroup>& groups, bool refused, bool dryRun) {
  bool existed = IsRegularFile(archive);
  std::string work = WorkPath(archive);
  std::string second = work + "/" + BaseName(archive);
  // The archiver only reads the archive and writes its result to the work name.
  bool readOnly = existed && !command.OutSwitch.empty();
  std::vector<std::string> fixed = CallArguments(command, true, false, archive, second, {});
  size_t count = 0;
  for (const FileGroup& g : groups) count += g.Names.size();
  if (dryRun) {
    std::printf("archive: %s (%s)\n", archive.c_str(), existed ? "exists" : "new");
    bool written = false;
    for (size_t i = 0; i < groups.size(); i++) {
      const FileGroup& g = groups[i];
      if (g.Names.empty()) continue;
      for (const auto& call : GroupCalls(command, fixed, work, g, i)) {
        std::vector<std::string> args =
            CallArguments(command, existed, written, archive, second, call);
        std::printf("run: cd %s && %s\n", Quoted(g.Root).c_str(),
                    CommandLine(program, args).c_str());
        written = true;
      }
    }
    std::printf("files: %zu\n", count);
    return refused ? kFailed : 0;
  }
  if (count == 0) return refused ? kFailed : 0;
  ClearCutStep(archive);
  if (mkdir(work.c_str(), 0700) != 0) {
    Say("kestrova-cmd: cannot make the work directory " + work + ": " + std::strerror(errno));
    return kFailed;
  }
  // Other archivers update a second hard link of the archive; a copy where the file
  // system has none.
  struct stat old = {};
  if (existed &&
      (stat(archive.c_str(), &old) != 0 ||
       (!readOnly && link(archive.c_str(), second.c_str()) != 0 && !CopyFile(archive, second)))) {
    Say("kestrova-cmd: cannot make a second name of " + archive + " in " + work + ": " +
        std::strerror(errno));
    RemoveTree(work);
    return kFailed;
  }
  KeptListing kept;
  kept.Archive = archive;
  kept.Before = IdentityOf(old);
  // What the archiver reads is known to be the file that was the archive when the step
  // began only if the archive is still that file now.
  ArchiveIdentity made, after, now;
  bool known = existed && IdentityOf(readOnly ? archive : second, made) &&
               IdentityOf(archive, now) && SameContents(now, kept.Before);
  for (size_t i = 0; i < groups.size(); i++) {
    if (groups[i].Others.empty() || WriteLines(LeaveOutList(work, i), groups[i].Others)) continue;
    Say("kestrova-cmd: cannot write the list " + LeaveOutList(work, i) + ": " +
        std::strerror(errno));
    RemoveTree(work);
    return kFailed;
  }
  int status = 0;
  for (size_t i = 0; i < groups.size(); i++) {
    const FileGroup& g = groups[i];
    for (const auto& call : GroupCalls(command, fixed, work, g, i)) {
      if (status != 0 || gCaught != 0 || call.empty()) break;
      std::vector<std::string> args =
          CallArguments(command, existed, IsRegularFile(second), archive, second, call);
      status = CommandStatus(command, Spawn(command, program, args, g.Root, work));
    }
  }
  // The step's result: the work name, or the archive itself when an archiver that only
  // reads it wrote nothing.
  std::string result = readOnly && !IsRegularFile(second) ? archive : second;
  if (status == 0 && gCaught == 0 && (!IsRegularFile(result) || !IdentityOf(result, after))) {
    Say("kestrova-cmd: " + std::string(command.Host) + " wrote no archive " + archive);
    status = kFailed;
  }
  // Nothing written ("nothing to do"; arj even renames it away and back): the archive
  // in place is still what the archiver found.
  kept.Unchanged = known && status == 0 && SameContents(after, made);
  std::set<std::string> listing;
  bool verified =
      status == 0 && gCaught == 0 && Verify(command, result, groups, work, kept, listing);
  // An archiver that only ever writes a whole new archive leaves one when it fails: it
  // is kept, updates and all, as the archiver left it. An empty file is none: zip makes
  // its output file empty first and leaves it so when it fails before its result is in.
  struct stat left;
  bool keepFailed = status != 0 && command.WholeOnFailure && gCaught == 0 &&
                    stat(second.c_str(), &left) == 0 && S_ISREG(left.st_mode) && left.st_size > 0;
  bool replaced = false;
  if ((verified && !kept.Unchanged && result == second) || keepFailed) {
    // A new archive gets the mode a plain run of the archiver would give it; the work
    // directory's files are private.
    mode_t mask = umask(0);
    umask(mask);
    chmod(second.c_str(), existed ? old.st_mode & 07777 : 0666 & ~mask);
    replaced = rename(second.c_str(), archive.c_str()) == 0;
    if (!replaced) {
      Say("kestrova-cmd: cannot put the new archive in place of " + archive + ": " +
          std::strerror(errno));
      status = kFailed;
    }
  } else if (!verified && status == 0) {
    status = kFailed;
  }
  RemoveTree(work);
  if (verified) RememberListing(command, kept, replaced ? after : kept.Before, listing);
  // What a failed step put in place was never listed.
  if (keepFailed && replaced) ForgetListing(KeptListingFile(archive));
  if (gCaught != 0) EndBySignal();
  if (status != 0 && !keepFailed)
    Say("kestrova-cmd: " + archive +
        (existed ? " is left as it was before this step" : " was not made"));
  return status != 0 ? status : refused ? kFailed : 0;
}

int RunArchiver(const ArchiverCommand& command, const std::vector<std::string>& args, bool dryRun) {
  if (command.Host.empty()) {
    Say("Bad command or file name - " + std::string(command.Word) +
        " (no archiver for this format on this host)");
    return kFailed;
  }
  std::string program = FindProgram(command.Host);
  if (program.empty()) {
    Say("Bad command or file name - " + std::string(command.Word) + " (the host archiver " +
        std::string(command.Host) + " is not installed: not found on PATH)");
    return kFailed;
  }
  size_t verb = 0;
  for (std::string_view w : command.Verb) verb += w.empty() ? 0 : 1;
  if (!HasVerb(command, args) || args.size() < verb + 2) {
    Say("kestrova-cmd: only this command is available: " + CommandUsage(command));
    return kFailed;
  }
  std::string cwd = CurrentDirectory();
  DriveMap drives = DriveMapFromEnvironment(cwd);
  HostPath archive = MapPath(args[verb], drives);
  if (!CheckDrive(archive, args[verb])) return kFailed;
  if (archive.Parts.empty()) {
    Say("kestrova-cmd: " + args[verb] + " names no archive");
    return kFailed;
  }
  std::vector<HostPath> files;
  for (size_t i = verb + 1; i < args.size(); i++) {
    files.push_back(MapPath(args[i], drives));
    if (!CheckDrive(files.back(), args[i])) return kFailed;
  }
  std::string archivePath = Absolute(ArchiveHostPath(command, archive), cwd);
  std::string archiveDir = archivePath.substr(0, archivePath.rfind('/') + 1);
  struct stat st;
  if (stat(archiveDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Say("Path not found - " + args[verb] + " (no directory " + archiveDir + ")");
    return kFailed;
  }
  if (dryRun) std::printf("archiver: %s\n", program.c_str());
  std::vector<FileGroup> groups;
  bool refused = false;
  for (size_t i = 0; i < files.size(); i++) {
    HostPath& f = files[i];
    if (f.Root.empty()) f.Root = cwd;
    const std::string& word = args[verb + 1 + i];
    FileGroup group;
    if (!FindFiles(command, f, word, group, refused)) return kFailed;
    if (dryRun)
      std::printf("matched: %zu in %s\n", group.Names.size(), group.Dir.c_str());
    else if (group.Names.empty() && !refused)
      std::printf("No files match %s: nothing to update.\n", word.c_str());
    groups.push_back(group);
  }
  return RunStep(command, program, archivePath, groups, refused, dryRun);
}

const char kUsage[] =
    "usage: kestrova-cmd /c COMMAND ARGUMENT...  (runs one archiver command; "
    "drives map through KESTROVA_DRIVE_A ... KESTROVA_DRIVE_Z; --dry-run first: show it, "
    "run nothing; --help)";

void Help() {
  std::printf(
      "%s\n\n"
      "Runs one archiver command of a backup run, as a DOS command interpreter would:\n"
      "  pkzip -u -r -P ARCHIVE FILE...   (Info-ZIP zip)\n"
      "  arj u ARCHIVE FILE...            lha u ARCHIVE FILE...\n"
      "  arc u ARCHIVE FILE...            rar u ARCHIVE FILE...   zoo -update ARCHIVE FILE...\n"
      "  offsite [list] ARCHIVE           (rclone) copies the archive and its generations\n"
      "                                   to $KESTROVA_OFFSITE (REMOTE:PATH), or lists them there\n"
      "DOS paths map onto host directories: X:\\DIR\\*.EXT is $KESTROVA_DRIVE_X/DIR/*.EXT,\n"
      "names and wildcards are matched without case. The archive is updated as a whole or\n"
      "not at all: every matched file is checked in it afterwards, and a step cut off by a\n"
      "signal leaves it as it was. What an archive holds is kept in $XDG_RUNTIME_DIR/kestrova\n"
      "(else $XDG_CACHE_HOME/kestrova or ~/.cache/kestrova), so that a step that changes\n"
      "nothing need not list the archive again.\n\n"
      "Options:\n"
      "  --dry-run   print what would run (the archiver, the archive, each host command and\n"
      "              its directory, the number of files matched), run nothing, change nothing\n"
      "  --help      this text\n"
      "  --version   the version\n\n"
      "Exit status: 0 done (also: nothing to update); 1 the command could not run or a file\n"
      "was not archived; otherwise the archiver's own status, or 128 + the signal that ended\n"
      "it.\n",
      kUsage);
}

}  // namespace

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& output, const std::string& errors) {
  return Spawn(ArchiverCommand{}, program, args, "", "", output, errors);
}

std::string ProgramOnPath(std::string_view name) { return FindProgram(name); }

std::string ShownCommand(const std::string& program, const std::vector<std::string>& args) {
  return CommandLine(program, args);
}

int Run(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  if (words.size() == 1 && words[0] == "--help") {
    Help();
    return 0;
  }
  if (words.size() == 1 && words[0] == "--version") {
    std::printf("kestrova-cmd %s\n", KESTROVA_VERSION);
    return 0;
  }
  bool dryRun = !words.empty() && words[0] == "--dry-run";
  if (dryRun) words.erase(words.begin());
  if (words.size() < 2 || (words[0] != "/c" && words[0] != "/C") || words[1].empty()) {
    Say(kUsage);
    return kFailed;
  }
  if (SameName(words[1], "offsite")) {
    if (!dryRun) CatchEndingSignals();
    int status = RunOffsite(std::vector<std::string>(words.begin() + 2, words.end()), dryRun);
    if (gCaught != 0) EndBySignal();
    return status;
  }
  const ArchiverCommand* command = FindArchiver(words[1]);
  if (command == nullptr) {
    Say("Bad command or file name");
    return kFailed;
  }
  if (!dryRun) CatchEndingSignals();
  return RunArchiver(*command, std::vector<std::string>(words.begin() + 2, words.end()), dryRun);
}

}  // namespace cmd
