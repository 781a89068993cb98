/*
 * Turns the argument words into one CommandLine record and then carries out the action it names.
 * ParseCommandLine only reads the words: it touches no settings and hands a mistake back as
 * Action::Usage with the problem's text. Run installs the endings and then dispatches on the
 * action. The options that change the settings keep one order: LockAndLoad, change the block in
 * memory, bring the format index into range, save, exit. Errors leave through pc::Fail before the
 * save, so a refused text or file changes nothing on disk.
 */
#include "shell/options.h"

#include <cstdio>

#include "backup/generations.h"
#include "console/console.h"
#include "console/screen.h"
#include "platform/pc.h"
#include "restore/answers.h"
#include "restore/restore_screen.h"
#include "settings/save.h"
#include "settings/settings.h"
#include "settings/settings_text.h"
#include "shell/messages.h"
#include "shell/startup.h"

namespace shell {
namespace {

constexpr std::string_view kUsageLine =
    "Usage: kestrova [-n|--dry-run] [-q|--quiet] [--] [WORD] | --print-settings | "
    "--load-settings FILE | --settings-from EXECUTABLE | --list [GEN] | --check [GEN|all] | "
    "--list --offsite | --check --offsite | [-n] --restore GEN [PATTERN...] | -h|--help | "
    "--version";

// "Exit codes:" must stay the last entry, because PrintHelp prints the kExitCodes rows straight
// after this table.
constexpr std::string_view kHelp[] = {
    "Usage: kestrova [OPTION] [WORD]",
    "Keeps backup archives of the Shelvus catalog files. The settings are kept inside",
    "this program file.",
    "",
    "Words:",
    "  (no word)  run a backup; the first start opens the settings form instead",
    "  FORMAT     run a backup with this archive format, which then stays the saved one:",
    "             RAR ARC ZIP LHA ARJ SQZ ZOO UC2 AIN",
    "  C          open the settings form",
    "  D          show the settings and countdowns until a key is pressed",
    "  RESET      make the next start open the settings form",
    "",
    "Options:",
    "  -n, --dry-run               show the steps a backup run would take and the",
    "                              countdowns after it; runs and saves nothing",
    "  -q, --quiet                 print nothing unless a step fails (for cron)",
    "      --print-settings        print every setting as \"Name = value\" lines",
    "      --load-settings FILE    take settings from such lines (\"-\": standard input)",
    "      --settings-from PROGRAM copy all settings from another Kestrova program file",
    "      --list [GEN]            the archive (0) and its generations, newest first (1);",
    "                              with GEN (a number or a file name): its entries",
    "      --check [GEN|all]       test the archive, GEN or every generation",
    "      --list --offsite        the archive and generations on the KESTROVA_OFFSITE remote",
    "      --check --offsite       fetch each archive there and test it",
    "      --restore GEN [PATTERN...]  bring back the entries of GEN that match the DOS",
    "                              patterns (all), replaced files kept; -n: only show",
    "      --restore               without GEN, on a terminal: the restore screen",
    "  -h, --help                  show this text",
    "      --version               show the version",
    "  A word may follow -n or -q: kestrova -n ARJ; \"--\" ends the options",
    "",
    "Environment:",
    "  KESTROVA_DRIVE_A ... KESTROVA_DRIVE_Z   the host directory of each DOS drive",
    "                                          that the settings name (C:\\Shelvus)",
    "  COMSPEC    the command interpreter; unset: the kestrova-cmd beside this program",
    "  KESTROVA_KEEP  the generations kept: last=N daily=N weekly=N monthly=N",
    "             (default last=10 daily=7 weekly=4; 0: none)",
    "  KESTROVA_OFFSITE   REMOTE:PATH: a run whose steps succeeded also copies the",
    "                     archive and its generations there with rclone",
    "",
    "Exit codes:",
};

// Writes lines to standard output; a failed write is not a success.
void Print(std::string_view line) {
  if (pc::WriteLine(pc::kStdOut, line) != 0)
    pc::Fail("Cannot write to standard output.", kExitOutputFailed);
}

void PrintHelp() {
  for (std::string_view line : kHelp) Print(line);
  for (const ExitCodeRow& row : kExitCodes) {
    ShortString line = Str("  ");
    // Three digits and a blank without a terminating zero, so the length is passed along below.
    // Codes must stay under 1000, as a fourth digit would be dropped.
    char code[4] = {static_cast<char>('0' + row.Code / 100 % 10),
                    static_cast<char>('0' + row.Code / 10 % 10),
                    static_cast<char>('0' + row.Code % 10), ' '};
    // The number of leading zeros to leave out, at most two so that code 0 still shows a digit.
    // Code 75 gives "075 " and skip 1: "75 " is appended, then one blank, which makes four
    // columns; code 2 gives "2 " and two blanks.
    std::size_t skip = row.Code >= 100 ? 0 : row.Code >= 10 ? 1 : 2;
    Append(line, std::string_view(code + skip, 4 - skip));
    Append(line, std::string_view("    ").substr(4 - skip));  // the meanings line up
    Append(line, row.Meaning);
    Print(View(line));
  }
  Print("  other numbers: a run-time error (\"Runtime error NNN at XXXX:XXXX.\")");
  Print("");
  Print("See kestrova(1).");
}

// A settings text holds a few hundred characters; this leaves room for comments.
constexpr std::uint16_t kTextCapacity = 16384;
// Units of 16 bits, because the reader keeps the file's own line ends and tabs apart from the
// glyphs with the same codes. ApplySettingsText works on a view into this buffer.
std::uint16_t gText[kTextCapacity];

// Reads the whole text before taking the lock, so a file that cannot be read, or a slow standard
// input, never holds up another start.
[[noreturn]] void LoadSettingsText(std::string_view file) {
  std::uint16_t got = 0;
  // An empty name selects standard input; ParseCommandLine refuses an empty FILE, so only "-"
  // leads there.
  int error = pc::ReadTextFile(file == "-" ? std::string_view() : file, gText, kTextCapacity, got);
  if (error != 0) {
    // The reader's out-of-memory code is worded as a text too long for gText. The figure is
    // written out in the message and must change together with kTextCapacity.
    std::string_view reason = error == pc::kNotEnoughMemory
                                  ? "it is longer than 16384 characters"
                                  : FileErrorReason(error, pc::LastOpenRefusal().Reason);
    ShortString text = Concat({"Cannot read the settings text from ", file, ": ", reason, "."});
    pc::Fail(View(text), kExitUsage);
  }
  // Must come before the text is applied: ApplySettingsText starts from a copy of the block in
  // memory, and names the text leaves out keep the values found there.
  LockAndLoad();
  settings::TextFault fault{};
  if (!settings::ApplySettingsText(settings::TextUnits(gText, got), fault)) {
    char number[16];
    int n = std::snprintf(number, sizeof number, "line %d: ", fault.Line);
    ShortString text =
        Concat({std::string_view(number, static_cast<std::size_t>(n)), View(fault.Reason)});
    pc::Fail(View(text), kExitUsage);
  }
  // The text is a whole configuration, as the form's F10 saves one; the countdowns are
  // in it, so they do not move.
  settings::Settings.Configured = 1;
  // Still needed after a text without faults: one that leaves out "Archive format" keeps the index
  // the block had, which may lie beyond the table.
  settings::KeepFormatInRange();
  Routines.SaveSettings();
  pc::Exit(kExitDone);
}

// Locks and loads first, so that the block taken from the other file is the last one put into
// memory and the one saved. Unlike LoadSettingsText it does not set Configured itself.
[[noreturn]] void CopySettingsFrom(std::string_view file) {
  LockAndLoad();
  if (!settings::LoadSettingsFrom(file)) {
    ShortString text =
        Concat({"Settings not copied: ", file, " holds no settings block; nothing was changed."});
    pc::Fail(View(text), kExitNoSettingsBlock);
  }
  // The other file's block may carry an index beyond FormatNames; mending it before the save keeps
  // it out of this program's file.
  settings::KeepFormatInRange();
  Routines.SaveSettings();
  pc::Exit(kExitDone);
}

// --restore without GEN: the restore screen, which asks the command interpreter as the
// options do. It holds the program's lock while it is open, so that no backup run
// changes the archive or the files under it.
[[noreturn]] void OpenRestoreScreen() {
  // Checked before anything is drawn or locked, so the refusal leaves the terminal as it was.
  if (!pc::ConsoleIsScreen()) pc::Fail(kRestoreNeedsGenMessage, kExitNoTerminal);
  InstallEndings();
  console::InitConsole();
  console::InitScreen();
  console::ClearScreen();
  LockAndLoad();
  settings::KeepFormatInRange();
  // The screen puts its questions through this hook, so it has to be set before the screen runs.
  restore::Ask = backup::AskGenerations;
  ShortString why{};
  if (!restore::RunRestoreScreen(why)) pc::Fail(View(why), kExitStepFailed);
  pc::Exit(kExitDone);
}

// List and check go on without the lock; restore takes it, and mends the format index again
// because loading may bring back one that is out of range.
[[noreturn]] void RequestGenerations(const CommandLine& line, int count, const char* const* words) {
  settings::KeepFormatInRange();
  if (line.Request == backup::Request::Restore) {
    // Has to precede the next test, since OpenRestoreScreen is not told about a dry run.
    if (line.Gen.empty() && line.Run.DryRun)
      pc::Fail("-n --restore shows what a restore of GEN would do; it needs GEN.", kExitUsage);
    // Does not return, so the lock below is not taken a second time.
    if (line.Gen.empty()) OpenRestoreScreen();
    // A backup run may not change the files meanwhile.
    LockAndLoad();
    settings::KeepFormatInRange();
  }
  // Patterns may point past the last word: a bare --list has count 1 and Patterns 2, which must
  // give 0 and not -1.
  int patterns = line.Patterns < count ? count - line.Patterns : 0;
  bool ok = backup::RequestGenerations(line.Request, line.Gen, words + line.Patterns, patterns,
                                       line.Run.DryRun);
  pc::Exit(ok ? kExitDone : kExitStepFailed);
}

}  // namespace

CommandLine ParseCommandLine(int count, const char* const* words) {
  CommandLine line{Action::Modes, {false, false},        0,  {}, {},
                   false,         backup::Request::List, {}, 0,  false};
  auto fail = [&](std::string_view problem, bool unknown) {
    line.What = Action::Usage;
    line.Problem = problem;
    line.Unknown = unknown;
    return line;
  };
  int i = 0;
  for (; i < count; ++i) {
    std::string_view w = words[i];
    // The test for an empty word comes first because w[0] needs a character. An empty word ends
    // the options as a mode word does; a lone "-" goes on and is refused as unknown.
    if (w.empty() || w[0] != '-') break;
    if (w == "--") {  // the end of the options: a mode word may begin with "-" after it
      ++i;
      break;
    }
    bool dryRun = w == "-n" || w == "--dry-run" || w == "-nq" || w == "-qn";
    bool quiet = w == "-q" || w == "--quiet" || w == "-nq" || w == "-qn";
    if (dryRun || quiet) {
      // Flags add up over the words, so "-n -q" equals "-nq".
      line.Run.DryRun = line.Run.DryRun || dryRun;
      line.Run.Quiet = line.Run.Quiet || quiet;
      continue;
    }
    // Takes the rest of the line without looking for further options, so -n counts only in front:
    // in "--restore 2 -n" it would be a pattern.
    if (w == "--list" || w == "--check" || w == "--restore") {
      line.What = Action::Generations;
      line.Request = w == "--list"    ? backup::Request::List
                     : w == "--check" ? backup::Request::Check
                                      : backup::Request::Restore;
      // --offsite names the remote's copies: all of them, no GEN.
      line.Offsite = i + 1 < count && std::string_view(words[i + 1]) == "--offsite";
      if (line.Offsite && (line.Request == backup::Request::Restore || i + 2 < count))
        return fail("--offsite goes only with --list or --check, and alone", false);
      // Steps over --offsite so that it is not taken for the GEN below; nothing follows it, and
      // Gen stays empty.
      if (line.Offsite) ++i;
      if (i + 1 < count) line.Gen = words[i + 1];
      // For "-n --restore 2 *.CAT" i is 1, so Gen is word 2, Patterns is 3, and with count 4 one
      // pattern remains.
      line.Patterns = i + 2;
      if (line.Request != backup::Request::Restore && i + 2 < count)
        return fail(w == "--list" ? "--list takes one GEN" : "--check takes one GEN or all", false);
      if (line.Run.Quiet || (line.Run.DryRun && line.Request != backup::Request::Restore))
        return fail("-n goes only with --restore, -q with none of them", false);
      return line;
    }
    if (w == "-h" || w == "--help") {
      line.What = Action::Help;
      return line;
    }
    if (w == "--version") {
      line.What = Action::Version;
      return line;
    }
    // The options on the settings stand alone, with their one argument.
    std::string_view option = w.substr(0, w.find('='));
    bool takesFile = option == "--load-settings" || option == "--settings-from";
    if (option != "--print-settings" && !takesFile) return fail(w, true);
    // From here on i is 0, so the checks on count below cover the whole command line.
    if (i > 0) return fail("the options on the settings go alone", false);
    if (!takesFile) {
      if (count > 1 || option.size() < w.size())
        return fail("--print-settings takes no argument", false);
      line.What = Action::PrintSettings;
      return line;
    }
    bool joined = option.size() < w.size();  // --load-settings=FILE
    if (count != (joined ? 1 : 2))
      return fail(option == "--load-settings" ? "--load-settings takes one FILE"
                                              : "--settings-from takes one EXECUTABLE",
                  false);
    // Only the first "=" separates: "--load-settings=a=b" names the file "a=b".
    line.File = joined ? w.substr(option.size() + 1) : std::string_view(words[1]);
    if (line.File.empty()) return fail("an empty file name", false);
    line.What = option == "--load-settings" ? Action::LoadSettings : Action::SettingsFrom;
    return line;
  }
  // The first word after the options, or count when there is none, which makes Run pass an empty
  // argument line.
  line.ModeWord = i;
  return line;
}

void Run(const CommandLine& line, int count, const char* const* words) {
  InstallEndings();  // the settings options load and save too
  switch (line.What) {
    case Action::Modes: {
      // The argument line DOS would pass: the mode words joined by blanks (cut at 255
      // characters, twice what a DOS command tail holds). Start-up finds its first word.
      ShortString argLine{};
      for (int i = line.ModeWord; i < count; ++i) {
        if (i > line.ModeWord) Append(argLine, ' ');
        Append(argLine, words[i]);
      }
      Startup(View(argLine), line.Run);
    }
    case Action::Help:
      PrintHelp();
      break;
    case Action::Version:
      Print("Kestrova " KESTROVA_VERSION);
      break;
    case Action::PrintSettings:
      // Mends the index only in memory; this path takes no lock and saves nothing.
      settings::KeepFormatInRange();
      if (settings::PrintSettingsText() != 0)
        pc::Fail("Cannot write to standard output.", kExitOutputFailed);
      break;
    case Action::LoadSettings:
      // This call and the ones ending the next two cases are [[noreturn]], which is why no break
      // follows; if one returned, control would run into the next action.
      LoadSettingsText(line.File);
    case Action::SettingsFrom:
      CopySettingsFrom(line.File);
    case Action::Generations:
      // Decided here because RequestGenerations is not given the Offsite flag by its callee's
      // arguments; the parser lets only List and Check get this far with it.
      if (line.Offsite)
        pc::Exit(backup::RequestOffsite(line.Request) ? kExitDone : kExitStepFailed);
      RequestGenerations(line, count, words);
    case Action::Usage: {
      ShortString text =
          Concat({line.Unknown ? "unknown option " : "", line.Problem, ". ", kUsageLine});
      pc::Fail(View(text), kExitUsage);
    }
  }
  // Reached after help, version and the printed settings, whose failed writes have already ended
  // the program with kExitOutputFailed.
  pc::Exit(kExitDone);
}

}  // namespace shell
