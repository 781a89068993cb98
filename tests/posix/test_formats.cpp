// The nine archive formats: the names in index order, the backup run's archiver words
// and the archive's extension, and the command line they make.
#include <gtest/gtest.h>

#include <string>

#include "posix/formats.h"

namespace {

TEST(Formats, TheNineInIndexOrder) {
  // ARC's words are the one departure: no command is agreed for it, and a line that
  // began with the archive path would run no archiver at all.
  const struct {
    const char *Name, *Prefix, *Extension;
  } expected[] = {
      {"RAR", "rar u ", "RAR"},          {"ARC", "arc u ", "ARC"},
      {"ZIP", "pkzip -u -r -P ", "ZIP"}, {"LHA", "lha u ", "LZH"},
      {"ARJ", "arj u ", "ARJ"},          {"SQZ", "sqz u ", "SQZ"},
      {"ZOO", "zoo -update ", "ZOO"},    {"UC2", "us uuc asp ", "UC2"},
      {"AIN", "ain a /m1 /r ", "AIN"},
  };
  static_assert(std::size(expected) == posix::kFormatCount);
  for (int i = 0; i < posix::kFormatCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(posix::kFormats[i].Name, expected[i].Name);
    EXPECT_EQ(posix::kFormats[i].Prefix, expected[i].Prefix);
    EXPECT_EQ(posix::kFormats[i].Extension, expected[i].Extension);
  }
  EXPECT_EQ(posix::kFormats[2].Word, "pkzip");
  EXPECT_EQ(posix::kFormats[7].Word, "us");
}

TEST(Formats, ZipPrefixMakesTheDefaultsFirstStep) {
  std::string line = "/c " + std::string(posix::kFormats[2].Prefix) + "G:\\BackUp" + "\\" +
                     "Kestro" + " " + "C:\\Shelvus" + "\\*.dta";
  EXPECT_EQ(line, "/c pkzip -u -r -P G:\\BackUp\\Kestro C:\\Shelvus\\*.dta");
}

}  // namespace
