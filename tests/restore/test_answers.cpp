// The restore screen's records from the command interpreter's answers, as the answer
// lines are documented: one fact a line, its words joined by tabs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "fixtures/scratch_dir.h"
#include "platform/test_host.h"
#include "restore/answers.h"
#include "restore/restore_screen.h"
#include "settings/settings.h"

namespace {

using restore::EntryList;
using restore::GenerationList;
using restore::GenerationRow;
using restore::GenerationState;
using restore::RestoreOutcome;
using settings::Settings;

// What the stand-in interpreter answers, and what it was asked.
std::string gAnswer;
// The value StandIn returns, unless gTooLong is set, which makes it false in any case.
bool gSucceeds = true;
// Makes StandIn report an overlong request: an empty answer and false, whatever gAnswer and
// gSucceeds hold.
bool gTooLong = false;
struct Asked {
  std::string Verb, Gen;
  std::vector<std::string> Patterns;
};
std::vector<Asked> gAsked;

// Records the request in gAsked, then hands back the prepared answer. That answer is a view into
// gAnswer, not a copy, so gAnswer must keep its text until the caller has finished reading.
bool StandIn(std::string_view verb, std::string_view gen, const char* const* patterns, int count,
             std::string_view& answer, bool& tooLong) {
  Asked a{std::string(verb), std::string(gen), {}};
  for (int i = 0; i < count; ++i) a.Patterns.emplace_back(patterns[i]);
  gAsked.push_back(a);
  answer = gTooLong ? std::string_view() : std::string_view(gAnswer);
  tooLong = gTooLong;
  return gSucceeds && !gTooLong;
}

// Puts StandIn behind restore::Ask and gives drives C and G a folder each under a scratch
// directory, so no interpreter runs. The prepared answer and the log of requests are globals, so
// each test starts by resetting them.
class Answers : public ::testing::Test {
 protected:
  void SetUp() override {
    restore::Ask = StandIn;
    gAnswer.clear();
    gSucceeds = true;
    gTooLong = false;
    gAsked.clear();
    c_ = dir_.Path + "/c";
    g_ = dir_.Path + "/g";
    std::filesystem::create_directories(c_ + "/Shelvus/CAT");
    std::filesystem::create_directories(g_ + "/BackUp");
    // The expected texts rest on these two variables: a host path below g_ such as g_/BackUp/x has
    // to come back as G:\BackUp\x.
    setenv("KESTROVA_DRIVE_C", c_.c_str(), 1);
    setenv("KESTROVA_DRIVE_G", g_.c_str(), 1);
    Assign(Settings.ShelvusDir, "C:\\Shelvus");
    // Ends in a backslash, unlike the other two settings, yet the directory expected for a catalog
    // entry is C:\Shelvus\CAT without one.
    Assign(Settings.CatalogDir, "C:\\Shelvus\\CAT\\");
    Assign(Settings.BackupDir, "G:\\BackUp");
  }
  void TearDown() override {
    // The environment belongs to the whole process, so without this a later test would still see
    // this test's folders.
    unsetenv("KESTROVA_DRIVE_C");
    unsetenv("KESTROVA_DRIVE_G");
  }

