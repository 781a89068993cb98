#include "restore/answers.h"

#include <cstdint>
#include <string_view>

#include "platform/pc.h"
#include "settings/settings.h"

namespace restore {

AskRoutine Ask = nullptr;

namespace {

using settings::Settings;

// The Index-th tab-separated word of Line.
std::string_view Word(std::string_view line, int index) {
  for (int i = 0; i < index; ++i) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

// Calls Each with every line of Answer.
template <typename F>
void ForEachLine(std::string_view answer, F each) {
  while (!answer.empty()) {
    std::size_t end = answer.find('\n');
    each(answer.substr(0, end));
    if (end == std::string_view::npos) break;
    answer.remove_prefix(end + 1);
  }
}

std::int64_t NumberOf(std::string_view digits) {
  std::int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// "2026-12-24 19:01:00", as the interpreter writes times.
Stamp StampOf(std::string_view text) {
  auto field = [&](std::size_t at, std::size_t length) {
    return at + length <= text.size() ? static_cast<int>(NumberOf(text.substr(at, length))) : 0;
  };
  return {static_cast<std::uint16_t>(field(0, 4)), static_cast<std::uint8_t>(field(5, 2)),
          static_cast<std::uint8_t>(field(8, 2)), static_cast<std::uint8_t>(field(11, 2)),
          static_cast<std::uint8_t>(field(14, 2))};
}

// The interpreter's marks say how the file now compares with the entry.
char MarkOf(std::string_view word) {
  if (word == "same") return kMarkSame;
  if (word == "newer") return kMarkArchiveOlder;
  if (word == "older") return kMarkArchiveNewer;
  if (word == "other-size") return kMarkOtherSize;
  if (word == "missing") return kMarkMissingNow;
  return kMarkRefused;
}

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view DirName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// A host path as the settings name it: under the catalog, Shelvus or backup directory,
// that directory's DOS name and the rest with backslashes; else the host path itself.
ShortString DosPathOf(std::string_view hostPath) {
  for (const ShortString* dir : {&Settings.CatalogDir, &Settings.ShelvusDir, &Settings.BackupDir}) {
    char host[256];
    int length = pc::TrueName(View(*dir), host);
    std::string_view h(host, static_cast<std::size_t>(length));
    while (h.size() > 1 && h.back() == '/') h.remove_suffix(1);
    if (h.empty() || !hostPath.starts_with(h)) continue;
    std::string_view rest = hostPath.substr(h.size());
    if (!rest.empty() && rest[0] != '/') continue;
    ShortString s = *dir;
    if (s.Length > 3 && LastChar(s) == '\\') --s.Length;
    for (char c : rest) Append(s, c == '/' ? '\\' : c);
    return s;
  }
  return Str(hostPath);
}

// A name the argument line carries as one exact pattern: no blank splits it and no
// wildcard widens it.
bool PassesAsOnePattern(std::string_view name) {
  return !name.empty() && name.find_first_of(" *?") == std::string_view::npos;
}

// The first "error" line of an answer, or what stands for it when there is none.
ShortString ErrorOf(std::string_view answer, bool tooLong) {
  ShortString why{};
  ForEachLine(answer, [&](std::string_view line) {
    if (why.Length == 0 && Word(line, 0) == "error") Assign(why, Word(line, 1));
  });
  if (why.Length > 0) return why;
  if (tooLong) return Str("The request is too long for the command interpreter.");
  if (answer.empty())
    return Concat({"The command interpreter ", pc::GetEnv("COMSPEC"), " gave no answer."});
  return Str("The command interpreter failed.");
}

// The names to restore as C texts for the argument line.
char gNames[kMaxEntries][sizeof(ShortStr<64>::Chars) + 1];
const char* gNamePointers[kMaxEntries];

}  // namespace

bool ListGenerationsFromAnswer(GenerationList& list, ShortString& why) {
  std::string_view answer;
  bool tooLong = false;
  bool ok = Ask("list", "-", nullptr, 0, answer, tooLong);
  list.Count = 0;
  list.Notice = ShortString{};
  ForEachLine(answer, [&](std::string_view line) {
    // Every request first finishes a restore that was cut off, and says so.
    if (Word(line, 0) == "recovered")
      list.Notice = Concat({"A restore that was cut off earlier has been ", Word(line, 1), " (",
                            View(DosPathOf(Word(line, 2))), ")"});
    if (Word(line, 0) != "gen" || list.Count == kMaxGenerations) return;
    GenerationRow& g = list.Rows[list.Count++];
    Assign(g.File, Word(line, 2));
    g.Time = StampOf(Word(line, 3));
    g.Size = NumberOf(Word(line, 4));
    std::string_view mark = Word(line, 6);
    g.State = mark == "kept"      ? GenerationState::Kept
              : mark == "damaged" ? GenerationState::Damaged
                                  : GenerationState::Plain;
  });
  if (ok && list.Count > 0) return true;
  why = ErrorOf(answer, tooLong);
  return false;
}

bool ListEntriesFromAnswer(const GenerationRow& generation, int, EntryList& list,
                           ShortString& why) {
  std::string_view answer;
  bool tooLong = false;
  // By its file name, which does not shift when a run adds or prunes a generation.
  bool ok = Ask("list", View(generation.File), nullptr, 0, answer, tooLong);
  list.Count = 0;
  ForEachLine(answer, [&](std::string_view line) {
    std::string_view what = Word(line, 0);
    bool extra = what == "extra";
    if ((what != "entry" && !extra) || list.Count == kMaxEntries) return;
    EntryRow& e = list.Rows[list.Count++];
    e = EntryRow{};
    std::string_view target = Word(line, extra ? 1 : 5);
    // The base name: the one a restore matches, as the user knows the file.
    Assign(e.Name, BaseName(extra ? target : Word(line, 1)));
    if (extra) {
      e.Mark = kMarkNotInGeneration;
      return;
    }
    e.Size = NumberOf(Word(line, 2));
    e.Time = StampOf(Word(line, 3));
    e.Mark = MarkOf(Word(line, 4));
    if (e.Mark != kMarkRefused && PassesAsOnePattern(BaseName(View(e.Name))))
      Assign(e.Dir, View(DosPathOf(DirName(target))));
  });
  if (ok) return true;
  why = ErrorOf(answer, tooLong);
  return false;
}

void RestoreFromAnswer(int, const GenerationRow& generation, const EntryList& list,
                       const bool* marked, RestoreOutcome& outcome) {
  int count = 0;
  for (int i = 0; i < list.Count; ++i) {
    if (!marked[i]) continue;
    std::string_view name = BaseName(View(list.Rows[i].Name));
    name.copy(gNames[count], name.size());
    gNames[count][name.size()] = '\0';
    gNamePointers[count] = gNames[count];
    ++count;
  }
  std::string_view answer;
  bool tooLong = false;
  bool ok = Ask("restore", View(generation.File), gNamePointers, count, answer, tooLong);
  outcome = RestoreOutcome{};
  ShortString refused{};
  ForEachLine(answer, [&](std::string_view line) {
    std::string_view what = Word(line, 0);
    if (what == "refused" && refused.Length == 0)
      refused = Concat({"Refused: ", Word(line, 1), " (", Word(line, 2), ")"});
    if (what != "restored") return;
    outcome.Succeeded = ok;
    std::string_view restored = Word(line, 1);
    outcome.Lines[0] = Concat({"Restored ", restored, restored == "1" ? " file." : " files."});
    outcome.Lines[1] = Concat({"Replaced files: ", View(DosPathOf(Word(line, 2)))});
    outcome.LineCount = 2;
  });
  if (outcome.Succeeded) return;
  // The interpreter's own words say whether anything changed.
  outcome.Lines[0] = ErrorOf(answer, tooLong);
  outcome.Lines[1] = refused;
  outcome.LineCount = refused.Length > 0 ? 2 : 1;
}

}  // namespace restore
