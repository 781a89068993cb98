// The archive's generations as kestrova sees them: what the command interpreter noted
// during a run (a generation kept, a shrunk catalog file, a damaged archive set aside),
// and the requests --list, --check and --restore, which the interpreter carries out and
// answers in the same notes.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/short_string.h"

namespace backup {

// What the interpreter noted during a run, worded for the report.
constexpr int kMaxNoteLines = 12;
struct RunNotes {
  ShortString Lines[kMaxNoteLines];
  bool Warning[kMaxNoteLines];  // said also by a quiet run
  int Count;
  std::uint16_t Read;  // the notes' bytes worded so far
  bool Rebuilt;        // a damaged archive was set aside and a new one begun
};

// Words the notes that the last step added.
void ReadRunNotes(RunNotes& notes);

// Removes this start's notes file.
void RemoveRunNotes();

enum class Request : std::uint8_t { List, Check, Restore };

// Carries out --list [GEN], --check [GEN|all] or --restore GEN [PATTERN...] (DryRun: -n)
// through the command interpreter and prints its answer (GEN empty: none given). False
// when it failed or a tester found damage (the program then ends with exit code 1).
bool RequestGenerations(Request what, std::string_view gen, const char* const* patterns,
                        int patternCount, bool dryRun);

// Carries out --list --offsite or --check --offsite: the archive and generations on the
// KESTROVA_OFFSITE remote, listed or fetched and tested, through the command interpreter.
// False when it failed or a tester found damage.
bool RequestOffsite(Request what);

// Sends a request (Verb: list, check, restore or restore-n; GEN "-" for none) to the
// command interpreter and gives its answer, the lines of the notes it wrote, as text;
// empty when it gave none, or when the request is too long for one argument line
// (TooLong). True when the interpreter ended with status 0.
bool AskGenerations(std::string_view verb, std::string_view gen, const char* const* patterns,
                    int patternCount, std::string_view& answer, bool& tooLong);

}  // namespace backup
