/*
 * Turns SpawnOptions into posix_spawn attributes and a list of file actions, then starts the
 * program in one call. The child carries out the actions in the order they were added, so the
 * directory change comes first and a relative OutputPath is resolved inside Cwd.
 */
#include "posix/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

namespace posix {

int Spawn(const char* path, char* const argv[], char* const envp[], const SpawnOptions& options,
          pid_t& pid) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without these flags the two signal sets above would be ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.Cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.Cwd.c_str());
  // The output first: the descriptors from 3 on are closed after it is in place.
  if (options.Output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.Output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, options.Output, STDERR_FILENO);
  } else if (!options.OutputPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.OutputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  if (options.CloseOthers) posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // posix_spawn returns the error number instead of setting errno, so the cleanup below cannot
  // disturb it.
  int error = posix_spawn(&pid, path, &actions, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return error;
}

}  // namespace posix
