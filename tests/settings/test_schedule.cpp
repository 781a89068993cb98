/*
 * Checks when a settings group is due for archiving and how its countdown moves from run to run.
 * The tests put states straight into the global Settings.Groups, ask IsDue, and then call
 * AdvanceCountdowns, which moves the groups together. A table covers one step from each starting
 * state, and DueRuns plays whole series of runs. Settings is not restored here, so a test begins
 * by setting all groups itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "settings/schedule.h"
#include "settings/settings.h"

namespace {

using settings::GroupSchedule;
using settings::Settings;

// The packed counts, read by value (a reference to them would be misaligned).
std::int16_t RunsLeft(int group) { return Settings.Groups[group].RunsLeft; }
std::int16_t Every(int group) { return Settings.Groups[group].Every; }

void SetAll(GroupSchedule g) {
  for (GroupSchedule& each : Settings.Groups) each = g;
}

// The values in Before are Enabled, RunsLeft and Every. A group is due when Enabled is exactly 1
// and RunsLeft is 1 or less. Advancing then resets the count to Every, or else lowers it by one;
// with Every 0 or the group off, the count stays.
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
    for (int group = 0; group < settings::kGroupCount; ++group) {
      SCOPED_TRACE(testing::Message() << c.what << ", group " << group);
      // The other groups hold a state that would move if they were touched wrongly.
      SetAll(GroupSchedule{1, 2, 4});
      // The others start at 2 with interval 4, so one correct advance gives 1; an untouched count
      // would stay 2 and a wrong reset would give 4.
      Settings.Groups[group] = c.before;
      EXPECT_EQ(settings::IsDue(group), c.due);
      settings::AdvanceCountdowns();
      EXPECT_EQ(RunsLeft(group), c.runsLeftAfter);
      EXPECT_EQ(Settings.Groups[group].Enabled, c.before.Enabled);
      // The braces make an aligned copy, as EXPECT_EQ takes its arguments by reference.
      EXPECT_EQ(Every(group), std::int16_t{c.before.Every});
      for (int other = 0; other < settings::kGroupCount; ++other) {
        if (other == group) continue;
        EXPECT_EQ(RunsLeft(other), 1) << "group " << other;
      }
    }
  }
}

// Which of the runs 1..Runs archive a group, advancing once per run.
std::vector<int> DueRuns(int group, int runs) {
  std::vector<int> due;
  for (int run = 1; run <= runs; ++run) {
    // Has to be asked before the advance, which resets a due count. The state carries over, so a
    // second call continues the countdown where the first one stopped.
    if (settings::IsDue(group)) due.push_back(run);
    settings::AdvanceCountdowns();
  }
  return due;
}

TEST(Schedule, EveryThirdRunAfterSavingANewBuild) {
  for (int group = 0; group < settings::kGroupCount; ++group) {
    SCOPED_TRACE(group);
    SetAll(GroupSchedule{0, 0, 0});
    Settings.Groups[group] = GroupSchedule{1, 0, 3};
    // Turns the count of 0 into 3. Without this step run 1 would already be due, and the series
    // would be 1, 4, 7.
    settings::AdvanceCountdowns();  // the settings screen's save
    EXPECT_EQ(RunsLeft(group), 3);
    EXPECT_EQ(DueRuns(group, 9), (std::vector<int>{3, 6, 9}));
  }
}

TEST(Schedule, EveryOneAndZeroArchiveOnEveryRun) {
  SetAll(GroupSchedule{0, 0, 0});
  Settings.Groups[settings::GroupPrintersDef] = GroupSchedule{1, 0, 1};
  Settings.Groups[settings::GroupTim] = GroupSchedule{1, 0, 0};
  EXPECT_EQ(DueRuns(settings::GroupPrintersDef, 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(RunsLeft(settings::GroupPrintersDef), 1);
  // The four runs above advanced every group, so GroupTim is set up afresh.
  SetAll(GroupSchedule{0, 0, 0});
  Settings.Groups[settings::GroupTim] = GroupSchedule{1, 0, 0};
  EXPECT_EQ(DueRuns(settings::GroupTim, 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(RunsLeft(settings::GroupTim), 0);
}

TEST(Schedule, EveryZeroWithCountFiveWaitsForANewInterval) {
  SetAll(GroupSchedule{0, 0, 0});
  Settings.Groups[settings::GroupMac] = GroupSchedule{1, 5, 0};
  EXPECT_TRUE(DueRuns(settings::GroupMac, 10).empty());
  EXPECT_EQ(RunsLeft(settings::GroupMac), 5);
  // A later interval of 2 lets the old count run down first: 5, 4, 3, 2, then 1.
  Settings.Groups[settings::GroupMac].Every = 2;
  // Run 5 finds the count at 1 and resets it to 2; run 6 lowers it to 1, which makes run 7 due.
  EXPECT_EQ(DueRuns(settings::GroupMac, 7), (std::vector<int>{5, 7}));
}

TEST(Schedule, SwitchedOffFreezesAndSwitchedOnContinues) {
  SetAll(GroupSchedule{0, 0, 0});
  Settings.Groups[settings::GroupLog] = GroupSchedule{1, 3, 3};
  EXPECT_TRUE(DueRuns(settings::GroupLog, 1).empty());  // 3 -> 2
  Settings.Groups[settings::GroupLog].Enabled = 0;
  EXPECT_TRUE(DueRuns(settings::GroupLog, 5).empty());
  EXPECT_EQ(RunsLeft(settings::GroupLog), 2);
  Settings.Groups[settings::GroupLog].Enabled = 1;
  // Run 2 resets the count to 3, and runs 3 and 4 only bring it down to 1, so no second due run
  // falls within these four.
  EXPECT_EQ(DueRuns(settings::GroupLog, 4), (std::vector<int>{2}));  // 2, then 1 is due
}

}  // namespace
