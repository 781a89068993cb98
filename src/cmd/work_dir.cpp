#include "cmd/work_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include "cmd/child.h"
#include "posix/dos_path.h"

namespace cmd {

std::string WorkPath(const std::string& archive) {
  size_t slash = archive.rfind('/');
  return archive.substr(0, slash + 1) + "." + archive.substr(slash + 1) + ".kestrova";
}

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

void ClearCutStep(const std::string& archive) {
  std::string work = WorkPath(archive);
  struct stat st;
  if (lstat(work.c_str(), &st) != 0) return;
  RemoveTree(work);
  Say("kestrova-cmd: an earlier step on " + archive +
      " was cut off; the archive is as it was before it");
}

}  // namespace cmd
