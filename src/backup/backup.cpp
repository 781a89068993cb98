#include "backup/backup.h"

#include "backup/progress.h"
#include "console/console.h"
#include "console/screen.h"
#include "platform/pc.h"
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

// The archiver command for each format, by FormatIndex. ARC has no agreed command; its
// usual update command keeps the line starting with an archiver, not the archive path.
constexpr std::string_view kArchiverPrefixes[settings::kFormatCount] = {
    "rar u ", "arc u ",       "pkzip -u -r -P ", "lha u ",        "arj u ",
    "sqz u ", "zoo -update ", "us uuc asp ",     "ain a /m1 /r ",
};
constexpr int kFormatLha = 3;

bool KnownFormat() { return Settings.FormatIndex < settings::kFormatCount; }

std::string_view ArchiverPrefix() {
  return KnownFormat() ? kArchiverPrefixes[Settings.FormatIndex] : std::string_view();
}

std::string_view ArchiveExtension() {
  if (!KnownFormat()) return {};
  if (Settings.FormatIndex == kFormatLha) return "LZH";
  return View(settings::FormatNames[Settings.FormatIndex]);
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

bool Succeeded(const pc::ChildResult& r) { return r.Started && !r.Signalled && r.Status == 0; }

void ShowBanner(std::string_view label) {
  DrawProgressScreen();
  ShowStepLabel(Str(label));
  console::MoveCursor(1, 15);
}

// Why a program could not be started, from the DOS error code of the start.
std::string_view StartFailure(int dosError) {
  switch (dosError) {
    case pc::kFileNotFound:
      return "file not found";
    case pc::kPathNotFound:
      return "path not found";
    case pc::kAccessDenied:
      return "access denied";
    case pc::kNotEnoughMemory:
      return "not enough memory";
    case pc::kInvalidFormat:
      return "not a program";
    default:
      return "cannot be run";
  }
}

// The completion report: where the archive is, which steps did not succeed, and why the
// command interpreter could not be started when it could not (StartError 0: it could).
void Report(const bool (&failed)[kStepCount], bool anyFailed, int startError) {
  for (int i = 0; i < 3; ++i) console::EndLine();
  console::WriteText(
      View(Concat({"Your catalogs in ", View(Settings.ShelvusDir), " have been updated in"})));
  console::EndLine();
  console::WriteText(View(Concat(
      {View(Settings.BackupDir), "\\", View(Settings.BackupName), ".", ArchiveExtension()})));
  console::EndLine();
  if (!anyFailed) return;
  // The labels without their padding: "       *.DTA" is *.DTA, "SHELVUS .INI" SHELVUS.INI.
  ShortString line = Str("Archiving failed for: ");
  bool first = true;
  for (int i = 0; i < kStepCount; ++i) {
    if (!failed[i]) continue;
    if (!first) Append(line, ", ");
    Append(line, View(console::StripSpaces(Str(StepOf(i).Label))));
    first = false;
  }
  console::WriteText(View(line));
  console::EndLine();
  if (startError == 0) return;
  console::WriteText(
      View(Concat({"Cannot start ", pc::GetEnv("COMSPEC"), ": ", StartFailure(startError)})));
  console::EndLine();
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

}  // namespace

bool RunBackup(std::string_view firstWord, const RunOptions& /*options*/) {
  ApplyFormatWord(firstWord);
  if (Settings.BackupName.Length == 0) Assign(Settings.BackupName, "KESTRO");

  bool failed[kStepCount] = {};
  bool anyFailed = false;
  int startError = 0;
  for (int i = 0; i < kStepCount; ++i) {
    RunStep step = StepOf(i);
    if (step.Group != kAlways && !settings::IsDue(step.Group)) continue;
    ShowBanner(step.Label);
    ShortString tail = CommandTail(step);
    pc::ChildResult result = pc::Exec(pc::GetEnv("COMSPEC"), View(tail));
    failed[i] = !Succeeded(result);
    anyFailed = anyFailed || failed[i];
    if (!result.Started && startError == 0) startError = result.Status;
  }

  ShowBanner("  COMPLETE  ");
  Report(failed, anyFailed, startError);
  AdvanceSucceededCountdowns(failed);
  settings::SaveSettings();
  return !anyFailed;
}

}  // namespace backup
