// Terminal bytes -> PC keyboard BIOS key words.
//
// The decoder keeps the bytes of a key that is not complete yet and parses them again
// from the start whenever more arrive, so a key decodes the same however the input was
// cut into reads. The parse looks first at the sequences of the terminal's own terminfo
// entry, then at the forms common terminals send (xterm, VT220, the linux console, rxvt,
// screen, tmux), since a multiplexer passes on what the outer terminal sends.
#include "terminal/key_decoder.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/pc.h"
#include "terminal/terminfo.h"

namespace pc::keys {
namespace {

constexpr char kEsc = 0x1B;
// Longest key sequence kept; anything longer is no key and is skipped to its end.
constexpr std::size_t kMaxSequence = 32;

// Modifier bits as xterm counts them in its modifier parameter (value - 1).
enum : unsigned { kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8 };

std::uint16_t ExtendedWord(ExtendedKey key, unsigned mods) {
  const ScanCodes& s = ScanCodesOf(key);
  std::uint8_t scan = (mods & (kAlt | kMeta)) ? s.Alt
                      : (mods & kCtrl)        ? s.Ctrl
                      : (mods & kShift)       ? s.Shift
                                              : s.Plain;
  return KeyWord(scan, 0);
}

// What each ASCII character's key is in the US layout.
struct CharKey {
  std::uint8_t Scan = 0;  // the key that types the character
  char Shifted = 0;       // what the same key types with Shift
};

constexpr std::array<CharKey, 128> kCharKeys = [] {
  std::array<CharKey, 128> t{};
  for (const LayoutRow& row : kLayout)
    for (int i = 0; row.Plain[i] != '\0'; ++i) {
      std::uint8_t scan = std::uint8_t(row.FirstScan + i);
      t[std::uint8_t(row.Plain[i])] = {scan, row.Shifted[i]};
      t[std::uint8_t(row.Shifted[i])] = {scan, row.Shifted[i]};
    }
  return t;
}();

constexpr std::uint16_t Word(unsigned scan, unsigned ch) {
  return KeyWord(static_cast<std::uint8_t>(scan), static_cast<std::uint8_t>(ch));
}

constexpr bool IsDigitRow(char c) { return kCharKeys[std::uint8_t(c)].Scan <= 0x0D; }

// An ASCII byte typed by itself.
std::uint16_t CharWord(unsigned char c) {
  switch (c) {
    case 0x00:
      return Word(0x03, 0);  // Ctrl+2
    case 0x08:
    case 0x7F:
      return Word(kScanBackspace, 8);  // Backspace, whichever byte the terminal sends
    case 0x09:
      return Word(kScanTab, 9);
    case 0x0A:
      return Word(kScanEnter, 10);  // Ctrl+Enter
    case 0x0D:
      return Word(kScanEnter, 13);
    case 0x1B:
      return Word(kScanEsc, 27);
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
  if (c < 0x20) return Word(kCharKeys['a' + c - 1].Scan, c);  // Ctrl+letter
  return Word(kCharKeys[c].Scan, c);
}

// Alt with the key that types C; 0 where the PC has no Alt code for that key.
std::uint16_t AltWord(unsigned char c) {
  switch (c) {
    case 0x08:
    case 0x7F:
      return Word(kScanBackspace, 0);
    case 0x09:
      return ExtendedWord(KeyBackTab, kAlt);  // Alt+Tab
    case 0x0D:
      return Word(kScanEnter, 0);
    case 0x1B:
      return Word(kScanEsc, 0);
    case ' ':
      return Word(0x39, ' ');  // the space bar types a space with Alt too
    default:
      break;
  }
  if (c < 0x20 || c >= 0x80) return 0;
  if (IsDigitRow(char(c))) return Word(kCharKeys[c].Scan + 0x76, 0);  // Alt+1 0x78 .. Alt+= 0x83
  return Word(kCharKeys[c].Scan, 0);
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
        return ExtendedWord(KeyBackTab, kCtrl);  // Ctrl+Tab
      case 0x0D:
        return Word(kScanEnter, 0x0A);
      case 0x08:
      case 0x7F:
        return Word(kScanBackspace, 0x7F);
      case 0x1B:
        return Word(kScanEsc, 0x1B);
      default:
        break;
    }
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return Word(kCharKeys[c].Scan, c & 0x1F);
    return 0;  // Ctrl with a key that has no control code: the PC gives nothing
  }
  if (mods & kShift) {
    if (c == 0x09) return ExtendedWord(KeyBackTab, 0);
    if (c >= 0x20 && c < 0x7F && kCharKeys[c].Shifted != 0) c = kCharKeys[c].Shifted;
  }
  return CharWord(c);
}

unsigned ModsFromParameter(int value) { return value >= 2 ? unsigned(value - 1) & 0x0F : 0; }

// One step of the parse: the first key of the held bytes, or that they are not one yet.
enum class Step {
  Need,  // the bytes may be the start of a key: wait for more
  Key,   // Length bytes are the key Word
  Drop,  // Length bytes are no key
  Skip   // Length bytes start something too long to be a key: skip to its end
};
struct Result {
  Step Kind;
  std::size_t Length = 0;
  std::uint16_t Word = 0;
  int Extended = -1;  // the extended key behind Word, so an Alt prefix can be added to it
  unsigned Mods = 0;
};

Result Need() { return {Step::Need}; }
Result Drop(std::size_t n) { return {Step::Drop, n}; }
Result Key(std::uint16_t word, std::size_t n) {
  return word != 0 ? Result{Step::Key, n, word} : Drop(n);
}
Result ExtendedResult(ExtendedKey key, unsigned mods, std::size_t n) {
  return {Step::Key, n, ExtendedWord(key, mods), key, mods};
}

struct Entry {
  std::string Bytes;
  Result Key;  // Length filled in on a match
};

}  // namespace

