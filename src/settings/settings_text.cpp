#include "settings/settings_text.h"

#include <algorithm>

#include "platform/pc.h"
#include "settings/file_groups.h"
#include "settings/settings.h"

namespace settings {
namespace {

// Every line of the text, in the order printed.
enum class Kind : std::uint8_t { Text, Format, Enabled, Every, RunsLeft };
struct Line {
  Kind What;
  int Index;  // into kTextSettings, or the group
};
constexpr int kLineCount = kTextSettingCount + 1 + 3 * kGroupCount;

Line LineAt(int i) {
  if (i < kTextSettingCount) return {Kind::Text, i};
  if (i == kTextSettingCount) return {Kind::Format, 0};
  int g = (i - kTextSettingCount - 1) / 3;
  static constexpr Kind kGroupKinds[3] = {Kind::Enabled, Kind::Every, Kind::RunsLeft};
  return {kGroupKinds[(i - kTextSettingCount - 1) % 3], g};
}

// A form label without its ": " or "? ".
std::string_view Bare(std::string_view label) {
  while (!label.empty() && (label.back() == ' ' || label.back() == ':')) label.remove_suffix(1);
  return label;
}

ShortString NameOf(const Line& line) {
  switch (line.What) {
    case Kind::Text:
      return Str(Bare(kTextSettings[line.Index].FormLabel));
    case Kind::Format:
      return Str(Bare(kFormatLabel));
    case Kind::Enabled:
      return Concat({"Backup ", kFileGroups[line.Index].Name});
    case Kind::Every:
      return Concat({"Backup ", kFileGroups[line.Index].Name, " every"});
    case Kind::RunsLeft:
      break;
  }
  return Concat({"Runs left to backup ", kFileGroups[line.Index].Name});
}

ShortString ValueOf(const SettingsBlock& block, const Line& line) {
  const GroupSchedule& g = block.Groups[line.Index];
  switch (line.What) {
    case Kind::Text:
      return Str(View(block.*kTextSettings[line.Index].Field));
    case Kind::Format:
      return Str(View(
          FormatNames[block.FormatIndex < kFormatCount ? block.FormatIndex : kNewBuildFormat]));
    case Kind::Enabled:
      return Str(g.Enabled != 0 ? "TRUE" : "FALSE");
    case Kind::Every:
      return NumberText(g.Every);
    case Kind::RunsLeft:
      break;
  }
  return NumberText(g.RunsLeft);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The blanks around a name or a value: the blank, and the file's own tabs and carriage
// returns (not the glyphs of those codes, which a value may hold).
bool IsBlankUnit(std::uint16_t u) { return u == ' ' || u == pc::kTextTab || u == pc::kTextReturn; }

TextUnits Trim(TextUnits s) {
  while (!s.empty() && IsBlankUnit(s.front())) s = s.subspan(1);
  while (!s.empty() && IsBlankUnit(s.back())) s = s.first(s.size() - 1);
  return s;
}

// Units as text to compare with names and words: the file's tabs and carriage returns
// as blanks, a character the code page lacks as 0x00, which no name or word holds.
ShortString Words(TextUnits s) {
  ShortString text = Str("");
  for (std::uint16_t u : s)
    Append(text, u < 0x100 ? static_cast<char>(u) : IsBlankUnit(u) ? ' ' : '\0');
  return text;
}

// Where a unit is in S; npos when it is not.
std::size_t Find(TextUnits s, std::uint16_t unit) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == unit) return i;
  return std::string_view::npos;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Names and words compare without case, and any run of blanks in a name is one blank.
bool SameWords(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsBlank(a[i]) && IsBlank(b[j])) {
      while (i < a.size() && IsBlank(a[i])) ++i;
      while (j < b.size() && IsBlank(b[j])) ++j;
      continue;
    }
    if (Upper(a[i]) != Upper(b[j])) return false;
    ++i;
    ++j;
  }
  return i == a.size() && j == b.size();
}

// A decimal number from Low to High, with an optional minus sign.
bool ParseNumber(std::string_view s, int low, int high, int& value) {
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  if (s.empty() || s.size() > 5) return false;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  value = negative ? -n : n;
  return value >= low && value <= high;
}

