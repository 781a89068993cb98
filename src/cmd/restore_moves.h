// A restore's moves and its recovery: the journal's lines as read back, a file put in
// place with the one it replaces kept, and what a restore cut off left finished or undone.
#pragma once

#include <string>
#include <vector>

namespace cmd {

constexpr char kJournal[] = "journal";

// Removes the private directory Dir and the files in it, by its descriptor.
void RemovePrivateDir(const std::string& dir);

bool AppendJournal(const std::string& journal, const std::vector<std::string>& words);

// The journal (with Create: made if missing), open and locked for as long as the
// descriptor returned stays open: a restore holds it from its first line to its last, and
// whoever finds a journal held leaves it to the restore under way. -1 when it cannot be
// (held by another: errno EWOULDBLOCK).
int HoldJournal(const std::string& journal, bool create);

bool SyncFile(const std::string& path);

// Moves one extracted file into place (the replaced one saved first, if it is not yet):
// the replaced file's owner and mode, the current time.
bool Place(const std::string& target, const std::string& extracted, const std::string& saved);

struct JournalLines {
  std::vector<std::string> Dirs;
  std::vector<std::vector<std::string>> Files;  // "file", target, extracted, saved
  bool Begun = false;
  bool Done = false;
};

JournalLines ReadJournal(const std::string& journal);

}  // namespace cmd
