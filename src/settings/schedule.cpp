/*
 * Enabled groups count down and are due at one run left, or none.
 */
#include "settings/schedule.h"

#include "settings/settings.h"

namespace settings {

bool IsDue(int group) {
  const GroupSchedule& g = Settings.Groups[group];
  return g.Enabled == 1 && (g.RunsLeft == 0 || g.RunsLeft == 1);
}

void AdvanceCountdowns() {
  for (GroupSchedule& g : Settings.Groups) {
    if (g.Enabled != 1 || g.Every <= 0) continue;
    --g.RunsLeft;
    // With Every 3, RunsLeft goes 3, 2, 1, 3.
    if (g.RunsLeft < 1) g.RunsLeft = g.Every;
  }
}

}  // namespace settings
