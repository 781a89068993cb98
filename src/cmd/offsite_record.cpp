/*
 * Keeps a text record per remote and generations directory, one line of size, time and name for
 * each file, and later answers from it whether a local file is on the remote, without asking the
 * remote. Record and VerifiedOnRemote must build the record's name and its lines alike, or nothing
 * matches.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cmd/archiver_tools.h"
#include "cmd/listing_cache.h"
#include "cmd/offsite.h"
#include "cmd/offsite_calls.h"
#include "posix/run_notes.h"

namespace cmd {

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
  // The rename comes only after a clean close, so a reader finds the old record or the complete
  // new one.
  if (std::fclose(f) != 0 || rename(temporary.c_str(), file.c_str()) != 0)
    unlink(temporary.c_str());
}

bool VerifiedOnRemote(const std::string& generations, const std::string& file) {
  const char* remote = std::getenv("KESTROVA_OFFSITE");
  if (remote == nullptr || *remote == '\0') return true;
  struct stat st;
  std::string record = RecordFile(remote, generations), path = generations + "/" + file;
  if (record.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string line = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
                     generations.substr(generations.rfind('/') + 1) + "/" + file + "\n";
  // The newline before both makes the match start at a line: "12 5 g/a" is not found within "112 5
  // g/a".
  return ("\n" + ReadWhole(record)).find("\n" + line) != std::string::npos;
}

}  // namespace cmd
