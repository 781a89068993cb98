#include "status/status.h"

#include "console/console.h"
#include "console/screen.h"
#include "platform/pc.h"
#include "settings/file_groups.h"
#include "settings/settings.h"

namespace status {

using settings::Settings;

namespace {

constexpr std::uint8_t kLabelColumn = 16;

// Rows 5-8: label and text, written as one text.
struct TextRow {
  const char* Label;
  ShortString settings::SettingsBlock::*Field;
};
constexpr TextRow kTextRows[] = {
    {"Shelvus Dir:   ", &settings::SettingsBlock::ShelvusDir},
    {"Catalog Dir:   ", &settings::SettingsBlock::CatalogDir},
    {"Backup Dir:    ", &settings::SettingsBlock::BackupDir},
    {"Back Filename: ", &settings::SettingsBlock::BackupName},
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
  console::WriteText(View(settings::FormatNames[Settings.FormatIndex]));

  // Rows 10-21: three rows for each group the file-group table gives status rows; the
  // other groups are not on this screen.
  for (int group = 0; group < settings::kGroupCount; ++group) {
    const settings::FileGroupRow& g = settings::kFileGroups[group];
    if (g.StatusEnabled.empty()) continue;
    const settings::GroupSchedule& s = Settings.Groups[group];
    console::WriteAt(kLabelColumn, row++, Str(g.StatusEnabled));
    console::WriteFlag(s.Enabled);
    console::WriteAt(kLabelColumn, row++, Str(g.StatusRunsLeft));
    console::WriteNumber(s.RunsLeft);
    console::WriteAt(kLabelColumn, row++, Str(g.StatusEvery));
    console::WriteNumber(s.Every);
  }

  console::HideCursor();
  // The key only ends the wait: it stays queued for whoever reads the keyboard next.
  // The wait sleeps until input arrives, so it costs nothing while the screen shows.
  // Where nothing is shown while it waits (a pipe, a file, a terminal that cannot place
  // the cursor), the status is printed as text at the end and no key is taken.
  if (pc::ConsoleIsScreen()) console::WaitForKeyWaiting();
  console::ShowCursor();
}

}  // namespace status
