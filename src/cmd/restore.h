// kestrova's requests on generations, which kestrova-cmd carries out with the archivers'
// own lister, tester and extractor:
//
//   kestrova-cmd /c kestrova-generations VERB ARCHIVER ARCHIVE GEN GROUP... [-- PATTERN...]
//
// VERB is list, check, restore or restore-n (show what a restore would do); ARCHIVER the
// DOS command word of the format ("pkzip", "arj", "lha", "arc"); ARCHIVE the archive as a
// backup step names it (G:\BackUp\Kestro); GEN "-" (none), "all", a number (0 the archive,
// 1 the newest generation) or a generation's file name; each GROUP a file group's
// DIR\PATTERN as the backup run gives it. The answer goes into the run's notes
// (KESTROVA_RUN), one line a fact, for kestrova and its restore screen to word:
//
//   gen N FILE TIME SIZE ENTRIES MARK      a generation (0: the archive); MARK kept, damaged
//                                          or empty; ENTRIES "?" when its lister fails
//   total BYTES FREE                       all of them, and the backup disk's free space
//   entry NAME SIZE TIME MARK TARGET       an entry of GEN and the file now (MARK: same,
//                                          newer, older, other-size, missing, refused)
//   extra TARGET                           a file of a group now that GEN does not hold
//   check N FILE ok|failed [WHAT]          the tester's verdict
//   refused NAME WHY                       an entry a restore does not write
//   would TARGET new|replaces              restore-n: what a restore would write
//   restored COUNT REPLACED                a restore done; the replaced files are in REPLACED
//   recovered completed|undone FOLDER      a restore cut off earlier, finished now
//   error TEXT                             the request failed; nothing was changed
//
// Without KESTROVA_RUN the lines go to standard output.
#pragma once

#include <string>
#include <vector>

namespace cmd {

// The command word of the requests.
inline constexpr char kGenerationsCommand[] = "kestrova-generations";

// Carries out a request (Args: the words after the command word); the exit status: 0
// done, 1 failed (an "error" line says why, or a tester failed).
int RunGenerationsRequest(const std::vector<std::string>& args);

}  // namespace cmd
