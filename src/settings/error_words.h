// The words for DOS errors, as the messages and the run's log say them: one table for
// the modes above.
#pragma once

#include <string_view>

namespace settings {

// Why a file could not be read or written ("the file is not there").
std::string_view FileErrorWords(int dosError);
// Why a program could not be started ("file not found").
std::string_view StartErrorWords(int dosError);

}  // namespace settings