struct Decoder {
  bool Utf8 = true;
  std::vector<Entry> Entries;  // the terminal's own sequences, which win over the common
  std::string Held;            // bytes of a key not yet complete
  bool Skipping = false;       // inside an over-long sequence, until its final byte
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
bool TildeKey(int n, ExtendedKey& key, unsigned& mods) {
  static constexpr struct {
    int Number;
    ExtendedKey Key;
    unsigned Mods;
  } kTilde[] = {
      {1, KeyHome, 0},
      {2, KeyIns, 0},
      {3, KeyDel, 0},
      {4, KeyEnd, 0},
      {5, KeyPgUp, 0},
      {6, KeyPgDn, 0},
      {7, KeyHome, 0},
      {8, KeyEnd, 0},  // rxvt's Home and End
      {11, KeyF1, 0},
      {12, ExtendedKey(KeyF1 + 1), 0},
      {13, ExtendedKey(KeyF1 + 2), 0},
      {14, ExtendedKey(KeyF1 + 3), 0},
      {15, ExtendedKey(KeyF1 + 4), 0},
      {17, ExtendedKey(KeyF1 + 5), 0},
      {18, ExtendedKey(KeyF1 + 6), 0},
      {19, ExtendedKey(KeyF1 + 7), 0},
      {20, ExtendedKey(KeyF1 + 8), 0},
      {21, KeyF10, 0},
      {23, KeyF11, 0},
      {24, KeyF12, 0},
      // F13..F20 of the linux console, rxvt and putty: Shift+F3..Shift+F10 there.
      {25, ExtendedKey(KeyF1 + 2), kShift},
      {26, ExtendedKey(KeyF1 + 3), kShift},
      {28, ExtendedKey(KeyF1 + 4), kShift},
      {29, ExtendedKey(KeyF1 + 5), kShift},
      {31, ExtendedKey(KeyF1 + 6), kShift},
      {32, ExtendedKey(KeyF1 + 7), kShift},
      {33, ExtendedKey(KeyF1 + 8), kShift},
      {34, KeyF10, kShift},
  };
  for (const auto& t : kTilde)
    if (t.Number == n) {
      key = t.Key;
      mods = t.Mods;
      return true;
    }
  return false;
}

// Cursor and F1..F4 keys by the final byte they share in CSI and SS3 forms.
bool LetterKey(unsigned char f, ExtendedKey& key) {
  switch (f) {
    case 'A':
      key = KeyUp;
      return true;
    case 'B':
      key = KeyDown;
      return true;
    case 'C':
      key = KeyRight;
      return true;
    case 'D':
      key = KeyLeft;
      return true;
    case 'H':
      key = KeyHome;
      return true;
    case 'F':
      key = KeyEnd;
      return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      key = ExtendedKey(KeyF1 + (f - 'P'));
      return true;
    default:
      return false;
  }
}

// rxvt's modified cursor keys: a..d for Up, Down, Right, Left.
ExtendedKey LowerCursor(unsigned char f) { return ExtendedKey(KeyUp + (f - 'a')); }

// A complete CSI sequence: parameter string P, final byte F, N bytes in all.
Result CsiKey(std::string_view p, unsigned char f, std::size_t n) {
  std::vector<int> v;
  if (!Numbers(p, v)) return Drop(n);
  auto at = [&](std::size_t i, int fallback) {
    return i < v.size() && v[i] >= 0 ? v[i] : fallback;
  };
  ExtendedKey key;
  unsigned mods = 0;
  switch (f) {
    case '~':
      if (at(0, 0) == 27 && v.size() == 3)  // modifyOtherKeys: 27 ; mods ; code
        return Key(ReportedKeyWord(unsigned(at(2, 0)), ModsFromParameter(at(1, 1))), n);
      if (v.size() > 2 || !TildeKey(at(0, 0), key, mods)) return Drop(n);
      return ExtendedResult(key, mods | ModsFromParameter(at(1, 1)), n);
    case '$':  // rxvt: Shift, Ctrl, Ctrl+Shift with the CSI n ~ keys
    case '^':
    case '@':
      if (v.size() != 1 || !TildeKey(at(0, 0), key, mods)) return Drop(n);
      mods |= f == '$' ? kShift : f == '^' ? kCtrl : kCtrl | kShift;
      return ExtendedResult(key, mods, n);
    case 'u':  // code ; mods u
      if (v.empty() || v.size() > 2 || at(0, -1) < 0) return Drop(n);
      return Key(ReportedKeyWord(unsigned(at(0, 0)), ModsFromParameter(at(1, 1))), n);
    case 'Z':
      return ExtendedResult(KeyBackTab, v.size() == 2 ? ModsFromParameter(at(1, 1)) : 0, n);
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Shift with a cursor key
      if (!v.empty()) return Drop(n);
      return ExtendedResult(LowerCursor(f), kShift, n);
    default:
      break;
  }
  // xterm: CSI A, CSI 1;5A, and so on.
  if (!LetterKey(f, key) || v.size() > 2 || at(0, 1) != 1) return Drop(n);
  return ExtendedResult(key, ModsFromParameter(at(1, 1)), n);
}

// A complete SS3 sequence (ESC O, optional parameters, final F).
Result Ss3Key(std::string_view p, unsigned char f, std::size_t n) {
  std::vector<int> v;
  if (!Numbers(p, v)) return Drop(n);
  // Older terminals put the modifier alone before the final (ESC O 5 A).
  unsigned mods = v.empty() || v.back() < 0 ? 0 : ModsFromParameter(v.back());
  ExtendedKey key;
  if (LetterKey(f, key)) return ExtendedResult(key, mods, n);
  if (f >= 'a' && f <= 'd') return ExtendedResult(LowerCursor(f), kCtrl, n);  // rxvt: Ctrl
  // The keypad in application mode, as with NumLock on: its keys' own scan codes.
  static constexpr struct {
    char Final;
    std::uint16_t Word;
  } kKeypad[] = {
      {'M', Word(kScanEnter, 13)}, {'j', Word(0x37, '*')}, {'k', Word(0x4E, '+')},
      {'l', Word(0x33, ',')},      {'m', Word(0x4A, '-')}, {'n', Word(0x53, '.')},
      {'o', Word(0x35, '/')},      {'p', Word(0x52, '0')}, {'q', Word(0x4F, '1')},
      {'r', Word(0x50, '2')},      {'s', Word(0x51, '3')}, {'t', Word(0x4B, '4')},
      {'u', Word(0x4C, '5')},      {'v', Word(0x4D, '6')}, {'w', Word(0x47, '7')},
      {'x', Word(0x48, '8')},      {'y', Word(0x49, '9')}, {'X', Word(0x0D, '=')},
  };
  for (const auto& k : kKeypad)
    if (k.Final == char(f)) return Key(k.Word, n);
  return Drop(n);
}

// ESC [ or ESC O and what follows, from B[2] on.
Result ParseControlSequence(std::string_view b, bool final) {
  bool csi = b[1] == '[';
  if (b.size() == 2) return final ? Key(AltWord(b[1]), 2) : Need();
  if (csi && b[2] == '[') {  // the linux console's F1..F5: ESC [ [ A..E
    if (b.size() == 3) return final ? Drop(3) : Need();
    unsigned char f = b[3];
    if (f >= 'A' && f <= 'E') return ExtendedResult(ExtendedKey(KeyF1 + (f - 'A')), 0, 4);
    return Drop(IsFinal(f) || IsParameter(f) ? 4 : 3);
  }
  std::size_t j = 2;
  while (j < b.size() && IsParameter(b[j])) {
    // rxvt ends "CSI n $" with what would otherwise be an intermediate byte.
    if (csi && b[j] == '$' && j > 2 &&
        b.substr(2, j - 2).find_first_not_of("0123456789") == std::string_view::npos)
      break;
    if (++j >= kMaxSequence) return {Step::Skip, j};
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
    if (r.Kind == Step::Need) return r;
    r.Length += 1;
    if (r.Kind == Step::Key && r.Extended >= 0)
      r.Word = ExtendedWord(ExtendedKey(r.Extended), r.Mods | kAlt);
    return r;
  }
  // ESC before a key the PC has no Alt code for: that key alone (never loses a Ctrl+C).
  std::uint16_t alt = AltWord(c);
  return alt != 0 ? Key(alt, 2) : Drop(1);
}

// A byte of 0x80 or above: a UTF-8 sequence, or a Latin-1 character.
Result ParseHigh(const Decoder& d, std::string_view b, bool final) {
  unsigned char c = b[0];
  if (!d.Utf8) return Key(Cp437Word(UnicodeToCp437(c)), 1);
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
  for (const Entry& e : d.Entries) {
    if (b.starts_with(e.Bytes)) {
      if (best == nullptr || e.Bytes.size() > best->Bytes.size()) best = &e;
    } else if (std::string_view(e.Bytes).starts_with(b)) {
      longer = true;
    }
  }
  if (longer && !final) return Need();
  if (best != nullptr) {
    Result r = best->Key;
    r.Length = best->Bytes.size();
    return r;
  }
  unsigned char c = b[0];
  if (c == kEsc) return ParseEscape(d, b, final);
  if (c < 0x80) return Key(CharWord(c), 1);
  return ParseHigh(d, b, final);
}

void Run(Decoder& d, bool final, Emit emit, void* context) {
  std::string_view b = d.Held;
  std::size_t pos = 0;
  while (pos < b.size()) {
    if (d.Skipping) {
      unsigned char c = b[pos];
      if (IsParameter(c) || IsFinal(c)) {
        ++pos;
        d.Skipping = !IsFinal(c);
        continue;
      }
      d.Skipping = false;
    }
    Result r = Parse(d, b.substr(pos), final);
    if (r.Kind == Step::Need) break;
    pos += r.Length;
    if (r.Kind == Step::Skip) d.Skipping = true;
    if (r.Kind == Step::Key) emit(r.Word, context);
  }
  d.Held.erase(0, pos);
}

// The terminfo capabilities read, and the keys they name.
struct Capability {
  std::string Name;
  int Extended;  // an ExtendedKey, or -1 for Word
  unsigned Mods;
  std::uint16_t Word;
};

std::vector<Capability> Capabilities() {
  std::vector<Capability> caps = {
      {"kf11", KeyF11, 0, 0},     {"kf12", KeyF12, 0, 0},      {"kcuu1", KeyUp, 0, 0},
      {"kcud1", KeyDown, 0, 0},   {"kcuf1", KeyRight, 0, 0},   {"kcub1", KeyLeft, 0, 0},
      {"kich1", KeyIns, 0, 0},    {"kdch1", KeyDel, 0, 0},     {"khome", KeyHome, 0, 0},
      {"kend", KeyEnd, 0, 0},     {"kpp", KeyPgUp, 0, 0},      {"knp", KeyPgDn, 0, 0},
      {"kcbt", KeyBackTab, 0, 0}, {"kbs", -1, 0, CharWord(8)}, {"kent", -1, 0, CharWord(13)},
  };
  for (int i = 0; i < 10; ++i) caps.push_back({"kf" + std::to_string(i + 1), KeyF1 + i, 0, 0});
  // Modified keys by their extended names: kLFT5 is Ctrl+Left, and so on.
  static constexpr struct {
    const char* Stem;
    ExtendedKey Key;
  } kStems[] = {{"kUP", KeyUp},    {"kDN", KeyDown}, {"kRIT", KeyRight}, {"kLFT", KeyLeft},
                {"kHOM", KeyHome}, {"kEND", KeyEnd}, {"kPRV", KeyPgUp},  {"kNXT", KeyPgDn},
                {"kIC", KeyIns},   {"kDC", KeyDel}};
  static constexpr struct {
    const char* Suffix;
    unsigned Mods;
  } kSuffixes[] = {{"", kShift}, {"3", kAlt},           {"4", kShift | kAlt},
                   {"5", kCtrl}, {"6", kCtrl | kShift}, {"7", kCtrl | kAlt}};
  for (const auto& s : kStems)
    for (const auto& m : kSuffixes)
      caps.push_back({std::string(s.Stem) + m.Suffix, s.Key, m.Mods, 0});
  return caps;
}

}  // namespace

Decoder* NewDecoder(const char* term, bool utf8) {
  Decoder* d = new Decoder;
  d->Utf8 = utf8;
  if (!term::LoadTerminfo(term)) return d;
  for (const Capability& c : Capabilities()) {
    const char* value = term::TerminfoString(c.Name.c_str());
    if (value == nullptr || *value == '\0' || std::strlen(value) > kMaxSequence) continue;
    Result key =
        c.Extended >= 0 ? ExtendedResult(ExtendedKey(c.Extended), c.Mods, 0) : Key(c.Word, 0);
    d->Entries.push_back({value, key});
  }
  return d;
}

void FreeDecoder(Decoder* d) { delete d; }

void Feed(Decoder& d, std::string_view bytes, Emit emit, void* context) {
  d.Held.append(bytes);
  Run(d, false, emit, context);
}

bool Waiting(const Decoder& d) { return !d.Held.empty() || d.Skipping; }

void Expire(Decoder& d, Emit emit, void* context) {
  Run(d, true, emit, context);
  d.Held.clear();
  d.Skipping = false;
}

}  // namespace pc::keys
