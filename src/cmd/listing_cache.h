// The names a lister last printed for an archive, kept between steps so that a step
// whose archiver changed nothing need not start the lister again. An entry counts only
// for the very file it was listed from: same device, inode, size, modification and
// change time to the nanosecond (the change time moves on every write, rename, chmod or
// link, also one that puts the modification time back).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <set>
#include <string>
#include <string_view>

namespace cmd {

struct ArchiveIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified = {};
  timespec Changed = {};
};

ArchiveIdentity IdentityOf(const struct stat& st);

// The identity of the file at Path (symbolic links followed); false if there is none.
bool IdentityOf(const std::string& path, ArchiveIdentity& identity);

// Every field equal.
bool SameIdentity(const ArchiveIdentity& a, const ArchiveIdentity& b);

// The same file with the same bytes: all but the change time equal (a rename or a new
// link changes only that).
bool SameContents(const ArchiveIdentity& a, const ArchiveIdentity& b);

// The entry of the archive at the absolute path Archive in Dir (posix::PrivateDirectory).
std::string ListingCacheFile(const std::string& dir, const std::string& archive);

// The names of the entry File, if it was stored by the same archiver command (Word) for
// exactly Identity; false for anything else: no entry, another file, a damaged entry,
// anything but a regular file of a sane size (it is never waited for).
bool ReadListing(const std::string& file, std::string_view word, const ArchiveIdentity& identity,
                 std::set<std::string>& names);

// Replaces the entry File with Names listed from the archive with Identity. A name with a
// line break cannot be kept: the entry is removed instead.
void StoreListing(const std::string& file, std::string_view word, const ArchiveIdentity& identity,
                  const std::set<std::string>& names);

void ForgetListing(const std::string& file);

}  // namespace cmd
