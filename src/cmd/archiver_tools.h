// The archivers' own tools besides the update command: the words of each format's verbose
// lister, tester and extractor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/archivers.h"

namespace cmd {

// The host program that lists an archive's entries with their sizes and times, and its
// words before the archive ("unzip -Z -T", "arj v", "lha l", "arc v"); none: empty.
std::string_view VerboseListerOf(const ArchiverCommand& command);
std::vector<std::string> VerboseListWords(const ArchiverCommand& command);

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
