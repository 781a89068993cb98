// Terminal input bytes -> PC keyboard BIOS key words (scan code high, character low).
// A state machine fed with bytes as they arrive, so any host (and any test) can drive
// it; it never blocks and never reads by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// ---- the requests that make a terminal send keys this decoder tells apart -----------

// Keys that say what they are, on terminals of the xterm kind: Alt sends ESC before
// the key (xterm's default sets the eighth bit instead, which reads as another
// letter), and modified keys come as modifier reports. The Alt setting is saved first;
// going back sets it off, then restores what was saved where the terminal can.
constexpr std::string_view kKeyModesOn = "\x1b[?1036s\x1b[?1036h\x1b[>4;1m";
constexpr std::string_view kKeyModesOff = "\x1b[>4m\x1b[?1036l\x1b[?1036r";
constexpr std::string_view kAltOn = "\x1b[?1036s\x1b[?1036h";
constexpr std::string_view kAltOff = "\x1b[?1036l\x1b[?1036r";
// The longest KeyModesOff: passed through tmux, each ESC of the Alt request is doubled
// and 9 bytes wrap it.
constexpr std::size_t kMaxKeyModesOff = kKeyModesOff.size() + 2 * kAltOff.size() + 9;

// Terminals that take those requests; others could show them or read them as
// something else.
bool TakesKeyModes(const char* term);
// The bytes that turn them on and off, with the Alt request passed through to the
// terminal a multiplexer runs in (TMUX, STY).
std::string KeyModesOn();
std::string KeyModesOff();

}  // namespace pc::keys
