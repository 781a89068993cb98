// The files open through the DOS services, as the handle table (files.cpp) and the
// patched-copy commit (file_commit.cpp) share them.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace pc {

struct Patch {
  std::int64_t Offset;
  std::vector<std::uint8_t> Bytes;
};

struct OpenFile {
  bool InUse = false;
  int Fd = -1;
  int Mode = kReadOnly;
  std::int64_t Position = 0;
  std::int64_t Size = 0;      // as the program sees it: written bytes included
  std::int64_t DiskSize = 0;  // of the file as it was opened
  struct stat Opened {};
  std::string Dir;   // of the resolved path: the copy is made there
  std::string Name;  // the file's name in Dir
  std::vector<Patch> Patches;
};

// The file's bytes from Offset as the program sees them: the disk, zeros where a write
// went beyond its end, and the writes in the order they were made.
int ReadView(const OpenFile& f, std::uint8_t* buffer, std::size_t count, std::int64_t offset);

// Path as its directory ("." for none, "/" at the root) and its last name; false when
// the name is empty.
bool SplitPath(const std::string& path, std::string& dir, std::string& name);

// Puts F's written bytes in place (none: nothing to do), and keeps the notes of this
// close that LastCloseRefusal and UnsyncedDirectory give.
int Commit(const OpenFile& f);

}  // namespace pc
