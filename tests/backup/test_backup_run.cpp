#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "console/console.h"
#include "fixtures/scratch_dir.h"
#include "platform/pc.h"
#include "platform/test_host.h"
#include "settings/settings.h"

namespace {

using settings::GroupSchedule;
using settings::Settings;

// The packed counts, read by value (a reference to them would be misaligned).
std::int16_t RunsLeft(int group) { return Settings.Groups[group].RunsLeft; }

const std::string kRecorder =
    std::string(KESTROVA_SOURCE_DIR) + "/tests/fixtures/record-interpreter.sh";

// The labels the box shows each time a child starts, and where the cursor is then.
// Each child also leaves output on row 15 and a mark in the banner, which the next
// drawing must have cleared before the next child starts.
class RecordingHost : public pc::TestHost {
 public:
  void ChildStarting() override {
    TestHost::ChildStarting();
    labels.push_back(Text(7, 12, 12));
    pc::MachineView v = pc::View();
    cursors.push_back((v.CursorColumn + 1) * 100 + v.CursorRow + 1);
    if (Char(1, 1) != 0xB0 || Char(1, 15) != ' ') ++leftovers;
  }
  void ChildEnded() override {
    std::uint8_t* page = pc::ScreenBuffer(pc::kColourSegment);
    page[0] = 'M';
    page[14 * 160] = 'o';
  }
  std::vector<std::string> labels;
  std::vector<int> cursors;
  int leftovers = 0;
};

// An expected argument line, written as the program builds it, in the recorder's form:
// each blank-separated word in brackets.
std::string Words(const std::string& line) {
  std::istringstream in(line);
  std::string word, out;
  while (in >> word) out += "[" + word + "]";
  return out;
}

const char* const kAlwaysLabels[] = {"       *.DTA", "       *.SUM", "       *.CMT",
                                     "       *.CFG"};

// The file the run saves into, standing in for the program's own: one path for the
// whole test program (a saver may resolve the path once), removed at exit.
const std::string& ProgramFile() {
  static const fixture::ScratchDir dir("kestrova-backup-program");
  static const std::string path = dir / "kestrova";
  return path;
}

class BackupRun : public testing::Test {
 protected:
  void SetUp() override {
    static const settings::SettingsBlock pristine = Settings;
    Settings = pristine;
    Settings.Configured = 1;
    console::InitConsole();
    record_ = dir_ + "/argv";
    // The run saves into the program's own file: give it a file holding the block.
    program_ = ProgramFile();
    std::remove(program_.c_str());
    std::ofstream exe(program_, std::ios::binary);
    exe << std::string(256, '\0');
    exe.write(reinterpret_cast<const char*>(&Settings), sizeof Settings);
    exe << std::string(256, '\0');
    exe.close();
    chmod(program_.c_str(), 0755);
    pc::SetProgramPath(program_);
    // A catalog file where the default catalog directory C:\Shelvus is, since a run
    // that finds none fails.
    unsetenv("KESTROVA_DRIVE_E");
    CatalogFile("c", "Shelvus/CAT1.DTA");
    setenv("COMSPEC", kRecorder.c_str(), 1);
    setenv("KESTROVA_RECORD", record_.c_str(), 1);
    unsetenv("KESTROVA_FAIL_ON");
    unsetenv("KESTROVA_FAIL_HOW");
    unsetenv("KESTROVA_STATUS");
    unsetenv("KESTROVA_OFFSITE");
  }
  void TearDown() override { EXPECT_TRUE(scratch_.Remove()); }

