// The restore screen's lists and restore from the command interpreter's answers: the
// requests that --list and --restore make, read back line by line into the screen's
// records.
#pragma once

#include <string_view>

#include "restore/restore_screen.h"

namespace restore {

// Sends a request to the command interpreter and gives its answer (start-up sets it to
// the one the --list and --restore options use): Verb list or restore, GEN "-" for none,
// Patterns the names to restore. True when the interpreter ended with status 0; Answer
// empty when it gave none or the request was too long (TooLong).
using AskRoutine = bool (*)(std::string_view verb, std::string_view gen,
                            const char* const* patterns, int patternCount, std::string_view& answer,
                            bool& tooLong);
extern AskRoutine Ask;

bool ListGenerationsFromAnswer(GenerationList& list, ShortString& why);
bool ListEntriesFromAnswer(const GenerationRow& generation, int number, EntryList& list,
                           ShortString& why);
void RestoreFromAnswer(int number, const GenerationRow& generation, const EntryList& list,
                       const bool* marked, RestoreOutcome& outcome);

}  // namespace restore
