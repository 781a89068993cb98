// What a restore reads and decides before it writes anything: the entries in each
// archiver's verbose listing, how an entry compares with the file now, and which entries
// go where or are refused.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "cmd/archivers.h"
#include "cmd/entries.h"
#include "cmd/generations.h"

namespace {

// Takes a restore's decisions in three stages, each fed by hand: listing text becomes entries, an
// entry is weighed against a file's stat, and a list of entries is sorted into planned and refused
// ones. The stages share no state here, so a failure points at one of them. No archiver runs and
// no file is touched. Expected times are built as local time, so the results hold in whatever time
// zone the tests run.
time_t Local(int year, int month, int day, int hour, int minute, int second) {
  return cmd::CalendarTime(year, month, day, hour, minute, second, false);
}

struct ListingCase {
  const char* Word;
  const char* Listing;
  std::vector<cmd::ArchiveEntry> Want;
};

// TimeSlack says in seconds how far a listed time may be off: 2 where seconds are listed, 60 for
// arc's minutes, and 43200 for lha's bare date, which is read as noon so that half a day either
// way covers it. Two-digit years fall in either century: arj's 99 gives 1999 and 26 gives 2026.
// With arc, 12:05a is five past midnight.
TEST(ArchiveEntries, FromEachVerboseListing) {
  // Heading and total lines stand in the texts to show that they yield no entry. arj puts the name
  // on one line and the size and time on the next; its further line with a second time must not
  // count either.
  const ListingCase cases[] = {
      {"pkzip",
       "Archive:  a.zip\n"
       "Zip file size: 356 bytes, number of entries: 3\n"
       "-rw-r--r--  3.0 unx        6 tx stor 20261224.212222 Shelvus/CAT1.DTA\n"
       "-rw-r--r--  3.0 unx     1234 tx defN 20261223.080910 Shelvus/SP ACE.SUM\n"
       "lrwxrwxrwx  3.0 unx        8 bx stor 20261224.212258 Shelvus/LINK.DTA\n"
       "3 files, 1248 bytes uncompressed, 1248 bytes compressed:  0.0%\n",
       {{"Shelvus/CAT1.DTA", 6, Local(2026, 12, 24, 21, 22, 22), 2, cmd::EntryKind::File},
        {"Shelvus/SP ACE.SUM", 1234, Local(2026, 12, 23, 8, 9, 10), 2, cmd::EntryKind::File},
        {"Shelvus/LINK.DTA", 8, Local(2026, 12, 24, 21, 22, 58), 2, cmd::EntryKind::Link}}},
      {"arj",
       "ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.\n\n"
       "Processing archive: a.arj\n"
       "Archive created: 2026-12-24 21:22:22, modified: 2026-12-24 21:22:22\n"
       "Sequence/Pathname/Comment/Chapters\n"
       "Rev/Host OS    Original Compressed Ratio DateTime modified Attributes/GUA BPMGS\n"
       "------------ ---------- ---------- ----- ----------------- -------------- -----\n"
       "001) Shelvus/CAT1.DTA\n"
       " 11 UNIX              6          6 1.000 26-12-24 21:22:22 -rw-r--r-- ---  +0  \n"
       "                                   DTA   26-12-24 21:22:22\n"
       "002) Shelvus/CAT2.DTA\n"
       " 11 UNIX          12345       2000 0.162 99-01-02 03:04:05 -rw-r--r-- ---  +0  \n"
       "------------ ---------- ---------- -----\n"
       "     2 files      12351       2006 0.162 \n",
       {{"Shelvus/CAT1.DTA", 6, Local(2026, 12, 24, 21, 22, 22), 2, cmd::EntryKind::File},
        {"Shelvus/CAT2.DTA", 12345, Local(1999, 1, 2, 3, 4, 5), 2, cmd::EntryKind::File}}},
      {"lha",
       " PERMSSN    UID  GID      SIZE  RATIO     STAMP           NAME\n"
       "---------- ----------- ------- ------ ------------ --------------------\n"
       "[generic]                    6 100.0% Dec 24  2025 Shelvus/CAT1.DTA\n"
       "-rw-r--r--  1000/1000      700  50.0% Mar  1  2024 Shelvus/A B.SUM\n"
       "---------- ----------- ------- ------ ------------ --------------------\n"
       " Total         2 files     706 100.0% Dec 24 21:22\n",
       {{"Shelvus/CAT1.DTA", 6, Local(2025, 12, 24, 12, 0, 0), 43200, cmd::EntryKind::File},
        {"Shelvus/A B.SUM", 700, Local(2024, 3, 1, 12, 0, 0), 43200, cmd::EntryKind::File}}},
      {"arc",
       "Name          Length    Stowage    SF   Size now  Date       Time    CRC\n"
       "============  ========  ========  ====  ========  =========  ======  ====\n"
       "CAT1.DTA             6     --       0%         6  24 Dec 26   9:22p  5a34\n"
       "NOTES.CMT         2048  Crunched   40%      1229   1 Jan 27  12:05a  0001\n"
       "        ====  ========            ====  ========\n"
       "Total      2      2054             40%      1235\n",
       {{"CAT1.DTA", 6, Local(2026, 12, 24, 21, 22, 0), 60, cmd::EntryKind::File},
        {"NOTES.CMT", 2048, Local(2027, 1, 1, 0, 5, 0), 60, cmd::EntryKind::File}}},
  };
  for (const ListingCase& c : cases) {
    std::vector<cmd::ArchiveEntry> got;
    ASSERT_TRUE(cmd::ParseEntries(*cmd::FindArchiver(c.Word), c.Listing, got)) << c.Word;
    // Must stop the test on a mismatch, since the loop reads Want at each index of got.
    ASSERT_EQ(got.size(), c.Want.size()) << c.Word;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].Name, c.Want[i].Name) << c.Word;
      EXPECT_EQ(got[i].Size, c.Want[i].Size) << c.Want[i].Name;
      EXPECT_EQ(got[i].Time, c.Want[i].Time) << c.Want[i].Name;
      EXPECT_EQ(got[i].TimeSlack, c.Want[i].TimeSlack) << c.Want[i].Name;
      EXPECT_EQ(got[i].Kind, c.Want[i].Kind) << c.Want[i].Name;
    }
  }
}

