/*
 * Checks how shell::ParseCommandLine sorts a list of words into an Action and fills the
 * CommandLine around it, and for which results shell::UsesScreen is true. Three of the four tests
 * walk a table of word lists, and the parser is reached through one helper, so a new case is
 * usually one more row. What gets compared depends on the expected Action: a row that expects
 * Usage skips the checks on the other fields.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "shell/options.h"

namespace {

using shell::Action;

// No program name is put in front, so index 0 is the first argument. An empty list arrives as
// count 0 with a pointer that may be null. The tests pass string literals, so the characters
// outlive the vector, though the pointer array does not.
shell::CommandLine Parse(std::vector<const char*> words) {
  return shell::ParseCommandLine(static_cast<int>(words.size()), words.data());
}

TEST(ParseCommandLine, OptionsAndModeWords) {
  const struct {
    std::vector<const char*> Words;
    Action What;
    bool DryRun, Quiet;
    // Index of the first word left after the options, equal to the word count when none is left.
    // In "-q -- -n ZIP" the options take indexes 0 and 1, so it is 2 and -n is an ordinary word.
    int ModeWord;
    std::string_view File;
  } cases[] = {
      {{}, Action::Modes, false, false, 0, ""},
      {{"ARJ", "-n"}, Action::Modes, false, false, 0, ""},  // options come first only
      {{"D"}, Action::Modes, false, false, 0, ""},
      {{"-n"}, Action::Modes, true, false, 1, ""},
      {{"--dry-run", "ARJ"}, Action::Modes, true, false, 1, ""},
      {{"-q"}, Action::Modes, false, true, 1, ""},
      {{"--quiet", "-n", "zip"}, Action::Modes, true, true, 2, ""},
      {{"-nq", "LHA"}, Action::Modes, true, true, 1, ""},
      {{"--"}, Action::Modes, false, false, 1, ""},  // the end of the options
      {{"-q", "--", "-n", "ZIP"}, Action::Modes, false, true, 2, ""},
      {{"-h"}, Action::Help, false, false, 0, ""},
      {{"--help", "whatever"}, Action::Help, false, false, 0, ""},
      {{"-q", "--help"}, Action::Help, false, true, 0, ""},
      {{"--version"}, Action::Version, false, false, 0, ""},
      {{"--print-settings"}, Action::PrintSettings, false, false, 0, ""},
      {{"--load-settings", "-"}, Action::LoadSettings, false, false, 0, "-"},
      {{"--load-settings=my file"}, Action::LoadSettings, false, false, 0, "my file"},
      {{"--settings-from", "/old/kestrova"},
       Action::SettingsFrom,
       false,
       false,
       0,
       "/old/kestrova"},
      // Unknown options, missing and extra arguments: the usage line.
      {{"-x"}, Action::Usage, false, false, 0, ""},
      {{"-"}, Action::Usage, false, false, 0, ""},
      {{"--dry"}, Action::Usage, false, false, 0, ""},
      {{"-n", "-x", "ARJ"}, Action::Usage, true, false, 0, ""},
      {{"-N"}, Action::Usage, false, false, 0, ""},
      {{"--print-settings", "x"}, Action::Usage, false, false, 0, ""},
      {{"--load-settings"}, Action::Usage, false, false, 0, ""},
      {{"--load-settings", "a", "b"}, Action::Usage, false, false, 0, ""},
      {{"--load-settings="}, Action::Usage, false, false, 0, ""},
      {{"--settings-fromX", "a"}, Action::Usage, false, false, 0, ""},
      {{"-n", "--print-settings"}, Action::Usage, true, false, 0, ""},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const char* w : c.Words) words += std::string(w) + " ";
    SCOPED_TRACE(words);
    shell::CommandLine line = Parse(c.Words);
    EXPECT_EQ(line.What, c.What);
    // Usage rows end here after the check for a non-empty Problem, so the flags they list, such as
    // DryRun for "-n -x ARJ", are not compared.
    if (c.What == Action::Usage) {
      EXPECT_FALSE(line.Problem.empty());
      continue;
    }
    EXPECT_EQ(line.Run.DryRun, c.DryRun);
    EXPECT_EQ(line.Run.Quiet, c.Quiet);
    // The index matters for Modes alone; the 0 in the Help, Version and settings rows is filler.
    if (c.What == Action::Modes) {
      EXPECT_EQ(line.ModeWord, c.ModeWord);
    }
    EXPECT_EQ(line.File, c.File);
    // A dry run in this table still counts as using the screen, since "-n" alone gives Modes.
    EXPECT_EQ(shell::UsesScreen(line), c.What == Action::Modes);
  }
}

// --offsite turns --list and --check to the remote's copies: every one of them, so no GEN.
TEST(ParseCommandLine, OffsiteGoesWithListAndCheckAlone) {
  // Word order counts: "--list --offsite" is accepted, "--offsite --list" is Usage.
  const struct {
    std::vector<const char*> Words;
    Action What;
    backup::Request Request;
    bool Offsite;
  } cases[] = {
      {{"--list", "--offsite"}, Action::Generations, backup::Request::List, true},
      {{"--check", "--offsite"}, Action::Generations, backup::Request::Check, true},
      {{"--list", "2"}, Action::Generations, backup::Request::List, false},
      {{"--list", "--offsite", "2"}, Action::Usage, backup::Request::List, false},
      {{"--check", "--offsite", "all"}, Action::Usage, backup::Request::Check, false},
      {{"--restore", "--offsite"}, Action::Usage, backup::Request::Restore, false},
      {{"--offsite"}, Action::Usage, backup::Request::List, false},
      {{"--offsite", "--list"}, Action::Usage, backup::Request::List, false},
  };
  for (const auto& c : cases) {
    // Every row needs at least one word; the size test covers the row that holds --offsite alone.
    SCOPED_TRACE(std::string(c.Words[0]) + " " + (c.Words.size() > 1 ? c.Words[1] : ""));
    shell::CommandLine line = Parse(c.Words);
    EXPECT_EQ(line.What, c.What);
    if (c.What == Action::Usage) continue;
    EXPECT_EQ(line.Request, c.Request);
    EXPECT_EQ(line.Offsite, c.Offsite);
    // Reads as: if Offsite is set, Gen must be empty.
    EXPECT_TRUE(line.Gen.empty() || !c.Offsite);
  }
}

TEST(ParseCommandLine, AnUnknownOptionIsNamed) {
  shell::CommandLine line = Parse({"--frobnicate", "ARJ"});
  EXPECT_EQ(line.What, Action::Usage);
  EXPECT_TRUE(line.Unknown);
  // The option is kept as typed, dashes included, without the word after it.
  EXPECT_EQ(line.Problem, "--frobnicate");
}

}  // namespace

namespace {

// Only --restore without GEN (and without -n, which shows a restore of a GEN) takes the
// terminal, for its screen; the other requests print text.
TEST(ParseCommandLine, OnlyTheRestoreScreenOfTheRequestsTakesTheTerminal) {
  const struct {
    std::vector<const char*> Words;
    bool Screen;
  } cases[] = {
      {{"--restore"}, true},
      {{"--restore", "2"}, false},
      {{"--restore", "2", "CAT1.DTA"}, false},
      {{"-n", "--restore"}, false},
      {{"--list"}, false},
      {{"--check"}, false},
  };
  for (const auto& c : cases) {
    shell::CommandLine line = Parse(c.Words);
    EXPECT_EQ(line.What, Action::Generations) << c.Words[0];
    // The word count tells apart the rows that begin with --restore.
    EXPECT_EQ(shell::UsesScreen(line), c.Screen) << c.Words.size() << " words from " << c.Words[0];
  }
}

}  // namespace
