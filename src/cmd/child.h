// The interpreter's process and the archivers it starts: its own lines on standard
// error, finding a program, starting one without a shell and waiting for it, and the
// ending signals it passes on to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/archivers.h"

namespace cmd {

// The exit status of a command that could not run or did not archive every file.
constexpr int kFailed = 1;

// Opens /dev/null for each of descriptors 0, 1 and 2 that is closed, so that nothing this
// process opens later takes its place (an archiver would write its messages into it).
// First thing, before anything else is opened.
void OpenStandardStreams();

// One line on standard error.
void Say(const std::string& line);

// A file name as one line shows it: a control character as \n, \r, \t or \xNN (and a
// backslash as \\ then, so that the name stays unambiguous).
std::string Shown(std::string_view name);

// The program's path through PATH, as a shell would find it; empty if it is not there.
std::string FindProgram(std::string_view name);

// From now on a hang-up, SIGTERM or Ctrl-C is passed on to the archiver running, and
// noted (CaughtSignal) so that the step can be undone before this process ends by it.
void CatchEndingSignals();

// The ending signal caught so far; 0: none.
int CaughtSignal();

// Ends this process by the caught signal, as if it had not been caught.
[[noreturn]] void EndBySignal();

// The environment for an archiver and its lister: TMPDIR is Work (none: as it is), and
// LC_ALL the locale the command needs, if any.
std::vector<std::string> ChildEnvironment(const ArchiverCommand& command, const std::string& work);

// Runs Program with Args in Cwd (empty: here), no shell between, its temporary files in
// Work and its output into the new file Output (empty: ours). Its exit status, or 128
// plus the signal that ended it; kFailed (and why) when it cannot start.
int Spawn(const ArchiverCommand& command, const std::string& program,
          const std::vector<std::string>& args, const std::string& cwd, const std::string& work,
          const std::string& output = "");

}  // namespace cmd
