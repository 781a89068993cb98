#include <cstdio>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "shell/startup.h"

namespace {

constexpr const char* kUsage =
    "Usage: kestrova [WORD]\n"
    "Keeps backup archives of the Shelvus catalog files. The settings are kept inside\n"
    "this program file.\n"
    "\n"
    "  (no word)  run a backup; the first start opens the settings screen instead\n"
    "  FORMAT     run a backup with this archive format, which then stays the saved one:\n"
    "             RAR ARC ZIP LHA ARJ SQZ ZOO UC2 AIN\n"
    "  C          open the settings screen\n"
    "  D          show the settings and countdowns until a key is pressed\n"
    "  RESET      make the next start open the settings screen\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

// Prints a text for the host's conventions; a failed write is not a success.
int Print(const char* text) {
  std::fputs(text, stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Every user of a POSIX host types these first; a backup run would be taken for a fault.
  if (argc > 1) {
    std::string_view first = argv[1];
    if (first == "--help") return Print(kUsage);
    if (first == "--version") return Print("Kestrova " KESTROVA_VERSION "\n");
  }
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  pc::StartHost();
  shell::Startup(line);
}
