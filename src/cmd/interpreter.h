// kestrova-cmd: the command interpreter that runs the backup run's archiver lines.
#pragma once

namespace cmd {

// Runs "kestrova-cmd /c WORD ARGS..." and returns the exit status to pass on.
int Run(int argc, char** argv);

}  // namespace cmd
