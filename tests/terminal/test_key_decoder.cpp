// Terminal bytes -> BIOS key words. The expected key words are the PC keyboard BIOS
// codes of the reference table (scan code high, character low); the sequences of each
// terminal are read from its terminfo entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "terminal/key_decoder.h"
#include "terminal/terminfo.h"

namespace {

using pc::keys::Decoder;
using Words = std::vector<std::uint16_t>;

// The PC's codes: the extended keys from the shared table (checked against the
// reference table in test_scan_codes.cpp), the rest written out from the reference.
namespace pc_code {
// An extended key has a zero low byte, so the scan code alone tells keys apart: Ext(0x2D) is
// 0x2D00, while a plain x is 0x2D78.
constexpr std::uint16_t Ext(std::uint8_t scan) { return pc::KeyWord(scan, 0); }
// The pointer to member picks the modifier column of the shared table, so one loop serves all four
// arrays below. It counts on the F1..F12 enumerators being consecutive, since each key is reached
// as pc::KeyF1 + i.
constexpr std::array<std::uint16_t, 12> FunctionKeys(std::uint8_t pc::ScanCodes::*with) {
  std::array<std::uint16_t, 12> words{};
  for (int i = 0; i < 12; ++i)
    words[i] = Ext(pc::ScanCodesOf(pc::ExtendedKey(pc::KeyF1 + i)).*with);
  return words;
}
// These arrays are indexed by key number minus one: kF[0] is F1 and kShiftF[2] is Shift+F3.
constexpr auto kF = FunctionKeys(&pc::ScanCodes::Plain);
constexpr auto kShiftF = FunctionKeys(&pc::ScanCodes::Shift);
constexpr auto kCtrlF = FunctionKeys(&pc::ScanCodes::Ctrl);
constexpr auto kAltF = FunctionKeys(&pc::ScanCodes::Alt);
constexpr std::uint16_t kUp = pc::KeyWord(pc::KeyUp), kDown = pc::KeyWord(pc::KeyDown),
                        kRight = pc::KeyWord(pc::KeyRight), kLeft = pc::KeyWord(pc::KeyLeft),
                        kHome = pc::KeyWord(pc::KeyHome), kEnd = pc::KeyWord(pc::KeyEnd),
                        kPgUp = pc::KeyWord(pc::KeyPgUp), kPgDn = pc::KeyWord(pc::KeyPgDn),
                        kIns = pc::KeyWord(pc::KeyIns), kDel = pc::KeyWord(pc::KeyDel),
                        kShiftTab = pc::KeyWord(pc::KeyBackTab);
// Reads the Ctrl column for a grey key, just as Alt below reads the Alt column. The plain words
// above come from the key itself and need no column.
constexpr std::uint16_t Ctrl(pc::ExtendedKey key) { return Ext(pc::ScanCodesOf(key).Ctrl); }
constexpr std::uint16_t Alt(pc::ExtendedKey key) { return Ext(pc::ScanCodesOf(key).Alt); }
constexpr std::uint16_t kCtrlUp = Ctrl(pc::KeyUp), kCtrlDown = Ctrl(pc::KeyDown),
                        kCtrlRight = Ctrl(pc::KeyRight), kCtrlLeft = Ctrl(pc::KeyLeft),
                        kCtrlHome = Ctrl(pc::KeyHome), kCtrlEnd = Ctrl(pc::KeyEnd),
                        kCtrlPgUp = Ctrl(pc::KeyPgUp), kCtrlPgDn = Ctrl(pc::KeyPgDn),
                        kCtrlIns = Ctrl(pc::KeyIns), kCtrlDel = Ctrl(pc::KeyDel);
constexpr std::uint16_t kAltUp = Alt(pc::KeyUp), kAltDown = Alt(pc::KeyDown),
                        kAltRight = Alt(pc::KeyRight), kAltLeft = Alt(pc::KeyLeft),
                        kAltHome = Alt(pc::KeyHome), kAltEnd = Alt(pc::KeyEnd),
                        kAltPgUp = Alt(pc::KeyPgUp), kAltPgDn = Alt(pc::KeyPgDn),
                        kAltIns = Alt(pc::KeyIns), kAltDel = Alt(pc::KeyDel);
// Enter and Ctrl+Enter share a scan code and differ only in the character, 0x0D against 0x0A.
// kCtrl2 is the odd one here: its character is zero, so it counts as an extended key and its scan
// code 0x03 is in the set below.
constexpr std::uint16_t kEnter = pc::KeyWord(pc::kScanEnter, 0x0D),
                        kCtrlEnter = pc::KeyWord(pc::kScanEnter, 0x0A),
                        kTab = pc::KeyWord(pc::kScanTab, 0x09),
                        kBackspace = pc::KeyWord(pc::kScanBackspace, 0x08),
                        kEsc = pc::KeyWord(pc::kScanEsc, 0x1B), kCtrl2 = 0x0300;
// Every scan code the table lists for a key that arrives as 0 + scan code.
const std::set<std::uint8_t> kExtendedScans = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19,
    0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D,
    0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,
    0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x85, 0x86,
    0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x0F, 0x03, 0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51,
    0x52, 0x53, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x84, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93,
    0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9B, 0x9D, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
    0x01, 0x0E, 0x1C, 0x1A, 0x1B, 0x27, 0x28, 0x29, 0x2B, 0x33, 0x34, 0x35};
}  // namespace pc_code

