// DOS paths on the host: drive map, path mapping, name folding, wildcard matching and
// the case-insensitive lookups in real directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/scratch_dir.h"
#include "posix/dos_path.h"

namespace {

using posix::DriveMap;
using posix::HostPath;

struct MatchCase {
  const char* Pattern;
  const char* Name;
  bool Matches;
};

TEST(MatchesPattern, MatchesAsDosDoes) {
  const MatchCase cases[] = {
      // The catalog patterns: any case of the name and of the extension.
      {"*.dta", "CAT1.DTA", true},
      {"*.dta", "cat2.Dta", true},
      {"*.dta", "Cat3.dTa", true},
      {"*.dta", "CAT1.SUM", false},
      {"*.dta", "DTA", false},
      {"*.dta", "CAT1.DTAX", false},
      {"*.dta", "CAT1.DT", false},
      {"*.dta", "CAT1.DTA.BAK", false},
      {"*.dta", "MY.OLD.DTA", true},  // the extension is what follows the last dot
      {"*.dta", ".dta", false},       // a leading dot begins the name
      {"*.LOG", "shelvus.log", true},
      // Literal names.
      {"shelvus.ini", "SHELVUS.INI", true},
      {"shelvus.ini", "Shelvus.Ini", true},
      {"shelvus.CFR", "SHELVUS.cfr", true},
      {"shelvus.ini", "SHELVUS.INIX", false},
      {"shelvus.ini", "XSHELVUS.INI", false},
      {"shelvus.ini", "SHELVUS", false},
      // "*" alone is a name without an extension; "*.*" is every name.
      {"*", "README", true},
      {"*", "CAT1.DTA", false},
      {"*.*", "CAT1.DTA", true},
      {"*.*", "README", true},
      {"*.", "README", true},
      {"*.", "CAT1.DTA", false},
      // "?" is one character, or none at the end of its part.
      {"cat?.dta", "CAT1.DTA", true},
      {"cat?.dta", "CAT.DTA", true},
      {"cat?.dta", "CAT12.DTA", false},
      {"c?t1.dta", "CAT1.DTA", true},
      {"c?t1.dta", "CT1.DTA", false},
      {"*.d?", "X.D", true},
      {"*.d?", "X.DTA", false},
      // What follows "*" in its part is ignored.
      {"c*z.dta", "CAT1.DTA", true},
      // Code page 437 letters arrive as UTF-8: one "?" is one letter, case folds.
      {"?bersicht", "Übersicht", true},
      {"übersicht", "ÜBERSICHT", true},
      {"*.DTA", "Größe.dta", true},
      {"ÇÉÄÅÆÖÑ.*", "çéäåæöñ.x", true},
      {"a×b", "a÷b", false},  // the multiplication sign is no capital letter
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(posix::MatchesPattern(c.Pattern, c.Name), c.Matches) << c.Pattern << " vs " << c.Name;
}

struct MapCase {
  const char* Dos;
  bool Mapped;
  const char* Root;
  std::vector<std::string> Parts;
};

TEST(MapPath, DrivesBackslashesAndDots) {
  DriveMap drives;
  drives.Roots['C' - 'A'] = "/home/me/c";
  drives.Roots['G' - 'A'] = "/srv/g";
  const MapCase cases[] = {
      {"C:\\Shelvus\\*.dta", true, "/home/me/c", {"Shelvus", "*.dta"}},
      {"c:\\Shelvus\\*.dta", true, "/home/me/c", {"Shelvus", "*.dta"}},
      {"C:\\Shelvus\\\\*.dta", true, "/home/me/c", {"Shelvus", "*.dta"}},  // trailing "\" kept
      {"G:\\BackUp\\\\Kestro", true, "/srv/g", {"BackUp", "Kestro"}},
      {"C:Shelvus\\x", true, "/home/me/c", {"Shelvus", "x"}},
      {"C:\\", true, "/home/me/c", {}},
      {"C:", true, "/home/me/c", {}},
      {"C:/Shelvus/x", true, "/home/me/c", {"Shelvus", "x"}},
      {"C:\\.\\a\\b\\..\\c", true, "/home/me/c", {"a", "c"}},
      {"C:\\..\\..\\etc\\passwd", true, "/home/me/c", {"etc", "passwd"}},  // never above the root
      {"C:\\Daten\\Übersicht\\*.dta", true, "/home/me/c", {"Daten", "Übersicht", "*.dta"}},
      {"C:\\a;b$`c|d&e", true, "/home/me/c", {"a;b$`c|d&e"}},
      {"Q:\\BackUp\\Kestro", false, "", {"BackUp", "Kestro"}},
      {"q:x", false, "", {"x"}},
      // No drive letter: a host path.
      {"\\tmp\\x.dta", true, "/", {"tmp", "x.dta"}},
      {"/tmp/x.dta", true, "/", {"tmp", "x.dta"}},
      {"\\..\\tmp", true, "/", {"tmp"}},
      {"data\\*.dta", true, "", {"data", "*.dta"}},
      {"..\\x", true, "", {"..", "x"}},
      {"a\\..\\..\\x", true, "", {"..", "x"}},
      {"1:\\x", true, "", {"1:", "x"}},
  };
  for (const MapCase& c : cases) {
    HostPath p = posix::MapPath(c.Dos, drives);
    EXPECT_EQ(p.Mapped, c.Mapped) << c.Dos;
    EXPECT_EQ(p.Root, c.Root) << c.Dos;
    EXPECT_EQ(p.Parts, c.Parts) << c.Dos;
  }
  EXPECT_EQ(posix::MapPath("q:\\x", drives).Drive, 'Q');
  EXPECT_EQ(posix::MapPath("\\x", drives).Drive, 0);
}

TEST(JoinPath, RootsAndParts) {
  EXPECT_EQ(posix::JoinPath("/srv/g", {"BackUp", "Kestro.ZIP"}, 2), "/srv/g/BackUp/Kestro.ZIP");
  EXPECT_EQ(posix::JoinPath("/srv/g", {"BackUp", "Kestro.ZIP"}, 1), "/srv/g/BackUp");
  EXPECT_EQ(posix::JoinPath("/", {"tmp"}, 1), "/tmp");
  EXPECT_EQ(posix::JoinPath("", {"data", "x"}, 2), "data/x");
  EXPECT_EQ(posix::JoinPath("", {"data"}, 0), ".");
  EXPECT_EQ(posix::JoinPath("/srv/g", {}, 0), "/srv/g");
}

TEST(DriveMap, OneVariablePerDrive) {
  EXPECT_EQ(posix::DriveVariable('c'), "KESTROVA_DRIVE_C");
  EXPECT_EQ(posix::DriveVariable('G'), "KESTROVA_DRIVE_G");
  for (char d = 'A'; d <= 'Z'; d++) unsetenv(posix::DriveVariable(d).c_str());
  setenv("KESTROVA_DRIVE_C", "/home/me/shelvus/", 1);
  setenv("KESTROVA_DRIVE_G", "backup", 1);
  setenv("KESTROVA_DRIVE_H", "", 1);
  DriveMap drives = posix::DriveMapFromEnvironment("/work");
  EXPECT_EQ(drives.Roots['C' - 'A'], "/home/me/shelvus");
  EXPECT_EQ(drives.Roots['G' - 'A'], "/work/backup");
  EXPECT_EQ(drives.Roots['H' - 'A'], "");  // empty: not mapped
  EXPECT_EQ(drives.Roots['D' - 'A'], "");
  EXPECT_FALSE(posix::MapPath("H:\\x", drives).Mapped);
  for (char d = 'A'; d <= 'Z'; d++) unsetenv(posix::DriveVariable(d).c_str());
}

// A small directory tree for the lookups that touch the file system.
class HostTree : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir("SHELVUS");
    for (const char* f : {"CAT1.DTA", "cat2.Dta", "Cat3.dTa", "CAT1.SUM", "README"})
      File("SHELVUS/", f);
    Dir("SHELVUS/OLD.DTA");  // a directory is not a file the pattern names
    ASSERT_EQ(symlink("CAT1.DTA", (root_ + "/SHELVUS/link.dta").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root_ + "/SHELVUS/dangling.dta").c_str()), 0);
    Dir("Data");
    Dir("DATA");
    Dir("Daten");
    Dir("Daten/Übersicht");
  }
  void Dir(const std::string& d) { ASSERT_EQ(mkdir((root_ + "/" + d).c_str(), 0755), 0); }
  void File(const std::string& d, const std::string& f) { std::ofstream(root_ + "/" + d + f) << f; }
  fixture::ScratchDir scratch_{"kestrova-cmd-test"};
  const std::string& root_ = scratch_.Path;
};

