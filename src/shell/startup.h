// Start-up and mode selection: one mode per start, chosen by the first command-line word.
#pragma once

#include <string_view>

namespace shell {

// Runs the program for an argument line (the command-line arguments joined by blanks)
// and ends it; never returns.
[[noreturn]] void Startup(std::string_view argLine);

}  // namespace shell
