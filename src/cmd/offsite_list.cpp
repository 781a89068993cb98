#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "cmd/archiver_tools.h"
#include "cmd/child.h"
#include "cmd/offsite_calls.h"
#include "posix/dos_path.h"
#include "posix/formats.h"

namespace cmd {
namespace {

using posix::SameName;

void ShowListing(const Offsite& o, const RemoteFiles& files) {
  long long total = 0;
  int count = 0;
  auto show = [&](const std::string& name, const std::pair<off_t, time_t>& file) {
    if (IsPartialUpload(name)) return;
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

// The archiver command of the archive Name's format, by its extension; null for none.
const ArchiverCommand* CommandOf(std::string_view name) {
  size_t dot = name.rfind('.');
  for (const posix::ArchiveFormat& f : posix::kFormats)
    if (dot != std::string_view::npos && SameName(name.substr(dot + 1), f.Extension))
      return FindArchiver(f.Word);
  return nullptr;
}

// Whether the remote's Name is one of the archives to test: the archive or one of its
// generations, of its format, whole.
bool IsTested(const Offsite& o, const std::string& name, const std::string& extension) {
  bool generation = name.compare(0, o.Generations.size() + 1, o.Generations + "/") == 0 &&
                    name.find('/', o.Generations.size() + 1) == std::string::npos;
  return (name == o.Archive || generation) && !IsPartialUpload(name) &&
         SameName(name.substr(name.size() - std::min(name.size(), extension.size())), extension);
}

// The last line of what was said, else the status.
std::string LastSaid(std::string said, int status) {
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  std::string last = said.substr(said.rfind('\n') == std::string::npos ? 0 : said.rfind('\n') + 1);
  return last.empty() ? "exit status " + std::to_string(status) : last;
}

// Fetches the remote's Name into Copy and has the tester Program read it; its line.
// False when it could not be fetched or the tester refused it.
bool TestOne(const Offsite& o, const ArchiverCommand& command, const std::string& program,
             const std::string& name, const std::string& copy) {
  std::string output = o.Work + "/tester", messages;
  int status = Rclone(o, Call({"copyto", RemoteName(o.Remote, name), copy}), "", messages);
  std::string said = messages;
  bool fetched = status == 0;
  if (fetched) {
    std::vector<std::string> args = TestWords(command);
    args.push_back(copy);
    status = Spawn(command, program, args, "", o.Work, output);
    said = ReadWhole(output);
  }
  unlink(copy.c_str());
  std::string last = LastSaid(said, status);
  std::printf("%s: %s\n", name.c_str(),
              status == 0 ? "ok" : ((fetched ? "damaged: " : "cannot fetch it: ") + last).c_str());
  return status == 0;
}

}  // namespace

int ListRemote(const Offsite& o, const RemoteFiles& files) {
  ShowListing(o, files);
  return files.count(o.Archive) != 0 ? 0 : kFailed;
}

// Fetches each archive the remote holds (the archive and its generations of this format)
// into the private directory, one at a time, and has the archiver's tester read it: one
// line each, "ok" or what the tester said last. Exit 1 when any fails or there is none.
int TestRemote(const Offsite& o, const RemoteFiles& files) {
  const ArchiverCommand* command = CommandOf(o.Archive);
  std::string program = command != nullptr ? FindProgram(TesterOf(*command)) : "";
  if (program.empty()) {
    Say("kestrova-cmd: no tester for " + o.Archive + " on this host");
    return kFailed;
  }
  size_t dot = o.Archive.rfind('.');
  std::string extension = dot == std::string::npos ? "" : o.Archive.substr(dot);
  std::string copy = o.Work + "/archive" + extension;
  int checked = 0, failed = 0;
  for (const auto& [name, file] : files) {
    if (!IsTested(o, name, extension)) continue;
    checked++;
    if (!TestOne(o, *command, program, name, copy)) failed++;
  }
  if (checked == 0) Say("kestrova-cmd: " + o.Remote + " holds no archive " + o.Archive);
  return checked == 0 || failed != 0 ? kFailed : 0;
}

}  // namespace cmd
