/*
 * Pins the byte layout of SettingsBlock, so that an added, resized or padded field fails here.
 */
#include <cstddef>

#include <gtest/gtest.h>

#include "shell/settings.h"

namespace {

using shell::SettingsBlock;

TEST(SettingsBlock, FieldOffsets) {
  EXPECT_EQ(sizeof(SettingsBlock), 1114u);
  EXPECT_EQ(offsetof(SettingsBlock, SettingsMarker), 0u);
  EXPECT_EQ(offsetof(SettingsBlock, ShelvusDir), 43u);
  EXPECT_EQ(offsetof(SettingsBlock, CatalogDir), 299u);
  EXPECT_EQ(offsetof(SettingsBlock, BackupDir), 555u);
  EXPECT_EQ(offsetof(SettingsBlock, BackupName), 811u);
  EXPECT_EQ(offsetof(SettingsBlock, FormatIndex), 1067u);
  // The 45 bytes up to Configured hold nine groups of 5 bytes, without padding.
  EXPECT_EQ(offsetof(SettingsBlock, Groups), 1068u);
  EXPECT_EQ(offsetof(SettingsBlock, Configured), 1113u);
}

}  // namespace
