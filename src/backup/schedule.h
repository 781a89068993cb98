// The schedule of the optional file groups: which are due in this run, and the
// countdown that moves once per run.
#pragma once

namespace backup {

bool IsDue(int group);
void AdvanceCountdowns();

}  // namespace backup