  bool Run(std::string_view word = "") {
    host_.labels.clear();
    host_.cursors.clear();
    host_.leftovers = 0;
    std::remove(record_.c_str());
    return backup::RunBackup(word, {});
  }
  // A file at Path below the host directory of drive Drive, which gets mapped.
  void CatalogFile(const std::string& drive, const std::string& path) {
    std::string root = dir_ + "/" + drive;
    mkdir(root.c_str(), 0755);
    for (std::size_t at = 0; (at = path.find('/', at)) != std::string::npos; ++at)
      mkdir((root + "/" + path.substr(0, at)).c_str(), 0755);
    std::ofstream(root + "/" + path) << "catalog";
    setenv(("KESTROVA_DRIVE_" + std::string(1, static_cast<char>(std::toupper(drive[0])))).c_str(),
           root.c_str(), 1);
  }
  // The argument lines of the run's children, one per start.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string FileBytes() const {
    std::ifstream in(program_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A row of the screen without its trailing blanks.
  std::string Row(int row) const {
    std::string text = host_.Text(1, row, 80);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  RecordingHost host_;
  fixture::ScratchDir scratch_{"kestrova-backup-test"};
  const std::string& dir_ = scratch_.Path;
  std::string record_, program_;
};

TEST_F(BackupRun, DefaultsWithZip) {
  EXPECT_TRUE(Run());
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         Words("/c pkzip -u -r -P G:\\BackUp\\Kestro C:\\Shelvus\\*.dta"),
                         Words("/c pkzip -u -r -P G:\\BackUp\\Kestro C:\\Shelvus\\*.sum"),
                         Words("/c pkzip -u -r -P G:\\BackUp\\Kestro C:\\Shelvus\\*.cmt"),
                         Words("/c pkzip -u -r -P G:\\BackUp\\Kestro C:\\Shelvus\\*.cfg"),
                     }));
  EXPECT_EQ(Lines()[0], "[/c][pkzip][-u][-r][-P][G:\\BackUp\\Kestro][C:\\Shelvus\\*.dta]");
  // Five drawings: one for each child, then the final one.
  EXPECT_EQ(host_.labels,
            (std::vector<std::string>(std::begin(kAlwaysLabels), std::end(kAlwaysLabels))));
  EXPECT_EQ(host_.cursors, (std::vector<int>(4, 115)));  // each child writes from (1, 15)
  EXPECT_EQ(host_.leftovers, 0);
  EXPECT_EQ(host_.Text(7, 12, 12), "  COMPLETE  ");
  EXPECT_EQ(host_.Char(1, 1), 0xB0);
  for (int row = 15; row <= 17; ++row) EXPECT_EQ(Row(row), "") << row;
  EXPECT_EQ(Row(18), "Your catalogs in C:\\Shelvus have been updated in");
  EXPECT_EQ(Row(19), "G:\\BackUp\\Kestro.ZIP");
  for (int row = 20; row <= 25; ++row) EXPECT_EQ(Row(row), "") << row;
  EXPECT_EQ(host_.Attr(1, 18) & 0x0F, 9);
  pc::MachineView v = pc::View();
  EXPECT_EQ(v.CursorColumn, 0);
  EXPECT_EQ(v.CursorRow + 1, 20);
}

TEST_F(BackupRun, EveryFormatsCommandAndExtension) {
  struct FormatCase {
    std::uint8_t index;
    const char* prefix;
    const char* extension;
  } cases[] = {
      {0, "rar u ", "RAR"},       {1, "arc u ", "ARC"},      {2, "pkzip -u -r -P ", "ZIP"},
      {3, "lha u ", "LZH"},       {4, "arj u ", "ARJ"},      {5, "sqz u ", "SQZ"},
      {6, "zoo -update ", "ZOO"}, {7, "us uuc asp ", "UC2"}, {8, "ain a /m1 /r ", "AIN"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.prefix);
    Settings.FormatIndex = c.index;
    EXPECT_TRUE(Run());
    ASSERT_EQ(Lines().size(), 4u);
    EXPECT_EQ(Lines()[0],
              Words(std::string("/c ") + c.prefix + "G:\\BackUp\\Kestro C:\\Shelvus\\*.dta"));
    EXPECT_EQ(Row(19), std::string("G:\\BackUp\\Kestro.") + c.extension);
    EXPECT_EQ(Settings.FormatIndex, c.index);
  }
}