// Takes one value into Block; an empty text, or what is wrong with the value.
std::string_view Apply(SettingsBlock& block, const Line& line, TextUnits units,
                       ShortString& reason) {
  GroupSchedule& g = block.Groups[line.Index];
  ShortString words = Words(units);
  std::string_view value = View(words);
  int n = 0;
  switch (line.What) {
    case Kind::Text: {
      const TextSetting& t = kTextSettings[line.Index];
      if (units.size() > t.MaxLength) {
        reason = Concat({"longer than ", View(NumberText(t.MaxLength)), " characters"});
        return View(reason);
      }
      for (std::uint16_t u : units) {
        if (u == pc::kNoCharacter) return "holds a character that code page 437 does not have";
        if (u >= 0x100) return "holds a control character";  // a tab, a carriage return
        if (u == ' ') return "holds a blank (the settings form removes blanks)";
      }
      Assign(block.*t.Field, value);
      return {};
    }
    case Kind::Format:
      for (int f = 0; f < kFormatCount; ++f)
        if (SameWords(value, View(FormatNames[f]))) {
          block.FormatIndex = static_cast<std::uint8_t>(f);
          return {};
        }
      return "not one of RAR ARC ZIP LHA ARJ SQZ ZOO UC2 AIN";
    case Kind::Enabled:
      if (SameWords(value, "TRUE") || SameWords(value, "FALSE")) {
        g.Enabled = SameWords(value, "TRUE") ? 1 : 0;
        return {};
      }
      return "not TRUE or FALSE";
    case Kind::Every:
      // The form keeps the interval at 0 to 32767.
      if (!ParseNumber(value, 0, 32767, n)) return "not a number from 0 to 32767";
      g.Every = static_cast<std::int16_t>(n);
      return {};
    case Kind::RunsLeft:
      break;
  }
  if (!ParseNumber(value, -32768, 32767, n)) return "not a number from -32768 to 32767";
  g.RunsLeft = static_cast<std::int16_t>(n);
  return {};
}

bool Fault(TextFault& fault, int line, std::string_view name, std::string_view reason) {
  fault.Line = line;
  fault.Reason = name.empty() ? Str(reason) : Concat({name, ": ", reason});
  return false;
}

}  // namespace

int PrintSettingsText() {
  for (int i = 0; i < kLineCount; ++i) {
    Line line = LineAt(i);
    ShortString value = ValueOf(Settings, line);
    ShortString text = Concat({View(NameOf(line)), value.Length > 0 ? " = " : " =", View(value)});
    if (int e = pc::WriteLine(pc::kStdOut, View(text))) return e;
  }
  return 0;
}

bool ApplySettingsText(TextUnits text, TextFault& fault) {
  SettingsBlock block = Settings;
  bool seen[kLineCount] = {};
  int number = 0;
  while (!text.empty()) {
    ++number;
    std::size_t end = std::min(Find(text, pc::kTextLineEnd), text.size());
    TextUnits row = Trim(text.first(end));
    text = text.subspan(end == text.size() ? end : end + 1);
    if (row.empty() || row.front() == '#') continue;
    std::size_t equals = Find(row, '=');
    if (equals == std::string_view::npos)
      return Fault(fault, number, {}, "not a \"Name = value\" line");
    ShortString nameText = Words(Trim(row.first(equals)));
    std::string_view name = View(nameText);
    TextUnits value = Trim(row.subspan(equals + 1));
    int i = 0;
    while (i < kLineCount && !SameWords(name, View(NameOf(LineAt(i))))) ++i;
    if (i == kLineCount) return Fault(fault, number, name, "not a setting");
    ShortString known = NameOf(LineAt(i));
    if (seen[i]) return Fault(fault, number, View(known), "given twice");
    seen[i] = true;
    ShortString reason;
    std::string_view wrong = Apply(block, LineAt(i), value, reason);
    if (!wrong.empty()) return Fault(fault, number, View(known), wrong);
  }
  Settings = block;
  return true;
}

}  // namespace settings
