// The key sequences a terminal's terminfo entry names, read without disturbing the
// terminal the host itself may have set up.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pc::keys {

// The string capabilities among Caps that TERM's entry defines, as (name, value) pairs
// in the order of Caps; empty when the entry is not found.
std::vector<std::pair<std::string, std::string>> TerminfoStrings(const char* term,
                                                                 std::span<const char* const> caps);

}  // namespace pc::keys
