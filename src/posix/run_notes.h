// What kestrova-cmd tells kestrova about a run or a request: lines of words kept in a
// small file in the user's private directory, named by the run's identity
// (KESTROVA_RUN), which kestrova gives every interpreter it starts and reads back after
// each. Every line is one note, its words joined by tabs; the first word says what it is.
#pragma once

#include <string>
#include <vector>

namespace posix {

// The user's private directory for what kestrova-cmd keeps (the archives' listings, the
// notes), made if missing: $XDG_RUNTIME_DIR/kestrova, else $XDG_CACHE_HOME/kestrova, else
// $HOME/.cache/kestrova. Empty (keep nothing) when none is set, when it is not a
// directory of the effective user that only that user can reach, or when the directory it
// would be made in belongs to someone else (nothing is ever made there).
std::string PrivateDirectory();

// KESTROVA_RUN, when it is set and a plain name (letters, digits, "-", at most 64);
// else empty: the call stands alone.
std::string RunIdentity();

// The notes file of the run: "RUN.notes" in the private directory; empty when there is
// no identity or no private directory.
std::string RunNotesFile(const std::string& run);

// Appends one note; false when it could not be written. A word holds no tab or line end.
bool AddNote(const std::string& file, const std::vector<std::string>& words);

// The notes written so far, in order (none for an empty name or a missing file).
std::vector<std::vector<std::string>> ReadNotes(const std::string& file);

}  // namespace posix
