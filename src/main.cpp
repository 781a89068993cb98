#include <string>

#include "platform/host.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  pc::StartHost(argc, argv);
  shell::Startup(line);
}
