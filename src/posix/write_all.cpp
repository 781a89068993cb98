#include "posix/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace posix {

int WriteAll(int fd, std::string_view bytes, bool (*keepWaiting)(int waits)) {
  int waits = 0;
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // A signal may be the one that ends the program: KeepWaiting is asked then too.
      int e = errno;
      if (keepWaiting != nullptr && !keepWaiting(waits++)) return e;
      if (e == EAGAIN) {
        pollfd out{fd, POLLOUT, 0};
        poll(&out, 1, 1000);
      }
    } else {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

}  // namespace posix
