// The unit tests' host: keys come from a script, nothing is presented, and the end of
// the program becomes a ProgramExit exception. A test that runs out of keys fails
// (OutOfKeys) instead of hanging.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace pc {

struct OutOfKeys {};

class TestHost : public Host {
 public:
  // Installs itself as the host and puts the machine into its power-on state: mode 3,
  // a blank screen in attribute 7, the cursor at the top left with its default shape,
  // no keys, no break, no handler for the end of input.
  TestHost();
  ~TestHost() override;

  void Key(std::uint16_t keyWord) { script_.push_back(keyWord); }
  void Keys(std::string_view chars);  // plain characters, one key each
  void Extended(std::uint8_t scan) { Key(static_cast<std::uint16_t>(scan << 8)); }
  // Queues a Ctrl-Break after the keys scripted so far.
  void BreakAfterScript() { breakAtEnd_ = true; }
  std::size_t KeysLeft() const { return script_.size(); }

  // The cell at column, row (1-based).
  std::uint8_t Char(int column, int row) const;
  std::uint8_t Attr(int column, int row) const;
  // The characters of a row from a column on.
  std::string Text(int column, int row, int length) const;
  // The hardware cursor: position (1-based) and shape.
  int CursorColumn() const;
  int CursorRow() const;
  std::uint16_t CursorShape() const;
  // Fixtures: one cell, or every cell, of the page the current mode shows.
  void SetCell(int column, int row, std::uint8_t ch, std::uint8_t attr);
  void FillCells(std::uint8_t ch, std::uint8_t attr);

  void Present() override { ++presents; }
  bool PollKeys(Poll how, int timeoutMs) override;
  void Tone(std::uint16_t hz) override { tones.push_back(hz); }
  void ChildStarting() override { ++children; }
  void ChildEnded() override {}
  void Message(std::string_view text) override { messages += std::string(text) + "\n"; }
  bool ShowsScreen() override { return screen; }
  void OwnScreen(bool on) override { ownScreens += on ? "own " : "ended "; }
  bool WriteStream(int stream, std::string_view bytes) override {
    (stream == 2 ? err : out) += bytes;
    return true;
  }
  [[noreturn]] void Terminate(int code) override;

  int presents = 0;
  int children = 0;
  std::string messages;
  std::string ownScreens;  // the asks for a page of the screen's own: "own ", "ended "
  bool screen = true;      // false: the console is a text stream
  std::string out, err;    // what was written to standard output and error
  std::deque<std::uint16_t> tones;
  // How many empty looks KeyAvailable may see before the test counts as stuck; a read
  // or a look without a deadline that finds no key fails at once.
  int idlePollsAllowed = 1000;

 private:
  std::deque<std::uint16_t> script_;
  bool breakAtEnd_ = false;
  int idlePolls_ = 0;
};

}  // namespace pc
