/*
 * Checks on which runs a group is due and how its countdown moves between them. The tests write
 * group states into the global Settings, ask IsDue, then call AdvanceCountdowns, which moves all
 * the groups at once. IsDue has to come first, since it judges the count as it stands before the
 * run's advance. Settings outlives each test, so every test begins by overwriting all groups with
 * SetAll.
 */
#include <gtest/gtest.h>

#include <vector>

#include "backup/schedule.h"
#include "shell/settings.h"

namespace {

using shell::GroupSchedule;
using shell::Settings;

// The packed counts, read by value (a reference to them would be misaligned).
std::int16_t RunsLeft(int group) { return Settings.Groups[group].RunsLeft; }
std::int16_t Every(int group) { return Settings.Groups[group].Every; }

void SetAll(GroupSchedule g) {
  for (GroupSchedule& each : Settings.Groups) each = g;
}

// The numbers in before are Enabled, RunsLeft and Every. With Every 3, a count of 3 is not due and
// drops to 2, while a count of 1 or 0 is due and becomes 3. With Every 0 the count never moves: 0
// and 1 are due, 5 is not.
struct ScheduleCase {
  const char* what;
  GroupSchedule before;
  bool due;
  std::int16_t runsLeftAfter;
};

// One run's view of a group: due or not, and the countdown after one advance.
const ScheduleCase kCases[] = {
    {"every 0, new build", {1, 0, 0}, true, 0},
    {"every 0, count 1", {1, 1, 0}, true, 1},
    {"every 0, count left from an earlier setting", {1, 5, 0}, false, 5},
    {"every 1, new build", {1, 0, 1}, true, 1},
    {"every 1, count 1 stays", {1, 1, 1}, true, 1},
    {"every 3, count 3", {1, 3, 3}, false, 2},
    {"every 3, count 2", {1, 2, 3}, false, 1},
    {"every 3, count 1 is due and resets", {1, 1, 3}, true, 3},
    {"every 3, new build before any save", {1, 0, 3}, true, 3},
    {"every lowered below the count", {1, 5, 2}, false, 4},
    {"switched off: frozen", {0, 1, 3}, false, 1},
    {"switched off, count 0, every 0", {0, 0, 0}, false, 0},
    {"enabled byte other than 1 counts as off", {2, 1, 3}, false, 1},
    {"enabled byte 0xFF counts as off", {0xFF, 0, 1}, false, 0},
};

TEST(Schedule, OneRunForEveryGroupAlike) {
  for (const ScheduleCase& c : kCases) {
    for (int group = 0; group < shell::kGroupCount; ++group) {
      SCOPED_TRACE(testing::Message() << c.what << ", group " << group);
      // The other groups hold a state that would move if they were touched wrongly.
      SetAll(GroupSchedule{1, 2, 4});
      // Must follow SetAll, which would otherwise overwrite the case under test.
      Settings.Groups[group] = c.before;
      EXPECT_EQ(backup::IsDue(group), c.due);
      backup::AdvanceCountdowns();
      EXPECT_EQ(RunsLeft(group), c.runsLeftAfter);
      EXPECT_EQ(Settings.Groups[group].Enabled, c.before.Enabled);
      // The braces copy the packed count into a temporary that EXPECT_EQ can bind to; the
      // single-byte Enabled needs no copy.
      EXPECT_EQ(Every(group), std::int16_t{c.before.Every});
      for (int other = 0; other < shell::kGroupCount; ++other) {
        if (other == group) continue;
        // One advance takes 2 to 1; a second would find 1 and reset it to 4.
        EXPECT_EQ(RunsLeft(other), 1) << "group " << other;
      }
    }
  }
}

// Which of the runs 1..Runs archive a group, advancing once per run.
std::vector<int> DueRuns(int group, int runs) {
  std::vector<int> due;
  for (int run = 1; run <= runs; ++run) {
    // Asking before advancing makes a count of 3 due on run 3; the other way round it would be run
    // 2. The counts stay changed afterwards, so a later call continues from them.
    if (backup::IsDue(group)) due.push_back(run);
    backup::AdvanceCountdowns();
  }
  return due;
}

TEST(Schedule, EveryThirdRunAfterSavingANewBuild) {
  for (int group = 0; group < shell::kGroupCount; ++group) {
    SCOPED_TRACE(group);
    SetAll(GroupSchedule{0, 0, 0});
    Settings.Groups[group] = GroupSchedule{1, 0, 3};
    // Turns the count 0 into 3. Without it the group would be due at once, on runs 1, 4 and 7.
    backup::AdvanceCountdowns();  // the settings screen's save
    EXPECT_EQ(RunsLeft(group), 3);
    EXPECT_EQ(DueRuns(group, 9), (std::vector<int>{3, 6, 9}));
  }
}

TEST(Schedule, EveryOneAndZeroArchiveOnEveryRun) {
  SetAll(GroupSchedule{0, 0, 0});
  Settings.Groups[shell::fgPrintersDef] = GroupSchedule{1, 0, 1};
  Settings.Groups[shell::fgTim] = GroupSchedule{1, 0, 0};
  EXPECT_EQ(DueRuns(shell::fgPrintersDef, 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(RunsLeft(shell::fgPrintersDef), 1);
  // The DueRuns call above advanced fgTim too, so its state is set afresh.
  SetAll(GroupSchedule{0, 0, 0});
  Settings.Groups[shell::fgTim] = GroupSchedule{1, 0, 0};
  EXPECT_EQ(DueRuns(shell::fgTim, 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(RunsLeft(shell::fgTim), 0);
}

TEST(Schedule, EveryZeroWithCountFiveWaitsForANewInterval) {
  SetAll(GroupSchedule{0, 0, 0});
  Settings.Groups[shell::fgMac] = GroupSchedule{1, 5, 0};
  EXPECT_TRUE(DueRuns(shell::fgMac, 10).empty());
  EXPECT_EQ(RunsLeft(shell::fgMac), 5);
  // A later interval of 2 lets the old count run down first: 5, 4, 3, 2, then 1.
  Settings.Groups[shell::fgMac].Every = 2;
  // Run 5 finds the count at 1 and resets it to 2, so run 7 is the next one due.
  EXPECT_EQ(DueRuns(shell::fgMac, 7), (std::vector<int>{5, 7}));
}

TEST(Schedule, SwitchedOffFreezesAndSwitchedOnContinues) {
  SetAll(GroupSchedule{0, 0, 0});
  Settings.Groups[shell::fgLog] = GroupSchedule{1, 3, 3};
  EXPECT_TRUE(DueRuns(shell::fgLog, 1).empty());  // 3 -> 2
  Settings.Groups[shell::fgLog].Enabled = 0;
  EXPECT_TRUE(DueRuns(shell::fgLog, 5).empty());
  EXPECT_EQ(RunsLeft(shell::fgLog), 2);
  Settings.Groups[shell::fgLog].Enabled = 1;
  // Run 2 resets the count to 3, so runs 3 and 4 see 3 and 2 and are not due.
  EXPECT_EQ(DueRuns(shell::fgLog, 4), (std::vector<int>{2}));  // 2, then 1 is due
}

}  // namespace
