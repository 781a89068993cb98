// Placeholder until the command interpreter lands.
#include "cmd/interpreter.h"

#include <cstdio>

namespace cmd {

int Run(int, char**) {
  std::puts("Bad command or file name");
  return 1;
}

}  // namespace cmd
