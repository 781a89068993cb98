/*
 * Drives the emulated machine from a key script and lets a test inspect the resulting screen. Keys
 * wait in the script until a poll moves one into the machine's queue; a requested break follows
 * the last. Cell positions are 1-based here and turned into 0-based offsets.
 */
#include "platform/test_host.h"

#include "platform/pc.h"

namespace pc {

TestHost::TestHost() {
  SetHost(this);
  PowerOn();
}

TestHost::~TestHost() { SetHost(nullptr); }

void TestHost::Keys(std::string_view chars) {
  // Without the cast, a signed char such as 0x80 would widen to key word 0xFF80.
  for (char c : chars) Key(static_cast<std::uint8_t>(c));
}

std::uint8_t TestHost::Char(int column, int row) const {
  // Two bytes per cell, character first: column 3, row 1 is at offset 4, its attribute at 5.
  return View().Screen[((row - 1) * kColumns + (column - 1)) * 2];
}

std::uint8_t TestHost::Attr(int column, int row) const {
  return View().Screen[((row - 1) * kColumns + (column - 1)) * 2 + 1];
}

std::string TestHost::Text(int column, int row, int length) const {
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>(Char(column + i, row));
  return s;
}

int TestHost::CursorColumn() const { return View().CursorColumn + 1; }
int TestHost::CursorRow() const { return View().CursorRow + 1; }
std::uint16_t TestHost::CursorShape() const { return View().CursorShape; }

void TestHost::SetCell(int column, int row, std::uint8_t ch, std::uint8_t attr) {
  pc::FillCells(ActivePage(), (row - 1) * kColumns + (column - 1), 1, ch, attr);
}

void TestHost::FillCells(std::uint8_t ch, std::uint8_t attr) {
  pc::FillCells(ActivePage(), 0, kCells, ch, attr);
}

bool TestHost::PollKeys(Poll how, int timeoutMs) {
  if (!script_.empty()) {
    PushKey(script_.front());
    script_.pop_front();
    idlePolls_ = 0;
    return true;
  }
  if (breakAtEnd_) {
    breakAtEnd_ = false;
    RaiseBreak();
    return true;
  }
  if (KeyQueued()) return true;
  // Only a scripted key resets the count, so by default the 1001st empty look throws.
  if (how == Poll::Read || timeoutMs < 0 || ++idlePolls_ > idlePollsAllowed) throw OutOfKeys{};
  return false;
}

void TestHost::Terminate(int code) { throw ProgramExit{code}; }

}  // namespace pc
