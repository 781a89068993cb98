// Terminal bytes -> PC keyboard BIOS key words.
//
// The decoder keeps the bytes of a key that is not complete yet and parses them again
// from the start whenever more arrive, so a key decodes the same however the input was
// cut into reads. The parse looks first at the sequences of the terminal's own terminfo
// entry, then at the forms common terminals send (xterm, VT220, the linux console, rxvt,
// screen, tmux), since a multiplexer passes on what the outer terminal sends.
#include "platform/key_decoder.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminfo.h"

namespace pc::keys {
namespace {

constexpr char kEsc = 0x1B;
// Longest key sequence kept; anything longer is no key and is skipped to its end.
constexpr std::size_t kMaxSequence = 32;

// Modifier bits as xterm counts them in its modifier parameter (value - 1).
enum : unsigned { kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8 };

// The keys that arrive as 0 + scan code, and their scan codes with the modifiers. Where
// several modifiers are held the BIOS looks at Alt first, then Ctrl, then Shift.
enum Named : std::uint8_t {
  kF1,
  kF10 = kF1 + 9,
  kF11,
  kF12,
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kBackTab,
  kNamedCount
};

struct ScanCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<ScanCodes, kNamedCount> kScanCodes = [] {
  std::array<ScanCodes, kNamedCount> t{};
  for (int i = 0; i < 10; ++i)
    t[kF1 + i] = {std::uint8_t(0x3B + i), std::uint8_t(0x54 + i), std::uint8_t(0x5E + i),
                  std::uint8_t(0x68 + i)};
  t[kF11] = {0x85, 0x87, 0x89, 0x8B};
  t[kF12] = {0x86, 0x88, 0x8A, 0x8C};
  // Shift does not change the grey cursor keys.
  t[kUp] = {0x48, 0x48, 0x8D, 0x98};
  t[kDown] = {0x50, 0x50, 0x91, 0xA0};
  t[kRight] = {0x4D, 0x4D, 0x74, 0x9D};
  t[kLeft] = {0x4B, 0x4B, 0x73, 0x9B};
  t[kHome] = {0x47, 0x47, 0x77, 0x97};
  t[kEnd] = {0x4F, 0x4F, 0x75, 0x9F};
  t[kPgUp] = {0x49, 0x49, 0x84, 0x99};
  t[kPgDn] = {0x51, 0x51, 0x76, 0xA1};
  t[kIns] = {0x52, 0x52, 0x92, 0xA2};
  t[kDel] = {0x53, 0x53, 0x93, 0xA3};
  // Shift+Tab is the Tab key with Shift: with Ctrl or Alt it is Ctrl+Tab or Alt+Tab.
  t[kBackTab] = {0x0F, 0x0F, 0x94, 0xA5};
  return t;
}();

std::uint16_t NamedWord(Named key, unsigned mods) {
  const ScanCodes& s = kScanCodes[key];
  std::uint8_t scan = (mods & (kAlt | kMeta)) ? s.alt
                      : (mods & kCtrl)        ? s.ctrl
                      : (mods & kShift)       ? s.shift
                                              : s.plain;
  return static_cast<std::uint16_t>(scan << 8);
}

// The US layout: each key's scan code with its plain and its shifted character.
struct KeyRow {
  std::uint8_t firstScan;
  const char* plain;
  const char* shifted;
};
constexpr KeyRow kRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
};

struct AsciiKey {
  std::uint8_t scan = 0;  // the key that types the character
  char shifted = 0;       // what the same key types with Shift
};

constexpr std::array<AsciiKey, 128> kAscii = [] {
  std::array<AsciiKey, 128> t{};
  for (const KeyRow& row : kRows)
    for (int i = 0; row.plain[i] != '\0'; ++i) {
      std::uint8_t scan = std::uint8_t(row.firstScan + i);
      t[std::uint8_t(row.plain[i])] = {scan, row.shifted[i]};
      t[std::uint8_t(row.shifted[i])] = {scan, row.shifted[i]};
    }
  return t;
}();

constexpr std::uint16_t Word(unsigned scan, unsigned ch) {
  return static_cast<std::uint16_t>(scan << 8 | ch);
}

constexpr bool IsDigitRow(char c) { return kAscii[std::uint8_t(c)].scan <= 0x0D; }

// An ASCII byte typed by itself.
std::uint16_t CharWord(unsigned char c) {
  switch (c) {
    case 0x00:
      return Word(0x03, 0);  // Ctrl+2
    case 0x08:
    case 0x7F:
      return Word(0x0E, 8);  // Backspace, whichever byte the terminal sends
    case 0x09:
      return Word(0x0F, 9);
    case 0x0A:
      return Word(0x1C, 10);  // Ctrl+Enter
    case 0x0D:
      return Word(0x1C, 13);
    case 0x1B:
      return Word(0x01, 27);
    case 0x1C:
      return Word(0x2B, c);  // Ctrl+backslash
    case 0x1D:
      return Word(0x1B, c);  // Ctrl+]
    case 0x1E:
      return Word(0x07, c);  // Ctrl+6
    case 0x1F:
      return Word(0x0C, c);  // Ctrl+-
    default:
      break;
  }
  if (c < 0x20) return Word(kAscii['a' + c - 1].scan, c);  // Ctrl+letter
  return Word(kAscii[c].scan, c);
}

// Alt with the key that types C; 0 where the PC has no Alt code for that key.
std::uint16_t AltWord(unsigned char c) {
  switch (c) {
    case 0x08:
    case 0x7F:
      return Word(0x0E, 0);
    case 0x09:
      return Word(0xA5, 0);
    case 0x0D:
      return Word(0x1C, 0);
    case 0x1B:
      return Word(0x01, 0);
    case ' ':
      return Word(0x39, ' ');  // the space bar types a space with Alt too
    default:
      break;
  }
  if (c < 0x20 || c >= 0x80) return 0;
  if (IsDigitRow(char(c))) return Word(kAscii[c].scan + 0x76, 0);  // Alt+1 0x78 .. Alt+= 0x83
  return Word(kAscii[c].scan, 0);
}

// A character of code page 437 typed by itself; 0 for those that cannot be typed. The
// glyphs of the control positions (a heart is 3, a note 13) stand for those controls
// only on the screen: typed, they would be Ctrl-Break or Enter.
std::uint16_t Cp437Word(std::uint16_t c) {
  if (c == kNoCp437 || c < 0x20 || c == 0x7F) return 0;
  return c < 0x80 ? CharWord(static_cast<unsigned char>(c)) : Word(0, c);
}

// A key reported by code and modifiers (xterm's modifyOtherKeys, the CSI u form).
std::uint16_t ReportedKeyWord(unsigned code, unsigned mods) {
  if (code >= 0x80) return Cp437Word(UnicodeToCp437(code));
  unsigned char c = static_cast<unsigned char>(code);
  if (mods & (kAlt | kMeta)) return AltWord(c);
  if (mods & kCtrl) {
    switch (c) {
      case '@':
      case '2':
        return Word(0x03, 0);
      case '6':
      case '^':
        return Word(0x07, 0x1E);
      case '-':
      case '_':
        return Word(0x0C, 0x1F);
      case '[':
        return Word(0x1A, 0x1B);
      case '\\':
        return Word(0x2B, 0x1C);
      case ']':
        return Word(0x1B, 0x1D);
      case ' ':
        return Word(0x39, ' ');
      case 0x09:
        return Word(0x94, 0);
      case 0x0D:
        return Word(0x1C, 0x0A);
      case 0x08:
      case 0x7F:
        return Word(0x0E, 0x7F);
      case 0x1B:
        return Word(0x01, 0x1B);
      default:
        break;
    }
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return Word(kAscii[c].scan, c & 0x1F);
    return 0;  // Ctrl with a key that has no control code: the PC gives nothing
  }
  if (mods & kShift) {
    if (c == 0x09) return NamedWord(kBackTab, 0);
    if (c >= 0x20 && c < 0x7F && kAscii[c].shifted != 0) c = kAscii[c].shifted;
  }
  return CharWord(c);
}

unsigned ModsFromParameter(int value) { return value >= 2 ? unsigned(value - 1) & 0x0F : 0; }

// One step of the parse: the first key of the held bytes, or that they are not one yet.
enum class Step {
  kNeed,  // the bytes may be the start of a key: wait for more
  kKey,   // Length bytes are the key Word
  kDrop,  // Length bytes are no key
  kSkip   // Length bytes start something too long to be a key: skip to its end
};
struct Result {
  Step step;
  std::size_t length = 0;
  std::uint16_t word = 0;
  int named = -1;  // the named key behind Word, so an Alt prefix can be added to it
  unsigned mods = 0;
};

Result Need() { return {Step::kNeed}; }
Result Drop(std::size_t n) { return {Step::kDrop, n}; }
Result Key(std::uint16_t word, std::size_t n) {
  return word != 0 ? Result{Step::kKey, n, word} : Drop(n);
}
Result NamedKey(Named key, unsigned mods, std::size_t n) {
  return {Step::kKey, n, NamedWord(key, mods), key, mods};
}

struct Entry {
  std::string bytes;
  Result key;  // length filled in on a match
};

}  // namespace