TEST_F(BackupRun, EveryGroupDueRunsAllStepsInOrder) {
  Assign(Settings.ShelvusDir, "D:\\SH");
  Assign(Settings.CatalogDir, "E:\\CAT");
  CatalogFile("e", "CAT/B.DTA");
  Settings.FormatIndex = 4;  // ARJ
  for (GroupSchedule& g : Settings.Groups) g = GroupSchedule{1, 0, 0};
  EXPECT_TRUE(Run());
  const std::string a = "/c arj u G:\\BackUp\\Kestro ";
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         Words(a + "E:\\CAT\\*.dta"),
                         Words(a + "E:\\CAT\\*.sum"),
                         Words(a + "E:\\CAT\\*.cmt"),
                         Words(a + "E:\\CAT\\*.cfg"),
                         Words(a + "D:\\SH\\shelvus.ini"),
                         Words(a + "D:\\SH\\shelvus.cat"),
                         Words(a + "D:\\SH\\printers.def"),
                         Words(a + "D:\\SH\\shelvus.CFR"),
                         Words(a + "D:\\SH\\shelvus.CSR"),
                         Words(a + "D:\\SH\\*.mac"),
                         Words(a + "E:\\CAT\\*.LOG"),
                         Words(a + "E:\\CAT\\*.PRO"),
                         Words(a + "E:\\CAT\\*.TIM"),
                     }));
  // Fourteen drawings: thirteen children, then the final one.
  EXPECT_EQ(host_.labels,
            (std::vector<std::string>{
                "       *.DTA", "       *.SUM", "       *.CMT", "       *.CFG", "SHELVUS .INI",
                "SHELVUS .CAT", "PRINTERS.DEF", "SHELVUS .CFR", "SHELVUS .CSR", "       *.MAC",
                "       *.LOG", "       *.PRO", "       *.TIM"}));
  EXPECT_EQ(host_.leftovers, 0);
  EXPECT_EQ(host_.Text(7, 12, 12), "  COMPLETE  ");
  EXPECT_EQ(Row(18), "Your catalogs in D:\\SH have been updated in");
  EXPECT_EQ(Row(19), "G:\\BackUp\\Kestro.ARJ");
}

TEST_F(BackupRun, TrailingBackslashesPassUnchanged) {
  Assign(Settings.BackupDir, "G:\\BackUp\\");
  Assign(Settings.CatalogDir, "C:\\Shelvus\\");
  EXPECT_TRUE(Run());
  ASSERT_EQ(Lines().size(), 4u);
  EXPECT_EQ(Lines()[0], Words("/c pkzip -u -r -P G:\\BackUp\\\\Kestro C:\\Shelvus\\\\*.dta"));
  EXPECT_EQ(Lines()[3], Words("/c pkzip -u -r -P G:\\BackUp\\\\Kestro C:\\Shelvus\\\\*.cfg"));
  EXPECT_EQ(Row(19), "G:\\BackUp\\\\Kestro.ZIP");
}

// Directories of the full stored length: the argument line stops at 255 characters.
TEST_F(BackupRun, ArgumentLineStopsAt255Characters) {
  const std::string backupDir = "G:\\" + std::string(197, 'B');  // 200 characters
  const std::string catalogDir = "C:\\" + std::string(97, 'c');  // 100 characters
  Assign(Settings.BackupDir, backupDir);
  Assign(Settings.CatalogDir, catalogDir);
  CatalogFile("c", std::string(97, 'c') + "/A.DTA");
  EXPECT_TRUE(Run());
  const std::string full = "/c pkzip -u -r -P " + backupDir + "\\Kestro " + catalogDir + "\\*.dta";
  ASSERT_GT(full.size(), 255u);
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines()[0], Words(full.substr(0, 255)));
}

TEST_F(BackupRun, FormatWord) {
  struct WordCase {
    const char* word;
    std::uint8_t formatAfter;  // starting from ARJ (4)
    const char* prefix;
  } cases[] = {
      {"zip", 2, "pkzip -u -r -P "}, {"Zip", 2, "pkzip -u -r -P "}, {"ZIP", 2, "pkzip -u -r -P "},
      {"lzh", 4, "arj u "},          {"reset", 4, "arj u "},        {"", 4, "arj u "},
      {"lha", 3, "lha u "},          {"zip2", 4, "arj u "},         {"rar", 0, "rar u "},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.word);
    Settings.FormatIndex = 4;
    EXPECT_TRUE(Run(c.word));
    EXPECT_EQ(Settings.FormatIndex, c.formatAfter);  // kept in the block that is saved
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines()[0],
              Words(std::string("/c ") + c.prefix + "G:\\BackUp\\Kestro C:\\Shelvus\\*.dta"));
  }
}