// The time decides first, and the size counts once the times agree within the slack: a file
// changed 60 seconds later is Newer even when it shrank to 0 bytes, while 99 bytes against 100 at
// the same time is OtherSize. The slack is inclusive, so t + 2 is still Same.
TEST(ArchiveEntries, MarkedAgainstTheFileNow) {
  const time_t t = Local(2026, 12, 24, 19, 0, 0);
  const cmd::ArchiveEntry entry{"Shelvus/CAT1.DTA", 100, t, 2, cmd::EntryKind::File};
  struct Case {
    const char* What;
    time_t Modified;
    off_t Size;
    bool Exists;
    cmd::EntryMark Want;
  } cases[] = {
      {"same size and time", t, 100, true, cmd::EntryMark::Same},
      {"within the listing's two seconds", t + 2, 100, true, cmd::EntryMark::Same},
      {"changed since", t + 60, 100, true, cmd::EntryMark::Newer},
      {"changed since and shrunk", t + 60, 0, true, cmd::EntryMark::Newer},
      {"put back to an earlier state", t - 60, 100, true, cmd::EntryMark::Older},
      {"same time, other size", t, 99, true, cmd::EntryMark::OtherSize},
      {"gone", t, 100, false, cmd::EntryMark::Missing},
  };
  for (const Case& c : cases) {
    struct stat st {};
    st.st_mtime = c.Modified;
    st.st_size = c.Size;
    // A null stat is how MarkOf learns that there is no file.
    EXPECT_EQ(cmd::MarkOf(entry, c.Exists ? &st : nullptr), c.Want) << c.What;
  }
}

// An entry goes to the directory of the group whose pattern fits its base name; the directory
// stored in the archive has no say, so Shelvus/shelvus.ini lands in /s.
const std::vector<cmd::GroupPattern> kGroups = {
    {"/c/Shelvus", "*.dta"}, {"/c/Shelvus", "*.sum"}, {"/c/Shelvus", "*.cmt"},
    {"/c/Shelvus", "*.cfg"}, {"/s", "shelvus.ini"},   {"/s", "*.mac"},
    {"/c/Shelvus", "*.LOG"},
};

cmd::ArchiveEntry File(const char* name) { return {name, 1, 0, 2, cmd::EntryKind::File}; }

