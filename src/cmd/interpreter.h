// kestrova-cmd: the command interpreter that runs the backup run's archiver lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmd {

// Runs "kestrova-cmd /c WORD ARGS..." and returns the exit status to pass on.
int Run(int argc, char** argv);

// Runs Program with Args, no shell between, its output into Output and its errors into
// Errors (none: ours); an ending signal reaches it too. Its exit status, or 128 plus the
// signal that ended it.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& output, const std::string& errors);

// The program's path through PATH; empty if it is not there.
std::string ProgramOnPath(std::string_view name);

// Program and Args as a shell line that would run them, quoted where needed.
std::string ShownCommand(const std::string& program, const std::vector<std::string>& args);

}  // namespace cmd
