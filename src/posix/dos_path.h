// DOS path syntax on a POSIX host: drive letters through a drive map, backslashes, and
// names compared and matched without case, as DOS compares them.
#pragma once

#include <sys/stat.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace posix {

// One host directory per drive letter; an empty entry is a drive that is not mapped.
struct DriveMap {
  std::array<std::string, 26> Roots;
};

// The environment variable that maps Drive ('C' or 'c'): "KESTROVA_DRIVE_C".
std::string DriveVariable(char drive);

// Reads KESTROVA_DRIVE_A ... KESTROVA_DRIVE_Z. A relative value is taken relative to
// Cwd; trailing slashes are dropped.
DriveMap DriveMapFromEnvironment(std::string_view cwd);

// A DOS path split into the host directory it is relative to and the components below
// it. Root is a drive's host directory, "/" for a host path beginning with a slash, or
// empty for a relative host path (relative to the current directory).
struct HostPath {
  bool Mapped = true;  // false: the path names a drive that is not in the map
  char Drive = 0;      // the drive letter (upper case), 0 for a host path
  std::string Root;
  std::vector<std::string> Parts;
};

// "C:\Shelvus\\*.dta" -> Root = drive C's directory, Parts = {"Shelvus", "*.dta"}.
// Backslashes and slashes both separate; empty and "." components vanish; ".." goes up
// but never above the drive's root (or "/").
HostPath MapPath(std::string_view dosPath, const DriveMap& drives);

// Root and Parts joined with slashes ("." when both are empty).
std::string JoinPath(const std::string& root, const std::vector<std::string>& parts, size_t count);
inline std::string JoinPath(const HostPath& p) { return JoinPath(p.Root, p.Parts, p.Parts.size()); }

// The name as DOS compares it: ASCII letters and the accented capitals of code page 437
// (which arrive here as UTF-8, U+00C0 to U+00DE) in lower case.
std::string FoldName(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

// DOS wildcard matching of one file name. Name and pattern are each split at their last
// dot into a name part and an extension (a name starting with its only dot has none);
// the parts are matched separately: "?" matches one character, or nothing at the end of
// the part; "*" matches the rest of the part (what follows it in that part is ignored);
// everything else matches without case. So "*.dta" matches "CAT1.DTA" and "cat2.Dta",
// "*" only names without an extension, and "*.*" every name.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Fixes the case of the first Count components of Parts below Root to the names that
// exist on the host: a component that does not exist exactly is replaced by the first
// (in byte order) directory entry of the same name without case. Returns false if one of
// them is missing; the components from there on are left as they were.
bool ResolveCase(const std::string& root, std::vector<std::string>& parts, size_t count);

// Name as Entries (a directory's names, in any order) hold it: itself when it is there,
// else the first in byte order of the same name without case. False (Name unchanged)
// when none is.
bool MatchCase(const std::vector<std::string>& entries, std::string& name);

// The names in Dir (without "." and ".."), in byte order unless Sorted is false (then
// as the directory gives them); none if it cannot be read.
std::vector<std::string> DirectoryEntries(const std::string& dir, bool sorted = true);

// The names in the open directory DirFd as the directory gives them (without "." and
// ".."), read from its start (the descriptor is left at its end).
std::vector<std::string> DirectoryEntriesAt(int dirFd);

// The regular files (symbolic links followed) in Dir whose names match Pattern, in byte
// order. A missing or unreadable directory gives none.
std::vector<std::string> ExpandPattern(const std::string& dir, std::string_view pattern);

// The same from Entries, the names that Dir was read to hold in any order (so that one
// read of it can serve more than one look), with each match's status into Stats where it
// is given.
std::vector<std::string> ExpandPattern(const std::string& dir,
                                       const std::vector<std::string>& entries,
                                       std::string_view pattern,
                                       std::vector<struct stat>* stats = nullptr);

}  // namespace posix
