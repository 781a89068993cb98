// The private directory beside the archive in which a step works: the archiver updates a
// second name of the archive there (or, reading the archive, writes its result there),
// with its temporary files and copies beside it, and the result is renamed over the
// archive only when it is whole and verified. Until then the archive stays as it was,
// whatever happens to the step.
#pragma once

#include <string>

namespace cmd {

// The work directory of the archive at Archive.
std::string WorkPath(const std::string& archive);

// Removes Path and everything below it.
void RemoveTree(const std::string& path);

// A step that was cut (killed, hung up) left its work directory; the archive itself was
// never touched, so only the directory goes.
void ClearCutStep(const std::string& archive);

}  // namespace cmd
