// The backup run's archiver commands: which words are known, the archive's name on the
// host, the names a host archiver can take, and what its exit status means.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/archivers.h"
#include "fixtures/scratch_dir.h"

namespace {

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

struct PrefixCase {
  const char* Prefix;     // as the backup run writes it
  const char* Extension;  // as its completion report names the archive
};

// Every prefix of the backup run, with the extension of its format's completion report.
const PrefixCase kPrefixes[] = {
    {"rar u ", ".RAR"},      {"pkzip -u -r -P ", ".ZIP"}, {"lha u ", ".LZH"},
    {"arj u ", ".ARJ"},      {"sqz u ", ".SQZ"},          {"zoo -update ", ".ZOO"},
    {"us uuc asp ", ".UC2"}, {"ain a /m1 /r ", ".AIN"},   {"arc u ", ".ARC"},
};

TEST(FindArchiver, KnowsEveryPrefixOfTheBackupRun) {
  for (const PrefixCase& p : kPrefixes) {
    std::vector<std::string> words = Words(p.Prefix);
    const cmd::ArchiverCommand* c = cmd::FindArchiver(words[0]);
    ASSERT_NE(c, nullptr) << p.Prefix;
    EXPECT_TRUE(cmd::HasVerb(*c, {words.begin() + 1, words.end()})) << p.Prefix;
    EXPECT_EQ("." + std::string(c->Format->Extension), p.Extension) << p.Prefix;
  }
  EXPECT_EQ(cmd::FindArchiver("PKZIP"), cmd::FindArchiver("pkzip"));
  EXPECT_EQ(cmd::FindArchiver("Arj"), cmd::FindArchiver("arj"));
  for (const char* unknown : {"dir", "copy", "zip", "pkzip.exe", "", "G:\\BackUp\\Kestro"})
    EXPECT_EQ(cmd::FindArchiver(unknown), nullptr) << unknown;
}

TEST(HasVerb, OnlyTheUpdateCommand) {
  const cmd::ArchiverCommand& zip = *cmd::FindArchiver("pkzip");
  const cmd::ArchiverCommand& arj = *cmd::FindArchiver("arj");
  EXPECT_TRUE(cmd::HasVerb(zip, Words("-U -R -p G:\\x C:\\y")));
  EXPECT_FALSE(cmd::HasVerb(zip, Words("-a G:\\x C:\\y")));
  EXPECT_FALSE(cmd::HasVerb(zip, Words("-u -r")));
  EXPECT_TRUE(cmd::HasVerb(arj, Words("U G:\\x C:\\y")));
  EXPECT_FALSE(cmd::HasVerb(arj, Words("a G:\\x C:\\y")));
  EXPECT_FALSE(cmd::HasVerb(arj, {}));
  EXPECT_EQ(cmd::CommandUsage(zip), "pkzip -u -r -P ARCHIVE FILE...");
}

TEST(ArchiveHostPath, NamesTheArchiveAsTheReportDoes) {
  fixture::ScratchDir dir("kestrova-cmd-test");
  const std::string& root = dir.Path;
  ASSERT_EQ(mkdir((root + "/backup").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/Old").c_str(), 0755), 0);
  std::ofstream(root + "/Old/kestro.arj") << "x";
  cmd::DriveMap drives;
  drives.Roots['G' - 'A'] = root;
  auto path = [&](const char* prefix, const char* archive) {
    return cmd::ArchiveHostPath(*cmd::FindArchiver(Words(prefix)[0]),
                                cmd::MapPath(archive, drives));
  };
  // A new archive: the directory as it exists, the name as given plus the extension.
  for (const PrefixCase& p : kPrefixes)
    EXPECT_EQ(path(p.Prefix, "G:\\BackUp\\Kestro"), root + "/backup/Kestro" + p.Extension)
        << p.Prefix;
  // An existing archive in any case is the one updated.
  EXPECT_EQ(path("arj u ", "G:\\OLD\\KESTRO"), root + "/Old/kestro.arj");
  EXPECT_EQ(path("arj u ", "G:\\old\\Kestro.ARJ"), root + "/Old/kestro.arj");
  // A name with its own extension keeps it.
  EXPECT_EQ(path("pkzip -u -r -P ", "G:\\BackUp\\Kestro.bak"), root + "/backup/Kestro.bak");
  // A directory that does not exist stays as typed, for the archiver to report.
  EXPECT_EQ(path("pkzip -u -r -P ", "G:\\Nowhere\\Kestro"), root + "/Nowhere/Kestro.ZIP");
}

TEST(CanTakeName, NamesTheHostArchiverWouldMisread) {
  struct {
    const char* Word;
    const char* Name;
    bool Takes;
  } cases[] = {
      {"pkzip", "we;ird$`|&.dta", true},
      {"pkzip", "a[1]*?.dta", true},  // zip -nw
      {"arj", "we;ird$`|&.dta", true},
      {"arj", "q?.dta", false},
      {"arj", "br[1].dta", false},
      {"arj", "st*r.dta", false},
      {"arc", "abcdefgh.dta", true},
      {"arc", "abcdefghijkl", true},
      {"arc", "abcdefghijklm", false},
      {"arc", "Größe.dta", true},
      {"arc", "Übersicht.dta", false},  // 14 bytes in UTF-8
      {"arj", "Da[1]/x.dta", false},
      {"arc", "SHELVUS/abcdefghijkl", true},
      {"arc", "S/abcdefghijklm", false},
      {"lha", "a[1]*?.dta", true},
      {"lha", "verylongname_catalog.dta", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cmd::CanTakeName(*cmd::FindArchiver(c.Word), c.Name), c.Takes)
        << c.Word << " " << c.Name;
}

TEST(HostArguments, UpdateAnExistingArchiveCreateANewOne) {
  const cmd::ArchiverCommand& zip = *cmd::FindArchiver("pkzip");
  const cmd::ArchiverCommand& arj = *cmd::FindArchiver("arj");
  std::vector<std::string> names{"SHELVUS/CAT1.DTA", "SHELVUS/-x.dta"};
  EXPECT_EQ(cmd::HostArguments(zip, true, "/g/K.ZIP", names),
            (std::vector<std::string>{"-u", "-nw", "/g/K.ZIP", "--", "SHELVUS/CAT1.DTA",
                                      "SHELVUS/-x.dta"}));
  EXPECT_EQ(
      cmd::HostArguments(zip, false, "/g/K.ZIP", names),
      (std::vector<std::string>{"-nw", "/g/K.ZIP", "--", "SHELVUS/CAT1.DTA", "SHELVUS/-x.dta"}));
  EXPECT_EQ(
      cmd::HostArguments(arj, false, "/g/K.ARJ", names),
      (std::vector<std::string>{"u", "-y", "/g/K.ARJ", "SHELVUS/CAT1.DTA", "SHELVUS/-x.dta"}));
}

TEST(HostArguments, ZipReadsTheArchiveAndWritesItsResultElsewhere) {
  const cmd::ArchiverCommand& zip = *cmd::FindArchiver("pkzip");
  std::vector<std::string> names{"SHELVUS/CAT1.DTA"};
  // Its temporary file beside the result, not beside the archive it only reads.
  EXPECT_EQ(
      cmd::HostArguments(zip, true, "/g/K.ZIP", names, "/g/.K.ZIP.kestrova/K.ZIP"),
      (std::vector<std::string>{"-u", "-nw", "-b", "/g/.K.ZIP.kestrova/", "--out",
                                "/g/.K.ZIP.kestrova/K.ZIP", "/g/K.ZIP", "--", "SHELVUS/CAT1.DTA"}));
}

TEST(CommandStatus, NothingToUpdateIsSuccess) {
  const cmd::ArchiverCommand& zip = *cmd::FindArchiver("pkzip");
  const cmd::ArchiverCommand& arj = *cmd::FindArchiver("arj");
  EXPECT_EQ(cmd::CommandStatus(zip, 12), 0);  // zip: "Nothing to do!"
  EXPECT_EQ(cmd::CommandStatus(zip, 0), 0);
  EXPECT_EQ(cmd::CommandStatus(zip, 14), 14);  // zip: error writing (disk full)
  EXPECT_EQ(cmd::CommandStatus(zip, 15), 15);  // zip: cannot create the archive
  EXPECT_EQ(cmd::CommandStatus(arj, 1), 1);
  EXPECT_EQ(cmd::CommandStatus(arj, 5), 5);
}

}  // namespace
