// A ZIP archive's own directory, read without a lister: every byte of a name as stored
// (a line break too), the sizes and times, ZIP64's records, and a damaged or foreign
// file refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "cmd/zip_directory.h"
#include "fixtures/scratch_dir.h"

namespace {

void Put(std::string& out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; i++) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

struct Entry {
  std::string Name;
  uint32_t Size;  // 0xFFFFFFFF: in the ZIP64 extra field, as Size64
  uint64_t Size64;
  uint16_t Time, Date;
};

// The central directory records of Entries, as the format lays them out.
std::string Directory(const std::vector<Entry>& entries) {
  std::string dir;
  for (const Entry& e : entries) {
    std::string extra;
    if (e.Size == 0xFFFFFFFF) {
      Put(extra, 0x5455, 2), Put(extra, 5, 2), extra += std::string(5, 'T');  // another field first
      Put(extra, 0x0001, 2), Put(extra, 8, 2), Put(extra, e.Size64, 8);
    }
    Put(dir, 0x02014b50, 4), Put(dir, 0x031E, 2), Put(dir, 20, 2), Put(dir, 0, 2);
    Put(dir, 8, 2), Put(dir, e.Time, 2), Put(dir, e.Date, 2), Put(dir, 0x12345678, 4);
    Put(dir, 10, 4), Put(dir, e.Size, 4), Put(dir, e.Name.size(), 2), Put(dir, extra.size(), 2);
    Put(dir, 0, 2), Put(dir, 0, 2), Put(dir, 0, 2), Put(dir, 0, 4), Put(dir, 0, 4);
    dir += e.Name + extra;
  }
  return dir;
}

// An archive: some bytes standing for the entries' data, their directory, and the end
// record (with a ZIP64 end record and its locator when Zip64).
std::string Archive(const std::vector<Entry>& entries, bool zip64 = false,
                    const std::string& comment = "") {
  std::string out(100, 'D');
  std::string dir = Directory(entries);
  uint64_t offset = out.size();
  out += dir;
  if (zip64) {
    uint64_t end64 = out.size();
    Put(out, 0x06064b50, 4), Put(out, 44, 8), Put(out, 45, 2), Put(out, 45, 2);
    Put(out, 0, 4), Put(out, 0, 4), Put(out, entries.size(), 8), Put(out, entries.size(), 8);
    Put(out, dir.size(), 8), Put(out, offset, 8);
    Put(out, 0x07064b50, 4), Put(out, 0, 4), Put(out, end64, 8), Put(out, 1, 4);
  }
  Put(out, 0x06054b50, 4), Put(out, 0, 2), Put(out, 0, 2);
  Put(out, zip64 ? 0xFFFF : entries.size(), 2), Put(out, zip64 ? 0xFFFF : entries.size(), 2);
  Put(out, zip64 ? 0xFFFFFFFF : dir.size(), 4), Put(out, zip64 ? 0xFFFFFFFF : offset, 4);
  Put(out, comment.size(), 2);
  return out + comment;
}

// A cp437 byte, a carriage return and a zero byte: zip stores any of them.
constexpr char kOddName[] = "Shelvus/\x84rger\r.DTA\0x";

const std::vector<Entry> kEntries = {
    {"Shelvus/CAT1.DTA", 1234, 0, 0x1823, 0x5021},
    {"Shelvus/two\nlines.DTA", 7, 0, 0x0000, 0x0021},
    {std::string(kOddName, sizeof kOddName - 1), 0, 0, 0xBF7D, 0xFF9F},
    {"Shelvus/BIG.DTA", 0xFFFFFFFF, 5000000000ull, 1, 2},
};

bool Read(const std::string& bytes, std::vector<cmd::ZipEntry>& entries, std::string& why) {
  fixture::ScratchDir scratch;
  std::string path = scratch / "K.ZIP";
  std::ofstream(path, std::ios::binary) << bytes;
  return cmd::ReadZipDirectory(path, entries, why);
}

TEST(ReadZipDirectory, EveryNameByteForByteWithSizesAndTimes) {
  // A comment that holds an end record's signature is not taken for the end record.
  std::string fake;
  Put(fake, 0x06054b50, 4);
  for (bool zip64 : {false, true})
    for (const std::string& comment : {std::string(), "comment " + fake + std::string(18, 'x')}) {
      std::vector<cmd::ZipEntry> got;
      std::string why;
      ASSERT_TRUE(Read(Archive(kEntries, zip64, comment), got, why)) << zip64 << " " << why;
      ASSERT_EQ(got.size(), kEntries.size());
      for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].Name, kEntries[i].Name);
        EXPECT_EQ(got[i].Size,
                  kEntries[i].Size == 0xFFFFFFFF ? kEntries[i].Size64 : kEntries[i].Size);
        EXPECT_EQ(got[i].Time, kEntries[i].Time);
        EXPECT_EQ(got[i].Date, kEntries[i].Date);
      }
    }
}

TEST(ReadZipDirectory, NoArchiveOrADamagedOneIsRefused) {
  std::string whole = Archive(kEntries);
  std::string badEntry = whole;
  badEntry[100] = 'X';  // the first directory record's signature
  std::string longCount = whole;
  longCount[whole.size() - 22 + 10] = 9;  // more entries than the directory holds
  std::string zip64NoLocator = Archive(kEntries, true);
  zip64NoLocator[zip64NoLocator.size() - 22 - 20] = 'X';
  struct {
    const char* What;
    std::string Bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "not a zip archive\n"},
      {"cut before its end", whole.substr(0, whole.size() - 1)},
      {"cut in its directory", whole.substr(0, 150)},
      {"a damaged entry", badEntry},
      {"more entries than there are", longCount},
      {"ZIP64 without its locator", zip64NoLocator},
  };
  for (const auto& c : cases) {
    std::vector<cmd::ZipEntry> got;
    std::string why;
    EXPECT_FALSE(Read(c.Bytes, got, why)) << c.What;
    EXPECT_FALSE(why.empty()) << c.What;
  }
  std::vector<cmd::ZipEntry> got;
  std::string why;
  EXPECT_FALSE(cmd::ReadZipDirectory("/nonexistent/K.ZIP", got, why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
