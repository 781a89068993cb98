// The schedule of the optional file groups: which are due in this run, and the
// countdown that moves once per run (and once more when the form saves).
#pragma once

namespace settings {

bool IsDue(int group);
void AdvanceCountdowns();

}  // namespace settings
