// The settings block: all persistent state, one program-wide record that is itself the
// copy kept inside the executable file (found there by its marker).
#pragma once

#include <cstdint>
#include <string_view>

#include "console/short_string.h"
#include "posix/formats.h"

namespace settings {

#pragma pack(push, 1)
struct GroupSchedule {
  std::uint8_t Enabled;   // 0 or 1: the group is archived at all
  std::int16_t RunsLeft;  // runs until the group is due
  std::int16_t Every;     // archive once every Every runs (0 and 1: every run)
};

struct SettingsBlock {
  ShortStr<42> SettingsMarker;
  ShortString ShelvusDir;
  ShortString CatalogDir;
  ShortString BackupDir;
  ShortString BackupName;
  std::uint8_t FormatIndex;  // into FormatNames
  GroupSchedule Groups[9];   // in FileGroup order
  std::uint8_t Configured;
};
#pragma pack(pop)

static_assert(sizeof(GroupSchedule) == 5);
static_assert(sizeof(SettingsBlock) == 1114);

// FileGroup: the order of the nine optional groups.
enum FileGroup : std::uint8_t {
  GroupShelvusIni,
  GroupShelvusCat,
  GroupPrintersDef,
  GroupShelvusCfr,
  GroupShelvusCsr,
  GroupMac,
  GroupLog,
  GroupPro,
  GroupTim,
};
constexpr int kGroupCount = 9;
constexpr int kFormatCount = posix::kFormatCount;
constexpr std::uint8_t kNewBuildFormat = 2;  // "ZIP"

extern SettingsBlock Settings;
extern const ShortStr<3> FormatNames[kFormatCount];

// The four texts as the settings form labels and limits them (its items 3 to 6), and
// the format's label: the settings text names them the same way.
struct TextSetting {
  std::string_view FormLabel;
  ShortString SettingsBlock::*Field;
  std::uint8_t MaxLength;  // characters the form lets the user type
};
constexpr int kTextSettingCount = 4;
constexpr TextSetting kTextSettings[kTextSettingCount] = {
    {"Shelvus Directory: ", &SettingsBlock::ShelvusDir, 42},
    {"Catalog Directory: ", &SettingsBlock::CatalogDir, 42},
    {"Backup Directory: ", &SettingsBlock::BackupDir, 42},
    {"Backup filename: ", &SettingsBlock::BackupName, 8},
};
constexpr std::string_view kFormatLabel = "Archive format: ";

// Only a block changed by hand in the file holds a FormatIndex beyond FormatNames; such an
// index becomes the new build's format, so that every mode may index the table with it.
// The other fields need no repair: any length byte fits the capacity (255) of the four
// texts, and the screens and the schedule accept any Enabled byte and any count.
void KeepFormatInRange();

}  // namespace settings
