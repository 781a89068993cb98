// Saves its own settings block into its own executable, like the real program: "loop"
// saves again and again with a counter that grows (until killed), "once" saves once,
// "print" shows the counter it started with, which is the one last saved.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_host.h"
#include "settings/save.h"
#include "settings/settings.h"
#include "shell/messages.h"

namespace {

long Counter() {
  return std::strtol(std::string(View(settings::Settings.BackupName)).c_str(), nullptr, 10);
}

void SetCounter(long n) { Assign(settings::Settings.BackupName, std::to_string(n)); }

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  pc::TestHost host;
  shell::InstallEndings();
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 70;
  pc::SetProgramPath(std::string_view(self, static_cast<std::size_t>(n)));
  try {
    if (mode == "print") {
      std::printf("%ld\n", Counter());
    } else if (mode == "once") {
      SetCounter(Counter() + 1);
      settings::SaveSettings();
    } else if (mode == "loop") {
      for (long i = Counter() + 1;; ++i) {
        SetCounter(i);
        settings::SaveSettings();
      }
    } else {
      std::fprintf(stderr, "usage: save_loop loop|once|print\n");
      return 64;
    }
  } catch (const pc::ProgramExit& e) {
    std::fprintf(stderr, "%s", host.messages.c_str());
    return e.Code;
  }
  return 0;
}
