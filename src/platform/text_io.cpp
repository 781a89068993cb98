// The standard devices and whole text files, at the host's edge: code page 437 inside,
// UTF-8 outside.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "posix/utf8.h"

namespace pc {
namespace {

std::uint16_t ToCp437(char32_t u) {
  if (u == '\n') return kTextLineEnd;
  if (u == '\r') return kTextReturn;
  if (u == '\t') return kTextTab;
  if (u == kNulGlyph) return 0x00;
  if (u == posix::kBadUtf8 || u < 0x20) return kNoCharacter;
  std::uint16_t c = UnicodeToCp437(u);
  return c == kNoCp437 ? kNoCharacter : c;
}

}  // namespace

void OpenStandardDevices() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is Fd itself, as the ones below it are open. Inherited by
    // the children on purpose: they find their standard devices open too.
    int got = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) close(got);
  }
}

std::uint16_t DeviceInfo(int handle) {
  if (handle < 0 || handle > 2) return 0;
  if (isatty(handle)) return kDeviceIsDevice | kDeviceIsTerminal;
  struct stat st {};
  if (fstat(handle, &st) != 0) return handle == 0 ? kDeviceInputEnded : 0;  // closed
  std::uint16_t info = S_ISCHR(st.st_mode) ? kDeviceIsDevice : 0;
  if (handle != 0) return info;
  int waiting = 0;
  bool counted = ioctl(handle, FIONREAD, &waiting) == 0;
  if (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3)
    info |= kDeviceInputEnded;  // /dev/null
  else if (S_ISREG(st.st_mode) && counted && waiting == 0)
    info |= kDeviceInputEnded;
  else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    // A writer that has not written yet may still send keys; one that has gone, not.
    pollfd p{handle, POLLIN, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0 && counted && waiting == 0)
      info |= kDeviceInputEnded;
  }
  return info;
}

int ReadTextFile(std::string_view path, std::uint16_t* buffer, std::uint16_t capacity,
                 std::uint16_t& got) {
  got = 0;
  int fd = STDIN_FILENO;
  struct stat st {};
  if (!path.empty())
    if (int e = OpenRegular(std::string(path), fd, st)) return e;
  std::string raw;
  char chunk[4096];
  int error = 0;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = DosError(errno, kReadFault);
    if (n <= 0) break;
    raw.append(chunk, static_cast<std::size_t>(n));
    if (raw.size() > 4u * capacity) break;  // more than any text that could fit
  }
  if (fd != STDIN_FILENO) close(fd);
  if (error != 0) return error;

  std::size_t at = raw.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte-order mark
  while (at < raw.size()) {
    if (got == capacity) return kNotEnoughMemory;
    buffer[got++] = ToCp437(posix::NextUtf8(raw, at));
  }
  return 0;
}

}  // namespace pc
