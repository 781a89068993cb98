// The call plan: matched names to host calls. Names that begin like a switch or a list
// file are guarded per archiver, long lists are split at the system's limit, and many
// names of one directory go to an archiver that scans it per name as "DIR/*" with the
// others left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/archivers.h"
#include "cmd/call_plan.h"

namespace {

using Words = std::vector<std::string>;

const cmd::ArchiverCommand& Command(const char* word) { return *cmd::FindArchiver(word); }

TEST(AddNames, GuardsWhatEachArchiverReadsAsASwitchOrAList) {
  struct {
    const char* Word;
    const char* Prefix;  // the directory matched in, relative to the drive
    const char* Name;
    const char* Given;  // the word the archiver gets; null: refused
  } cases[] = {
      // clang-format off
      {"pkzip", "", "-x.dta", "./-x.dta"},   {"pkzip", "", "@list", "./@list"},
      {"pkzip", "", "!list", "!list"},       {"pkzip", "S/", "-x.dta", "S/-x.dta"},
      {"arj", "", "-x.dta", "./-x.dta"},     {"arj", "", "!list", "./!list"},
      {"arj", "", "@list", "./@list"},       {"arj", "-d/", "a.dta", "./-d/a.dta"},
      {"arj", "S/", "q?.dta", nullptr},      {"lha", "", "-x.dta", "-x.dta"},
      {"lha", "", "!list", "!list"},         {"lha", "", "\x84rger.dta", nullptr},
      {"arc", "", "-x.dta", "-x.dta"},       {"arc", "", "@list", "@list"},
      {"arc", "S/", "abcdefghijklm", nullptr}, {"rar", "", "-x.dta", "./-x.dta"},
      {"rar", "", "@list", "./@list"},       {"rar", "", "!list", "!list"},
      {"zoo", "", "!list", "./!list"},       {"zoo", "", "-x.dta", "./-x.dta"},
      // clang-format on
  };
  for (const auto& c : cases) {
    cmd::FileGroup group;
    std::vector<cmd::RefusedName> refused =
        cmd::AddNames(Command(c.Word), c.Prefix, {c.Name}, group);
    std::string path = std::string(c.Prefix) + c.Name;
    if (c.Given == nullptr) {
      EXPECT_TRUE(group.Names.empty()) << c.Word << " " << path;
      ASSERT_EQ(refused.size(), 1u) << c.Word << " " << path;
      EXPECT_EQ(refused[0].Path, path);
    } else {
      EXPECT_TRUE(refused.empty()) << c.Word << " " << path;
      EXPECT_EQ(group.Names, Words{c.Given}) << c.Word << " " << path;
      EXPECT_EQ(group.Paths, Words{path}) << c.Word << " " << path;
    }
  }
}

// Each word of a call takes its bytes, its terminating zero and its pointer.
constexpr size_t kWord = 1 + sizeof(char*);

TEST(GroupCalls, SplitsTheNamesAtTheRoomLeft) {
  // The room: the limit less 4096 of slack, the environment and the call's fixed words.
  EXPECT_EQ(cmd::ArgumentRoom(10000, {"A=1"}, {"-u", "x"}), 10000 - 4096 - (3 + 2 + 1) - 3 * kWord);
  EXPECT_EQ(cmd::ArgumentRoom(4000, {}, {}), 0u);
  struct {
    size_t Room;
    Words Names;
    std::vector<Words> Calls;
  } cases[] = {
      {100, {}, {{}}},
      {100, {"a", "b"}, {{"a", "b"}}},
      // Exactly full, then one byte over.
      {2 * (1 + kWord), {"a", "b", "c"}, {{"a", "b"}, {"c"}}},
      {2 * (1 + kWord) - 1, {"a", "b", "c"}, {{"a"}, {"b"}, {"c"}}},
      // A name longer than the room still gets a call of its own.
      {4, {"long-name", "b"}, {{"long-name"}, {"b"}}},
  };
  for (const auto& c : cases) {
    cmd::FileGroup group;
    group.Names = c.Names;
    EXPECT_EQ(cmd::GroupCalls(Command("pkzip"), c.Room, "/w", group, 0), c.Calls)
        << c.Room << " " << c.Names.size();
  }
}

TEST(UseWholeDirectory, OnlyForAnArchiverThatScansPerNameAndFewerOthers) {
  struct {
    const char* Word;
    const char* Prefix;
    Words Matched;
    Words Entries;    // the directory, in byte order
    const char* All;  // the word given instead of the names; null: the names themselves
    Words Others;
  } cases[] = {
      {"arj", "S/", {"a.dta", "b.dta"}, {"a.dta", "b.dta", "c.sum"}, "S/*", {"S/c.sum"}},
      {"arj", "S/", {"a.dta", "b.dta"}, {"a.dta", "b.dta"}, "S/*", {}},
      // As many others as names: the names are shorter.
      {"arj", "S/", {"a.dta"}, {"a.dta", "c.sum"}, nullptr, {}},
      // An other that arj would read as a wildcard, or whose name breaks a line, cannot be
      // left out by name.
      {"arj", "S/", {"a.dta", "b.dta"}, {"a.dta", "b.dta", "q?.sum"}, nullptr, {}},
      {"arj", "S/", {"a.dta", "b.dta"}, {"a.dta", "b.dta", "x\ny"}, nullptr, {}},
      // At the drive's root there is no directory to give; a directory named like a
      // switch is guarded, and so is every name left out in it.
      {"arj", "", {"a.dta", "b.dta"}, {"a.dta", "b.dta", "c.sum"}, nullptr, {}},
      {"arj", "-d/", {"a.dta", "b.dta"}, {"a.dta", "b.dta", "c"}, "./-d/*", {"./-d/c"}},
      // zip reads the directory once, whatever it is given.
      {"pkzip", "S/", {"a.dta", "b.dta"}, {"a.dta", "b.dta", "c.sum"}, nullptr, {}},
  };
  for (const auto& c : cases) {
    cmd::FileGroup group;
    cmd::AddNames(Command(c.Word), c.Prefix, c.Matched, group);
    cmd::UseWholeDirectory(Command(c.Word), c.Prefix, c.Entries, group);
    EXPECT_EQ(group.AllWord, c.All == nullptr ? "" : c.All) << c.Word << " " << c.Entries.size();
    EXPECT_EQ(group.Others, c.Others) << c.Word << " " << c.Entries.size();
    std::vector<Words> calls = cmd::GroupCalls(Command(c.Word), 100000, "/w", group, 3);
    if (c.All == nullptr)
      EXPECT_EQ(calls, std::vector<Words>{group.Names});
    else if (c.Others.empty())
      EXPECT_EQ(calls, std::vector<Words>{{c.All}});
    else
      EXPECT_EQ(calls, (std::vector<Words>{{c.All, "-x!/w/leave-out-3"}}));
  }
}

TEST(CallArguments, ReadTheArchiveUntilTheWorkNameIsWritten) {
  const Words names{"S/a.dta"};
  // zip: reads the archive and writes the work name, then updates the work name.
  EXPECT_EQ(cmd::CallArguments(Command("pkzip"), true, false, "/g/K.ZIP", "/w/K.ZIP", names),
            (Words{"-u", "-nw", "-b", "/w/", "--out", "/w/K.ZIP", "/g/K.ZIP", "--", "S/a.dta"}));
  EXPECT_EQ(cmd::CallArguments(Command("pkzip"), true, true, "/g/K.ZIP", "/w/K.ZIP", names),
            (Words{"-u", "-nw", "/w/K.ZIP", "--", "S/a.dta"}));
  EXPECT_EQ(cmd::CallArguments(Command("pkzip"), false, false, "/g/K.ZIP", "/w/K.ZIP", names),
            (Words{"-nw", "/w/K.ZIP", "--", "S/a.dta"}));
  // The others work on the second name from the first call on.
  EXPECT_EQ(cmd::CallArguments(Command("arj"), true, false, "/g/K.ARJ", "/w/K.ARJ", names),
            (Words{"u", "-y", "/w/K.ARJ", "S/a.dta"}));
}

}  // namespace