TEST_F(BackupRun, EmptyArchiveNameBecomesKestro) {
  Settings.BackupName.Length = 0;
  EXPECT_TRUE(Run());
  EXPECT_EQ(View(Settings.BackupName), "KESTRO");
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines()[0], Words("/c pkzip -u -r -P G:\\BackUp\\KESTRO C:\\Shelvus\\*.dta"));
  EXPECT_EQ(Row(19), "G:\\BackUp\\KESTRO.ZIP");
}

TEST_F(BackupRun, LongShelvusDirWrapsTheFirstReportLine) {
  const std::string dir = "C:\\" + std::string(39, 'D');  // 42 characters
  Assign(Settings.ShelvusDir, dir);
  EXPECT_TRUE(Run());
  std::string line = "Your catalogs in " + dir + " have been updated in";
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(host_.Text(1, 18, 80), line);
  EXPECT_EQ(Row(19), "");
  EXPECT_EQ(Row(20), "G:\\BackUp\\Kestro.ZIP");
  EXPECT_EQ(Row(21), "");
  EXPECT_EQ(host_.Char(1, 1), 0xB0);  // nothing scrolled
}

// Which optional steps a run takes, by the groups' schedules.
TEST_F(BackupRun, OptionalStepsFollowTheSchedule) {
  struct ScheduleCase {
    const char* what;
    GroupSchedule group;
    bool taken;
  } cases[] = {
      {"every 0, count 0", {1, 0, 0}, true},       {"every 1, count 1", {1, 1, 1}, true},
      {"every 3, count 1", {1, 1, 3}, true},       {"every 3, count 2", {1, 2, 3}, false},
      {"every 0, count 5", {1, 5, 0}, false},      {"switched off", {0, 1, 3}, false},
      {"switched off, count 0", {0, 0, 0}, false},
  };
  const char* const optional[] = {"SHELVUS .INI", "SHELVUS .CAT", "PRINTERS.DEF",
                                  "SHELVUS .CFR", "SHELVUS .CSR", "       *.MAC",
                                  "       *.LOG", "       *.PRO", "       *.TIM"};
  for (const ScheduleCase& c : cases) {
    for (int group = 0; group < settings::kGroupCount; ++group) {
      SCOPED_TRACE(testing::Message() << c.what << ", group " << group);
      for (GroupSchedule& g : Settings.Groups) g = GroupSchedule{0, 0, 0};
      Settings.Groups[group] = c.group;
      EXPECT_TRUE(Run());
      std::vector<std::string> want(std::begin(kAlwaysLabels), std::end(kAlwaysLabels));
      if (c.taken) want.push_back(optional[group]);
      EXPECT_EQ(host_.labels, want);
      EXPECT_EQ(Lines().size(), want.size());
    }
  }
}

TEST_F(BackupRun, EveryThirdRunTakesTheGroup) {
  Settings.Groups[settings::GroupShelvusCat] = GroupSchedule{1, 3, 3};  // as a first save leaves it
  std::vector<int> taken;
  for (int run = 1; run <= 7; ++run) {
    EXPECT_TRUE(Run());
    if (host_.labels.size() == 5) taken.push_back(run);
  }
  EXPECT_EQ(taken, (std::vector<int>{3, 6}));
  EXPECT_EQ(RunsLeft(settings::GroupShelvusCat), 2);
}

