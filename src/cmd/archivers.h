// The DOS archivers' update commands and the host archivers that carry them out.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/dos_path.h"

namespace cmd {

struct ArchiverCommand {
  std::string_view Word;                   // the DOS command word, compared without case
  std::array<std::string_view, 3> Verb;    // the DOS words between it and the archive
  std::string_view Host;                   // host program; empty: none on a POSIX host
  std::string_view Extension;              // given to an archive named without one
  std::array<std::string_view, 2> Update;  // host words before the archive
  std::array<std::string_view, 2> Create;  // the same for a new archive; empty: Update
  std::string_view EndOfOptions;           // host word between the archive and the names
  int NothingToDo;                         // host exit status for "nothing was out of date", or -1
  bool ExpandsWildcards;                   // the host program reads * ? [ ] in a name as a wildcard
  size_t LongestName;         // longest file name (bytes) it stores without asking; 0: any
  std::string_view Leftover;  // extension of a copy of the old archive it leaves behind
  bool WholeOnFailure;        // it replaces the archive only by a whole new one, so when it
                              // fails, what it leaves is whole (and may hold some updates)
};

// The command for a DOS command word ("PKZIP", "arj", ...), or null.
const ArchiverCommand* FindArchiver(std::string_view word);

// The DOS usage of the command: "pkzip -u -r -P ARCHIVE FILE...".
std::string CommandUsage(const ArchiverCommand& command);

// True when Words begin with the command's DOS verb (compared without case).
bool HasVerb(const ArchiverCommand& command, const std::vector<std::string>& words);

// The archive's host path (relative if Root is empty): its directories and name matched
// to existing ones without case, the command's extension added to a name without one.
std::string ArchiveHostPath(const ArchiverCommand& command, HostPath archive);

// False for a file (its path as the host program is given it) that the host program
// cannot be given literally.
bool CanTakeName(const ArchiverCommand& command, std::string_view path);

// The host program's arguments after its own name.
std::vector<std::string> HostArguments(const ArchiverCommand& command, bool archiveExists,
                                       const std::string& archive,
                                       const std::vector<std::string>& names);

// The copy of the old archive that the host program leaves beside Archive, or empty.
std::string LeftoverPath(const ArchiverCommand& command, const std::string& archive);

// The host program's exit status as the DOS command's: "nothing to update" is success.
int CommandStatus(const ArchiverCommand& command, int hostStatus);

}  // namespace cmd
