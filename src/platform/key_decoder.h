// Terminal input bytes -> PC keyboard BIOS key words (scan code high, character low).
// A state machine fed with bytes as they arrive, so any host (and any test) can drive
// it; it never blocks and never reads by itself.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc::keys {

using Emit = void (*)(std::uint16_t keyWord, void* context);

struct Decoder;  // defined in key_decoder.cpp

// A decoder for the terminal TERM names (null or unknown: the common forms only);
// Utf8 says whether input bytes are UTF-8 (else they are taken as Latin-1). Asks TERM's
// terminfo entry (terminfo.h) for its keys, once, here.
Decoder* NewDecoder(const char* term, bool utf8);
void FreeDecoder(Decoder* d);

// Takes bytes; calls Emit for every complete key, never with 0. Characters come in
// code page 437; characters it lacks, and unknown or broken sequences, give no key.
void Feed(Decoder& d, std::string_view bytes, Emit emit, void* context);
// True while the decoder holds the start of a sequence that more bytes may complete;
// the host then waits only a short time (ExpireMs) for them.
bool Waiting(const Decoder& d);
constexpr int kExpireMs = 25;
// No more bytes came in time (or input ended): the held bytes are delivered as what
// they are by themselves (a lone ESC is Esc, ESC [ Alt+[, a cut-off sequence nothing);
// afterwards nothing is held.
void Expire(Decoder& d, Emit emit, void* context);

}  // namespace pc::keys
