#include "cmd/offsite_calls.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cmd/archiver_tools.h"
#include "cmd/child.h"

namespace cmd {
namespace {

// An upload goes to this name beside its own, and is renamed only when whole and checked:
// rclone writes an sftp upload in place, so a cut one would be a truncated file.
constexpr std::string_view kPartial = ".kestrova-partial";

// The name as a filter rule matches it literally.
std::string Literal(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (std::strchr("\\*?[]{}", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

bool IsPartialUpload(std::string_view name) {
  return name.size() >= kPartial.size() && name.substr(name.size() - kPartial.size()) == kPartial;
}

std::string RemoteName(const std::string& remote, const std::string& name) {
  char last = remote.back();
  return remote + (last == ':' || last == '/' ? "" : "/") + name;
}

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
  messages = ReadWhole(file);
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

RemoteFiles ParseListing(const std::string& text) {
  RemoteFiles files;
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

}  // namespace cmd
