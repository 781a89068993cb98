#include "cmd/interpreter.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/archivers.h"
#include "cmd/dos_path.h"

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

// Runs Program with Args in Cwd (none: here), no shell between; its exit status, or 128
// plus the signal that ended it.
int Spawn(const std::string& program, const std::vector<std::string>& args,
          const std::string& cwd) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The archiver starts with the default signal actions, not the ones ignored here.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::fflush(nullptr);
  pid_t pid;
  int err = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    Say("kestrova-cmd: cannot start " + program + ": " + std::strerror(err));
    return kFailed;
  }
  // A Ctrl-C at the terminal reaches this process too; like system(3) it waits for the
  // archiver instead of dying of it, so that a failed step is still undone.
  struct sigaction ignore = {}, oldInt, oldQuit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  if (got == -1) return kFailed;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// The second name that keeps the archive as it was while an archiver works on it.
std::string KeepPath(const std::string& archive) {
  size_t slash = archive.rfind('/');
  return archive.substr(0, slash + 1) + "." + archive.substr(slash + 1) + ".kestrova-keep";
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Undoes a failed step: the archive as it was before it (Kept: its second name), or no
// archive if there was none. Some archivers replace or delete the archive before the
// new one is whole, and the next step would build on what they left. False if the old
// archive was not kept (a file system without hard links) or was changed in place.
bool RollBack(const std::string& archive, bool existed, bool kept) {
  if (!existed) {
    if (IsRegularFile(archive) && unlink(archive.c_str()) == 0)
      Say("kestrova-cmd: the unfinished new archive " + archive + " was removed");
    return true;
  }
  if (!kept) return false;
  std::string keep = KeepPath(archive);
  if (SameFile(keep, archive)) {
    unlink(keep.c_str());
    return false;
  }
  if (rename(keep.c_str(), archive.c_str()) != 0) {
    Say("kestrova-cmd: the archive as it was before this step is " + keep + ": " +
        std::strerror(errno));
    return false;
  }
  Say("kestrova-cmd: " + archive + " is left as it was before this step");
  return true;
}

bool CheckDrive(const HostPath& path, std::string_view word) {
  if (path.Mapped) return true;
  Say("Invalid drive specification - " + std::string(word) + " (drive " + path.Drive +
      ": is not mapped: set " + DriveVariable(path.Drive) + " to a host directory)");
  return false;
}

// One file argument: its matches in its directory, handed to the host archiver with
// names relative to the argument's root, run from that root.
int UpdateWith(const ArchiverCommand& command, const std::string& program,
               const std::string& archive, HostPath files, std::string_view word) {
  if (files.Parts.empty()) {
    Say("kestrova-cmd: " + std::string(word) + " names no file");
    return kFailed;
  }
  size_t dirCount = files.Parts.size() - 1;
  bool found = ResolveCase(files.Root, files.Parts, dirCount);
  std::string dir = JoinPath(files.Root, files.Parts, dirCount);
  struct stat st;
  if (!found || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Say("Path not found - " + std::string(word));
    return kFailed;
  }
  std::vector<std::string> matches = ExpandPattern(dir, files.Parts.back());
  if (matches.empty()) {
    std::printf("No files match %.*s: nothing to update.\n", static_cast<int>(word.size()),
                word.data());
    return 0;
  }
  std::string prefix = dirCount == 0 ? std::string() : JoinPath("", files.Parts, dirCount) + "/";
  std::vector<std::string> names;
  bool refused = false;
  for (const std::string& m : matches) {
    if (!CanTakeName(command, prefix + m)) {
      Say("kestrova-cmd: " + std::string(command.Host) + " cannot be given the name \"" + prefix +
          m + "\" as it is; not archived");
      refused = true;
      continue;
    }
    // A name at the root that begins like a switch or a list file is made plainly a path.
    bool risky = prefix.empty() && (m[0] == '-' || m[0] == '!');
    names.push_back((risky ? "./" : prefix) + m);
  }
  if (names.empty()) return kFailed;
  std::string leftover = LeftoverPath(command, archive);
  bool hadLeftover = !leftover.empty() && IsRegularFile(leftover);
  bool existed = IsRegularFile(archive);
  std::string keep = KeepPath(archive);
  unlink(keep.c_str());  // left by an interpreter that was killed
  bool kept = existed && !command.WholeOnFailure && link(archive.c_str(), keep.c_str()) == 0;
  int status = Spawn(program, HostArguments(command, existed, archive, names), files.Root);
  status = CommandStatus(command, status);
  if (status == 0 && !IsRegularFile(archive)) {
    Say("kestrova-cmd: " + std::string(command.Host) + " wrote no archive " + archive);
    status = kFailed;
  }
  bool undone = status != 0 && !command.WholeOnFailure && RollBack(archive, existed, kept);
  if (status == 0 && kept) unlink(keep.c_str());
  // The archiver's own copy of the old archive is not needed once the step succeeded or
  // was undone; without that it may be the only whole copy.
  if ((status == 0 || undone) && !leftover.empty() && !hadLeftover) unlink(leftover.c_str());
  return status != 0 ? status : refused ? kFailed : 0;
}

int RunArchiver(const ArchiverCommand& command, const std::vector<std::string>& args) {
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
  for (size_t i = 0; i < files.size(); i++) {
    HostPath& f = files[i];
    if (f.Root.empty()) f.Root = cwd;
    int status = UpdateWith(command, program, archivePath, f, args[verb + 1 + i]);
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace

int Run(int argc, char** argv) {
  std::string_view sw = argc > 1 ? argv[1] : "";
  if (argc < 3 || (sw != "/c" && sw != "/C") || argv[2][0] == 0) {
    Say("usage: kestrova-cmd /c COMMAND ARGUMENT...  (runs one archiver command; "
        "drives map through KESTROVA_DRIVE_A ... KESTROVA_DRIVE_Z)");
    return kFailed;
  }
  const ArchiverCommand* command = FindArchiver(argv[2]);
  if (command == nullptr) {
    Say("Bad command or file name");
    return kFailed;
  }
  return RunArchiver(*command, std::vector<std::string>(argv + 3, argv + argc));
}

}  // namespace cmd
