// The command line's options, GNU style, ahead of the mode word: what this start does.
#pragma once

#include <cstdint>
#include <string_view>

#include "backup/backup.h"
#include "backup/generations.h"

namespace shell {

enum class Action : std::uint8_t {
  Modes,          // a mode word (or none) as ever: backup run, C, D, RESET
  Help,           // -h, --help
  Version,        // --version
  PrintSettings,  // --print-settings
  LoadSettings,   // --load-settings FILE ("-": standard input)
  SettingsFrom,   // --settings-from EXECUTABLE
  Generations,    // --list [GEN], --check [GEN|all], --restore GEN [PATTERN...]
  Usage,          // an unknown option or a missing argument: Problem says which
};

struct CommandLine {
  Action What;
  backup::RunOptions Run;  // -n, -q, for the modes
  int ModeWord;            // the index of the first word after the options
  std::string_view File;   // the argument of --load-settings or --settings-from
  std::string_view Problem;
  bool Unknown;             // Problem is an option word that is not known
  backup::Request Request;  // for Generations: which
  std::string_view Gen;     // its GEN (empty: none given)
  int Patterns;             // the index of the first PATTERN word of --restore
  bool Offsite;             // --list --offsite, --check --offsite: the remote's copies
};

// Words: the command-line arguments after the program's name. Only a word that begins
// with "-" is an option; the first word that does not ends them.
CommandLine ParseCommandLine(int count, const char* const* words);

// Whether the start shows the emulated screen (the modes, the restore screen), or only
// prints and reads text.
inline bool UsesScreen(const CommandLine& line) {
  return line.What == Action::Modes ||
         (line.What == Action::Generations && line.Request == backup::Request::Restore &&
          line.Gen.empty() && !line.Run.DryRun);
}

// Does what the command line asks and ends the program; never returns.
[[noreturn]] void Run(const CommandLine& line, int count, const char* const* words);

}  // namespace shell