TEST_F(HostTree, ExpandPatternListsMatchingFilesInByteOrder) {
  std::string dir = root_ + "/SHELVUS";
  EXPECT_EQ(posix::ExpandPattern(dir, "*.dta"),
            (std::vector<std::string>{"CAT1.DTA", "Cat3.dTa", "cat2.Dta", "link.dta"}));
  EXPECT_EQ(posix::ExpandPattern(dir, "*.SUM"), (std::vector<std::string>{"CAT1.SUM"}));
  EXPECT_EQ(posix::ExpandPattern(dir, "cat1.dta"), (std::vector<std::string>{"CAT1.DTA"}));
  EXPECT_EQ(posix::ExpandPattern(dir, "*"), (std::vector<std::string>{"README"}));
  EXPECT_TRUE(posix::ExpandPattern(dir, "*.PRO").empty());
  EXPECT_TRUE(posix::ExpandPattern(root_ + "/NOWHERE", "*.dta").empty());
}

struct ResolveRow {
  std::vector<std::string> Given;
  size_t Count;
  bool Found;
  std::vector<std::string> Resolved;
};

TEST_F(HostTree, ResolveCaseFindsTheExistingSpelling) {
  const ResolveRow cases[] = {
      {{"Shelvus", "*.dta"}, 1, true, {"SHELVUS", "*.dta"}},
      {{"shelvus", "cat2.dta"}, 2, true, {"SHELVUS", "cat2.Dta"}},
      {{"Data", "x"}, 1, true, {"Data", "x"}},  // an exact name wins
      {{"data", "x"}, 1, true, {"DATA", "x"}},  // else the first in byte order
      {{"DATEN", "übersicht"}, 2, true, {"Daten", "Übersicht"}},
      {{"Nowhere", "x"}, 1, false, {"Nowhere", "x"}},
      {{"shelvus", "New", "x"}, 2, false, {"SHELVUS", "New", "x"}},
  };
  for (const ResolveRow& c : cases) {
    std::vector<std::string> parts = c.Given;
    EXPECT_EQ(posix::ResolveCase(root_, parts, c.Count), c.Found) << c.Given[0];
    EXPECT_EQ(parts, c.Resolved) << c.Given[0];
  }
}

// The same choice from a directory's names already read, in the order it gave them.
TEST(MatchCase, ChoosesAsResolveCaseDoes) {
  const std::vector<std::string> entries = {"data", "Daten", "DATA", "Data", "übersicht"};
  const std::pair<std::string, std::string> cases[] = {
      {"Data", "Data"},            // an exact name wins
      {"dAtA", "DATA"},            // else the first in byte order, wherever it stands
      {"ÜBERSICHT", "übersicht"},  // letters of Latin-1 fold too
  };
  for (const auto& [given, chosen] : cases) {
    std::string name = given;
    EXPECT_TRUE(posix::MatchCase(entries, name)) << given;
    EXPECT_EQ(name, chosen) << given;
  }
  std::string missing = "Nowhere";
  EXPECT_FALSE(posix::MatchCase(entries, missing));
  EXPECT_EQ(missing, "Nowhere");
}

}  // namespace
