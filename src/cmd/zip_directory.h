// The central directory of a ZIP archive: the list of its entries that the archive keeps
// at its end (name, sizes, time of each), read here instead of starting a lister, whose
// output of one name a line cannot show a name with a line break.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cmd {

struct ZipEntry {
  std::string Name;   // the name as stored, byte for byte
  uint64_t Size = 0;  // its size before compression
  uint16_t Time = 0;  // its modification time, DOS style
  uint16_t Date = 0;
};

// The entries of the ZIP archive at Path, in the order of its central directory (ZIP64
// too). False (and why) for a file that is no ZIP archive or is damaged.
bool ReadZipDirectory(const std::string& path, std::vector<ZipEntry>& entries, std::string& why);

}  // namespace cmd
