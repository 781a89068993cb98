// The DOS archivers' update commands and the host archivers that carry them out.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "posix/dos_path.h"
#include "posix/formats.h"

namespace cmd {

// The drive map and DOS names are the ground floor's, shared with the backup run.
using namespace posix;

// How a lister prints what an archive holds, one stored name a line.
enum class Listing {
  Lines,             // every line is a name (unzip -Z1)
  Numbered,          // "001) NAME", other lines about it indented (arj v)
  LastColumn,        // the name from where the last column of the dashed rule begins (lha l)
  NameColumn,        // the name in the first 12 columns, below the "====" rule (arc l)
  CentralDirectory,  // no lister: the names are read here from a ZIP archive's own directory
};

// How the host archiver's update finds a file newer than its entry, where a step can
// tell that without starting it: the file's time, rounded up to an even second (a DOS
// time), or in whole seconds, later than the entry's. Unknown: it always runs.
enum class NewerRule { Unknown, EvenSeconds, Seconds };

struct ArchiverCommand {
  // The format: its DOS command word (compared without case) and the words between it
  // and the archive, as the backup run writes them, and the extension given to an
  // archive named without one.
  const posix::ArchiveFormat* Format = nullptr;
  std::string_view Host = {};                   // host program; empty: none on a POSIX host
  std::array<std::string_view, 2> Update = {};  // host words before the archive
  std::array<std::string_view, 2> Create = {};  // the same for a new archive; empty: Update
  std::string_view EndOfOptions = {};           // host word between the archive and the names
  int NothingToDo = -1;               // host exit status for "nothing was out of date", or -1
  bool ExpandsWildcards = false;      // the host program reads * ? [ ] in a name as a wildcard
  size_t LongestName = 0;             // longest file name (bytes) it stores without asking; 0: any
  bool WholeOnFailure = false;        // what it leaves when it fails is a whole archive (which may
                                      // hold some updates)
  std::string_view SwitchChars = {};  // first characters of a word it reads as a switch or a list
  bool StoresBaseName = false;        // it stores a name without its directories
  bool Utf8Names = false;             // it cannot open a file whose name is not valid UTF-8
  std::string_view OutSwitch = {};    // the switch that has it only read the archive and write
                                      // its result to the file named after it
  std::string_view TempSwitch = {};   // with it: the switch naming the directory of its
                                      // temporary files (it ignores TMPDIR)
  bool ScansPerName = false;          // it reads the whole directory for every name it is given
  std::string_view LeaveOut = {};     // with it: the switch naming a list of files to leave out
  std::string_view Locale = {};       // the locale it must run in (LC_ALL); empty: the caller's
  std::string_view Lister = {};       // host program that lists the archive; empty: none
                                      // (or none needed: CentralDirectory)
  std::array<std::string_view, 2> ListWords = {};  // its words before the archive
  Listing ListingForm = Listing::Lines;
  NewerRule Newer = NewerRule::Unknown;  // its update's rule, where the listing shows sizes and
                                         // times to the second
  bool TestsResult = false;  // its result is run through its own tester too: it can write an
                             // entry that its tester refuses, under a name its lister shows
  // Its own tools besides the update: the verbose lister (entries with their sizes and
  // times), the tester, the extractor (into the directory it runs in, without stored
  // paths), each a host program and its words before the archive; empty: none.
  std::string_view VerboseLister = {};
  std::array<std::string_view, 2> VerboseListerWords = {};
  std::string_view Tester = {};
  std::array<std::string_view, 2> TesterWords = {};
  std::string_view Extractor = {};
  std::array<std::string_view, 3> ExtractorWords = {};
};

// The command for a DOS command word ("PKZIP", "arj", ...), or null.
const ArchiverCommand* FindArchiver(std::string_view word);

// The command's DOS word ("pkzip"), and the DOS words between it and the archive.
std::string_view CommandWord(const ArchiverCommand& command);
std::vector<std::string_view> VerbWords(const ArchiverCommand& command);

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

// False for a name the host program cannot store at all (it skips the file and still
// reports success).
bool CanStoreName(const ArchiverCommand& command, std::string_view path);

// False for a name that the lister cannot show as one name (it prints one a line), so
// that the step could not check it.
bool CanListName(const ArchiverCommand& command, std::string_view path);

// The word that names a file to the host program: Path itself, or "./" + Path when it
// begins like a switch or a list file.
std::string NameWord(const ArchiverCommand& command, const std::string& path);

// The name the archive stores for a file given as Path (relative to the root it runs in).
std::string StoredName(const ArchiverCommand& command, std::string_view path);

// The host program's arguments after its own name. With Output (for a command with an
// OutSwitch), it reads Archive and writes the result to Output, its temporary files
// beside that.
std::vector<std::string> HostArguments(const ArchiverCommand& command, bool archiveExists,
                                       const std::string& archive,
                                       const std::vector<std::string>& names,
                                       const std::string& output = "");

// The lister's arguments after its own name.
std::vector<std::string> ListArguments(const ArchiverCommand& command, const std::string& archive);

// The names in a lister's output.
std::set<std::string> ListedNames(const ArchiverCommand& command, std::string_view listing);

// The host program's exit status as the DOS command's: "nothing to update" is success.
int CommandStatus(const ArchiverCommand& command, int hostStatus);

}  // namespace cmd
