// The backup run: one archiver call per file group through the command interpreter.
#pragma once

#include <string_view>

namespace backup {

// How a run was asked for on the command line.
struct RunOptions {
  bool DryRun;  // -n: show what would run; run nothing, save nothing
  bool Quiet;   // -q: print nothing unless a step failed
};

// FirstWord: the first command-line word (may name an archive format for this run).
// Returns false when any archiver step failed or no catalog file was found (start-up
// then ends with exit code 1).
bool RunBackup(std::string_view firstWord, const RunOptions& options);

// The argument line of a request on the archive's generations, for the command
// interpreter: "/c kestrova-generations VERB ARCHIVER ARCHIVE GEN", every step's files as
// a step names them, then "--" and Patterns. Into Line; its length (0: it does not fit).
int GenerationsRequestLine(std::string_view verb, std::string_view gen, const char* const* patterns,
                           int patternCount, char* line, int capacity);

}  // namespace backup
