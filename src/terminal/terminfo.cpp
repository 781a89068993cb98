// Kept apart from everything else: term.h defines macros with everyday names.
#include "terminal/terminfo.h"

#include <curses.h>  // OK, ERR
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <string>

namespace pc::term {
namespace {

TERMINAL* gEntry = nullptr;  // null when the name read has no entry
std::string gEntryName;
bool gEntryRead = false;

// Runs a query on the loaded entry, with libtinfo's current terminal put back after.
template <typename Query>
auto Ask(Query query, decltype(query()) absent) {
  if (gEntry == nullptr) return absent;
  TERMINAL* previous = set_curterm(gEntry);
  auto value = query();
  set_curterm(previous);
  return value;
}

}  // namespace

bool LoadTerminfo(const char* term) {
  if (term == nullptr) term = "";
  if (gEntryRead && gEntryName == term) return gEntry != nullptr;
  if (gEntry != nullptr) del_curterm(gEntry);
  gEntry = nullptr;
  gEntryName = term;
  gEntryRead = true;
  if (*term == '\0') return false;
  // setupterm wants a descriptor to ask for the window size; the real terminal is the
  // host's business, so it gets one of its own.
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  TERMINAL* previous = cur_term;
  int error = 0;
  if (setupterm(term, fd, &error) == OK) gEntry = cur_term;
  set_curterm(previous);
  close(fd);
  return gEntry != nullptr;
}

const char* TerminfoString(const char* name) {
  return Ask(
      [name]() -> const char* {
        char* value = tigetstr(name);
        return value != reinterpret_cast<char*>(-1) ? value : nullptr;
      },
      nullptr);
}

int TerminfoNumber(const char* name) {
  return Ask(
      [name] {
        int value = tigetnum(name);
        return value >= 0 ? value : -1;
      },
      -1);
}

bool TerminfoFlag(const char* name) {
  return Ask([name] { return tigetflag(name) > 0; }, false);
}

}  // namespace pc::term
