// The offsite copy's own parts, shared by its rooms: what is to be kept on the remote,
// how rclone is called, what the remote holds, and the record of what it held whole.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cmd {

constexpr int kNoSuchDirectory = 3;  // rclone's status for a remote path not made yet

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

// What the remote holds: each file's name below REMOTE:PATH, its size and time (UTC).
using RemoteFiles = std::map<std::string, std::pair<off_t, time_t>>;

// Whether Name is where an upload is sent before it is whole and checked.
bool IsPartialUpload(std::string_view name);

// Where rclone puts Name (a/b) while it is sent: a/.b.kestrova-partial.
std::string PartialName(const std::string& name);

// Name below the remote Remote (REMOTE:PATH).
std::string RemoteName(const std::string& remote, const std::string& name);

// Words as every rclone call has them: its notices and errors only, and never a question.
std::vector<std::string> Call(std::vector<std::string> words);

// The listing of what the remote holds of the archive and its generations.
std::vector<std::string> ListCall(const Offsite& o);

// Runs rclone, its messages (also the last, fatal one) into Messages, not shown; its
// output into Output (empty: none). Its status, or 128 plus a signal.
int Rclone(const Offsite& o, std::vector<std::string> args, const std::string& output,
           std::string& messages);

// Says what rclone said, its last line with the remote (else What), for the run's
// report; the exit status to pass on.
int Failed(const Offsite& o, const std::string& messages, const std::string& what);

// The remote's files from a listing.
RemoteFiles ParseListing(const std::string& text);

// The file in which the last offsite copy recorded what it found whole on the remote of
// the generations directory Generations (a host path); empty when there is no place.
std::string RecordFile(const std::string& remote, const std::string& generations);

// Records O's files as found whole on the remote.
void Record(const Offsite& o);

// "offsite list": shows what the remote holds, the archive first; "offsite check": has
// the archiver's tester read each archive the remote holds. The exit status to pass on.
int ListRemote(const Offsite& o, const RemoteFiles& files);
int TestRemote(const Offsite& o, const RemoteFiles& files);

}  // namespace cmd
