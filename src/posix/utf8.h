// UTF-8, the encoding of names and texts on the host.
#pragma once

#include <cstddef>
#include <string_view>

namespace posix {

// Writes the UTF-8 form of U into Out (room for 4 bytes); returns the byte count.
int EncodeUtf8(char32_t u, char* out);

// The character of the UTF-8 sequence at At, which moves past it; kBadUtf8 for a
// malformed, overlong or cut-off sequence (At then moves past its lead byte, or past the
// whole sequence when only a later byte is wrong).
constexpr char32_t kBadUtf8 = static_cast<char32_t>(-1);
char32_t NextUtf8(std::string_view text, std::size_t& at);

}  // namespace posix
