// The archivers' own tools besides the update command: finding and running them, and the
// words of each format's tester and extractor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/archivers.h"

namespace cmd {

// The program's path through PATH, as a shell would find it; empty if it is not there.
std::string FindProgram(std::string_view name);

// Runs Argv (the program's path first) in Cwd (empty: here), no shell between, in the
// locale the command needs, its standard output and error into the new file Output, and
// waits for it. Its exit status, 128 plus the signal that ended it, or -1 when it could
// not start.
int SpawnAndWait(const ArchiverCommand& command, const std::vector<std::string>& argv,
                 const std::string& cwd, const std::string& output);

// The host program that tests an archive of the command's format, and its words before
// the archive ("unzip -tqq", "arj t -y", "lha t", "arc t").
std::string_view TesterOf(const ArchiverCommand& command);
std::vector<std::string> TestWords(const ArchiverCommand& command);

// The host program that extracts entries into the directory it runs in, without their
// stored paths, and its words before the archive; the entries' names follow it.
std::string_view ExtractorOf(const ArchiverCommand& command);
std::vector<std::string> ExtractWords(const ArchiverCommand& command);

// The name that the extractor is given for an entry stored as Name (unzip reads [, * and
// ? as wildcards); empty when it cannot be given that name literally.
std::string ExtractName(const ArchiverCommand& command, const std::string& name);

}  // namespace cmd
