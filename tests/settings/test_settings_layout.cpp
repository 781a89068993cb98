#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "settings/settings.h"

namespace {

using settings::GroupSchedule;
using settings::SettingsBlock;

TEST(SettingsBlock, FieldOffsets) {
  EXPECT_EQ(sizeof(SettingsBlock), 1114u);
  EXPECT_EQ(offsetof(SettingsBlock, SettingsMarker), 0u);
  EXPECT_EQ(offsetof(SettingsBlock, ShelvusDir), 43u);
  EXPECT_EQ(offsetof(SettingsBlock, CatalogDir), 299u);
  EXPECT_EQ(offsetof(SettingsBlock, BackupDir), 555u);
  EXPECT_EQ(offsetof(SettingsBlock, BackupName), 811u);
  EXPECT_EQ(offsetof(SettingsBlock, FormatIndex), 1067u);
  EXPECT_EQ(offsetof(SettingsBlock, Groups), 1068u);
  EXPECT_EQ(offsetof(SettingsBlock, Configured), 1113u);
  EXPECT_EQ(sizeof(SettingsBlock::SettingsMarker), 43u);
  EXPECT_EQ(sizeof(SettingsBlock::ShelvusDir), 256u);
  EXPECT_EQ(sizeof(SettingsBlock::Groups), 45u);
}

TEST(SettingsBlock, GroupScheduleOffsets) {
  EXPECT_EQ(sizeof(GroupSchedule), 5u);
  EXPECT_EQ(offsetof(GroupSchedule, Enabled), 0u);
  EXPECT_EQ(offsetof(GroupSchedule, RunsLeft), 1u);
  EXPECT_EQ(offsetof(GroupSchedule, Every), 3u);
}

// The counts are stored little-endian and signed, as the file holds them.
TEST(SettingsBlock, CountsAreLittleEndianSigned) {
  GroupSchedule g{};
  const unsigned char bytes[5] = {1, 0xFE, 0xFF, 0x34, 0x12};
  std::memcpy(&g, bytes, sizeof bytes);
  // Copies: the packed fields cannot be bound to references.
  const int enabled = g.Enabled, runsLeft = g.RunsLeft, every = g.Every;
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(runsLeft, -2);
  EXPECT_EQ(every, 0x1234);
}

TEST(SettingsBlock, FormatNamesInIndexOrder) {
  const char* expected[] = {"RAR", "ARC", "ZIP", "LHA", "ARJ", "SQZ", "ZOO", "UC2", "AIN"};
  for (int i = 0; i < settings::kFormatCount; ++i)
    EXPECT_EQ(View(settings::FormatNames[i]), expected[i]) << "index " << i;
  EXPECT_EQ(View(settings::FormatNames[settings::kNewBuildFormat]), "ZIP");
}

// An index that only a block edited by hand can hold becomes the new build's format;
// every index of the table stays as it is.
TEST(SettingsBlock, FormatIndexOutsideTheTableBecomesZip) {
  const std::uint8_t saved = settings::Settings.FormatIndex;
  const struct {
    std::uint8_t Stored, Used;
  } cases[] = {{0, 0}, {4, 4}, {8, 8}, {9, 2}, {100, 2}, {255, 2}};
  for (const auto& c : cases) {
    settings::Settings.FormatIndex = c.Stored;
    settings::KeepFormatInRange();
    EXPECT_EQ(settings::Settings.FormatIndex, c.Used) << "stored " << int(c.Stored);
  }
  settings::Settings.FormatIndex = saved;
}

}  // namespace