// Steps that fail are reported under the two report lines, their optional groups keep
// their count for the next run, and the run says it failed.
TEST_F(BackupRun, FailedStepsAreReported) {
  struct FailCase {
    const char* how;
  } cases[] = {{"1"}, {"12"}, {"kill"}};
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.how);
    for (GroupSchedule& g : Settings.Groups) g = GroupSchedule{0, 0, 0};
    Settings.Groups[settings::GroupShelvusIni] = GroupSchedule{1, 1, 3};
    Settings.Groups[settings::GroupShelvusCat] = GroupSchedule{1, 1, 3};
    Settings.Groups[settings::GroupLog] = GroupSchedule{1, 0, 0};
    setenv("KESTROVA_FAIL_ON", "\\*\\.cfg|shelvus\\.ini|\\*\\.LOG", 1);
    setenv("KESTROVA_FAIL_HOW", c.how, 1);
    EXPECT_FALSE(Run());
    EXPECT_EQ(Lines().size(), 7u);  // every step still runs
    EXPECT_EQ(host_.Text(7, 12, 12), "   FAILED   ");
    EXPECT_EQ(Row(18), "The backup of the catalogs in C:\\Shelvus into");
    EXPECT_EQ(Row(19), "G:\\BackUp\\Kestro.ZIP failed for: *.CFG, SHELVUS.INI, *.LOG");
    EXPECT_EQ(Row(20), "");
    EXPECT_EQ(RunsLeft(settings::GroupShelvusIni), 1);  // retried next run
    EXPECT_EQ(RunsLeft(settings::GroupShelvusCat), 3);  // succeeded: advanced
    EXPECT_EQ(RunsLeft(settings::GroupLog), 0);
  }
}

TEST_F(BackupRun, CommandInterpreterThatCannotStart) {
  struct MissingCase {
    std::string comspec, why;
  } cases[] = {{dir_ + "/no-such-interpreter", "file not found"},
               {dir_ + "/no-such-dir/interpreter", "file not found"},
               {program_ + "/interpreter", "path not found"},
               {dir_, "access denied"},
               {program_ /* executable, but no program */, "not a program"}};
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.comspec);
    for (GroupSchedule& g : Settings.Groups) g = GroupSchedule{0, 0, 0};
    Settings.Groups[settings::GroupPrintersDef] = GroupSchedule{1, 1, 2};
    Settings.Groups[settings::GroupTim] = GroupSchedule{1, 3, 4};
    setenv("COMSPEC", c.comspec.c_str(), 1);
    EXPECT_FALSE(Run());
    EXPECT_EQ(host_.labels.size(), 5u);
    EXPECT_EQ(Row(19),
              "G:\\BackUp\\Kestro.ZIP failed for: *.DTA, *.SUM, *.CMT, *.CFG, PRINTERS.DEF");
    const std::string want = "Cannot start " + c.comspec + ": " + c.why;
    const bool wraps = want.size() > 80;  // the console goes on in the next row
    EXPECT_EQ(wraps ? host_.Text(1, 20, 80) + Row(21) : Row(20), want);
    EXPECT_EQ(Row(wraps ? 22 : 21), "");
    EXPECT_EQ(RunsLeft(settings::GroupPrintersDef), 1);
    EXPECT_EQ(RunsLeft(settings::GroupTim), 2);  // not due, still counts down
  }
}

// A run that finds no file of the four catalog kinds fails, even when every archiver
// succeeds and an optional group has files: it names the directory as written and where
// it looked on the host.
TEST_F(BackupRun, NoCatalogFilesFails) {
  struct NoCatalogCase {
    const char* catalogDir;
    const char* file;  // below drive C, none when empty
    std::string host;  // shown in brackets, none when empty
  } cases[] = {
      {"C:\\Empty", "Empty/SHELVUS.INI", " (" + dir_ + "/c/Empty)"},
      {"C:\\Shelvus\\Typo", "", " (" + dir_ + "/c/Shelvus/Typo)"},
      {"C:\\Other", "Other/CAT1.DTX", " (" + dir_ + "/c/Other)"},
      {"Q:\\Shelvus", "", ""},  // a drive without a host directory
  };
  for (const NoCatalogCase& c : cases) {
    SCOPED_TRACE(c.catalogDir);
    if (*c.file != '\0') CatalogFile("c", c.file);
    Assign(Settings.CatalogDir, c.catalogDir);
    Assign(Settings.ShelvusDir, c.catalogDir);
    for (GroupSchedule& g : Settings.Groups) g = GroupSchedule{0, 0, 0};
    Settings.Groups[settings::GroupShelvusIni] = GroupSchedule{1, 0, 0};
    EXPECT_FALSE(Run());
    EXPECT_EQ(Lines().size(), 5u);
    EXPECT_EQ(host_.Text(7, 12, 12), "   FAILED   ");
    EXPECT_EQ(Row(18), "The backup of the catalogs in " + std::string(c.catalogDir) + " into");
    EXPECT_EQ(Row(19), "G:\\BackUp\\Kestro.ZIP failed.");
    std::string want = "No catalog files in " + std::string(c.catalogDir) + c.host;
    EXPECT_EQ(want.size() > 80 ? host_.Text(1, 20, 80) + Row(21) : Row(20), want);
  }
}

