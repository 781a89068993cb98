// What the kept listing tells a step: whether the archiver would find nothing to do, and
// what the next step's listing is to show of each name.
#pragma once

#include "cmd/step.h"

namespace cmd {

// True when the kept listing shows, for the very archive file in place, every given file
// stored as it is now: an entry of the file's size that the archiver's rule does not find
// older than the file, and the file unchanged since a step gave it to the archiver and
// found it stored. Anything it cannot answer for sure is false: the archiver runs.
bool NothingToDo(Step& step);

// What the next step's kept listing shows of each name: the entry as listed now, and the
// file as this step gave it to the archiver, else as the listing before showed it while
// the entry is still the same. True when that differs from what the listing showed.
bool StampFiles(Step& step);

}  // namespace cmd