struct Decoder {
  bool utf8 = true;
  std::vector<Entry> entries;  // the terminal's own sequences, which win over the common
  std::string held;            // bytes of a key not yet complete
  bool skipping = false;       // inside an over-long sequence, until its final byte
};

namespace {

bool IsFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool IsParameter(unsigned char c) { return c >= 0x20 && c <= 0x3F; }

// The numbers of a parameter string such as "1;5"; false for anything else (private
// markers, sub-parameters, intermediates), which no key sends.
bool Numbers(std::string_view p, std::vector<int>& out) {
  out.assign(1, -1);
  for (char c : p) {
    if (c == ';') {
      if (out.size() == 4) return false;
      out.push_back(-1);
    } else if (c >= '0' && c <= '9') {
      int& n = out.back();
      n = (n < 0 ? 0 : n) * 10 + (c - '0');
      if (n > 0x10FFFF) return false;
    } else {
      return false;
    }
  }
  if (p.empty()) out.clear();
  return true;
}

// The key of "CSI n ~", with the modifiers the number itself implies.
bool TildeKey(int n, Named& key, unsigned& mods) {
  static constexpr struct {
    int number;
    Named key;
    unsigned mods;
  } kTilde[] = {
      {1, kHome, 0},
      {2, kIns, 0},
      {3, kDel, 0},
      {4, kEnd, 0},
      {5, kPgUp, 0},
      {6, kPgDn, 0},
      {7, kHome, 0},
      {8, kEnd, 0},  // rxvt's Home and End
      {11, kF1, 0},
      {12, Named(kF1 + 1), 0},
      {13, Named(kF1 + 2), 0},
      {14, Named(kF1 + 3), 0},
      {15, Named(kF1 + 4), 0},
      {17, Named(kF1 + 5), 0},
      {18, Named(kF1 + 6), 0},
      {19, Named(kF1 + 7), 0},
      {20, Named(kF1 + 8), 0},
      {21, kF10, 0},
      {23, kF11, 0},
      {24, kF12, 0},
      // F13..F20 of the linux console, rxvt and putty: Shift+F3..Shift+F10 there.
      {25, Named(kF1 + 2), kShift},
      {26, Named(kF1 + 3), kShift},
      {28, Named(kF1 + 4), kShift},
      {29, Named(kF1 + 5), kShift},
      {31, Named(kF1 + 6), kShift},
      {32, Named(kF1 + 7), kShift},
      {33, Named(kF1 + 8), kShift},
      {34, kF10, kShift},
  };
  for (const auto& t : kTilde)
    if (t.number == n) {
      key = t.key;
      mods = t.mods;
      return true;
    }
  return false;
}

// Cursor and F1..F4 keys by the final byte they share in CSI and SS3 forms.
bool LetterKey(unsigned char f, Named& key) {
  switch (f) {
    case 'A':
      key = kUp;
      return true;
    case 'B':
      key = kDown;
      return true;
    case 'C':
      key = kRight;
      return true;
    case 'D':
      key = kLeft;
      return true;
    case 'H':
      key = kHome;
      return true;
    case 'F':
      key = kEnd;
      return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      key = Named(kF1 + (f - 'P'));
      return true;
    default:
      return false;
  }
}

// rxvt's modified cursor keys: a..d for Up, Down, Right, Left.
Named LowerCursor(unsigned char f) { return Named(kUp + (f - 'a')); }

// A complete CSI sequence: parameter string P, final byte F, N bytes in all.
Result CsiKey(std::string_view p, unsigned char f, std::size_t n) {
  std::vector<int> v;
  if (!Numbers(p, v)) return Drop(n);
  auto at = [&](std::size_t i, int fallback) {
    return i < v.size() && v[i] >= 0 ? v[i] : fallback;
  };
  Named key;
  unsigned mods = 0;
  switch (f) {
    case '~':
      if (at(0, 0) == 27 && v.size() == 3)  // modifyOtherKeys: 27 ; mods ; code
        return Key(ReportedKeyWord(unsigned(at(2, 0)), ModsFromParameter(at(1, 1))), n);
      if (v.size() > 2 || !TildeKey(at(0, 0), key, mods)) return Drop(n);
      return NamedKey(key, mods | ModsFromParameter(at(1, 1)), n);
    case '$':  // rxvt: Shift, Ctrl, Ctrl+Shift with the CSI n ~ keys
    case '^':
    case '@':
      if (v.size() != 1 || !TildeKey(at(0, 0), key, mods)) return Drop(n);
      mods |= f == '$' ? kShift : f == '^' ? kCtrl : kCtrl | kShift;
      return NamedKey(key, mods, n);
    case 'u':  // code ; mods u
      if (v.empty() || v.size() > 2 || at(0, -1) < 0) return Drop(n);
      return Key(ReportedKeyWord(unsigned(at(0, 0)), ModsFromParameter(at(1, 1))), n);
    case 'Z':
      return NamedKey(kBackTab, v.size() == 2 ? ModsFromParameter(at(1, 1)) : 0, n);
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Shift with a cursor key
      if (!v.empty()) return Drop(n);
      return NamedKey(LowerCursor(f), kShift, n);
    default:
      break;
  }
  // xterm: CSI A, CSI 1;5A, and so on.
  if (!LetterKey(f, key) || v.size() > 2 || at(0, 1) != 1) return Drop(n);
  return NamedKey(key, ModsFromParameter(at(1, 1)), n);
}

// A complete SS3 sequence (ESC O, optional parameters, final F).
Result Ss3Key(std::string_view p, unsigned char f, std::size_t n) {
  std::vector<int> v;
  if (!Numbers(p, v)) return Drop(n);
  // Older terminals put the modifier alone before the final (ESC O 5 A).
  unsigned mods = v.empty() || v.back() < 0 ? 0 : ModsFromParameter(v.back());
  Named key;
  if (LetterKey(f, key)) return NamedKey(key, mods, n);
  if (f >= 'a' && f <= 'd') return NamedKey(LowerCursor(f), kCtrl, n);  // rxvt: Ctrl
  // The keypad in application mode, as with NumLock on: its keys' own scan codes.
  static constexpr struct {
    char final;
    std::uint16_t word;
  } kKeypad[] = {
      {'M', Word(0x1C, 13)},  {'j', Word(0x37, '*')}, {'k', Word(0x4E, '+')},
      {'l', Word(0x33, ',')}, {'m', Word(0x4A, '-')}, {'n', Word(0x53, '.')},
      {'o', Word(0x35, '/')}, {'p', Word(0x52, '0')}, {'q', Word(0x4F, '1')},
      {'r', Word(0x50, '2')}, {'s', Word(0x51, '3')}, {'t', Word(0x4B, '4')},
      {'u', Word(0x4C, '5')}, {'v', Word(0x4D, '6')}, {'w', Word(0x47, '7')},
      {'x', Word(0x48, '8')}, {'y', Word(0x49, '9')}, {'X', Word(0x0D, '=')},
  };
  for (const auto& k : kKeypad)
    if (k.final == char(f)) return Key(k.word, n);
  return Drop(n);
}

// ESC [ or ESC O and what follows, from B[2] on.
Result ParseControlSequence(std::string_view b, bool final) {
  bool csi = b[1] == '[';
  if (b.size() == 2) return final ? Key(AltWord(b[1]), 2) : Need();
  if (csi && b[2] == '[') {  // the linux console's F1..F5: ESC [ [ A..E
    if (b.size() == 3) return final ? Drop(3) : Need();
    unsigned char f = b[3];
    if (f >= 'A' && f <= 'E') return NamedKey(Named(kF1 + (f - 'A')), 0, 4);
    return Drop(IsFinal(f) || IsParameter(f) ? 4 : 3);
  }
  std::size_t j = 2;
  while (j < b.size() && IsParameter(b[j])) {
    // rxvt ends "CSI n $" with what would otherwise be an intermediate byte.
    if (csi && b[j] == '$' && j > 2 &&
        b.substr(2, j - 2).find_first_not_of("0123456789") == std::string_view::npos)
      break;
    if (++j >= kMaxSequence) return {Step::kSkip, j};
  }
  if (j == b.size()) return final ? Drop(j) : Need();
  unsigned char f = b[j];
  // Another key began before this one ended: it was cut off.
  if (!IsFinal(f) && f != '$') return Drop(j);
  std::string_view p = b.substr(2, j - 2);
  return csi ? CsiKey(p, f, j + 1) : Ss3Key(p, f, j + 1);
}

Result Parse(const Decoder& d, std::string_view b, bool final);

Result ParseEscape(const Decoder& d, std::string_view b, bool final) {
  if (b.size() == 1) return final ? Key(CharWord(kEsc), 1) : Need();
  unsigned char c = b[1];
  if (c == '[' || c == 'O') return ParseControlSequence(b, final);
  if (c == kEsc) {
    // ESC ESC [ ... is Alt with a cursor or function key (rxvt); otherwise the first
    // ESC is an Esc of its own.
    if (b.size() == 2) return final ? Key(CharWord(kEsc), 1) : Need();
    if ((b[2] != '[' && b[2] != 'O') || (final && b.size() == 3)) return Key(CharWord(kEsc), 1);
    Result r = Parse(d, b.substr(1), final);
    if (r.step == Step::kNeed) return r;
    r.length += 1;
    if (r.step == Step::kKey && r.named >= 0) r.word = NamedWord(Named(r.named), r.mods | kAlt);
    return r;
  }
  // ESC before a key the PC has no Alt code for: that key alone (never loses a Ctrl+C).
  std::uint16_t alt = AltWord(c);
  return alt != 0 ? Key(alt, 2) : Drop(1);
}

// A byte of 0x80 or above: a UTF-8 sequence, or a Latin-1 character.
Result ParseHigh(const Decoder& d, std::string_view b, bool final) {
  unsigned char c = b[0];
  if (!d.utf8) return Key(Cp437Word(UnicodeToCp437(c)), 1);
  std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
  if (n == 0) return Drop(1);
  char32_t u = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if (i == b.size()) return final ? Drop(i) : Need();
    unsigned char t = b[i];
    // The second byte also rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (i == 1) {
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (t < lo || t > hi) return Drop(i);
    u = u << 6 | (t & 0x3F);
  }
  return Key(Cp437Word(UnicodeToCp437(u)), n);
}

