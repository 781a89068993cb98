#include "backup/backup.h"

#include "backup/progress.h"
#include "backup/schedule.h"
#include "console/console.h"
#include "console/screen.h"
#include "platform/pc.h"
#include "shell/save.h"
#include "shell/settings.h"

namespace backup {
namespace {

using shell::Settings;

constexpr int kAlways = -1;
constexpr int kStepCount = 13;

struct RunStep {
  std::string_view Label;
  int Group;  // kAlways, or the optional group it depends on
  ShortString shell::SettingsBlock::*Directory;
  std::string_view Pattern;
};

constexpr RunStep kSteps[kStepCount] = {
    {"       *.DTA", kAlways, &shell::SettingsBlock::CatalogDir, "\\*.dta"},
    {"       *.SUM", kAlways, &shell::SettingsBlock::CatalogDir, "\\*.sum"},
    {"       *.CMT", kAlways, &shell::SettingsBlock::CatalogDir, "\\*.cmt"},
    {"       *.CFG", kAlways, &shell::SettingsBlock::CatalogDir, "\\*.cfg"},
    {"SHELVUS .INI", shell::fgShelvusIni, &shell::SettingsBlock::ShelvusDir, "\\shelvus.ini"},
    {"SHELVUS .CAT", shell::fgShelvusCat, &shell::SettingsBlock::ShelvusDir, "\\shelvus.cat"},
    {"PRINTERS.DEF", shell::fgPrintersDef, &shell::SettingsBlock::ShelvusDir, "\\printers.def"},
    {"SHELVUS .CFR", shell::fgShelvusCfr, &shell::SettingsBlock::ShelvusDir, "\\shelvus.CFR"},
    {"SHELVUS .CSR", shell::fgShelvusCsr, &shell::SettingsBlock::ShelvusDir, "\\shelvus.CSR"},
    {"       *.MAC", shell::fgMac, &shell::SettingsBlock::ShelvusDir, "\\*.mac"},
    {"       *.LOG", shell::fgLog, &shell::SettingsBlock::CatalogDir, "\\*.LOG"},
    {"       *.PRO", shell::fgPro, &shell::SettingsBlock::CatalogDir, "\\*.PRO"},
    {"       *.TIM", shell::fgTim, &shell::SettingsBlock::CatalogDir, "\\*.TIM"},
};

// The archiver command for each format, by FormatIndex. ARC has no agreed command; its
// usual update command keeps the line starting with an archiver, not the archive path.
constexpr std::string_view kArchiverPrefixes[shell::kFormatCount] = {
    "rar u ", "arc u ",       "pkzip -u -r -P ", "lha u ",        "arj u ",
    "sqz u ", "zoo -update ", "us uuc asp ",     "ain a /m1 /r ",
};
constexpr int kFormatLha = 3;

bool KnownFormat() { return Settings.FormatIndex < shell::kFormatCount; }

std::string_view ArchiverPrefix() {
  return KnownFormat() ? kArchiverPrefixes[Settings.FormatIndex] : std::string_view();
}

std::string_view ArchiveExtension() {
  if (!KnownFormat()) return {};
  if (Settings.FormatIndex == kFormatLha) return "LZH";
  return View(shell::FormatNames[Settings.FormatIndex]);
}

void ApplyFormatWord(std::string_view firstWord) {
  if (firstWord.empty()) return;
  ShortString word = console::UpperCase(Str(firstWord));
  for (int i = 0; i < shell::kFormatCount; ++i) {
    if (View(word) == View(shell::FormatNames[i])) {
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
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 5:
      return "access denied";
    case 8:
      return "not enough memory";
    case 11:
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
    Append(line, View(console::StripSpaces(Str(kSteps[i].Label))));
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
  std::int16_t kept[shell::kGroupCount];
  for (int g = 0; g < shell::kGroupCount; ++g) kept[g] = Settings.Groups[g].RunsLeft;
  AdvanceCountdowns();
  for (int i = 0; i < kStepCount; ++i)
    if (failed[i] && kSteps[i].Group != kAlways)
      Settings.Groups[kSteps[i].Group].RunsLeft = kept[kSteps[i].Group];
}

}  // namespace

bool RunBackup(std::string_view firstWord) {
  ApplyFormatWord(firstWord);
  if (Settings.BackupName.Length == 0) Assign(Settings.BackupName, "KESTRO");

  bool failed[kStepCount] = {};
  bool anyFailed = false;
  int startError = 0;
  for (int i = 0; i < kStepCount; ++i) {
    const RunStep& step = kSteps[i];
    if (step.Group != kAlways && !IsDue(step.Group)) continue;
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
  shell::SaveSettings();
  return !anyFailed;
}

}  // namespace backup
