// Kept apart from the decoder: term.h defines macros with everyday names.
#include "platform/key_terminfo.h"

#include <curses.h>  // OK, ERR
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

namespace pc::keys {

std::vector<std::pair<std::string, std::string>> TerminfoStrings(
    const char* term, std::span<const char* const> caps) {
  std::vector<std::pair<std::string, std::string>> found;
  if (term == nullptr || *term == '\0') return found;
  // setupterm wants a descriptor to ask for the window size; the real terminal is the
  // host's business, so it gets one of its own.
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return found;
  TERMINAL* hosts = cur_term;
  int error = 0;
  if (setupterm(term, fd, &error) == OK) {
    TERMINAL* mine = cur_term;
    for (const char* cap : caps) {
      char* value = tigetstr(cap);
      if (value != nullptr && value != reinterpret_cast<char*>(-1) && *value != '\0')
        found.emplace_back(cap, value);
    }
    set_curterm(hosts);
    del_curterm(mine);
  } else {
    set_curterm(hosts);
  }
  close(fd);
  return found;
}

}  // namespace pc::keys