// The names with backslashes, a drive colon or two dots all end in .DTA and would fit a group, so
// it is the name's form that refuses them. The two TWICE entries would become the same file in
// /c/Shelvus once case is ignored, and neither is planned, so that one cannot overwrite the other.
TEST(PlanRestore, WritesOnlyPlainFilesOfAGroupIntoItsDirectory) {
  std::vector<cmd::ArchiveEntry> entries = {
      File("Shelvus/CAT1.DTA"),
      File("Shelvus/shelvus.ini"),
      File("Shelvus/DAILY.LOG"),
      File("Shelvus/..\\..\\ESCAPE.DTA"),
      File("Shelvus/C:EVIL.DTA"),
      File("Shelvus/x..DTA"),
      {"Shelvus/LINK.DTA", 8, 0, 2, cmd::EntryKind::Link},
      {"Shelvus/DEV.DTA", 0, 0, 2, cmd::EntryKind::Other},
      File("Shelvus/README.TXT"),
      File("Shelvus/TWICE.SUM"),
      File("Old/twice.sum"),
  };
  std::vector<cmd::PlannedFile> planned;
  std::vector<cmd::RefusedEntry> refused;
  // The empty pattern list asks for all entries.
  cmd::PlanRestore(entries, kGroups, {}, planned, refused);
  struct Want {
    size_t Entry;
    const char* Dir;
    const char* Name;
  } wantPlanned[] = {
      {0, "/c/Shelvus", "CAT1.DTA"}, {1, "/s", "shelvus.ini"}, {2, "/c/Shelvus", "DAILY.LOG"}};
  ASSERT_EQ(planned.size(), std::size(wantPlanned));
  for (size_t i = 0; i < planned.size(); i++) {
    EXPECT_EQ(planned[i].Entry, wantPlanned[i].Entry);
    EXPECT_EQ(planned[i].Dir, wantPlanned[i].Dir);
    EXPECT_EQ(planned[i].Name, wantPlanned[i].Name);
  }
  std::vector<std::string> names;
  for (const cmd::RefusedEntry& r : refused) names.push_back(r.Name);
  // The order is checked too: refusals follow the archive, except that Shelvus/TWICE.SUM comes
  // last, behind its later twin.
  std::vector<std::string> wantRefused = {
      "Shelvus/..\\..\\ESCAPE.DTA",
      "Shelvus/C:EVIL.DTA",
      "Shelvus/x..DTA",
      "Shelvus/LINK.DTA",
      "Shelvus/DEV.DTA",
      "Shelvus/README.TXT",
      "Old/twice.sum",
      "Shelvus/TWICE.SUM",
  };
  EXPECT_EQ(names, wantRefused);
}

// An entry no pattern asks for is passed over silently, so README.TXT is refused for *.TXT alone,
// and a pattern that fits nothing adds no refusal. Several patterns add up: CAT?.DTA picks 0 and
// 1, *.sum picks 2.
TEST(PlanRestore, PatternsPickEntriesByBaseNameWithoutCase) {
  std::vector<cmd::ArchiveEntry> entries = {File("Shelvus/CAT1.DTA"), File("Shelvus/CAT2.DTA"),
                                            File("Shelvus/CAT1.SUM"), File("Shelvus/README.TXT")};
  struct Case {
    std::vector<std::string> Patterns;
    std::vector<size_t> Want;
    size_t Refused;
  } cases[] = {
      {{"cat1.dta"}, {0}, 0},  {{"*.DTA"}, {0, 1}, 0},
      {{"CAT1.*"}, {0, 2}, 0}, {{"CAT?.DTA", "*.sum"}, {0, 1, 2}, 0},
      {{"*.TXT"}, {}, 1},  // asked for, but in no group
      {{"NONE.DTA"}, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<cmd::PlannedFile> planned;
    std::vector<cmd::RefusedEntry> refused;
    cmd::PlanRestore(entries, kGroups, c.Patterns, planned, refused);
    std::vector<size_t> got;
    for (const cmd::PlannedFile& p : planned) got.push_back(p.Entry);
    EXPECT_EQ(got, c.Want) << c.Patterns[0];
    EXPECT_EQ(refused.size(), c.Refused) << c.Patterns[0];
  }
}

}  // namespace
