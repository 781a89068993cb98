#include "status/status.h"

#include "console/console.h"
#include "console/screen.h"
#include "shell/settings.h"

namespace status {

using shell::Settings;

namespace {

constexpr std::uint8_t kLabelColumn = 16;

// Rows 5-8: label and text, written as one text.
struct TextRow {
  const char* Label;
  ShortString shell::SettingsBlock::*Field;
};
constexpr TextRow kTextRows[] = {
    {"Shelvus Dir:   ", &shell::SettingsBlock::ShelvusDir},
    {"Catalog Dir:   ", &shell::SettingsBlock::CatalogDir},
    {"Backup Dir:    ", &shell::SettingsBlock::BackupDir},
    {"Back Filename: ", &shell::SettingsBlock::BackupName},
};

// Rows 10-21: three rows for each group shown; the other groups are not on this screen.
struct GroupRows {
  shell::FileGroup Group;
  const char* Enabled;
  const char* RunsLeft;
  const char* Every;
};
constexpr GroupRows kGroupRows[] = {
    {shell::fgShelvusIni, "Backup SHELVUS.INI:              ", "Runs left to backup SHELVUS.INI: ",
     "Backup SHELVUS.INI every:        "},
    {shell::fgShelvusCat, "Backup SHELVUS.CAT:              ", "Runs left to backup SHELVUS.CAT: ",
     "Backup SHELVUS.CAT every:        "},
    {shell::fgMac, "Backup *.MAC:                    ", "Runs left to backup *.MAC:       ",
     "Backup *.MAC every:              "},
    {shell::fgLog, "Backup *.LOG:                    ", "Runs left to backup *.LOG:       ",
     "Backup *.LOG every:              "},
};

}  // namespace

// Start-up has put FormatIndex into the table's range (KeepFormatInRange). Any Enabled
// byte but 0 shows "TRUE", and the counts show as the signed numbers they are.
void ShowStatus() {
  console::FillPattern(console::kDarkGrey);
  console::SetTextColour(console::kCyan);
  console::DrawBox(13, 2, 68, 24, ShortString{});
  console::SetTextColour(console::kLightGrey);

  std::uint8_t row = 5;
  for (const TextRow& r : kTextRows)
    console::WriteAt(kLabelColumn, row++, Concat({r.Label, View(Settings.*r.Field)}));
  console::WriteAt(kLabelColumn, row++, Str("ARC format:    "));
  console::WriteText(View(shell::FormatNames[Settings.FormatIndex]));

  for (const GroupRows& g : kGroupRows) {
    const shell::GroupSchedule& s = Settings.Groups[g.Group];
    console::WriteAt(kLabelColumn, row++, Str(g.Enabled));
    console::WriteFlag(s.Enabled);
    console::WriteAt(kLabelColumn, row++, Str(g.RunsLeft));
    console::WriteNumber(s.RunsLeft);
    console::WriteAt(kLabelColumn, row++, Str(g.Every));
    console::WriteNumber(s.Every);
  }

  console::HideCursor();
  // The key only ends the wait: it stays queued for whoever reads the keyboard next.
  // KeyWaiting waits a moment for input itself, so this loop does not spin.
  while (!console::KeyWaiting()) {
  }
  console::ShowCursor();
}

}  // namespace status
