// The names a lister last printed for an archive, kept between steps so that a step
// whose archiver changed nothing need not start the lister again. An entry counts only
// for the very file it was listed from: same device, inode, size, modification and
// change time to the nanosecond (the change time moves on every write, rename, chmod or
// link, also one that puts the modification time back).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <map>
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

// What is known of one entry besides its name: its size and time as the archive holds
// them (Size -1: unknown), and the file as a step saw it just before it gave it to the
// archiver and then found it stored (File.Size -1: unknown).
struct EntryStamp {
  int64_t Size = -1;
  int64_t Time = 0;  // local time as the archive shows it, YYYYMMDDhhmmss
  ArchiveIdentity File = {0, 0, -1, {}, {}};
};
using EntryStamps = std::map<std::string, EntryStamp, std::less<>>;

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
// anything but a regular file of a sane size (it is never waited for). Stamps, where
// given, gets what the entry knows of each name. With SameFile given, an entry listed
// from another archive file is read too, and SameFile says whether it was this one (an
// entry of another answers only for a name whose entry in the archive is still the same).
bool ReadListing(const std::string& file, std::string_view word, const ArchiveIdentity& identity,
                 std::set<std::string>& names, EntryStamps* stamps = nullptr,
                 bool* sameFile = nullptr);

// The stamps of the names already in Wanted, from the entry File if it was stored by the
// same archiver command for exactly Identity (false otherwise, as ReadListing); a name
// the entry lacks keeps the stamp it had. Only the lines of those names are read whole.
bool ReadStamps(const std::string& file, std::string_view word, const ArchiveIdentity& identity,
                EntryStamps& wanted);

// Replaces the entry File with Names listed from the archive with Identity, and what
// Stamps knows of them. A name with a line break cannot be kept: the entry is removed
// instead.
void StoreListing(const std::string& file, std::string_view word, const ArchiveIdentity& identity,
                  const std::set<std::string>& names, const EntryStamps& stamps = {});

void ForgetListing(const std::string& file);

}  // namespace cmd
