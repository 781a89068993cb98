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
#include <map>
#include <utility>

#include "cmd/archiver_tools.h"
#include "cmd/call_plan.h"
#include "cmd/child.h"
#include "cmd/generations.h"
#include "cmd/listing_cache.h"
#include "cmd/work_dir.h"
#include "posix/dos_path.h"
#include "posix/fd.h"
#include "posix/formats.h"
#include "posix/run_notes.h"

namespace cmd {
namespace {

using posix::DirectoryEntries, posix::DriveMapFromEnvironment, posix::DriveVariable,
    posix::HostPath, posix::JoinPath, posix::MapPath, posix::ResolveCase, posix::SameName;

constexpr int kNoSuchDirectory = 3;  // rclone's status for a remote path not made yet
// An upload goes to this name beside its own, and is renamed only when whole and checked:
// rclone writes an sftp upload in place, so a cut one would be a truncated file.
constexpr std::string_view kPartial = ".kestrova-partial";

// One file kept on the remote: where it is here, its name below REMOTE:PATH.
struct OffsiteFile {
  std::string Path;
  std::string Name;
  off_t Size = 0;
  time_t Modified = 0;
};

struct Offsite {
  std::string Remote;       // REMOTE:PATH
  std::string Home;         // the directory of the archive's real file
  std::string Archive;      // the archive's name there, as the run names it
  std::string Generations;  // the name of its generations directory there
  std::string Rclone;       // rclone's path
  std::string Real;         // the archive's real file
  std::string Work;         // a private directory beside it
  std::vector<OffsiteFile> Files;
};

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

std::string ReadAll(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

std::string RemoteName(const std::string& remote, const std::string& name) {
  char last = remote.back();
  return remote + (last == ':' || last == '/' ? "" : "/") + name;
}

// The name as a filter rule matches it literally.
std::string Literal(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (std::strchr("\\*?[]{}", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

// Where rclone puts Name (a/b) while it is sent: a/.b.kestrova-partial.
std::string PartialName(const std::string& name) {
  size_t slash = name.rfind('/') + 1;
  return name.substr(0, slash) + "." + name.substr(slash) + std::string(kPartial);
}

// Every call: rclone's notices and errors only, which name files and remotes but never a
// password, token or key; it never asks for a password (there is no one to answer).
std::vector<std::string> Call(std::vector<std::string> words) {
  std::vector<std::string> flags{"--log-level", "NOTICE", "--log-format", "",
                                 "--ask-password=false"};
  words.insert(words.begin() + 1, flags.begin(), flags.end());
  return words;
}

// The listing of what the remote holds of the archive and its generations.
std::vector<std::string> ListCall(const Offsite& o) {
  return Call({"lsf", "-R", "--files-only", "--format", "tsp", "--separator", ";", "--include",
               "/" + Literal(o.Archive), "--include", "/" + Literal(o.Generations) + "/**",
               o.Remote});
}

// Runs rclone, its messages (also the last, fatal one) into Messages, not shown. Its
// status, or 128 plus a signal.
int Rclone(const Offsite& o, std::vector<std::string> args, const std::string& output,
           std::string& messages) {
  std::string file = o.Work + "/messages";
  unlink(file.c_str());  // rclone adds to its log file
  args.insert(args.begin() + 1, {"--log-file", file});
  int status = Spawn(ArchiverCommand{}, o.Rclone, args, "", "", output);
  messages = ReadAll(file);
  return status;
}

// Says what rclone said, its last line with the remote, for the run's report.
int Failed(const Offsite& o, const std::string& messages, const std::string& what) {
  std::string last;
  size_t start = 0;
  while (start < messages.size()) {
    size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (!last.empty()) Say(last);
    last = line;
  }
  Say("kestrova-cmd: the offsite copy to " + o.Remote + " failed: " + (last.empty() ? what : last));
  return kFailed;
}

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
    if (S_ISREG(st.st_mode) && !EndsWith(entry, kPartial)) AddFile(o, path, name + "/" + entry, st);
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

// The remote's files from a listing: name, size and time (UTC, to the second).
std::map<std::string, std::pair<off_t, time_t>> ParseListing(const std::string& text) {
  std::map<std::string, std::pair<off_t, time_t>> files;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    struct tm t = {};
    long long size = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d;%lld;%n", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec, &size, &used) < 7 ||
        used == 0)
      continue;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    files[line.substr(used)] = {static_cast<off_t>(size), timegm(&t)};
  }
  return files;
}

// The file in which the last offsite copy recorded what it found whole on the remote of
// the generations directory Generations (a host path).
std::string RecordFile(const std::string& remote, const std::string& generations) {
  std::string dir = posix::PrivateDirectory();
  return dir.empty() ? dir : ListingCacheFile(dir, "offsite\n" + remote + "\n" + generations);
}

void Record(const Offsite& o) {
  std::string file = RecordFile(o.Remote, o.Home + "/" + o.Generations);
  if (file.empty()) return;
  std::string temporary = file + ".new";
  FILE* f = std::fopen(temporary.c_str(), "w");
  if (f == nullptr) return;
  for (const OffsiteFile& e : o.Files)
    std::fprintf(f, "%lld %lld %s\n", static_cast<long long>(e.Size),
                 static_cast<long long>(e.Modified), e.Name.c_str());
  if (std::fclose(f) != 0 || rename(temporary.c_str(), file.c_str()) != 0)
    unlink(temporary.c_str());
}

void ShowListing(const Offsite& o, const std::map<std::string, std::pair<off_t, time_t>>& files) {
  long long total = 0;
  int count = 0;
  auto show = [&](const std::string& name, const std::pair<off_t, time_t>& file) {
    if (EndsWith(name, kPartial)) return;
    char when[32];
    struct tm t;
    gmtime_r(&file.second, &t);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &t);
    std::printf("%-44s %14lld  %s\n", name.c_str(), static_cast<long long>(file.first), when);
    total += file.first;
    count++;
  };
  // The archive, then the generations newest first (their names hold their times).
  auto archive = files.find(o.Archive);
  if (archive != files.end()) show(archive->first, archive->second);
  for (auto it = files.rbegin(); it != files.rend(); ++it)
    if (it->first != o.Archive) show(it->first, it->second);
  std::printf("%d file%s, %lld bytes on %s\n", count, count == 1 ? "" : "s", total,
              o.Remote.c_str());
}

void ShowPlan(const Offsite& o, const std::vector<std::string>& list,
              const std::vector<std::string>& copy, const std::vector<std::string>& check) {
  std::printf("offsite: %s (%zu files here to keep there)\n", o.Remote.c_str(), o.Files.size());
  std::printf("run: %s\n", CommandLine(o.Rclone, list).c_str());
  std::printf("then, for the files the remote lacks or holds in another size or time:\n");
  std::printf("run: %s\n", CommandLine(o.Rclone, copy).c_str());
  std::printf("run: %s\n", CommandLine(o.Rclone, check).c_str());
  std::vector<std::string> move =
      Call({"moveto", RemoteName(o.Remote, PartialName("NAME")), RemoteName(o.Remote, "NAME")});
  std::printf("run: %s   (each file)\n", CommandLine(o.Rclone, move).c_str());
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

// The archiver command of the archive Name's format, by its extension; null for none.
const ArchiverCommand* CommandOf(std::string_view name) {
  size_t dot = name.rfind('.');
  for (const posix::ArchiveFormat& f : posix::kFormats)
    if (dot != std::string_view::npos && SameName(name.substr(dot + 1), f.Extension))
      return FindArchiver(f.Word);
  return nullptr;
}

// Fetches each archive the remote holds (the archive and its generations of this format)
// into the private directory, one at a time, and has the archiver's tester read it: one
// line each, "ok" or what the tester said last. Exit 1 when any fails or there is none.
int TestRemote(const Offsite& o, const std::map<std::string, std::pair<off_t, time_t>>& files) {
  const ArchiverCommand* command = CommandOf(o.Archive);
  std::string program = command != nullptr ? FindProgram(TesterOf(*command)) : "";
  if (program.empty()) {
    Say("kestrova-cmd: no tester for " + o.Archive + " on this host");
    return kFailed;
  }
  size_t dot = o.Archive.rfind('.');
  std::string extension = dot == std::string::npos ? "" : o.Archive.substr(dot);
  int checked = 0, failed = 0;
  std::string copy = o.Work + "/archive" + extension, output = o.Work + "/tester", messages;
  for (const auto& [name, file] : files) {
    bool generation = name.compare(0, o.Generations.size() + 1, o.Generations + "/") == 0 &&
                      name.find('/', o.Generations.size() + 1) == std::string::npos;
    if ((name != o.Archive && !generation) || EndsWith(name, kPartial) ||
        !SameName(name.substr(name.size() - std::min(name.size(), extension.size())), extension))
      continue;
    checked++;
    int status = Rclone(o, Call({"copyto", RemoteName(o.Remote, name), copy}), "", messages);
    std::string said = messages;
    bool fetched = status == 0;
    if (fetched) {
      std::vector<std::string> args = TestWords(*command);
      args.push_back(copy);
      status = Spawn(*command, program, args, "", o.Work, output);
      said = ReadAll(output);
    }
    unlink(copy.c_str());
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    std::string last =
        said.substr(said.rfind('\n') == std::string::npos ? 0 : said.rfind('\n') + 1);
    if (last.empty()) last = "exit status " + std::to_string(status);
    std::printf(
        "%s: %s\n", name.c_str(),
        status == 0 ? "ok" : ((fetched ? "damaged: " : "cannot fetch it: ") + last).c_str());
    if (status != 0) failed++;
  }
  if (checked == 0) Say("kestrova-cmd: " + o.Remote + " holds no archive " + o.Archive);
  return checked == 0 || failed != 0 ? kFailed : 0;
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
  const char* remote = std::getenv("KESTROVA_OFFSITE");
  o.Remote = remote != nullptr ? remote : "";
  if (!IsOffsiteRemote(o.Remote)) {
    // Not shown: a refused value may be the very connection string that holds a password.
    Say(std::string("kestrova-cmd: KESTROVA_OFFSITE ") +
        (o.Remote.empty() ? "is not set"
                          : "is refused: it must be REMOTE:PATH with the name of a remote "
                            "configured for rclone, not a connection string with parameters") +
        " (rclone config, or RCLONE_CONFIG_* variables)");
    return kFailed;
  }
  // The remote is read also when the archive here is gone: it matters most then. A dry
  // run before the first run shows what the first run would do.
  bool copying = !list && !test;
  if (!FindArchive(o, args.back(), copying && !dryRun)) return kFailed;
  o.Rclone = FindProgram("rclone");
  if (o.Rclone.empty()) {
    Say("kestrova-cmd: the offsite copy to " + o.Remote +
        " failed: rclone is not installed (not found on PATH)");
    return kFailed;
  }
  // rclone shows times in the local zone; the listing is compared in UTC.
  setenv("TZ", "UTC", 1);
  // The archive's lock, as a step takes it: no step replaces the archive or leaves a
  // generation meanwhile, and what a cut copy left is cleared like a cut step's.
  posix::Fd lock;  // held to the end of the copy, not of the process
  if (!copying) {
    if (!ScratchDir(o)) return kFailed;
  } else if (!dryRun) {
    lock.Reset(LockArchive(o.Real));
    if (!lock.Valid()) return kFailed;
    ClearCutSteps(o.Real);
    o.Work = MakeWorkDir(o.Real);
    if (o.Work.empty()) return kFailed;
  }
  std::string files = o.Work + "/files";
  std::vector<std::string> copy = Call(
      {"copy", "--files-from-raw", files, "--no-traverse", "--ignore-times", o.Work, o.Remote});
  std::vector<std::string> check =
      Call({"check", "--one-way", "--files-from-raw", files, o.Work, o.Remote});
  if (dryRun) {
    ShowPlan(o, ListCall(o), copy, check);
    return 0;
  }
  // What the remote holds is known again only once this copy has succeeded.
  std::string record = RecordFile(o.Remote, o.Home + "/" + o.Generations);
  if (copying && !record.empty()) unlink(record.c_str());
  std::string messages, listing = o.Work + "/listing";
  int status = Rclone(o, ListCall(o), listing, messages);
  if (status != 0 && status != kNoSuchDirectory) {
    RemoveWorkDir(o.Work);
    return Failed(o, messages, "rclone exit status " + std::to_string(status));
  }
  std::map<std::string, std::pair<off_t, time_t>> there = ParseListing(ReadAll(listing));
  if (list || test) {
    status = list ? (ShowListing(o, there), there.count(o.Archive) != 0 ? 0 : kFailed)
                  : TestRemote(o, there);
    RemoveWorkDir(o.Work);
    return status;
  }
  // What the remote lacks or holds in another size or time is sent. Each is a hard link
  // here, so a step that replaces the archive meanwhile does not change what is sent; a
  // file system without hard links gets symbolic links, which rclone is told to follow.
  std::vector<const OffsiteFile*> send;
  std::string names;
  bool symbolic = false;
  for (const OffsiteFile& f : o.Files) {
    auto at = there.find(f.Name);
    if (at != there.end() && at->second == std::make_pair(f.Size, f.Modified)) continue;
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
        RemoveWorkDir(o.Work);
        return kFailed;
      }
      symbolic = true;
    }
    send.push_back(&f);
    names += partial + "\n";
  }
  if (symbolic) {
    copy.insert(copy.begin() + 1, "--copy-links");
    check.insert(check.begin() + 1, "--copy-links");
  }
  status = 0;
  if (!send.empty()) {
    FILE* f = std::fopen(files.c_str(), "wx");
    bool written = f != nullptr && std::fputs(names.c_str(), f) >= 0;
    if (f == nullptr || std::fclose(f) != 0 || !written) {
      Say("kestrova-cmd: cannot write the list " + files + ": " + std::strerror(errno));
      RemoveWorkDir(o.Work);
      return kFailed;
    }
    status = Rclone(o, copy, "", messages);
    // Checked by hash where both sides have one in common; else byte for byte.
    if (status == 0) status = Rclone(o, check, "", messages);
    if (status == 0 && (messages.find("No common hash found") != std::string::npos ||
                        messages.find("hashes could not be checked") != std::string::npos)) {
      check.insert(check.begin() + 1, "--download");
      status = Rclone(o, check, "", messages);
    }
  }
  // Only a whole, checked file takes its own name on the remote.
  for (size_t i = 0; status == 0 && i < send.size(); i++)
    status = Rclone(o,
                    Call({"moveto", RemoteName(o.Remote, PartialName(send[i]->Name)),
                          RemoteName(o.Remote, send[i]->Name)}),
                    "", messages);
  RemoveWorkDir(o.Work);
  if (status != 0) return Failed(o, messages, "rclone exit status " + std::to_string(status));
  Record(o);
  std::printf("%s holds %s and %zu more file%s; %zu sent and checked\n", o.Remote.c_str(),
              o.Archive.c_str(), o.Files.size() - 1, o.Files.size() == 2 ? "" : "s", send.size());
  return 0;
}

bool VerifiedOnRemote(const std::string& generations, const std::string& file) {
  const char* remote = std::getenv("KESTROVA_OFFSITE");
  if (remote == nullptr || *remote == '\0') return true;
  struct stat st;
  std::string record = RecordFile(remote, generations), path = generations + "/" + file;
  if (record.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string line = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
                     generations.substr(generations.rfind('/') + 1) + "/" + file + "\n";
  return ("\n" + ReadAll(record)).find("\n" + line) != std::string::npos;
}

}  // namespace cmd
