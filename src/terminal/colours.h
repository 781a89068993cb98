// How the PC's 16 colours are shown on a terminal: which kind of colour the terminal
// takes, the VGA values, their nearest 256-colour palette entries, and the monochrome
// attribute that stands for a colour attribute where there are no colours.
#pragma once

#include <cstdint>

namespace pc::term {

enum class ColourMode {
  kMono,     // no colour sequences: bold, underline, reverse and blink only
  kEight,    // ANSI 30-37 / 40-47, bright foregrounds as bold
  kSixteen,  // ANSI with the bright 90-97 foregrounds, in the terminal's own palette
  k256,      // the 256-colour palette entries nearest the VGA values
  kTrue,     // exact VGA values
};

// The mode for the terminal named Term whose terminfo entry gives Colours (-1 when it
// names none), COLORTERM and NO_COLOR as found in the environment (null when unset).
// A set, non-empty NO_COLOR, or fewer than 8 colours, gives kMono.
ColourMode ColourModeFor(const char* term, int colours, const char* colourTerm,
                         const char* noColour);

// VGA colour C (0-15) as 0xRRGGBB.
std::uint32_t VgaRgb(int c);

// The palette entry nearest VGA colour C (0-15) among the 6 x 6 x 6 cube and the grey
// ramp (16-255); entries 0-15 differ from terminal to terminal, so they are not used.
int Palette256(int c);

// The PC monochrome attribute (normal 0x07, intense 0x0F, underline 0x01, reverse 0x70,
// blink bit 7) that shows colour attribute Attr.
std::uint8_t MonoAttr(std::uint8_t attr);

}  // namespace pc::term
