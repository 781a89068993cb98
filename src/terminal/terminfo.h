// The terminal's terminfo entry, read once: what the terminal can draw and which keys
// it sends are both asked of the same entry.
#pragma once

namespace pc::term {

// Reads TERM's entry, unless it is the one read last; false when there is none (a null,
// empty or unknown name). libtinfo's current terminal is left as it was, and the host's
// own terminal is never handed to it.
bool LoadTerminfo(const char* term);

// Of the entry loaded: a string capability (nullptr when it is absent), a
// number (-1 when absent), a flag.
const char* TerminfoString(const char* name);
int TerminfoNumber(const char* name);
bool TerminfoFlag(const char* name);

}  // namespace pc::term