Result Parse(const Decoder& d, std::string_view b, bool final) {
  const Entry* best = nullptr;
  bool longer = false;
  for (const Entry& e : d.entries) {
    if (b.starts_with(e.bytes)) {
      if (best == nullptr || e.bytes.size() > best->bytes.size()) best = &e;
    } else if (std::string_view(e.bytes).starts_with(b)) {
      longer = true;
    }
  }
  if (longer && !final) return Need();
  if (best != nullptr) {
    Result r = best->key;
    r.length = best->bytes.size();
    return r;
  }
  unsigned char c = b[0];
  if (c == kEsc) return ParseEscape(d, b, final);
  if (c < 0x80) return Key(CharWord(c), 1);
  return ParseHigh(d, b, final);
}

void Run(Decoder& d, bool final, Emit emit, void* context) {
  std::string_view b = d.held;
  std::size_t pos = 0;
  while (pos < b.size()) {
    if (d.skipping) {
      unsigned char c = b[pos];
      if (IsParameter(c) || IsFinal(c)) {
        ++pos;
        d.skipping = !IsFinal(c);
        continue;
      }
      d.skipping = false;
    }
    Result r = Parse(d, b.substr(pos), final);
    if (r.step == Step::kNeed) break;
    pos += r.length;
    if (r.step == Step::kSkip) d.skipping = true;
    if (r.step == Step::kKey) emit(r.word, context);
  }
  d.held.erase(0, pos);
}

