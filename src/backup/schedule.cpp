/*
 * Counts file groups down by runs; ask IsDue before AdvanceCountdowns, which reloads a finished
 * countdown.
 */
#include "backup/schedule.h"

#include "shell/settings.h"

namespace backup {

using shell::Settings;

bool IsDue(int group) {
  const shell::GroupSchedule& g = Settings.Groups[group];
  return g.Enabled == 1 && (g.RunsLeft == 0 || g.RunsLeft == 1);
}

void AdvanceCountdowns() {
  for (shell::GroupSchedule& g : Settings.Groups) {
    if (g.Enabled != 1 || g.Every <= 0) continue;
    --g.RunsLeft;
    // With Every 3, RunsLeft goes 3, 2, 1 (due), 3.
    if (g.RunsLeft < 1) g.RunsLeft = g.Every;
  }
}

}  // namespace backup
