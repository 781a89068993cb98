// Starting a program: no shell between, its arguments as given.
#pragma once

#include <sys/types.h>

#include <string>

namespace posix {

struct SpawnOptions {
  int Output = -1;           // a descriptor that becomes the child's stdout and stderr
  std::string OutputPath;    // else a file created (or emptied) as its stdout
  std::string Cwd;           // the directory it starts in (empty: this one)
  bool CloseOthers = false;  // no descriptor beyond 0, 1 and 2 reaches it
};

// Starts Path with Argv and Envp. The child starts with every signal at its default
// action and none blocked, whatever this process ignores, handles or holds. 0 and the
// child's Pid, or the errno of the failure.
int Spawn(const char* path, char* const argv[], char* const envp[], const SpawnOptions& options,
          pid_t& pid);

}  // namespace posix
