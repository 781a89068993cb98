// Where a step works: the archive's real place (a symbolic link followed only where that
// is safe), the lock that lets one step at a time work on it, and the private work
// directory beside it. The archiver updates a second name of the archive there (or,
// reading the archive, writes its result there), with its temporary files beside it, and
// the result is renamed over the archive only when it is whole and verified. Until then
// the archive stays as it was, whatever happens to the step.
#pragma once

#include <string>
#include <vector>

namespace cmd {

// The file a step updates for the archive named Archive: Archive itself, or the final
// target of the symbolic link(s) it is, when every link and the target belong to the
// user running the step (links also to root), no link lies in a directory that others
// may change, and the target is a regular file. False (and why) for anything else: a
// link that is not safe to follow, a dangling link, something not a regular file.
bool ArchiveFile(const std::string& archive, std::string& file);

// Takes the lock of the archive File (".NAME.kestrova.lock" beside it, made if missing,
// never removed), waiting for a step that holds it for at most KESTROVA_LOCK_WAIT
// seconds (default 600) or until an ending signal comes. Its descriptor (held until the
// process ends), or -1 (and why, but not for a signal).
int LockArchive(const std::string& file);

// Removes the work directories that cut steps on the archive File left (under
// ".NAME.kestrova"), and says so; leaves alone (and names) what is not a directory of
// this user's, and names a directory it cannot clear, with the reason. Returns the names
// it found in the archive's directory.
std::vector<std::string> ClearCutSteps(const std::string& file);

// The name of File's work directories: ".NAME.kestrova.XXXXXX" beside it, where each
// X stands for a letter or digit of its own.
std::string WorkDirPattern(const std::string& file);

// Makes a new private work directory of that pattern. Its path, or empty (and why).
std::string MakeWorkDir(const std::string& file);

// Removes the directory Path and everything in it, through directory descriptors: it
// never follows a link and never leaves Path's file system. False (and why) when some of
// it stays.
bool RemoveWorkDir(const std::string& path);

}  // namespace cmd
