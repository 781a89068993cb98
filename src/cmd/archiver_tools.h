// The archivers' own tools besides the update command (their programs and words are in
// the command table's rows): running them, and what they say.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/archivers.h"
#include "cmd/entries.h"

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

// Runs the archiver's Tool with Args in Cwd (empty: here), its standard output into the
// new file Output. The exit status, or -1 when the tool is not installed.
int RunTool(const ArchiverCommand& command, std::string_view tool,
            const std::vector<std::string>& args, const std::string& cwd,
            const std::string& output);

// A name of the archive at Path that the command's tools can open: Path itself, or for a
// tool that takes only short names (arc: 8.3) a link to it named in Scratch.
std::string ToolPath(const ArchiverCommand& command, const std::string& path,
                     const std::string& scratch);

// The whole file at Path (empty when it cannot be read).
std::string ReadWhole(const std::string& path);

// The last line of a tool's output that is not blank, without its line break; empty when
// there is none.
std::string LastLine(const std::string& text);

// The entries of the archive at Path through the verbose lister, its output kept in
// Scratch meanwhile; false (and why) when the lister is missing or cannot list it.
bool ListArchiveEntries(const ArchiverCommand& command, const std::string& path,
                        const std::string& scratch, std::vector<ArchiveEntry>& entries,
                        std::string& why);

}  // namespace cmd
