#include "backup/backup.h"

#include "backup/generations.h"
#include "backup/progress.h"
#include "console/console.h"
#include "console/screen.h"
#include "platform/pc.h"
#include "posix/formats.h"
#include "settings/error_words.h"
#include "settings/file_groups.h"
#include "settings/save.h"
#include "settings/schedule.h"
#include "settings/settings.h"

namespace backup {
namespace {

using settings::Settings;

constexpr int kAlways = -1;
constexpr int kAlwaysCount = 4;
constexpr int kStepCount = kAlwaysCount + settings::kGroupCount;

struct RunStep {
  std::string_view Label;
  int Group;  // kAlways, or the optional group it depends on
  ShortString settings::SettingsBlock::*Directory;
  std::string_view Pattern;
};

// The catalog files every run archives, before the optional groups.
constexpr RunStep kAlwaysSteps[kAlwaysCount] = {
    {"       *.DTA", kAlways, &settings::SettingsBlock::CatalogDir, "\\*.dta"},
    {"       *.SUM", kAlways, &settings::SettingsBlock::CatalogDir, "\\*.sum"},
    {"       *.CMT", kAlways, &settings::SettingsBlock::CatalogDir, "\\*.cmt"},
    {"       *.CFG", kAlways, &settings::SettingsBlock::CatalogDir, "\\*.cfg"},
};

RunStep StepOf(int i) {
  if (i < kAlwaysCount) return kAlwaysSteps[i];
  const settings::FileGroupRow& g = settings::kFileGroups[i - kAlwaysCount];
  return {g.StepLabel, i - kAlwaysCount, g.Directory, g.Pattern};
}

bool KnownFormat() { return Settings.FormatIndex < settings::kFormatCount; }

std::string_view ArchiverPrefix() {
  return KnownFormat() ? posix::kFormats[Settings.FormatIndex].Prefix : std::string_view();
}

std::string_view ArchiveExtension() {
  return KnownFormat() ? posix::kFormats[Settings.FormatIndex].Extension : std::string_view();
}

void ApplyFormatWord(std::string_view firstWord) {
  if (firstWord.empty()) return;
  ShortString word = console::UpperCase(Str(firstWord));
  for (int i = 0; i < settings::kFormatCount; ++i) {
    if (View(word) == View(settings::FormatNames[i])) {
      Settings.FormatIndex = static_cast<std::uint8_t>(i);
      return;
    }
  }
}

ShortString CommandTail(const RunStep& step) {
  return Concat({"/c ", ArchiverPrefix(), View(Settings.BackupDir), "\\", View(Settings.BackupName),
                 " ", View(Settings.*step.Directory), step.Pattern});
}

bool Succeeded(const pc::ChildResult& r) {
  return r.Outcome == pc::ChildOutcome::Exited && r.Status == 0;
}

void ShowBanner(std::string_view label) {
  DrawProgressScreen();
  ShowStepLabel(Str(label));
  console::MoveCursor(1, 15);
}

// The label without its padding: "       *.DTA" is *.DTA, "SHELVUS .INI" SHELVUS.INI.
// After every step succeeded, one more copies the archive and its generations to the
// remote that KESTROVA_OFFSITE names; only the bundled interpreter can.
constexpr int kOffsiteStep = kStepCount;
constexpr std::string_view kOffsiteLabel = "  OFFSITE   ";

ShortString ShortLabel(int step) {
  return console::StripSpaces(Str(step == kOffsiteStep ? kOffsiteLabel : StepOf(step).Label));
}

// What became of one step, for the log: "ok" or "failed: WHY".
ShortString StepResult(const pc::ChildResult& r) {
  if (Succeeded(r)) return Str("ok");
  ShortString why = Str("failed: ");
  if (r.Outcome == pc::ChildOutcome::NotStarted) {
    Append(why, View(Concat({"cannot start ", pc::GetEnv("COMSPEC"), ": ",
                             settings::StartErrorWords(r.Status)})));
  } else if (r.Outcome == pc::ChildOutcome::Signalled) {
    Append(why, "ended by signal ");
    Append(why, View(NumberText(r.Status)));
  } else {
    Append(why, "exit status ");
    Append(why, View(NumberText(r.Status)));
  }
  return why;
}

// How a run's outcome is written: the banner on the screen, a log on a text stream, or
// a quiet log that shows only what failed (on standard error).
enum class Output : std::uint8_t { Banner, Log, Quiet };

// A line of the log or the quiet report that could not be written: the run goes on
// (the archives matter more than their log), and then ends as failed, saying so.
bool gLogLost = false;

// One report line, where the run's output goes.
void ReportLine(Output out, std::string_view text) {
  if (out == Output::Banner) {
    console::WriteText(text);
    console::EndLine();
  } else if (pc::WriteLine(out == Output::Quiet ? pc::kStdErr : pc::kStdOut, text) != 0) {
    gLogLost = true;
  }
}

// What a signal that ends the run is told about: where the run's output goes, the step
// under way (-1 between steps) and the last one that ended (-1 before the first).
Output gEndingOut = Output::Banner;
int gStepUnderWay = -1;
int gStepEnded = -1;

struct RunOutcome {
  bool Failed[kStepCount];
  bool AnyFailed;
  int StartError;     // the DOS error of the first start that failed, 0 for none
  bool CatalogFound;  // a catalog kind matched at least one file
  bool OffsiteFailed;
  bool OffsiteIgnored;         // KESTROVA_OFFSITE is set, but COMSPEC cannot copy offsite
  ShortString OffsiteProblem;  // the interpreter's last word on a failed offsite copy
};

bool RunFailed(const RunOutcome& o) { return o.AnyFailed || !o.CatalogFound || o.OffsiteFailed; }

constexpr std::string_view kOffsiteIgnored =
    "KESTROVA_OFFSITE is ignored: COMSPEC is not kestrova-cmd.";

bool OffsiteWanted() { return !pc::GetEnv("KESTROVA_OFFSITE").empty(); }

// What a step's command interpreter did.
void NoteStep(RunOutcome& o, int step, const pc::ChildResult& r) {
  o.Failed[step] = !Succeeded(r);
  o.AnyFailed = o.AnyFailed || o.Failed[step];
  if (r.Outcome == pc::ChildOutcome::NotStarted && o.StartError == 0) o.StartError = r.Status;
}

ShortString ArchivePath() {
  return Concat(
      {View(Settings.BackupDir), "\\", View(Settings.BackupName), ".", ArchiveExtension()});
}

// The completion report: where the archive is; after a failure, that the backup failed,
// which steps failed, and why when the catalogs or the command interpreter were missing.
void Report(Output out, const RunOutcome& o) {
  if (out == Output::Banner)
    for (int i = 0; i < 3; ++i) console::EndLine();
  if (!RunFailed(o)) {
    if (out != Output::Quiet) {
      ReportLine(
          out,
          View(Concat({"Your catalogs in ", View(Settings.ShelvusDir), " have been updated in"})));
      ReportLine(out, View(ArchivePath()));
    }
    // Said under -q too: the copy the user asked for is not made.
    if (o.OffsiteIgnored) ReportLine(out, kOffsiteIgnored);
    return;
  }
  ReportLine(out,
             View(Concat({"The backup of the catalogs in ", View(Settings.ShelvusDir), " into"})));
  ShortString line = ArchivePath();
  Append(line, " failed");
  bool first = true;
  for (int i = 0; i < kStepCount; ++i) {
    if (!o.Failed[i]) continue;
    Append(line, first ? " for: " : ", ");
    Append(line, View(ShortLabel(i)));
    first = false;
  }
  if (o.OffsiteFailed) {
    Append(line, first ? " for: " : ", ");
    Append(line, View(ShortLabel(kOffsiteStep)));
    first = false;
  }
  Append(line, first ? "." : "");
  ReportLine(out, View(line));
  if (o.OffsiteFailed) ReportLine(out, View(o.OffsiteProblem));
  if (!o.CatalogFound) {
    char host[256];
    int length = pc::TrueName(View(Settings.CatalogDir), host);
    ShortString none = Concat({"No catalog files in ", View(Settings.CatalogDir)});
    if (length > 0) Append(none, View(Concat({" (", std::string_view(host, length), ")"})));
    ReportLine(out, View(none));
  }
  if (o.StartError != 0)
    ReportLine(out, View(Concat({"Cannot start ", pc::GetEnv("COMSPEC"), ": ",
                                 settings::StartErrorWords(o.StartError)})));
}

// The notes' lines after the report; a quiet run says only the warnings.
void ReportNotes(Output out, const RunNotes& n) {
  for (int i = 0; i < n.Count; ++i)
    if (out != Output::Quiet || n.Warning[i]) ReportLine(out, View(n.Lines[i]));
}

// Moves the countdowns as after every run, except for the optional groups whose step
// failed: they keep their count, so the next run is due to archive them again.
void AdvanceSucceededCountdowns(const bool (&failed)[kStepCount]) {
  std::int16_t kept[settings::kGroupCount];
  for (int g = 0; g < settings::kGroupCount; ++g) kept[g] = Settings.Groups[g].RunsLeft;
  settings::AdvanceCountdowns();
  for (int i = 0; i < kStepCount; ++i)
    if (failed[i] && StepOf(i).Group != kAlways)
      Settings.Groups[StepOf(i).Group].RunsLeft = kept[StepOf(i).Group];
}

bool Due(const RunStep& step) { return step.Group == kAlways || settings::IsDue(step.Group); }

// After a damaged archive was set aside every enabled group runs, so that the new
// archive holds all of them again.
bool RunsNow(const RunStep& step, const RunNotes& notes) {
  return Due(step) || (notes.Rebuilt && settings::Settings.Groups[step.Group].Enabled == 1);
}

// Whether a step after Step runs in this run.
bool LaterStepRuns(int step, const RunNotes& notes) {
  for (int i = step + 1; i < kStepCount; ++i)
    if (RunsNow(StepOf(i), notes)) return true;
  return false;
}

ShortString Pattern(const RunStep& step) {
  return Concat({View(Settings.*step.Directory), step.Pattern});
}

// Whether any catalog kind finds a file, from one read of the catalog directory.
bool CatalogsFound() {
  std::string_view names[kAlwaysCount];
  for (int i = 0; i < kAlwaysCount; ++i) names[i] = kAlwaysSteps[i].Pattern.substr(1);
  return pc::FindFirst(View(Settings.CatalogDir), names) == 0;
}

// "2024-05-01T18:30:00", local time.
ShortString IsoTime() {
  pc::DateTime t = pc::GetDateTime();
  ShortString s = Str("");
  auto two = [&s](int n) {
    Append(s, static_cast<char>('0' + n / 10 % 10));
    Append(s, static_cast<char>('0' + n % 10));
  };
  Append(s, View(NumberText(t.Year)));
  Append(s, '-');
  two(t.Month);
  Append(s, '-');
  two(t.Day);
  Append(s, 'T');
  two(t.Hour);
  Append(s, ':');
  two(t.Minute);
  Append(s, ':');
  two(t.Second);
  return s;
}

// A step's line in a log or a quiet run's report, with its output.
void ReportStep(Output out, const RunOutcome& o, int i, const pc::ChildResult& result,
                int& shownFailure) {
  if (out == Output::Banner || (out == Output::Quiet && !o.Failed[i])) return;
  // A cause that stops one step after another (a drive not mapped, no archiver) is
  // told once; the steps after the first name it.
  bool repeated = o.Failed[i] && shownFailure >= 0 && pc::CapturedOutputRepeats();
  int stream = out == Output::Quiet ? pc::kStdErr : pc::kStdOut;
  if (out == Output::Log && !repeated) pc::ShowCapturedOutput(stream);
  if (o.Failed[i] || o.CatalogFound) {
    ShortString line = Concat({View(ShortLabel(i)), ": ", View(StepResult(result))});
    if (repeated)
      Append(line, View(Concat({" (as ", View(ShortLabel(shownFailure)), ", said above)"})));
    ReportLine(out, View(line));
  }
  if (out == Output::Quiet && !repeated) pc::ShowCapturedOutput(stream);
  if (!repeated) shownFailure = o.Failed[i] ? i : -1;
}

// The steps of a run, shown as Out says. The catalogs are looked for first: a run that
// finds none fails, and its log does not call the steps before that "ok".
RunOutcome RunSteps(Output out, RunNotes& notes) {
  RunOutcome o{};
  int shownFailure = -1;  // the failed step whose output was shown last
  o.CatalogFound = CatalogsFound();
  // Every step's interpreter knows the run, so that the run keeps one generation; the
  // last prunes them, if every step before it succeeded.
  pc::SetEnv("KESTROVA_RUN", pc::StartIdentity());
  for (int i = 0; i < kStepCount; ++i) {
    RunStep step = StepOf(i);
    if (!RunsNow(step, notes)) continue;
    if (out == Output::Banner) ShowBanner(step.Label);
    ShortString tail = CommandTail(step);
    gStepUnderWay = i;
    pc::SetEnv("KESTROVA_PRUNE", !o.AnyFailed && !LaterStepRuns(i, notes) ? "1" : "");
    // A log, and a quiet run's report, hold the command interpreter's and archiver's
    // messages in their order, on the stream of the step's line.
    pc::ChildResult result = out == Output::Banner
                                 ? pc::Exec(pc::GetEnv("COMSPEC"), View(tail))
                                 : pc::ExecCaptured(pc::GetEnv("COMSPEC"), View(tail));
    NoteStep(o, i, result);
    gStepUnderWay = -1;
    gStepEnded = i;
    bool rebuilt = notes.Rebuilt;
    ReadRunNotes(notes);
    ReportStep(out, o, i, result, shownFailure);
    // The new archive holds only this step's files: the run begins again, every enabled
    // group with it.
    if (notes.Rebuilt && !rebuilt) i = -1;
  }
  return o;
}

// A signal ends the run: nothing is saved. The log, and a quiet run's report, name the
// signal and the step; the step's output, with the command interpreter's own line that
// says what became of that step's archive, follows.
void SayEndedBySignal(std::string_view signal) {
  if (gEndingOut == Output::Banner) return;  // the screen shows the step
  ShortString line = Concat({"The backup was ended by ", signal});
  if (gStepUnderWay >= 0)
    Append(line, View(Concat({" during ", View(ShortLabel(gStepUnderWay))})));
  else if (gStepEnded >= 0)
    Append(line, View(Concat({" after ", View(ShortLabel(gStepEnded))})));
  Append(line, "; the settings were not saved.");
  if (gEndingOut == Output::Log)
    line = Concat({"Kestrova backup ended ", View(IsoTime()), ": ", View(line)});
  ReportLine(gEndingOut, View(line));
  if (gStepUnderWay >= 0)
    pc::ShowCapturedOutput(gEndingOut == Output::Quiet ? pc::kStdErr : pc::kStdOut);
}

// Whether COMSPEC is the bundled command interpreter, which can say what it would run.
bool InterpreterExplains() {
  std::string_view comspec = pc::GetEnv("COMSPEC");
  std::size_t slash = comspec.rfind('/');
  return comspec.substr(slash == std::string_view::npos ? 0 : slash + 1) == "kestrova-cmd";
}

// The remote is the interpreter's to read from the environment: a DOS argument line
// splits at blanks and would take a one-letter remote for a drive.
ShortString OffsiteTail() { return Concat({"/c offsite ", View(ArchivePath())}); }

// The offsite copy, once every step succeeded. Its output is kept, so that its last word
// (the remote and why it failed) can stand in the report below the final banner.
void RunOffsiteStep(Output out, RunOutcome& o) {
  if (!OffsiteWanted() || RunFailed(o)) return;
  if (!InterpreterExplains()) {
    o.OffsiteIgnored = true;
    return;
  }
  if (out == Output::Banner) ShowBanner(kOffsiteLabel);
  gStepUnderWay = kOffsiteStep;
  pc::SetEnv("KESTROVA_PRUNE", "");
  pc::ChildResult result = pc::ExecCaptured(pc::GetEnv("COMSPEC"), View(OffsiteTail()));
  o.OffsiteFailed = !Succeeded(result);
  if (o.OffsiteFailed) {
    char last[256];
    int length = pc::CapturedLastLine(last);
    o.OffsiteProblem = length > 0 ? Str(std::string_view(last, static_cast<std::size_t>(length)))
                                  : StepResult(result);
  }
  if (out == Output::Banner || (out == Output::Quiet && !o.OffsiteFailed)) return;
  int stream = out == Output::Quiet ? pc::kStdErr : pc::kStdOut;
  // As for the steps: a log has the output first, a quiet report the line first.
  if (out == Output::Log) pc::ShowCapturedOutput(stream);
  ReportLine(out, View(Concat({View(ShortLabel(kOffsiteStep)), ": ", View(StepResult(result))})));
  if (out == Output::Quiet) pc::ShowCapturedOutput(stream);
}

// Which steps are due, what each would run, and the countdowns after such a run;
// nothing is run and nothing is saved.
bool DryRun() {
  pc::UseTextConsole();
  pc::WriteLine(pc::kStdOut, "Dry run: no archiver runs and nothing is saved.");
  pc::WriteLine(pc::kStdOut, View(Concat({"Command interpreter: ", pc::GetEnv("COMSPEC")})));
  RunOutcome o{};
  o.CatalogFound = CatalogsFound();
  for (int i = 0; i < kStepCount; ++i) {
    RunStep step = StepOf(i);
    if (!Due(step)) continue;
    ShortString tail = CommandTail(step);
    pc::WriteLine(pc::kStdOut, "");
    pc::WriteLine(pc::kStdOut, View(Concat({"Step ", View(ShortLabel(i)), ": due"})));
    pc::WriteLine(pc::kStdOut, View(Concat({"argument line: ", View(tail)})));
    if (!InterpreterExplains()) {
      pc::WriteLine(pc::kStdOut, "host command: unknown (COMSPEC is not kestrova-cmd)");
      continue;
    }
    // The interpreter's own dry run prints the host paths, the archiver, the matched
    // files and the host command.
    ShortString explain = Concat({"--dry-run ", View(tail)});
    pc::ChildResult result = pc::Exec(pc::GetEnv("COMSPEC"), View(explain));
    NoteStep(o, i, result);
    if (result.Outcome == pc::ChildOutcome::NotStarted) {
      pc::WriteLine(pc::kStdOut, View(StepResult(result)));
    } else if (o.Failed[i]) {
      pc::WriteLine(pc::kStdOut, "This step could not run.");
    }
  }
  if (OffsiteWanted()) {
    pc::WriteLine(pc::kStdOut, "");
    pc::WriteLine(pc::kStdOut, "Step OFFSITE: when every step before it succeeded");
    if (InterpreterExplains()) {
      pc::WriteLine(pc::kStdOut, View(Concat({"argument line: ", View(OffsiteTail())})));
      ShortString explain = Concat({"--dry-run ", View(OffsiteTail())});
      if (!Succeeded(pc::Exec(pc::GetEnv("COMSPEC"), View(explain))))
        pc::WriteLine(pc::kStdOut, "This step could not run.");
    } else {
      pc::WriteLine(pc::kStdOut, kOffsiteIgnored);
    }
  }
  pc::WriteLine(pc::kStdOut, "");
  if (!o.CatalogFound) Report(Output::Log, o);
  AdvanceSucceededCountdowns(o.Failed);
  pc::WriteLine(pc::kStdOut, "Countdowns after the run (runs left, every):");
  for (int g = 0; g < settings::kGroupCount; ++g) {
    const settings::GroupSchedule& s = Settings.Groups[g];
    ShortString line =
        Concat({"  ", View(console::StripSpaces(Str(settings::kFileGroups[g].StepLabel))),
                s.Enabled == 1 ? ": on, " : ": off, "});
    Append(line, View(NumberText(s.RunsLeft)));
    Append(line, ", ");
    Append(line, View(NumberText(s.Every)));
    pc::WriteLine(pc::kStdOut, View(line));
  }
  return !RunFailed(o);
}

}  // namespace

bool RunBackup(std::string_view firstWord, const RunOptions& options) {
  ApplyFormatWord(firstWord);
  if (Settings.BackupName.Length == 0) Assign(Settings.BackupName, "KESTRO");
  if (options.DryRun) return DryRun();

  Output out = options.Quiet ? Output::Quiet : pc::ConsoleIsScreen() ? Output::Banner : Output::Log;
  if (out != Output::Banner) pc::UseTextConsole();
  gLogLost = false;
  gEndingOut = out;
  gStepUnderWay = gStepEnded = -1;
  pc::SetSignalEndHandler(SayEndedBySignal);
  if (out == Output::Log)
    ReportLine(out, View(Concat({"Kestrova backup started ", View(IsoTime())})));
  RunNotes notes{};
  RunOutcome o = RunSteps(out, notes);
  RunOffsiteStep(out, o);
  RemoveRunNotes();

  if (out == Output::Banner) ShowBanner(RunFailed(o) ? "   FAILED   " : "  COMPLETE  ");
  Report(out, o);
  ReportNotes(out, notes);
  AdvanceSucceededCountdowns(o.Failed);
  settings::SaveSettings();
  pc::SetSignalEndHandler(nullptr);
  if (out == Output::Log)
    ReportLine(out, View(Concat({"Kestrova backup ended ", View(IsoTime()),
                                 RunFailed(o) ? ": failed" : ": ok"})));
  if (gLogLost)
    pc::ShowMessage(out == Output::Log ? "The log could not be written to standard output."
                                       : "The report could not be written to standard error.");
  return !RunFailed(o) && !gLogLost;
}

bool RequestOffsite(Request what) {
  if (Settings.BackupName.Length == 0) Assign(Settings.BackupName, "KESTRO");
  if (!InterpreterExplains()) {
    pc::WriteLine(pc::kStdErr, "The remote's copies are read by kestrova-cmd; COMSPEC is not it.");
    return false;
  }
  ShortString tail =
      Concat({"/c offsite ", what == Request::Check ? "check " : "list ", View(ArchivePath())});
  return Succeeded(pc::Exec(pc::GetEnv("COMSPEC"), View(tail)));
}

int GenerationsRequestLine(std::string_view verb, std::string_view gen, const char* const* patterns,
                           int patternCount, char* line, int capacity) {
  if (Settings.BackupName.Length == 0) Assign(Settings.BackupName, "KESTRO");
  std::string_view prefix = ArchiverPrefix();
  int length = 0;
  bool fits = true;
  auto add = [&](std::string_view text) {
    if (length + static_cast<int>(text.size()) > capacity) fits = false;
    for (std::size_t i = 0; fits && i < text.size(); ++i) line[length++] = text[i];
  };
  add("/c kestrova-generations ");
  add(verb);
  add(" ");
  add(prefix.substr(0, prefix.find(' ')));
  add(" ");
  add(View(Settings.BackupDir));
  add("\\");
  add(View(Settings.BackupName));
  add(" ");
  add(gen);
  for (int i = 0; i < kStepCount; ++i) {
    add(" ");
    add(View(Pattern(StepOf(i))));
  }
  if (patternCount > 0) add(" --");
  for (int i = 0; i < patternCount; ++i) {
    add(" ");
    add(patterns[i]);
  }
  return fits ? length : 0;
}

}  // namespace backup
