#include "shell/options.h"
#include "terminal/start.h"

int main(int argc, char** argv) {
  shell::CommandLine line = shell::ParseCommandLine(argc - 1, argv + 1);
  // The options that only print or read text leave the terminal alone.
  if (shell::UsesScreen(line)) {
    pc::StartHost();
  } else {
    pc::StartTextHost();
  }
  shell::Run(line, argc - 1, argv + 1);
}
