#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "posix/fd.h"
#include "posix/monotonic_clock.h"

namespace pc {

// The lock is on the program's directory: it stays the same inode when a save renames
// a new executable into it, needs no file of its own that could be left behind, and
// can be taken where the directory is not writable. The descriptor is close-on-exec,
// so the archivers never hold it; the process's end releases it.
int LockProgram(int timeoutMs) {
  static posix::Fd held;
  if (held.Valid()) return 0;
  CurrentHost().Present();
  std::string path(ProgramPath());
  if (path.empty()) return kFileNotFound;
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) != nullptr) path = real;
  std::string dir, name;
  SplitPath(path, dir, name);
  posix::Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return DosError(errno, kPathNotFound);

  long long start = posix::NowMs();
  for (;;) {
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
      held = std::move(fd);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return DosError(errno, kAccessDenied);
    if (posix::NowMs() - start >= timeoutMs) return kLockViolation;
    // An ending signal ends the wait as it ends any other: the host ends the program.
    if (CurrentHost().EndSignal() != 0) CurrentHost().Present();
    timespec pause = posix::WaitOf(10);
    nanosleep(&pause, nullptr);
  }
}

}  // namespace pc
