// Placeholder until the command interpreter lands.
#include <cstdio>

int main() {
  std::puts("Bad command or file name");
  return 1;
}