  pc::TestHost host;
  fixture::ScratchDir dir_;
  std::string c_, g_;
};

TEST_F(Answers, GenerationsNewestFirstWithTheirMarks) {
  gAnswer = "recovered\tcompleted\t" + g_ +
            "/BackUp/Kestro.generations/replaced-20261224-200000\n" +
            "gen\t0\tKestro.ZIP\t2026-12-24 21:05:09\t1234567\t3\t\n"
            "gen\t1\tKestro-20261224-190100-kept.ZIP\t2026-12-24 19:01:00\t98765\t3\tkept\n"
            "gen\t2\tKestro-20261201-235959-damaged.ZIP\t2026-12-01 23:59:59\t0\t?\tdamaged\n"
            "total\t1333332\t5000000\n";
  static GenerationList list;
  ShortString why{};
  ASSERT_TRUE(restore::ListGenerationsFromAnswer(list, why));
  ASSERT_EQ(gAsked.size(), 1u);
  EXPECT_EQ(gAsked[0].Verb, "list");
  // No single generation is meant here, and the request says so with a dash; listing the entries
  // of one generation passes its file name instead.
  EXPECT_EQ(gAsked[0].Gen, "-");
  // Five answer lines give three rows: the "recovered" line becomes the notice and the "total"
  // line adds no row.
  ASSERT_EQ(list.Count, 3);
  EXPECT_EQ(View(list.Notice),
            "A restore that was cut off earlier has been completed "
            "(G:\\BackUp\\Kestro.generations\\replaced-20261224-200000)");
  // The seconds are dropped, so 21:05:09 is expected as 21:05. An empty last word means Plain, and
  // the "?" in the damaged generation's line must not keep that line from becoming a row.
  const struct {
    std::string_view File;
    restore::Stamp Time;
    std::int64_t Size;
    GenerationState State;
  } want[] = {
      {"Kestro.ZIP", {2026, 12, 24, 21, 5}, 1234567, GenerationState::Plain},
      {"Kestro-20261224-190100-kept.ZIP", {2026, 12, 24, 19, 1}, 98765, GenerationState::Kept},
      {"Kestro-20261201-235959-damaged.ZIP", {2026, 12, 1, 23, 59}, 0, GenerationState::Damaged},
  };
  for (int i = 0; i < 3; ++i) {
    const GenerationRow& g = list.Rows[i];
    EXPECT_EQ(View(g.File), want[i].File);
    EXPECT_EQ(g.Time.Year, want[i].Time.Year);
    EXPECT_EQ(g.Time.Month, want[i].Time.Month);
    EXPECT_EQ(g.Time.Day, want[i].Time.Day);
    EXPECT_EQ(g.Time.Hour, want[i].Time.Hour);
    EXPECT_EQ(g.Time.Minute, want[i].Time.Minute);
    EXPECT_EQ(g.Size, want[i].Size);
    EXPECT_EQ(g.State, want[i].State) << want[i].File;
  }
}

// Every way a list fails names why, and a failure never looks like an empty archive.
TEST_F(Answers, AListThatFailsSaysWhy) {
  // An error line gives its own text as the reason. Without one the reason depends on what came
  // back: nothing at all, a request that was too long, or lines that look sound from an
  // interpreter that reported failure, as with "total" in the last case.
  const struct {
    std::string Answer;
    bool Succeeds, TooLong;
    std::string_view Why;
  } cases[] = {
      {"error\tthere is no archive /g/BackUp/Kestro.ZIP\n", false, false,
       "there is no archive /g/BackUp/Kestro.ZIP"},
      {"", false, false, "The command interpreter /bin/false gave no answer."},
      {"", false, true, "The request is too long for the command interpreter."},
      {"total\t0\t0\n", false, false, "The command interpreter failed."},
  };
  // StandIn starts no program; the variable matters only because the message for an empty answer
  // names the interpreter, here /bin/false.
  setenv("COMSPEC", "/bin/false", 1);
  for (const auto& c : cases) {
    gAnswer = c.Answer;
    gSucceeds = c.Succeeds;
    gTooLong = c.TooLong;
    static GenerationList list;
    ShortString why{};
    EXPECT_FALSE(restore::ListGenerationsFromAnswer(list, why));
    EXPECT_EQ(View(why), c.Why);
  }
  unsetenv("COMSPEC");
}

TEST_F(Answers, EntriesWithTheirMarksAgainstTheFilesNow) {
  std::string cat = c_ + "/Shelvus/CAT/";
  std::string shelvus = c_ + "/Shelvus/";
  // The interpreter says how the file now compares with the entry; the screen's marks
  // say how the entry compares with the file now.
  gAnswer =
      "recovered\tundone\t/g/x\n"
      "entry\tShelvus/CAT/CAT1.DTA\t12345\t2026-12-22 10:00:00\tsame\t" +
      cat + "CAT1.DTA\n" + "entry\tCAT2.DTA\t500\t2026-12-23 07:00:00\tnewer\t" + cat +
      "CAT2.DTA\n" + "entry\tCAT3.SUM\t77\t2026-11-02 09:30:00\tolder\t" + cat + "CAT3.SUM\n" +
      "entry\tSHELVUS.INI\t1024\t2026-12-20 12:00:00\tother-size\t" + shelvus + "SHELVUS.INI\n" +
      "entry\tSHELVUS.CAT\t2000000\t2026-12-21 12:00:00\tmissing\t" + shelvus + "SHELVUS.CAT\n" +
      "entry\tLINK.MAC\t5\t2026-12-21 12:00:00\trefused\t\n" +
      "entry\tTWO WORDS.MAC\t5\t2026-12-21 12:00:00\tsame\t" + shelvus + "TWO WORDS.MAC\n" +
      "extra\t" + shelvus + "NEW.MAC\n";
  static GenerationRow gen;
  Assign(gen.File, "Kestro-20261223-080000.ZIP");
  static EntryList list;
  ShortString why{};
  // The 2 is the generation's number on the screen. The request must not carry it, as the check of
  // Gen below shows.
  ASSERT_TRUE(restore::ListEntriesFromAnswer(gen, 2, list, why));
  ASSERT_EQ(gAsked.size(), 1u);
  EXPECT_EQ(gAsked[0].Verb, "list");
  // By the file name, which stays while runs add generations.
  EXPECT_EQ(gAsked[0].Gen, "Kestro-20261223-080000.ZIP");
  // Nine answer lines give eight rows, as "recovered" adds none. The marks turn the answer's words
  // round: "newer" says the file now is newer, so the entry is older and gets '<'. The name loses
  // its folders (Shelvus/CAT/CAT1.DTA becomes CAT1.DTA), and the directory comes from the host
  // path at the end of the line. An "extra" line has no size, hence 0.
  const struct {
    std::string_view Name;
    std::int64_t Size;
    char Mark;
    std::string_view Dir;
  } want[] = {
      {"CAT1.DTA", 12345, '=', "C:\\Shelvus\\CAT"},
      {"CAT2.DTA", 500, '<', "C:\\Shelvus\\CAT"},
      {"CAT3.SUM", 77, '>', "C:\\Shelvus\\CAT"},
      {"SHELVUS.INI", 1024, '#', "C:\\Shelvus"},
      {"SHELVUS.CAT", 2000000, '+', "C:\\Shelvus"},
      {"LINK.MAC", 5, '!', ""},
      // A blank would split it into two patterns on the argument line.
      {"TWO WORDS.MAC", 5, '=', ""},
      {"NEW.MAC", 0, '-', ""},
  };
  ASSERT_EQ(list.Count, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(View(list.Rows[i].Name), want[i].Name);
    EXPECT_EQ(list.Rows[i].Size, want[i].Size) << want[i].Name;
    EXPECT_EQ(list.Rows[i].Mark, want[i].Mark) << want[i].Name;
    EXPECT_EQ(View(list.Rows[i].Dir), want[i].Dir) << want[i].Name;
  }
  // Row 1 is CAT2.DTA, answered as 2026-12-23 07:00:00.
  EXPECT_EQ(list.Rows[1].Time.Day, 23);
  EXPECT_EQ(list.Rows[1].Time.Hour, 7);
}

TEST_F(Answers, EntriesThatCannotBeListedSayWhy) {
  gAnswer = "error\tKestro-20261201-235959-damaged.ZIP: unzip cannot list it (exit 9)\n";
  gSucceeds = false;
  static GenerationRow gen;
  static EntryList list;
  ShortString why{};
  // The text after "error" and its tab must reach the caller unchanged, file name and exit code
  // included.
  EXPECT_FALSE(restore::ListEntriesFromAnswer(gen, 3, list, why));
  EXPECT_EQ(View(why), "Kestro-20261201-235959-damaged.ZIP: unzip cannot list it (exit 9)");
}

// A restore asks for exactly the marked entries by their names, and says what it did.
TEST_F(Answers, RestoreAsksForTheMarkedAndTellsTheOutcome) {
  static GenerationRow gen;
  Assign(gen.File, "Kestro-20261223-080000.ZIP");
  static EntryList list;
  list.Count = 3;
  Assign(list.Rows[0].Name, "CAT1.DTA");
  Assign(list.Rows[1].Name, "CAT2.DTA");
  Assign(list.Rows[2].Name, "SHELVUS.INI");
  // One flag for each row by index; the flags after the third are false by initialisation.
  bool marked[restore::kMaxEntries] = {true, false, true};
  std::string folder = g_ + "/BackUp/Kestro.generations/replaced-20261224-210000";
  // The count chooses between "file" and "files". A folder on a known drive is shown as a drive
  // path, while /elsewhere stays as it is. The error line is shown before the refused entry
  // although the answer gives them the other way round.
  const struct {
    std::string Answer;
    bool Succeeds;
    bool Restored;
    std::vector<std::string_view> Lines;
  } cases[] = {
      {"restored\t2\t" + folder + "\n",
       true,
       true,
       {"Restored 2 files.",
        "Replaced files: G:\\BackUp\\Kestro.generations\\replaced-20261224-210000"}},
      {"restored\t1\t/elsewhere/replaced-1\n",
       true,
       true,
       {"Restored 1 file.", "Replaced files: /elsewhere/replaced-1"}},
      {"error\tthe extractor failed (exit 2); nothing was restored\n",
       false,
       false,
       {"the extractor failed (exit 2); nothing was restored"}},
      {"refused\tSHELVUS.INI\ta link, not a file\nerror\tno entry to restore matches\n",
       false,
       false,
       {"no entry to restore matches", "Refused: SHELVUS.INI (a link, not a file)"}},
      // An interpreter that ended badly after saying "restored" did not succeed.
      {"restored\t2\t" + folder + "\n", false, false, {"The command interpreter failed."}},
  };
  for (const auto& c : cases) {
    // The log grows with every request, so the check for exactly one would fail from the second
    // case on without this.
    gAsked.clear();
    gAnswer = c.Answer;
    gSucceeds = c.Succeeds;
    RestoreOutcome outcome{};
    restore::RestoreFromAnswer(2, gen, list, marked, outcome);
    ASSERT_EQ(gAsked.size(), 1u);
    EXPECT_EQ(gAsked[0].Verb, "restore");
    EXPECT_EQ(gAsked[0].Gen, "Kestro-20261223-080000.ZIP");
    // CAT2.DTA is in the list but not marked, so it must not be asked for.
    EXPECT_EQ(gAsked[0].Patterns, (std::vector<std::string>{"CAT1.DTA", "SHELVUS.INI"}));
    EXPECT_EQ(outcome.Succeeded, c.Restored) << c.Answer;
    // Stops the test on a wrong count, because the loop below indexes both lists by the expected
    // number of lines.
    ASSERT_EQ(outcome.LineCount, static_cast<int>(c.Lines.size())) << c.Answer;
    for (std::size_t i = 0; i < c.Lines.size(); ++i) EXPECT_EQ(View(outcome.Lines[i]), c.Lines[i]);
  }
}

}  // namespace