// Makes raw input readable in failure messages. A backslash is itself written as \x5c, so it can't
// be mistaken for the start of an escape written here.
std::string Escaped(std::string_view bytes) {
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up fail the printable test and print as
  // two hex digits, not as a sign-extended int.
  for (unsigned char c : bytes) {
    char buf[8];
    if (c == 0x1B)
      out += "\\e";
    else if (c >= 0x20 && c < 0x7F && c != '\\')
      out += char(c);
    else {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

// Tests compare these strings instead of the vectors, so that a failure shows key words in hex:
// {0x1E61, 0x0082} becomes "1E61 0082". An empty list becomes "(none)", which keeps "no key
// expected" visible in the message.
std::string Hex(const Words& words) {
  std::string out;
  for (std::uint16_t w : words) {
    char buf[8];
    // out is empty only before the first word, so the separator goes between words and not in
    // front. A separator, four digits and the terminator take six of the eight bytes.
    std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", w);
    out += buf;
  }
  return out.empty() ? "(none)" : out;
}

// The callback given to Feed and Expire, whose context must point to a Words. It only appends, so
// words from several calls pile up in order until the caller clears the list.
void Collect(std::uint16_t word, void* context) { static_cast<Words*>(context)->push_back(word); }

// Feeds the pieces as separate reads, then lets the timeout pass.
Words Decode(Decoder& d, const std::vector<std::string_view>& pieces) {
  Words got;
  // Nothing expires between the pieces, so a sequence begun in one piece has to be finished from
  // state kept in the decoder.
  for (std::string_view p : pieces) pc::keys::Feed(d, p, Collect, &got);
  pc::keys::Expire(d, Collect, &got);
  // A decoder with nothing held can be used again for the next input, which ExpectDecodes and
  // ExpectTable rely on.
  EXPECT_FALSE(pc::keys::Waiting(d)) << "bytes still held after the timeout";
  return got;
}

// The bytes decode to Want however they are cut into reads, and consume exactly
// themselves: a key typed after them comes out as itself (in the same read when they
// are complete by themselves, else after the timeout).
void ExpectDecodes(Decoder& d, std::string_view bytes, const Words& want) {
  SCOPED_TRACE("input \"" + Escaped(bytes) + "\"");
  Words got;
  pc::keys::Feed(d, bytes, Collect, &got);
  // This has to be read before Expire, which empties the decoder. It tells whether the input was
  // complete by itself and so selects the last check of this function.
  bool waiting = pc::keys::Waiting(d);
  pc::keys::Expire(d, Collect, &got);
  EXPECT_EQ(Hex(got), Hex(want)) << "in one read";
  // An input of n bytes has n - 1 cuts; "\x1b[A" is cut after one byte and after two. A single
  // byte has none, and the loop does not run.
  for (std::size_t k = 1; k < bytes.size(); ++k)
    EXPECT_EQ(Hex(Decode(d, {bytes.substr(0, k), bytes.substr(k)})), Hex(want))
        << "split after " << k << " bytes";
  std::vector<std::string_view> single;
  // The views point into the caller's bytes, which stay alive through the Decode call below.
  for (std::size_t k = 0; k < bytes.size(); ++k) single.push_back(bytes.substr(k, 1));
  EXPECT_EQ(Hex(Decode(d, single)), Hex(want)) << "one byte a read";
  Words wantThen = want;
  // 0x2D78 is a plain x: scan code 0x2D and character 0x78.
  wantThen.push_back(0x2D78);
  // An input still waiting could swallow the x: a lone ESC followed by x is Alt+X, 0x2D00. So here
  // the timeout passes first and the x is typed after it.
  if (waiting) {
    got.clear();
    pc::keys::Feed(d, bytes, Collect, &got);
    pc::keys::Expire(d, Collect, &got);
    // Decode collects into a list of its own, so got still holds only the words of the input. When
    // no key is wanted, both sides read "(none) 2D78".
    EXPECT_EQ(Hex(got) + " " + Hex(Decode(d, {"x"})), Hex(want) + " 2D78") << "x after the timeout";
  } else {
    std::string then(bytes);
    // Here the x follows without a pause, which shows that the decoder stops exactly at the end of
    // the sequence: "\x1b[Ax" must give the cursor key and then 2D78, with no byte taken too many.
    then += 'x';
    EXPECT_EQ(Hex(Decode(d, {then})), Hex(wantThen)) << "x in the same read";
  }
}

// Ties FreeDecoder to the smart pointer, so a decoder is released even when a failed ASSERT or a
// skip leaves the test early.
struct DecoderDeleter {
  void operator()(Decoder* d) const { pc::keys::FreeDecoder(d); }
};
using DecoderPtr = std::unique_ptr<Decoder, DecoderDeleter>;
// A null term stands for no terminal name, which leaves the common forms. utf8 false makes the
// decoder take each high byte as a character of its own, as the Latin1 test needs.
DecoderPtr MakeDecoder(const char* term, bool utf8 = true) {
  return DecoderPtr(pc::keys::NewDecoder(term, utf8));
}

// bytes is a std::string so that a case can hold a NUL, provided it is built with an explicit
// length. An empty want means that the input must yield no key at all.
struct Case {
  std::string bytes;
  Words want;
};

// All cases run through the same decoder one after another, so state left behind by one case would
// show up as a failure in a later one.
void ExpectTable(Decoder& d, const std::vector<Case>& cases) {
  for (const Case& c : cases) ExpectDecodes(d, c.bytes, c.want);
}

// ---------------------------------------------------------------------------------
// Every key of the terminals' own entries.

struct CapKey {
  const char* cap;
  std::uint16_t word;
};

// The one list of capabilities and the words they must give. Several names may share a word,
// because the BIOS has no separate code for some modifier mixes. Names a terminal's entry lacks
// are dropped by Entry, so the list can hold more than any one terminal has. It is built once and
// handed out by reference.
const std::vector<CapKey>& EntryKeys() {
  using namespace pc_code;
  static const std::vector<CapKey> keys = {
      {"kf1", kF[0]},
      {"kf2", kF[1]},
      {"kf3", kF[2]},
      {"kf4", kF[3]},
      {"kf5", kF[4]},
      {"kf6", kF[5]},
      {"kf7", kF[6]},
      {"kf8", kF[7]},
      {"kf9", kF[8]},
      {"kf10", kF[9]},
      {"kf11", kF[10]},
      {"kf12", kF[11]},
      {"kcuu1", kUp},
      {"kcud1", kDown},
      {"kcuf1", kRight},
      {"kcub1", kLeft},
      {"kich1", kIns},
      {"kdch1", kDel},
      {"khome", kHome},
      {"kend", kEnd},
      {"kpp", kPgUp},
      {"knp", kPgDn},
      {"kcbt", kShiftTab},
      {"kbs", kBackspace},
      {"kent", kEnter},
      // Shift leaves the grey keys as they are.
      {"kUP", kUp},
      {"kDN", kDown},
      {"kRIT", kRight},
      {"kLFT", kLeft},
      {"kHOM", kHome},
      {"kEND", kEnd},
      {"kPRV", kPgUp},
      {"kNXT", kPgDn},
      {"kIC", kIns},
      {"kDC", kDel},
      // Alt (3), and Alt+Shift (4), which the BIOS reads as Alt.
      {"kUP3", kAltUp},
      {"kDN3", kAltDown},
      {"kRIT3", kAltRight},
      {"kLFT3", kAltLeft},
      {"kHOM3", kAltHome},
      {"kEND3", kAltEnd},
      {"kPRV3", kAltPgUp},
      {"kNXT3", kAltPgDn},
      {"kIC3", kAltIns},
      {"kDC3", kAltDel},
      {"kLFT4", kAltLeft},
      {"kNXT4", kAltPgDn},
      // Ctrl (5), Ctrl+Shift (6) as Ctrl, Ctrl+Alt (7) as Alt.
      {"kUP5", kCtrlUp},
      {"kDN5", kCtrlDown},
      {"kRIT5", kCtrlRight},
      {"kLFT5", kCtrlLeft},
      {"kHOM5", kCtrlHome},
      {"kEND5", kCtrlEnd},
      {"kPRV5", kCtrlPgUp},
      {"kNXT5", kCtrlPgDn},
      {"kIC5", kCtrlIns},
      {"kDC5", kCtrlDel},
      {"kRIT6", kCtrlRight},
      {"kHOM6", kCtrlHome},
      {"kLFT7", kAltLeft},
      {"kEND7", kAltEnd},
  };
  return keys;
}

// Returns name and sequence pairs in the order of caps, leaving out names the entry lacks or gives
// as empty. The result is empty both when no entry loads and when none of the names is in it.
std::vector<std::pair<std::string, std::string>> Entry(const char* term,
                                                       const std::vector<std::string>& caps) {
  std::vector<std::pair<std::string, std::string>> found;
  // The lookup below takes only a capability name, so it depends on the entry loaded here.
  if (!pc::term::LoadTerminfo(term)) return found;
  for (const std::string& c : caps) {
    const char* value = pc::term::TerminfoString(c.c_str());
    // The sequence is copied into a std::string, so the result does not depend on the loaded entry
    // afterwards, for instance when a decoder is made for another terminal.
    if (value != nullptr && *value != '\0') found.emplace_back(c, value);
  }
  return found;
}

// The cursor-up key stands for the whole entry: one that loads but does not name this key counts
// as missing too.
bool HasEntry(const char* term) { return !Entry(term, {"kcuu1"}).empty(); }

class TerminalKeys : public testing::TestWithParam<const char*> {
 protected:
  // A skip in SetUp keeps the test body from running, so a machine without the entry reports a
  // skipped test and not a failure.
  void SetUp() override {
    if (!HasEntry(GetParam()))
      GTEST_SKIP() << "no terminfo entry for " << GetParam() << " (ncurses-term not installed?)";
  }
};

TEST_P(TerminalKeys, EveryKeyOfTheEntry) {
  std::vector<std::string> caps;
  for (const CapKey& k : EntryKeys()) caps.push_back(k.cap);
  auto entry = Entry(GetParam(), caps);
  // Without this floor, an entry reader that returned almost nothing would let the loop below pass
  // with hardly anything checked.
  ASSERT_GE(entry.size(), 20u) << "too few keys read from the entry";
  DecoderPtr d = MakeDecoder(GetParam());
  for (const auto& [cap, bytes] : entry) {
    SCOPED_TRACE(cap);
    // Each capability stands once in the list, so exactly one word is expected for each sequence.
    for (const CapKey& k : EntryKeys())
      if (cap == k.cap) ExpectDecodes(*d, bytes, {k.word});
  }
}

// The cursor keys and Home/End in the cursor-key mode the entry does not describe:
// ESC [ x for ESC O x and the other way round.
TEST_P(TerminalKeys, OtherCursorKeyMode) {
  using namespace pc_code;
  const std::vector<CapKey> cursor = {{"kcuu1", kUp},   {"kcud1", kDown}, {"kcuf1", kRight},
                                      {"kcub1", kLeft}, {"khome", kHome}, {"kend", kEnd}};
  std::vector<std::string> caps;
  for (const CapKey& k : cursor) caps.push_back(k.cap);
  DecoderPtr d = MakeDecoder(GetParam());
  int checked = 0;
  for (const auto& [cap, bytes] : Entry(GetParam(), caps)) {
    if (bytes.size() != 3 || bytes[0] != '\x1b' || (bytes[1] != '[' && bytes[1] != 'O'))
      continue;  // Home and End as ESC [ 1 ~ have no other form
    std::string other = bytes;
    // Only the second byte changes: "\x1bOA" becomes "\x1b[A" and the other way round. The key
    // expected stays the same.
    other[1] = bytes[1] == '[' ? 'O' : '[';
    SCOPED_TRACE(cap);
    for (const CapKey& k : cursor)
      if (cap == k.cap) ExpectDecodes(*d, other, {k.word});
    ++checked;
  }
  // Home and End may be skipped above, but the four arrows must have been tried, or the test would
  // have proved nothing.
  EXPECT_GE(checked, 4);
}

// F13 and up: xterm numbers them by modifier (F13..F24 Shift+F1..F12, F25.. Ctrl, F37..
// Ctrl+Shift, F49.. Alt, F61.. Alt+Shift); the linux console, rxvt, putty and the VT220
// send F13..F20 for Shift+F3..F10.
TEST_P(TerminalKeys, ShiftedFunctionKeysOfTheEntry) {
  using namespace pc_code;
  std::vector<std::string> caps;
  // The list is in ascending order and Entry keeps that order, which the look at entry[0] below
  // needs.
  for (int n = 13; n <= 63; ++n) caps.push_back("kf" + std::to_string(n));
  auto entry = Entry(GetParam(), caps);
  if (entry.empty()) GTEST_SKIP() << GetParam() << " names no keys past F12";
  // The first sequence found tells the two numbering schemes apart: "\x1b[1;2P" is Shift+F1, which
  // only fits the numbering by modifier.
  bool xtermStyle = entry[0].second == "\x1b[1;2P";
  // Indexed by function key number, so 64 elements reach kf63. A zero means that no PC key is
  // expected for that number.
  std::vector<std::uint16_t> want(64, 0);
  if (xtermStyle) {
    // One row for each block of twelve. Ctrl+Shift repeats the Ctrl row and Alt+Shift the Alt row,
    // since the BIOS has no codes of their own for them.
    const std::uint16_t* rows[] = {kShiftF.data(), kCtrlF.data(), kCtrlF.data(), kAltF.data(),
                                   kAltF.data()};
    // For F30, 17 / 12 gives row 1 and 17 % 12 gives column 5, which is Ctrl+F6. The last number,
    // 63, falls in row 4, the last one.
    for (int n = 13; n <= 63; ++n) want[n] = rows[(n - 13) / 12][(n - 13) % 12];
  } else {
    const int numbers[] = {13, 14, 15, 16, 17, 18, 19, 20};
    // The offset of 2 makes F13 Shift+F3 (i = 0) and F20 Shift+F10 (i = 7). Numbers from 21 up
    // keep their zero and are passed over below.
    for (int i = 0; i < 8; ++i) want[numbers[i]] = kShiftF[2 + i];
  }
  DecoderPtr d = MakeDecoder(GetParam());
  for (const auto& [cap, bytes] : entry) {
    // Drops the leading "kf", so "kf13" gives 13.
    int n = std::stoi(cap.substr(2));
    if (want[n] == 0) continue;  // keys the PC does not have
    SCOPED_TRACE(cap);
    ExpectDecodes(*d, bytes, {want[n]});
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalKeys,
                         testing::Values("xterm", "xterm-256color", "screen", "screen-256color",
                                         "tmux-256color", "linux", "vt220", "rxvt-unicode",
                                         "putty"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "screen-256color" becomes "screen_256color". The results
                           // must also differ from each other, which a newly added terminal has to
                           // keep.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// ---------------------------------------------------------------------------------
// The common forms, whatever TERM says (a multiplexer passes them on unchanged).

TEST(KeyDecoder, CommonForms) {
  using namespace pc_code;
  // The keypad rows carry both a scan code and a character, and the scan code is what tells them
  // from the top row: the keypad 0 is 0x5230, while a typed 0 is 0x0B30.
  const std::vector<Case> cases = {
      // Cursor keys in both cursor-key modes, Home and End in all their forms.
      {"\x1b[A", {kUp}},
      {"\x1b[B", {kDown}},
      {"\x1b[C", {kRight}},
      {"\x1b[D", {kLeft}},
      {"\x1bOA", {kUp}},
      {"\x1bOB", {kDown}},
      {"\x1bOC", {kRight}},
      {"\x1bOD", {kLeft}},
      {"\x1b[H", {kHome}},
      {"\x1b[F", {kEnd}},
      {"\x1bOH", {kHome}},
      {"\x1bOF", {kEnd}},
      {"\x1b[1~", {kHome}},
      {"\x1b[4~", {kEnd}},
      {"\x1b[7~", {kHome}},
      {"\x1b[8~", {kEnd}},
      {"\x1b[2~", {kIns}},
      {"\x1b[3~", {kDel}},
      {"\x1b[5~", {kPgUp}},
      {"\x1b[6~", {kPgDn}},
      {"\x1b[Z", {kShiftTab}},
      // F1..F12: VT100 SS3, VT220 CSI n ~, rxvt CSI 11~..14~, the linux console CSI [ A.
      {"\x1bOP", {kF[0]}},
      {"\x1bOQ", {kF[1]}},
      {"\x1bOR", {kF[2]}},
      {"\x1bOS", {kF[3]}},
      {"\x1b[11~", {kF[0]}},
      {"\x1b[12~", {kF[1]}},
      {"\x1b[13~", {kF[2]}},
      {"\x1b[14~", {kF[3]}},
      {"\x1b[15~", {kF[4]}},
      {"\x1b[17~", {kF[5]}},
      {"\x1b[18~", {kF[6]}},
      {"\x1b[19~", {kF[7]}},
      {"\x1b[20~", {kF[8]}},
      {"\x1b[21~", {kF[9]}},
      {"\x1b[23~", {kF[10]}},
      {"\x1b[24~", {kF[11]}},
      {"\x1b[[A", {kF[0]}},
      {"\x1b[[B", {kF[1]}},
      {"\x1b[[C", {kF[2]}},
      {"\x1b[[D", {kF[3]}},
      {"\x1b[[E", {kF[4]}},
      // The keypad in application mode, as the PC's keypad with NumLock on.
      {"\x1bOM", {kEnter}},
      {"\x1bOp", {0x5230}},
      {"\x1bOq", {0x4F31}},
      {"\x1bOr", {0x5032}},
      {"\x1bOs", {0x5133}},
      {"\x1bOt", {0x4B34}},
      {"\x1bOu", {0x4C35}},
      {"\x1bOv", {0x4D36}},
      {"\x1bOw", {0x4737}},
      {"\x1bOx", {0x4838}},
      {"\x1bOy", {0x4939}},
      {"\x1bOj", {0x372A}},
      {"\x1bOk", {0x4E2B}},
      {"\x1bOm", {0x4A2D}},
      {"\x1bOn", {0x532E}},
      {"\x1bOo", {0x352F}},
  };
  DecoderPtr d = MakeDecoder(nullptr);
  ExpectTable(*d, cases);
}

TEST(KeyDecoder, ModifierForms) {
  using namespace pc_code;
  // Where modifiers mix, Alt beats Ctrl and Ctrl beats Shift: 7 is 1 + 2 + 4 and gives the Alt
  // word, 6 is 1 + 1 + 4 and gives the Ctrl word. Keys reported by code come in two orders, CSI 27
  // ; m ; code ~ and CSI code ; m u, so 27;3;97~ and 97;3u are both Alt+A, 0x1E00. In rxvt's
  // numbering 28 is already Shift+F5, and the ^ ending turns it into Ctrl+F5. Ctrl+1 gives no
  // word.
  const std::vector<Case> cases = {
      // xterm: CSI 1 ; m x and CSI n ; m ~ (m = 1 + Shift 1, Alt 2, Ctrl 4, Meta 8).
      {"\x1b[1;5D", {kCtrlLeft}},
      {"\x1b[1;5C", {kCtrlRight}},
      {"\x1b[1;5H", {kCtrlHome}},
      {"\x1b[1;5F", {kCtrlEnd}},
      {"\x1b[5;5~", {kCtrlPgUp}},
      {"\x1b[6;5~", {kCtrlPgDn}},
      {"\x1b[1;5A", {kCtrlUp}},
      {"\x1b[1;5B", {kCtrlDown}},
      {"\x1b[2;5~", {kCtrlIns}},
      {"\x1b[3;5~", {kCtrlDel}},
      {"\x1b[1;3A", {kAltUp}},
      {"\x1b[6;3~", {kAltPgDn}},
      {"\x1b[1;2A", {kUp}},
      {"\x1b[3;2~", {kDel}},
      {"\x1b[1;6D", {kCtrlLeft}},
      {"\x1b[1;7D", {kAltLeft}},
      {"\x1b[1;9D", {kAltLeft}},
      {"\x1b[1;2P", {kShiftF[0]}},
      {"\x1b[1;5P", {kCtrlF[0]}},
      {"\x1b[1;3P", {kAltF[0]}},
      {"\x1b[1;2Q", {kShiftF[1]}},
      {"\x1b[1;5R", {kCtrlF[2]}},
      {"\x1b[1;3S", {kAltF[3]}},
      {"\x1b[15;2~", {kShiftF[4]}},
      {"\x1b[15;5~", {kCtrlF[4]}},
      {"\x1b[15;3~", {kAltF[4]}},
      {"\x1b[17;2~", {kShiftF[5]}},
      {"\x1b[19;5~", {kCtrlF[7]}},
      {"\x1b[20;3~", {kAltF[8]}},
      {"\x1b[21;2~", {kShiftF[9]}},
      {"\x1b[21;5~", {kCtrlF[9]}},
      {"\x1b[21;3~", {kAltF[9]}},
      {"\x1b[23;2~", {kShiftF[10]}},
      {"\x1b[24;5~", {kCtrlF[11]}},
      {"\x1b[24;3~", {kAltF[11]}},
      {"\x1b[21;7~", {kAltF[9]}},
      {"\x1b[21;6~", {kCtrlF[9]}},
      // SS3 forms with modifiers (older xterm and its imitators).
      {"\x1bO1;2P", {kShiftF[0]}},
      {"\x1bO2Q", {kShiftF[1]}},
      {"\x1bO5S", {kCtrlF[3]}},
      {"\x1bO1;5D", {kCtrlLeft}},
      {"\x1bO5C", {kCtrlRight}},
      // rxvt: Shift+cursor CSI a..d, Ctrl+cursor SS3 a..d, CSI n $ / ^ / @.
      {"\x1b[a", {kUp}},
      {"\x1b[d", {kLeft}},
      {"\x1bOa", {kCtrlUp}},
      {"\x1bOb", {kCtrlDown}},
      {"\x1bOc", {kCtrlRight}},
      {"\x1bOd", {kCtrlLeft}},
      {"\x1b[2$", {kIns}},
      {"\x1b[3^", {kCtrlDel}},
      {"\x1b[5^", {kCtrlPgUp}},
      {"\x1b[6^", {kCtrlPgDn}},
      {"\x1b[7^", {kCtrlHome}},
      {"\x1b[8^", {kCtrlEnd}},
      {"\x1b[11^", {kCtrlF[0]}},
      {"\x1b[21^", {kCtrlF[9]}},
      {"\x1b[23$", {kShiftF[10]}},
      {"\x1b[24^", {kCtrlF[11]}},
      {"\x1b[13@", {kCtrlF[2]}},
      {"\x1b[8@", {kCtrlEnd}},
      {"\x1b[25~", {kShiftF[2]}},
      {"\x1b[34~", {kShiftF[9]}},
      {"\x1b[28^", {kCtrlF[4]}},
      // rxvt's Alt: ESC before the whole sequence.
      {"\x1b\x1b[A", {kAltUp}},
      {"\x1b\x1bOA", {kAltUp}},
      {"\x1b\x1b[11~", {kAltF[0]}},
      {"\x1b\x1b[5~", {kAltPgUp}},
      {"\x1b\x1b[3^", {kAltDel}},
      // Keys reported by code (modifyOtherKeys, CSI u), as tmux passes them on.
      {"\x1b[27;5;99~", {0x2E03}},
      {"\x1b[27;3;97~", {0x1E00}},
      {"\x1b[27;5;9~", {0x9400}},
      {"\x1b[97;3u", {0x1E00}},
      {"\x1b[97;2u", {0x1E41}},
      {"\x1b[9;5u", {0x9400}},
      {"\x1b[9;2u", {kShiftTab}},
      {"\x1b[13;5u", {kCtrlEnter}},
      {"\x1b[50;5u", {kCtrl2}},
      {"\x1b[27u", {kEsc}},
      {"\x1b[49;5u", {}},
  };
  DecoderPtr d = MakeDecoder(nullptr);
  ExpectTable(*d, cases);
}

TEST(KeyDecoder, AltForms) {
  // Literals are split after \x1b where the next character is a hex digit, because the escape
  // would otherwise take that digit in; x or q can follow directly. Shift makes no difference
  // under Alt: a and A both give 0x1E00, 1 and ! both give 0x7800. The NUL case needs its explicit
  // length of 2, or the string would end after the ESC.
  const std::vector<Case> cases = {
      {"\x1b"
       "a",
       {0x1E00}},
      {"\x1b"
       "A",
       {0x1E00}},
      {"\x1bx", {0x2D00}},
      {"\x1bz", {0x2C00}},
      {"\x1bq", {0x1000}},
      {"\x1bm", {0x3200}},
      {"\x1bs", {0x1F00}},
      {"\x1b"
       "1",
       {0x7800}},
      {"\x1b"
       "0",
       {0x8100}},
      {"\x1b"
       "9",
       {0x8000}},
      {"\x1b-", {0x8200}},
      {"\x1b=", {0x8300}},
      {"\x1b!", {0x7800}},
      {"\x1b)", {0x8100}},
      {"\x1b]", {0x1B00}},
      {"\x1b;", {0x2700}},
      {"\x1b'", {0x2800}},
      {"\x1b`", {0x2900}},
      {"\x1b\\", {0x2B00}},
      {"\x1b,", {0x3300}},
      {"\x1b.", {0x3400}},
      {"\x1b/", {0x3500}},
      {"\x1b?", {0x3500}},
      {"\x1b\t", {0xA500}},
      {"\x1b\r", {0x1C00}},
      {"\x1b\x7f", {0x0E00}},
      {"\x1b\x08", {0x0E00}},
      {"\x1b ", {0x3920}},
      // ESC [ and ESC O alone are Alt+[ and Alt+O once no more comes.
      {"\x1b[", {0x1A00}},
      {"\x1bO", {0x1800}},
      // Alt with a key the PC has no Alt code for: the key itself, so Ctrl+C still breaks.
      {"\x1b\x03", {0x2E03}},
      {"\x1b\x01", {0x1E01}},
      {std::string("\x1b\0", 2), {pc_code::kCtrl2}},
      {"\x1b\xc3\xa9", {0x0082}},
  };
  DecoderPtr d = MakeDecoder(nullptr);
  ExpectTable(*d, cases);
}

TEST(KeyDecoder, CharactersAndControlKeys) {
  using namespace pc_code;
  // The high byte names the key and the low byte what it typed: a, A and Ctrl+A are 0x1E61, 0x1E41
  // and 0x1E01. Some control bytes are the same as a key of their own, so 0x08 is Backspace and
  // not Ctrl+H. The last case checks that several keys in one read come out in order.
  const std::vector<Case> cases = {
      {"\r", {kEnter}},
      {"\n", {kCtrlEnter}},
      {"\t", {kTab}},
      {"\x7f", {kBackspace}},
      {"\x08", {kBackspace}},
      {"\x1b", {kEsc}},
      {std::string(1, '\0'), {kCtrl2}},
      {"\x03", {0x2E03}},
      {"\x01", {0x1E01}},
      {"\x1a", {0x2C1A}},
      {"\x11", {0x1011}},
      {"\x1c", {0x2B1C}},
      {"\x1d", {0x1B1D}},
      {"\x1e", {0x071E}},
      {"\x1f", {0x0C1F}},
      {"a", {0x1E61}},
      {"A", {0x1E41}},
      {"z", {0x2C7A}},
      {"M", {0x324D}},
      {"1", {0x0231}},
      {"!", {0x0221}},
      {"0", {0x0B30}},
      {"=", {0x0D3D}},
      {"-", {0x0C2D}},
      {"_", {0x0C5F}},
      {".", {0x342E}},
      {",", {0x332C}},
      {"/", {0x352F}},
      {"+", {0x0D2B}},
      {"\\", {0x2B5C}},
      {"`", {0x2960}},
      {"~", {0x297E}},
      {" ", {0x3920}},
      {"[", {0x1A5B}},
      {"}", {0x1B7D}},
      {"\"", {0x2822}},
      {":", {0x273A}},
      {"?", {0x353F}},
      {"ab\r", {0x1E61, 0x3062, kEnter}},
  };
  DecoderPtr d = MakeDecoder(nullptr);
  ExpectTable(*d, cases);
}

// An unknown or cut-off sequence goes as a whole: nothing of it reaches a field.
TEST(KeyDecoder, UnknownAndCutOffSequences) {
  using namespace pc_code;
  // Once a parameter or second bracket has followed, a cut-off sequence yields nothing: "\x1bO1"
  // is dropped at the timeout, whereas a bare "\x1bO" is Alt+O in the AltForms test. A control
  // byte inside a sequence ends it and is decoded as a key itself, so Ctrl+C still arrives after
  // "\x1b[1;5".
  const std::vector<Case> cases = {
      {"\x1b[99~", {}},
      {"\x1b[?1;2c", {}},
      {"\x1b[1;5X", {}},
      {"\x1b[<0;3;4M", {}},
      {"\x1b[200~", {}},
      {"\x1bOE", {}},
      {"\x1b[[Z", {}},
      {"\x1b[1;2;3;4;5A", {}},
      {"\x1b[1:5A", {}},
      {"\x1b[" + std::string(60, '1') + "A", {}},
      // Cut off by the next key, which then comes through.
      {"\x1b[1;\x1b[A", {kUp}},
      {"\x1b[1;5\x03", {0x2E03}},
      {"\x1b[15\r", {kEnter}},
      {"\x1bO5\x1bOP", {kF[0]}},
      {"\x1b[[\x7f", {kBackspace}},
      {"\x1b\x1b[1;5", {}},
      {"\x1b[1;5", {}},
      {"\x1bO1", {}},
      {"\x1b[[", {}},
  };
  DecoderPtr d = MakeDecoder(nullptr);
  ExpectTable(*d, cases);
}

TEST(KeyDecoder, Utf8) {
  // Characters outside ASCII come as a zero scan code with the code page 437 position in the low
  // byte, so é is 0x0082. A character broken off by another byte is dropped alone: in "\xc3x" the
  // x still gives 0x2D78, and an ESC in the same place still starts its sequence. A lead byte with
  // nothing after it is held until the timeout and then dropped.
  const std::vector<Case> cases = {
      {"\xc3\xa9", {0x0082}},
      {"\xc3\xbc", {0x0081}},
      {"\xc3\x9f", {0x00E1}},
      {"\xc2\xbd", {0x00AB}},
      {"\xe2\x96\x91", {0x00B0}},
      {"\xe2\x95\x94", {0x00C9}},
      {"\xc2\xa0", {0x00FF}},
      {"\xcf\x80", {0x00E3}},
      {"a\xc3\xa9z", {0x1E61, 0x0082, 0x2C7A}},
      // No code page character: nothing.
      {"\xe2\x82\xac", {}},
      {"\xf0\x9f\x98\x80", {}},
      {"\xc4\x80", {}},
      // Glyphs of the control positions would be controls when typed (a heart is
      // Ctrl-Break, a note Enter, an arrow Esc).
      {"\xe2\x99\xa5", {}},
      {"\xe2\x99\xaa", {}},
      {"\xe2\x86\x90", {}},
      {"\xe2\x8c\x82", {}},
      // Malformed: stray continuation, overlong, surrogate, cut off, past U+10FFFF.
      {"\x80", {}},
      {"\xbf", {}},
      {"\xc0\xaf", {}},
      {"\xe0\x80\xaf", {}},
      {"\xed\xa0\x80", {}},
      {"\xf4\x90\x80\x80", {}},
      {"\xff", {}},
      {"\xc3", {}},
      {"\xe2\x82", {}},
      {"\xc3x", {0x2D78}},
      {"\xe2\x82\x1b[A", {pc_code::kUp}},
  };
  DecoderPtr d = MakeDecoder(nullptr);
  ExpectTable(*d, cases);
}

TEST(KeyDecoder, Latin1) {
  // One byte is one character here, yet the words are the same as for UTF-8: 0xE9 gives 0x0082,
  // just as the pair C3 A9 does.
  const std::vector<Case> cases = {
      {"\xe9", {0x0082}}, {"\xfc", {0x0081}}, {"\xdf", {0x00E1}},
      {"\xbd", {0x00AB}}, {"\xa0", {0x00FF}}, {"\xc9", {0x0090}},
      {"\x80", {}},       {"\x9b", {}},       {"\xfe", {}},  // C1 controls, thorn
  };
  DecoderPtr d = MakeDecoder(nullptr, false);
  ExpectTable(*d, cases);
}

// Where the entry gives a sequence another meaning than the common forms, the entry
// wins; the common forms it does not redefine still decode.
TEST(KeyDecoder, EntryWins) {
  using namespace pc_code;
  if (!HasEntry("scoansi")) GTEST_SKIP() << "no terminfo entry for scoansi";
  // This terminal swaps meanings that the common forms fix: 0x7F is Del here and Backspace for
  // xterm below, and "\x1b[M" is F1 here but no key there.
  DecoderPtr sco = MakeDecoder("scoansi");
  ExpectTable(*sco, {
                        {"\x7f", {kDel}},
                        {"\x08", {kBackspace}},
                        {"\x1b[M", {kF[0]}},
                        {"\x1b[G", {kPgDn}},
                        {"\x1b[I", {kPgUp}},
                        {"\x1b[L", {kIns}},
                        {"\x1b[V", {kF[9]}},
                        {"\x1b[H", {kHome}},
                        {"\x1b[F", {kEnd}},
                        {"\x1b[A", {kUp}},
                        {"\x1b[1;5D", {kCtrlLeft}},
                        {"\x1bOP", {kF[0]}},
                        {"\x1b[3~", {kDel}},
                        {"\x1b[15~", {kF[4]}},
                    });
  DecoderPtr xterm = MakeDecoder("xterm");
  // ExpectDecodes also sends an x right after "\x1b[M" and wants it back, so this sequence must
  // end at the M and take no bytes after it.
  ExpectTable(*xterm, {{"\x7f", {kBackspace}}, {"\x1b\t", {0xA500}}, {"\x1b[M", {}}});
  if (!HasEntry("linux")) GTEST_SKIP() << "no terminfo entry for linux";
  DecoderPtr linux_console = MakeDecoder("linux");
  // ESC Tab is Alt+Tab for xterm above but Shift+Tab for this entry. The common "\x1b[Z" keeps
  // working beside it, as both may name the same key.
  ExpectTable(*linux_console, {{"\x1b\t", {kShiftTab}}, {"\x1b[Z", {kShiftTab}}});
}

TEST(KeyDecoder, UnknownTerminalUsesTheCommonForms) {
  using namespace pc_code;
  // An empty name, a name without an entry and a terminal whose entry describes no keys must all
  // end up with the same common forms.
  for (const char* term : {"", "no-such-terminal-kestrova", "dumb"}) {
    SCOPED_TRACE(term);
    DecoderPtr d = MakeDecoder(term);
    ExpectTable(*d, {{"\x1bOP", {kF[0]}}, {"\x1b[1;5C", {kCtrlRight}}, {"\x7f", {kBackspace}}});
  }
}

// ---------------------------------------------------------------------------------
// The Esc timeout: what the host sees between reads.

TEST(KeyDecoder, EscTimeout) {
  using namespace pc_code;
  // These steps call Feed and Expire directly instead of Decode, because the state between them is
  // what is tested. Expire plays the part of the elapsed timeout, so no real time passes and the
  // test does not depend on the speed of the machine.
  DecoderPtr d = MakeDecoder("xterm");
  Words got;

  pc::keys::Feed(*d, "\x1b", Collect, &got);
  EXPECT_EQ(Hex(got), Hex({})) << "a lone ESC waits";
  EXPECT_TRUE(pc::keys::Waiting(*d));
  pc::keys::Expire(*d, Collect, &got);
  EXPECT_EQ(Hex(got), Hex({kEsc}));
  EXPECT_FALSE(pc::keys::Waiting(*d));

  got.clear();
  pc::keys::Feed(*d, "\x1b", Collect, &got);
  pc::keys::Feed(*d, "[A", Collect, &got);
  EXPECT_EQ(Hex(got), Hex({kUp})) << "the rest came in time";
  EXPECT_FALSE(pc::keys::Waiting(*d)) << "a complete key is not held";

  got.clear();
  pc::keys::Feed(*d, "\x1b", Collect, &got);
  pc::keys::Expire(*d, Collect, &got);
  // After the timeout the ESC has already gone out as a key, so the rest is read as typed text: [
  // is 0x1A5B and A is 0x1E41.
  pc::keys::Feed(*d, "[A", Collect, &got);
  EXPECT_EQ(Hex(got), Hex({kEsc, 0x1A5B, 0x1E41})) << "the rest came too late";

  got.clear();
  // Two ESCs may be the start of an Alt sequence in rxvt's form, so neither can be given out yet.
  // The timeout settles it as two presses of Esc, and the next step shows the other outcome.
  pc::keys::Feed(*d, "\x1b\x1b", Collect, &got);
  EXPECT_TRUE(pc::keys::Waiting(*d));
  pc::keys::Expire(*d, Collect, &got);
  EXPECT_EQ(Hex(got), Hex({kEsc, kEsc})) << "Esc pressed twice";

  got.clear();
  pc::keys::Feed(*d, "\x1b\x1b", Collect, &got);
  pc::keys::Feed(*d, "[D", Collect, &got);
  EXPECT_EQ(Hex(got), Hex({kAltLeft}));

  got.clear();
  // The x rules out an Alt sequence, so the first ESC is a key by itself and the second belongs to
  // the x. Both words come out of Feed, without waiting for the timeout.
  pc::keys::Feed(*d, "\x1b\x1bx", Collect, &got);
  EXPECT_EQ(Hex(got), Hex({kEsc, 0x2D00})) << "Esc, then Alt+X";

  got.clear();
  pc::keys::Feed(*d, "\xc3", Collect, &got);
  EXPECT_TRUE(pc::keys::Waiting(*d)) << "the start of a UTF-8 character waits";
  pc::keys::Feed(*d, "\xa9", Collect, &got);
  EXPECT_EQ(Hex(got), Hex({0x0082}));
  EXPECT_FALSE(pc::keys::Waiting(*d));
}

// A sequence too long to be a key is skipped to its final byte however long it is; the
// timeout ends the skipping, so a key typed later is not lost.
TEST(KeyDecoder, OverlongSequence) {
  DecoderPtr d = MakeDecoder(nullptr);
  Words got;
  pc::keys::Feed(*d, "\x1b[" + std::string(100, '9'), Collect, &got);
  // Skipping has to carry on across reads: this second read has no final byte either, so the
  // decoder is still waiting after it.
  pc::keys::Feed(*d, std::string(100, ';'), Collect, &got);
  EXPECT_TRUE(pc::keys::Waiting(*d));
  // The ~ is the final byte and goes with the sequence; only the q after it is a key, 0x1071.
  pc::keys::Feed(*d, "~q", Collect, &got);
  EXPECT_EQ(Hex(got), Hex({0x1071}));
  EXPECT_FALSE(pc::keys::Waiting(*d));

  got.clear();
  pc::keys::Feed(*d, "\x1b[" + std::string(100, '9'), Collect, &got);
  pc::keys::Expire(*d, Collect, &got);
  // If the skipping outlived the timeout, these two bytes would be swallowed as the tail of the
  // old sequence. They must come out as the keys 5 and ~.
  pc::keys::Feed(*d, "5~", Collect, &got);
  EXPECT_EQ(Hex(got), Hex({0x0635, 0x297E}));
}

// ---------------------------------------------------------------------------------
// Random input, with a fixed seed: never a crash or a hang, the same keys however the
// bytes are cut into reads, nothing held after the timeout, only real PC key words, and
// a key typed afterwards always decodes.

TEST(KeyDecoder, RandomInput) {
  // The generator's output is fixed by the C++ standard, and the code takes remainders instead of
  // using a distribution, whose results may differ between libraries. The same inputs are
  // therefore tried on each platform.
  std::mt19937 random(20240611);
  // ESC, [, O and ; are repeated to make them more likely, so that random strings often form whole
  // or nearly whole sequences.
  const std::string alphabet =
      "\x1b\x1b\x1b[[[OOO0123456789;;;~$^@ABCDFHPQRSZabcdjkmpqxyuM\r\t\x7f\x03";
  auto byte = [&]() -> char {
    // A quarter of the bytes are arbitrary, a quarter are UTF-8 continuation bytes (0x80 to 0xBF),
    // and the remaining half come from the alphabet.
    switch (random() % 4) {
      case 0:
        return char(random() % 256);
      case 1:
        return char(0x80 + random() % 64);
      default:
        return alphabet[random() % alphabet.size()];
    }
  };
  // Two sets of decoders with the same settings in the same order: this one gets the input in
  // pieces, the other in one read. They live through all rounds, so state that leaks from one
  // input can spoil a later one and be noticed.
  DecoderPtr term[] = {MakeDecoder(nullptr), MakeDecoder("xterm"), MakeDecoder("rxvt-unicode"),
                       MakeDecoder("linux"), MakeDecoder(nullptr, false)};
  DecoderPtr whole[] = {MakeDecoder(nullptr), MakeDecoder("xterm"), MakeDecoder("rxvt-unicode"),
                        MakeDecoder("linux"), MakeDecoder(nullptr, false)};
  // Both decoder sets and this array have five elements to match the round % 5 used as their
  // index; a sixth needs the modulus changed as well.
  const Case after[] = {{"\x1b[A", {pc_code::kUp}},
                        {"\x1bOP", {pc_code::kF[0]}},
                        {"\x1b[1;5D", {pc_code::kCtrlLeft}},
                        {"q", {0x1071}},
                        {"\r", {pc_code::kEnter}}};
  for (int round = 0; round < 20000; ++round) {
    int t = round % 5;
    std::string input;
    // The length runs from 0 to 47, so empty input is tried too. It gives no pieces, and both
    // results must then be empty.
    for (int n = random() % 48; n > 0; --n) input += byte();
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < input.size();) {
      // A piece has 1 to 6 bytes. substr shortens the last one at the end of the input, while at
      // may step past the end, which is why the loop tests with less-than.
      std::size_t n = 1 + random() % 6;
      pieces.push_back(std::string_view(input).substr(at, n));
      at += n;
    }
    Words cut = Decode(*term[t], pieces);
    Words one = Decode(*whole[t], {input});
    ASSERT_EQ(Hex(cut), Hex(one)) << "input \"" << Escaped(input) << "\"";
    // A key takes at least one byte, so there can't be more words than bytes.
    ASSERT_LE(one.size(), input.size()) << "input \"" << Escaped(input) << "\"";
    for (std::uint16_t w : one) {
      std::uint8_t ch = w & 0xFF, scan = w >> 8;
      // Three kinds of word are allowed: a zero character with a listed scan code (0x2D00), a high
      // character with no scan code (0x0082), and an ASCII or control character with one (0x1E61).
      // The word 0x0000 fails, as scan code 0 is not in the set.
      bool real = ch == 0      ? pc_code::kExtendedScans.count(scan) > 0
                  : ch >= 0x80 ? scan == 0
                               : scan != 0;
      ASSERT_TRUE(real) << Hex({w}) << " from \"" << Escaped(input) << "\"";
    }
    const Case& next = after[round % 5];
    // Checks that the random bytes left nothing that disturbs the next key. The assertions stop at
    // the first bad round and print its input, escaped, so that it can be turned into a case of
    // its own.
    ASSERT_EQ(Hex(Decode(*term[t], {next.bytes})), Hex(next.want))
        << "after \"" << Escaped(input) << "\"";
  }
}

}  // namespace
