// Console services: the text screen through the cursor and the current attribute, the
// keyboard one character at a time, the speaker.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// Bits 0-3 foreground, 4-6 background, 7 blinking.
extern std::uint8_t TextAttr;

// Colour numbers the screens use; 16 and above add blinking.
constexpr std::uint8_t kGreen = 2;
constexpr std::uint8_t kCyan = 3;
constexpr std::uint8_t kLightGrey = 7;
constexpr std::uint8_t kDarkGrey = 8;
constexpr std::uint8_t kLightBlue = 9;
constexpr std::uint8_t kYellow = 14;
constexpr std::uint8_t kBlinkingYellow = 30;

void InitConsole();
void ClearScreen();
void MoveCursor(int column, int row);  // 1-based; off the screen nothing happens
void SetTextColour(std::uint8_t colour);
void WriteText(std::string_view text);
void WriteChar(char c);
void WriteNumber(std::int16_t value);
void WriteFlag(std::uint8_t flag);
void EndLine();
bool KeyWaiting();
// Returns once KeyWaiting would be true, sleeping meanwhile; consumes nothing.
void WaitForKeyWaiting();
char ReadChar();
void StartTone(std::uint16_t hz);
void Pause(std::uint16_t ms);
void StopTone();

// Ctrl-Break is noticed at the console's next write or key read: the key queue is
// emptied, "^C" is shown, and the handler start-up installs ends the program.
void SetBreakHandler(void (*handler)());

}  // namespace console
