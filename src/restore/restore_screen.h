// The restore screen: the archive and its generations on the left, the entries of the
// one under the cursor on the right with how each compares with the file now; Space marks
// entries and F10 brings the marked ones back. The lists and the restore itself come from
// the command interpreter, as the backup run's steps do.
#pragma once

#include <cstdint>

#include "console/short_string.h"

namespace restore {

constexpr int kMaxGenerations = 100;
constexpr int kMaxEntries = 500;

// A local date and time to the minute, as the lists show it.
struct Stamp {
  std::uint16_t Year;
  std::uint8_t Month, Day, Hour, Minute;
};

enum class GenerationState : std::uint8_t { Plain, Kept, Damaged };

// Number 0 is the archive itself, 1 the newest generation.
struct GenerationRow {
  ShortStr<64> File;  // its file name
  Stamp Time;
  std::int64_t Size;
  GenerationState State;
};

// How an entry compares with the file now in its directory, as the mark column shows it.
constexpr char kMarkSame = '=';
constexpr char kMarkArchiveNewer = '>';
constexpr char kMarkArchiveOlder = '<';
constexpr char kMarkOtherSize = '#';
constexpr char kMarkMissingNow = '+';
constexpr char kMarkNotInGeneration = '-';  // a file present now that the generation lacks
constexpr char kMarkRefused = '!';          // an entry a restore does not write (a link ...)

struct EntryRow {
  ShortStr<64> Name;  // the entry's exact name
  std::int64_t Size;
  Stamp Time;
  char Mark;
  ShortStr<80> Dir;  // the DOS directory a restore writes it into; empty: it cannot be
                     // restored from the screen
};

struct GenerationList {
  int Count;
  GenerationRow Rows[kMaxGenerations];
  ShortString Notice;  // said when the screen opens: a cut restore finished now, or empty
};

struct EntryList {
  int Count;
  EntryRow Rows[kMaxEntries];
};

// What a restore answered: Lines for the screen's last rows (the count restored and
// where the replaced files are, or why it failed and that nothing changed).
struct RestoreOutcome {
  bool Succeeded;
  int LineCount;
  ShortString Lines[2];
};

// Where the screen gets its lists and does its restore; tests replace them.
struct RestoreRoutines {
  // The archive and its generations, newest first; false with Why when there are none.
  bool (*ListGenerations)(GenerationList& list, ShortString& why);
  // The entries of one of them and the files present now that it lacks.
  bool (*ListEntries)(const GenerationRow& generation, int number, EntryList& list,
                      ShortString& why);
  // Restores exactly the marked entries of the generation by their names.
  void (*RestoreEntries)(int number, const GenerationRow& generation, const EntryList& list,
                         const bool* marked, RestoreOutcome& outcome);
};
extern RestoreRoutines Routines;

// Runs the screen until Esc. False when the lists could not be had (Why says why);
// nothing is drawn then.
bool RunRestoreScreen(ShortString& why);

}  // namespace restore
