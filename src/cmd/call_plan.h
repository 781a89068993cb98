// The call plan: from the names a step's file arguments matched to the host calls that
// archive them. Pure: it reads no file and runs nothing, so that every rule (names a host
// program would misread, the split for the system's limit on arguments, the leave-out
// list) is shown by a table.
#pragma once

#include <string>
#include <vector>

#include "cmd/archivers.h"

namespace cmd {

// One file argument's matches, as the host archiver is given them.
struct FileGroup {
  std::string Root;                 // the host program runs there
  std::string Dir;                  // the directory matched in
  std::vector<std::string> Names;   // relative to Root, as given to the host program
  std::vector<std::string> Paths;   // the same without a "./" guard
  std::string AllWord;              // "DIR/*" when the host program is given the directory
  std::vector<std::string> Others;  // then the directory's other entries, left out
};

// Why a matched file is not given to the host program.
enum class Refusal {
  CannotBeGiven,  // it would read the name as something else (a wildcard, a long name)
  CannotStore,    // it would skip the file and still report success
  CannotList,     // its lister could not show it (a line break), so it cannot be checked
};

struct RefusedName {
  std::string Path;
  Refusal Why;
};

// Adds the Matches of one directory (Prefix: its path relative to the group's root,
// with a slash, or empty) to Group; returns those that the host program cannot take.
std::vector<RefusedName> AddNames(const ArchiverCommand& command, const std::string& prefix,
                                  const std::vector<std::string>& matches, FileGroup& group);

// A host program that reads the directory once for every name it is given would take
// the square of their number for many names of one directory: it is given "DIR/*" and a
// list of the directory's other Entries instead, when there are fewer of those and each
// can be named literally.
void UseWholeDirectory(const ArchiverCommand& command, const std::string& prefix,
                       const std::vector<std::string>& entries, FileGroup& group);

// The room for names in one call: Limit (the system's limit on arguments and
// environment together) less the Environment and the words of the call besides names.
size_t ArgumentRoom(size_t limit, const std::vector<std::string>& environment,
                    const std::vector<std::string>& fixed);

// The arguments of a call with Names on the work name Second. An archiver with an output
// switch reads the archive and writes Second until Second is there (Written); then it
// updates Second, which has no other link.
std::vector<std::string> CallArguments(const ArchiverCommand& command, bool existed, bool written,
                                       const std::string& archive, const std::string& second,
                                       const std::vector<std::string>& names);

// The list of the files group Index leaves out, in the work directory Work.
std::string LeaveOutList(const std::string& work, size_t index);

// The names of the host calls for group Index: as many names a call as fit in Room.
std::vector<std::vector<std::string>> GroupCalls(const ArchiverCommand& command, size_t room,
                                                 const std::string& work, const FileGroup& group,
                                                 size_t index);

// Word as a shell would be given it, quoted where it must be.
std::string Quoted(const std::string& word);

// Program and Args as a shell would be given them, to show a call.
std::string CommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace cmd