// A file of any one of the four catalog kinds, in any case, is a catalog; a directory
// that bears a catalog's name is none.
TEST_F(BackupRun, ACatalogOfAnyKindIsFound) {
  struct KindCase {
    const char* file;  // below C:\Kinds
    bool found;
  } cases[] = {
      {"Kinds/disks.Cfg", true}, {"Kinds/NOTES.CMT", true},           {"Kinds/cat2.sum", true},
      {"Kinds/Tapes.Dta", true}, {"Kinds/OLD.DTA/inside.txt", false}, {"Kinds/CAT1.DT", false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove_all(dir_ + "/c/Kinds");
    CatalogFile("c", c.file);
    Assign(Settings.CatalogDir, "C:\\KINDS");
    EXPECT_EQ(Run(), c.found);
    EXPECT_EQ(Lines().size(), 4u);  // every catalog step runs all the same
    EXPECT_EQ(Row(18), c.found ? "Your catalogs in C:\\Shelvus have been updated in"
                               : "The backup of the catalogs in C:\\Shelvus into");
  }
}

TEST_F(BackupRun, EveryStepFailingFitsBelowTheReport) {
  for (GroupSchedule& g : Settings.Groups) g = GroupSchedule{1, 0, 0};
  setenv("KESTROVA_STATUS", "2", 1);
  EXPECT_FALSE(Run());
  const std::string failed =
      "G:\\BackUp\\Kestro.ZIP failed for: *.DTA, *.SUM, *.CMT, *.CFG, SHELVUS.INI, "
      "SHELVUS.CAT, PRINTERS.DEF, SHELVUS.CFR, SHELVUS.CSR, *.MAC, *.LOG, *.PRO, *.TIM";
  EXPECT_EQ(host_.Text(7, 12, 12), "   FAILED   ");
  EXPECT_EQ(Row(18), "The backup of the catalogs in C:\\Shelvus into");
  EXPECT_EQ(host_.Text(1, 19, 80) + Row(20), failed);
  EXPECT_EQ(Row(21), "");
  EXPECT_EQ(host_.Char(1, 1), 0xB0);
}

// A Ctrl-C while an archiver runs reaches the archiver and this program alike; the run
// ends at its next drawing with "^C" and 255, and nothing is counted or saved.
TEST_F(BackupRun, CtrlCWhileAnArchiverRuns) {
  for (GroupSchedule& g : Settings.Groups) g = GroupSchedule{1, 1, 3};
  const settings::SettingsBlock before = Settings;
  const std::string fileBefore = FileBytes();
  setenv("KESTROVA_FAIL_ON", "\\*\\.sum", 1);
  setenv("KESTROVA_FAIL_HOW", "interrupt", 1);
  int code = -1;
  try {
    Run();
  } catch (const pc::ProgramExit& e) {
    code = e.Code;
  }
  EXPECT_EQ(code, 255);
  EXPECT_EQ(Lines().size(), 2u);
  EXPECT_EQ(host_.Text(1, 1, 80), std::string(80, '\xB0'));
  EXPECT_EQ(host_.Text(1, 2, 2), "^C");
  EXPECT_EQ(std::memcmp(&before, &Settings, sizeof Settings), 0);
  EXPECT_EQ(FileBytes(), fileBefore);
}

// With KESTROVA_OFFSITE set, a run whose steps all succeeded makes one more call of the
// interpreter, with its own label; its failure is the run's, and the report gives the
// interpreter's last line. Only the bundled interpreter (by name) can make the copy.
TEST_F(BackupRun, OffsiteStepAfterTheSteps) {
  // The bundled interpreter, standing in: the recorder under its name, saying a line
  // first, as the offsite copy says its remote and reason.
  const std::string bundled = dir_ + "/kestrova-cmd";
  std::ofstream(bundled) << "#!/bin/sh\n[ \"$2\" = offsite ] && echo \"$OFFSITE_SAYS\"\nexec "
                         << kRecorder << " \"$@\"\n";
  chmod(bundled.c_str(), 0755);
  const std::string says = "kestrova-cmd: the offsite copy to nas:kestrova failed: refused";
  setenv("OFFSITE_SAYS", says.c_str(), 1);
  const std::string offsiteLine = "[/c][offsite][G:\\BackUp\\Kestro.ZIP]";
  struct OffsiteCase {
    const char* name;
    std::string comspec;
    const char* failOn;  // none when empty
    bool succeeds;
    bool copies;  // the offsite call is made
    const char* box;
    std::string row18, row19, row20;
  } cases[] = {
      {"the copy succeeds", bundled, "", true, true, "  COMPLETE  ",
       "Your catalogs in C:\\Shelvus have been updated in", "G:\\BackUp\\Kestro.ZIP", ""},
      {"the copy fails", bundled, "offsite", false, true, "   FAILED   ",
       "The backup of the catalogs in C:\\Shelvus into",
       "G:\\BackUp\\Kestro.ZIP failed for: OFFSITE", says},
      {"a step fails first", bundled, "\\*\\.sum", false, false, "   FAILED   ",
       "The backup of the catalogs in C:\\Shelvus into", "G:\\BackUp\\Kestro.ZIP failed for: *.SUM",
       ""},
      {"another interpreter", kRecorder, "", true, false, "  COMPLETE  ",
       "Your catalogs in C:\\Shelvus have been updated in", "G:\\BackUp\\Kestro.ZIP",
       "KESTROVA_OFFSITE is ignored: COMSPEC is not kestrova-cmd."},
  };
  for (const OffsiteCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (GroupSchedule& g : Settings.Groups) g = GroupSchedule{0, 0, 0};
    Settings.Groups[settings::GroupShelvusIni] = GroupSchedule{1, 1, 3};
    setenv("KESTROVA_OFFSITE", "nas:kestrova", 1);
    setenv("COMSPEC", c.comspec.c_str(), 1);
    if (*c.failOn != '\0')
      setenv("KESTROVA_FAIL_ON", c.failOn, 1);
    else
      unsetenv("KESTROVA_FAIL_ON");
    EXPECT_EQ(Run(), c.succeeds);
    std::vector<std::string> labels(std::begin(kAlwaysLabels), std::end(kAlwaysLabels));
    labels.push_back("SHELVUS .INI");
    if (c.copies) labels.push_back("  OFFSITE   ");
    EXPECT_EQ(host_.labels, labels);
    ASSERT_EQ(Lines().size(), c.copies ? 6u : 5u);
    if (c.copies) {
      EXPECT_EQ(Lines().back(), offsiteLine);
    }
    EXPECT_EQ(host_.Text(7, 12, 12), c.box);
    EXPECT_EQ(Row(18), c.row18);
    EXPECT_EQ(Row(19), c.row19);
    EXPECT_EQ(Row(20), c.row20);
    // SHELVUS.INI's step succeeded: its countdown moves as after any run, whatever the
    // copy did.
    EXPECT_EQ(RunsLeft(settings::GroupShelvusIni), 3);
  }
  unsetenv("KESTROVA_FAIL_ON");
  unsetenv("KESTROVA_OFFSITE");
}

}  // namespace
