#include "cmd/offsite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "cmd/archiver_tools.h"
#include "cmd/call_plan.h"
#include "cmd/child.h"
#include "cmd/generations.h"
#include "cmd/offsite_calls.h"
#include "cmd/work_dir.h"
#include "posix/dos_path.h"
#include "posix/fd.h"

namespace cmd {
namespace {

using posix::DirectoryEntries, posix::DriveMapFromEnvironment, posix::DriveVariable,
    posix::HostPath, posix::JoinPath, posix::MapPath, posix::ResolveCase, posix::SameName;

void AddFile(Offsite& o, const std::string& path, const std::string& name, const struct stat& st) {
  o.Files.push_back({path, name, st.st_size, st.st_mtim.tv_sec});
}

// The regular files below Dir, never through a link; not a partial upload's name.
void AddTree(Offsite& o, const std::string& dir, const std::string& name) {
  for (const std::string& entry : DirectoryEntries(dir)) {
    struct stat st;
    std::string path = dir + "/" + entry;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) AddTree(o, path, name + "/" + entry);
    if (S_ISREG(st.st_mode) && !IsPartialUpload(entry)) AddFile(o, path, name + "/" + entry, st);
  }
}

// Finds the archive named by Word and what is to be kept with it; false (and why) if it
// cannot.
bool FindArchive(Offsite& o, const std::string& word, bool mustExist) {
  std::vector<char> cwd(PATH_MAX);
  if (getcwd(cwd.data(), cwd.size()) == nullptr) cwd[0] = '\0';
  HostPath p = MapPath(word, DriveMapFromEnvironment(cwd.data()));
  if (!p.Mapped || p.Parts.empty()) {
    Say("kestrova-cmd: no archive " + word +
        (p.Mapped ? "" : " (set " + DriveVariable(p.Drive) + " to a host directory)"));
    return false;
  }
  ResolveCase(p.Root, p.Parts, p.Parts.size());
  std::string path = JoinPath(p), file = path;
  struct stat st;
  bool there = mustExist || lstat(path.c_str(), &st) == 0;
  if (there && (!ArchiveFile(path, file) || stat(file.c_str(), &st) != 0)) return false;
  o.Real = file;
  size_t slash = file.rfind('/');
  o.Home = file.substr(0, slash);
  o.Archive = p.Parts.back();
  std::string generations = PlaceOf(file).Dir;
  o.Generations = generations.substr(generations.rfind('/') + 1);
  o.Work = WorkDirPattern(file);
  if (there) AddFile(o, file, o.Archive, st);
  if (lstat(generations.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    AddTree(o, generations, o.Generations);
  return true;
}

// A private directory for what is fetched from the remote: beside the archive, where
// there is room for one, else in TMPDIR when the backup directory is gone.
bool ScratchDir(Offsite& o) {
  struct stat st;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = stat(o.Home.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? o.Home
                     : tmp != nullptr && *tmp == '/'                       ? tmp
                                                                           : "/tmp";
  std::string pattern = base + "/.kestrova-offsite.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    Say("kestrova-cmd: cannot make a private directory in " + base + ": " + std::strerror(errno));
    return false;
  }
  o.Work = pattern;
  return true;
}

// The list of the files sent, a name a line.
std::string SentList(const Offsite& o) { return o.Work + "/files"; }

std::vector<std::string> CopyWords(const Offsite& o) {
  return Call({"copy", "--files-from-raw", SentList(o), "--no-traverse", "--ignore-times", o.Work,
               o.Remote});
}

std::vector<std::string> CheckWords(const Offsite& o) {
  return Call({"check", "--one-way", "--files-from-raw", SentList(o), o.Work, o.Remote});
}

void ShowPlan(const Offsite& o) {
  std::printf("offsite: %s (%zu files here to keep there)\n", o.Remote.c_str(), o.Files.size());
  std::printf("run: %s\n", CommandLine(o.Rclone, ListCall(o)).c_str());
  std::printf("then, for the files the remote lacks or holds in another size or time:\n");
  std::printf("run: %s\n", CommandLine(o.Rclone, CopyWords(o)).c_str());
  std::printf("run: %s\n", CommandLine(o.Rclone, CheckWords(o)).c_str());
  std::vector<std::string> move =
      Call({"moveto", RemoteName(o.Remote, PartialName("NAME")), RemoteName(o.Remote, "NAME")});
  std::printf("run: %s   (each file)\n", CommandLine(o.Rclone, move).c_str());
}

// KESTROVA_OFFSITE into O; false (and why) when it is not set or refused.
bool RemoteFromEnvironment(Offsite& o) {
  const char* remote = std::getenv("KESTROVA_OFFSITE");
  o.Remote = remote != nullptr ? remote : "";
  if (IsOffsiteRemote(o.Remote)) return true;
  // Not shown: a refused value may be the very connection string that holds a password.
  Say(std::string("kestrova-cmd: KESTROVA_OFFSITE ") +
      (o.Remote.empty() ? "is not set"
                        : "is refused: it must be REMOTE:PATH with the name of a remote "
                          "configured for rclone, not a connection string with parameters") +
      " (rclone config, or RCLONE_CONFIG_* variables)");
  return false;
}

bool FindRclone(Offsite& o) {
  o.Rclone = FindProgram("rclone");
  if (!o.Rclone.empty()) return true;
  Say("kestrova-cmd: the offsite copy to " + o.Remote +
      " failed: rclone is not installed (not found on PATH)");
  return false;
}

// The directory the copy works in. A copy (but not a dry run) takes the archive's lock,
// as a step takes it: no step replaces the archive or leaves a generation meanwhile, and
// what a cut copy left is cleared like a cut step's.
bool Prepare(Offsite& o, bool copying, bool dryRun, posix::Fd& lock) {
  if (!copying) return ScratchDir(o);
  if (dryRun) return true;
  lock.Reset(LockArchive(o.Real));
  if (!lock.Valid()) return false;
  ClearCutSteps(o.Real);
  o.Work = MakeWorkDir(o.Real);
  return !o.Work.empty();
}

// Lists what the remote holds into There; rclone's status.
int ReadRemote(const Offsite& o, RemoteFiles& there, std::string& messages) {
  std::string listing = o.Work + "/listing";
  int status = Rclone(o, ListCall(o), listing, messages);
  if (status == 0 || status == kNoSuchDirectory) there = ParseListing(ReadWhole(listing));
  return status;
}

// What is sent: the files, their partial names a line each, whether any is a symbolic link.
struct Sending {
  std::vector<const OffsiteFile*> Files;
  std::string Names;
  bool Symbolic = false;
};

// Stages F under its partial name in the work directory; false (and why) if it cannot be.
// A hard link, so a step that replaces the archive meanwhile does not change what is
// sent; a file system without hard links gets a symbolic link, which rclone is told to
// follow.
bool Stage(const Offsite& o, const OffsiteFile& f, Sending& send) {
  std::string partial = PartialName(f.Name);
  for (size_t slash = partial.find('/'); slash != std::string::npos;
       slash = partial.find('/', slash + 1))
    mkdir((o.Work + "/" + partial.substr(0, slash)).c_str(), 0700);
  std::string staged = o.Work + "/" + partial;
  // The list of what is sent has a name a line.
  bool listable = f.Name.find('\n') == std::string::npos;
  if (!listable || link(f.Path.c_str(), staged.c_str()) != 0) {
    if (!listable || symlink(f.Path.c_str(), staged.c_str()) != 0) {
      Say("kestrova-cmd: cannot send " + Shown(f.Path) + ": " +
          (listable ? std::strerror(errno) : "a line break in its name"));
      return false;
    }
    send.Symbolic = true;
  }
  send.Files.push_back(&f);
  send.Names += partial + "\n";
  return true;
}

// Stages what the remote lacks or holds in another size or time, and writes the list
// of it; false (and why) if it cannot.
bool StageAll(const Offsite& o, const RemoteFiles& there, Sending& send) {
  for (const OffsiteFile& f : o.Files) {
    auto at = there.find(f.Name);
    if (at != there.end() && at->second == std::make_pair(f.Size, f.Modified)) continue;
    if (!Stage(o, f, send)) return false;
  }
  if (send.Files.empty()) return true;
  std::string files = SentList(o);
  FILE* f = std::fopen(files.c_str(), "wx");
  bool written = f != nullptr && std::fputs(send.Names.c_str(), f) >= 0;
  if (f != nullptr && std::fclose(f) == 0 && written) return true;
  Say("kestrova-cmd: cannot write the list " + files + ": " + std::strerror(errno));
  return false;
}

// Sends the staged files under their partial names and checks them there: by hash where
// both sides have one in common, else byte for byte. rclone's status.
int SendAndCheck(const Offsite& o, bool symbolic, std::string& messages) {
  std::vector<std::string> copy = CopyWords(o), check = CheckWords(o);
  if (symbolic) {
    copy.insert(copy.begin() + 1, "--copy-links");
    check.insert(check.begin() + 1, "--copy-links");
  }
  int status = Rclone(o, copy, "", messages);
  if (status == 0) status = Rclone(o, check, "", messages);
  if (status == 0 && (messages.find("No common hash found") != std::string::npos ||
                      messages.find("hashes could not be checked") != std::string::npos)) {
    check.insert(check.begin() + 1, "--download");
    status = Rclone(o, check, "", messages);
  }
  return status;
}

// Brings the remote up to what is here; the exit status to pass on.
int CopyToRemote(const Offsite& o, const RemoteFiles& there) {
  Sending send;
  if (!StageAll(o, there, send)) {
    RemoveWorkDir(o.Work);
    return kFailed;
  }
  std::string messages;
  int status = send.Files.empty() ? 0 : SendAndCheck(o, send.Symbolic, messages);
  // Only a whole, checked file takes its own name on the remote.
  for (size_t i = 0; status == 0 && i < send.Files.size(); i++)
    status = Rclone(o,
                    Call({"moveto", RemoteName(o.Remote, PartialName(send.Files[i]->Name)),
                          RemoteName(o.Remote, send.Files[i]->Name)}),
                    "", messages);
  RemoveWorkDir(o.Work);
  if (status != 0) return Failed(o, messages, "rclone exit status " + std::to_string(status));
  Record(o);
  std::printf("%s holds %s and %zu more file%s; %zu sent and checked\n", o.Remote.c_str(),
              o.Archive.c_str(), o.Files.size() - 1, o.Files.size() == 2 ? "" : "s",
              send.Files.size());
  return 0;
}

}  // namespace

bool IsOffsiteRemote(std::string_view value) {
  size_t colon = value.find(':');
  if (colon == 0 || colon == std::string_view::npos || value[0] == '-' || value[0] == ' ')
    return false;
  // A remote's name; a comma would start parameters, and a leading colon is a connection
  // string of its own.
  for (char c : value.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr("_.+@- ", c) == nullptr)
      return false;
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

int RunOffsite(const std::vector<std::string>& args, bool dryRun) {
  bool list = !args.empty() && SameName(args[0], "list");
  bool test = !args.empty() && SameName(args[0], "check");
  if (args.size() != (list || test ? 2u : 1u)) {
    Say("kestrova-cmd: usage: offsite [list|check] ARCHIVE (the remote is KESTROVA_OFFSITE)");
    return kFailed;
  }
  Offsite o;
  if (!RemoteFromEnvironment(o)) return kFailed;
  // The remote is read also when the archive here is gone: it matters most then. A dry
  // run before the first run shows what the first run would do.
  bool copying = !list && !test;
  if (!FindArchive(o, args.back(), copying && !dryRun) || !FindRclone(o)) return kFailed;
  // rclone shows times in the local zone; the listing is compared in UTC.
  setenv("TZ", "UTC", 1);
  posix::Fd lock;  // held to the end of the copy, not of the process
  if (!Prepare(o, copying, dryRun, lock)) return kFailed;
  if (dryRun) {
    ShowPlan(o);
    return 0;
  }
  // What the remote holds is known again only once this copy has succeeded.
  std::string record = RecordFile(o.Remote, o.Home + "/" + o.Generations);
  if (copying && !record.empty()) unlink(record.c_str());
  RemoteFiles there;
  std::string messages;
  int status = ReadRemote(o, there, messages);
  if (status != 0 && status != kNoSuchDirectory) {
    RemoveWorkDir(o.Work);
    return Failed(o, messages, "rclone exit status " + std::to_string(status));
  }
  if (copying) return CopyToRemote(o, there);
  status = list ? ListRemote(o, there) : TestRemote(o, there);
  RemoveWorkDir(o.Work);
  return status;
}

}  // namespace cmd