// The terminfo capabilities read, and the keys they name.
struct Capability {
  std::string name;
  int named;  // a Named key, or -1 for Word
  unsigned mods;
  std::uint16_t word;
};

std::vector<Capability> Capabilities() {
  std::vector<Capability> caps = {
      {"kf11", kF11, 0, 0},     {"kf12", kF12, 0, 0},        {"kcuu1", kUp, 0, 0},
      {"kcud1", kDown, 0, 0},   {"kcuf1", kRight, 0, 0},     {"kcub1", kLeft, 0, 0},
      {"kich1", kIns, 0, 0},    {"kdch1", kDel, 0, 0},       {"khome", kHome, 0, 0},
      {"kend", kEnd, 0, 0},     {"kpp", kPgUp, 0, 0},        {"knp", kPgDn, 0, 0},
      {"kcbt", kBackTab, 0, 0}, {"kbs", -1, 0, CharWord(8)}, {"kent", -1, 0, CharWord(13)},
  };
  for (int i = 0; i < 10; ++i) caps.push_back({"kf" + std::to_string(i + 1), kF1 + i, 0, 0});
  // Modified keys by their extended names: kLFT5 is Ctrl+Left, and so on.
  static constexpr struct {
    const char* stem;
    Named key;
  } kStems[] = {{"kUP", kUp},   {"kDN", kDown},  {"kRIT", kRight}, {"kLFT", kLeft}, {"kHOM", kHome},
                {"kEND", kEnd}, {"kPRV", kPgUp}, {"kNXT", kPgDn},  {"kIC", kIns},   {"kDC", kDel}};
  static constexpr struct {
    const char* suffix;
    unsigned mods;
  } kSuffixes[] = {{"", kShift}, {"3", kAlt},           {"4", kShift | kAlt},
                   {"5", kCtrl}, {"6", kCtrl | kShift}, {"7", kCtrl | kAlt}};
  for (const auto& s : kStems)
    for (const auto& m : kSuffixes)
      caps.push_back({std::string(s.stem) + m.suffix, s.key, m.mods, 0});
  return caps;
}

}  // namespace

Decoder* NewDecoder(const char* term, bool utf8) {
  Decoder* d = new Decoder;
  d->utf8 = utf8;
  if (!term::LoadTerminfo(term)) return d;
  for (const Capability& c : Capabilities()) {
    const char* value = term::TerminfoString(c.name.c_str());
    if (value == nullptr || *value == '\0' || std::strlen(value) > kMaxSequence) continue;
    Result key = c.named >= 0 ? NamedKey(Named(c.named), c.mods, 0) : Key(c.word, 0);
    d->entries.push_back({value, key});
  }
  return d;
}

void FreeDecoder(Decoder* d) { delete d; }

void Feed(Decoder& d, std::string_view bytes, Emit emit, void* context) {
  d.held.append(bytes);
  Run(d, false, emit, context);
}

bool Waiting(const Decoder& d) { return !d.held.empty() || d.skipping; }

void Expire(Decoder& d, Emit emit, void* context) {
  Run(d, true, emit, context);
  d.held.clear();
  d.skipping = false;
}

}  // namespace pc::keys
