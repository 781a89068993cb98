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
#include "platform/pc.h"

namespace pc {
namespace {

// The length of the UTF-8 sequence that Lead begins, 0 for a byte that begins none.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes the sequence of N bytes at Text; -1 when it is malformed or overlong.
char32_t DecodeUtf8(const unsigned char* text, int n) {
  static const char32_t kLowest[5] = {0, 0, 0x80, 0x800, 0x10000};
  char32_t u = n == 1 ? text[0] : text[0] & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    if ((text[i] & 0xC0) != 0x80) return static_cast<char32_t>(-1);
    u = (u << 6) | (text[i] & 0x3F);
  }
  if (u < kLowest[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
    return static_cast<char32_t>(-1);
  return u;
}

char ToCp437(char32_t u) {
  if (u == '\n' || u == '\r' || u == '\t') return static_cast<char>(u);
  if (u == static_cast<char32_t>(-1) || u < 0x20) return kNoCharacter;
  std::uint16_t c = UnicodeToCp437(u);
  return c == kNoCp437 ? kNoCharacter : static_cast<char>(c);
}

}  // namespace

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

int ReadTextFile(std::string_view path, char* buffer, std::uint16_t capacity, std::uint16_t& got) {
  got = 0;
  int fd = STDIN_FILENO;
  if (!path.empty()) {
    fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return DosError(errno, kFileNotFound);
  }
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

  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  std::size_t at = raw.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte-order mark
  while (at < raw.size()) {
    if (got == capacity) return kNotEnoughMemory;
    int n = SequenceLength(bytes[at]);
    bool whole = n > 0 && at + static_cast<std::size_t>(n) <= raw.size();
    buffer[got++] = whole ? ToCp437(DecodeUtf8(bytes + at, n)) : kNoCharacter;
    at += whole ? static_cast<std::size_t>(n) : 1;
  }
  return 0;
}

}  // namespace pc
