/*
 * Turns the verbose listings of host archivers into entries, compares an entry with a file on
 * disk, and plans which entries are restored and where. ParseEntries cuts the listing into lines
 * and hands them to the parser for the command's listing form, which appends an entry for each
 * file it recognises. The parsers also record how coarse the listed time is, and MarkOf needs that
 * slack to judge newer and older. PlanRestore refers to entries by index, so its plan holds only
 * while the entry list stays unchanged.
 */
#include "cmd/entries.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "cmd/generations.h"
#include "posix/dos_path.h"

namespace cmd {

namespace {

// Splits at runs of spaces only; a tab stays inside a word. The words are views into the line, so
// the listing's text must outlive them.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    size_t start = line.find_first_not_of(' ', i);
    if (start == std::string_view::npos) break;
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    i = end;
  }
  return words;
}

// Takes digits only, without sign or blanks. The limit of 18 digits keeps the sum within a long
// long. After a false result the value is not to be used.
bool Number(std::string_view text, long long& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  return CalendarTime(year, month, day, hour, minute, second, false);
}

// Exact, case-sensitive match on three letters; 0 means no month, which the callers treat as a
// line they cannot read.
int MonthOf(std::string_view name) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (int m = 0; m < 12; m++)
    if (name == std::string_view(kMonths + 3 * m, 3)) return m + 1;
  return 0;
}

// Judges by the first letter of a mode such as "lrwxrwxrwx". Any letter not named here, the usual
// dash included, counts as a plain file.
EntryKind KindOf(char mode) {
  return mode == 'l' ? EntryKind::Link
         : mode == 'd' || mode == 'c' || mode == 'b' || mode == 'p' || mode == 's'
             ? EntryKind::Other
             : EntryKind::File;
}

// The text after the first Count words of Line.
std::string_view AfterWords(std::string_view line, size_t count) {
  size_t i = 0;
  for (size_t w = 0; w < count; w++) {
    i = line.find_first_not_of(' ', i);
    i = i == std::string_view::npos ? line.size() : line.find(' ', i);
    if (i == std::string_view::npos) return {};
  }
  // Drops just the one space after the last counted word, so a name that begins with spaces or has
  // several in a row comes back unchanged.
  return line.substr(i + 1);
}

using Lines = std::vector<std::string_view>;

// A line break at the end of the text adds no empty line, and a last line without one is still
// kept. Empty lines in between stay, as the parsers see them.
Lines SplitLines(std::string_view text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// unzip -Z -T: "-rw-r--r--  3.0 unx  6 tx stor 20261224.212222 Shelvus/CAT1.DTA".
bool ZipEntries(const Lines& lines, std::vector<ArchiveEntry>& entries) {
  for (std::string_view line : lines) {
    std::vector<std::string_view> w = Words(line);
    long long size, date, clock;
    // Seven columns and a name, with a stamp of 8 digits, a dot and 6 digits. Other lines, such as
    // headings and totals, are skipped rather than taken as an error.
    if (w.size() < 8 || w[6].size() != 15 || w[6][8] != '.' || !Number(w[3], size) ||
        !Number(w[6].substr(0, 8), date) || !Number(w[6].substr(9), clock))
      continue;
    ArchiveEntry e;
    e.Name = AfterWords(line, 7);
    e.Size = size;
    // The stamp 20261224.212222 is taken apart by division: 20261224 / 10000 is 2026, / 100 % 100
    // is 12 and % 100 is 24; 212222 gives 21, 22 and 22 the same way.
    e.Time = LocalTime(static_cast<int>(date / 10000), date / 100 % 100, date % 100,
                       static_cast<int>(clock / 10000), clock / 100 % 100, clock % 100);
    e.Kind = KindOf(w[0][0]);
    entries.push_back(e);
  }
  return true;
}

// arj v: "001) Shelvus/CAT1.DTA", then " 11 UNIX  6  6 1.000 26-12-24 21:22:22 -rw-r--r-- ...".
bool ArjEntries(const Lines& lines, std::vector<ArchiveEntry>& entries) {
  for (size_t i = 0; i + 1 < lines.size(); i++) {
    std::string_view line = lines[i];
    size_t digits = line.find_first_not_of("0123456789");
    // Only a line with a number and ") " starts an entry. The detail line below it begins with a
    // space, so the loop passes over it on its next turn.
    if (digits == 0 || digits == std::string_view::npos || line.substr(digits, 2) != ") ") continue;
    std::vector<std::string_view> w = Words(lines[i + 1]);
    long long size, yy, mm, dd, h, m, s;
    // A numbered name without readable details fails the whole listing, since skipping it would
    // silently lose an entry.
    if (w.size() < 8 || w[5].size() != 8 || w[6].size() != 8 || !Number(w[2], size) ||
        !Number(w[5].substr(0, 2), yy) || !Number(w[5].substr(3, 2), mm) ||
        !Number(w[5].substr(6, 2), dd) || !Number(w[6].substr(0, 2), h) ||
        !Number(w[6].substr(3, 2), m) || !Number(w[6].substr(6, 2), s))
      return false;
    ArchiveEntry e;
    e.Name = line.substr(digits + 2);
    e.Size = size;
    // Two-digit years from 80 on belong to the 1900s, the others to the 2000s: 26 is 2026 and 95
    // is 1995.
    e.Time = LocalTime(static_cast<int>(yy < 80 ? 2000 + yy : 1900 + yy), static_cast<int>(mm),
                       static_cast<int>(dd), static_cast<int>(h), static_cast<int>(m),
                       static_cast<int>(s));
    e.Kind = KindOf(w[7][0]);
    entries.push_back(e);
  }
  return true;
}

// lha l: columns under a rule of dashes; the stamp "Dec 24  2026" (a day) or "Dec 24
// 21:22" (a minute of the last half year).
bool LhaEntries(const Lines& lines, std::vector<ArchiveEntry>& entries) {
  std::vector<size_t> starts;
  bool inside = false;
  // Read once, so that every line of the listing is dated against the same moment.
  time_t now = time(nullptr);
  for (std::string_view line : lines) {
    if (!line.empty() && line.find_first_not_of("- ") == std::string_view::npos) {
      // The first rule of dashes opens the table and the next closes it, which keeps the headings
      // above and the totals below out of the entries.
      inside = !inside;
      starts.clear();
      // A column starts at a dash that opens the line or follows a space. The widths are taken
      // from the rule itself, and the parser relies on exactly six columns, the name being the
      // last.
      for (size_t i = 0; i < line.size(); i++)
        if (line[i] == '-' && (i == 0 || line[i - 1] == ' ')) starts.push_back(i);
      if (starts.size() != 6) return false;
      continue;
    }
    if (!inside || line.size() <= starts[5]) continue;
    auto column = [&](int c) { return line.substr(starts[c], starts[c + 1] - starts[c]); };
    std::vector<std::string_view> size = Words(column(2));
    std::vector<std::string_view> stamp = Words(column(4));
    long long bytes, day, last;
    int month = stamp.size() == 3 ? MonthOf(stamp[0]) : 0;
    if (size.size() != 1 || !Number(size[0], bytes) || month == 0 || !Number(stamp[1], day))
      return false;
    ArchiveEntry e;
    e.Name = line.substr(starts[5]);
    e.Size = bytes;
    std::string_view perms = column(0);
    e.Kind = perms.starts_with("[") ? EntryKind::File : KindOf(perms[0]);
    if (stamp[2].size() == 5 && stamp[2][2] == ':' && Number(stamp[2].substr(0, 2), last)) {
      long long minute;
      if (!Number(stamp[2].substr(3), minute)) return false;
      struct tm t {};
      localtime_r(&now, &t);
      // Within the last half year: this year's date, or last year's if that is ahead.
      e.Time = LocalTime(t.tm_year + 1900, month, static_cast<int>(day), static_cast<int>(last),
                         static_cast<int>(minute), 0);
      // A day ahead is still accepted as this year. Read on 10 January 2027, "Dec 24 21:22" first
      // becomes 24 December 2027, which is too far ahead, so 2026 is used.
      if (e.Time > now + 86400)
        e.Time = LocalTime(t.tm_year + 1899, month, static_cast<int>(day), static_cast<int>(last),
                           static_cast<int>(minute), 0);
      // The listing drops the seconds, so the file's real time may be up to a minute later.
      e.TimeSlack = 60;
    } else if (Number(stamp[2], last)) {
      // Only the day is known. Noon with twelve hours of slack either way covers that day from
      // midnight to midnight.
      e.Time = LocalTime(static_cast<int>(last), month, static_cast<int>(day), 12, 0, 0);
      e.TimeSlack = 12 * 3600;
    } else {
      return false;
    }
    entries.push_back(e);
  }
  return true;
}

// arc v: "CAT1.DTA  6  --  0%  6  24 Dec 26  9:22p  5a34" below a rule of "=".
bool ArcEntries(const Lines& lines, std::vector<ArchiveEntry>& entries) {
  bool inside = false;
  for (std::string_view line : lines) {
    if (line.starts_with("====")) {
      inside = true;
      continue;
    }
    // Entry lines carry a name in the first column, so a line that begins with four spaces ends
    // the table.
    if (!inside || line.starts_with("    ")) {
      inside = false;
      continue;
    }
    std::string_view name = line.substr(0, 12);
    // The name is cut by width, not by words. The minimum keeps substr within a line shorter than
    // 12 characters, which then fails for want of columns.
    std::vector<std::string_view> w = Words(line.substr(std::min<size_t>(12, line.size())));
    long long size, day, year, hour, minute;
    if (w.size() < 8 || !Number(w[0], size) || !Number(w[4], day) || MonthOf(w[5]) == 0 ||
        !Number(w[6], year))
      return false;
    std::string_view clock = w[7];
    size_t colon = clock.find(':');
    if (colon == std::string_view::npos || clock.size() != colon + 4 ||
        !Number(clock.substr(0, colon), hour) || !Number(clock.substr(colon + 1, 2), minute))
      return false;
    // Hours on a 12-hour clock: 9:22p gives 9 + 12 = 21, 12:05a gives 0 and 12:05p gives 12.
    hour = hour % 12 + (clock.back() == 'p' ? 12 : 0);
    ArchiveEntry e;
    e.Name = name.substr(0, name.find_last_not_of(' ') + 1);
    e.Size = size;
    e.Time = LocalTime(static_cast<int>(year < 80 ? 2000 + year : 1900 + year), MonthOf(w[5]),
                       static_cast<int>(day), static_cast<int>(hour), static_cast<int>(minute), 0);
    e.TimeSlack = 60;
    entries.push_back(e);
  }
  return true;
}

}  // namespace

// False means the listing could not be read, or that its form has no parser here. Entries may then
// hold the ones read before the bad line, so they must not be taken as the archive's contents.
bool ParseEntries(const ArchiverCommand& command, std::string_view listing,
                  std::vector<ArchiveEntry>& entries) {
  entries.clear();
  Lines lines = SplitLines(listing);
  switch (command.ListingForm) {
    case Listing::CentralDirectory:
      return ZipEntries(lines, entries);
    case Listing::Lines:
      break;
    case Listing::Numbered:
      return ArjEntries(lines, entries);
    case Listing::LastColumn:
      return LhaEntries(lines, entries);
    case Listing::NameColumn:
      return ArcEntries(lines, entries);
  }
  return false;
}

std::string_view MarkWord(EntryMark mark) {
  switch (mark) {
    case EntryMark::Same:
      return "same";
    case EntryMark::Newer:
      return "newer";
    case EntryMark::Older:
      return "older";
    case EntryMark::OtherSize:
      return "other-size";
    case EntryMark::Missing:
      break;
  }
  return "missing";
}

// Time is judged before size, so a newer file of another size is Newer. With a slack of 60, a file
// 40 seconds later than its entry counts as equally old and the sizes decide; at 61 seconds it is
// Newer.
EntryMark MarkOf(const ArchiveEntry& entry, const struct stat* now) {
  if (now == nullptr) return EntryMark::Missing;
  long long difference = static_cast<long long>(now->st_mtime) - entry.Time;
  if (difference > entry.TimeSlack) return EntryMark::Newer;
  if (difference < -entry.TimeSlack) return EntryMark::Older;
  return now->st_size == entry.Size ? EntryMark::Same : EntryMark::OtherSize;
}

// An entry that no pattern asks for is passed over without a word; one that is asked for ends up
// either in planned or in refused, with the reason.
void PlanRestore(const std::vector<ArchiveEntry>& entries, const std::vector<GroupPattern>& groups,
                 const std::vector<std::string>& patterns, std::vector<PlannedFile>& planned,
                 std::vector<RefusedEntry>& refused) {
  planned.clear();
  refused.clear();
  std::map<std::string, size_t> targets;  // folded target path -> index in planned
  std::vector<bool> shared;
  for (size_t i = 0; i < entries.size(); i++) {
    const ArchiveEntry& e = entries[i];
    // The stored directories are dropped: patterns see only the last part of the name, and the
    // target directory comes from the file group.
    std::string base = e.Name.substr(e.Name.rfind('/') + 1);
    bool wanted = patterns.empty();
    for (const std::string& p : patterns) wanted = wanted || posix::MatchesPattern(p, base);
    if (!wanted) continue;
    auto refuse = [&](const std::string& why) { refused.push_back({e.Name, why}); };
    if (e.Kind != EntryKind::File) {
      refuse(e.Kind == EntryKind::Link ? "a link, not a file" : "not a regular file");
      continue;
    }
    // The name is about to be joined to a directory, so it must not hold a DOS separator, a drive
    // colon or "..", even in the middle as in "A..B".
    if (base.empty() || base.find_first_of("\\:") != std::string::npos ||
        base.find("..") != std::string::npos || base == ".") {
      refuse("its name is not a plain file name");
      continue;
    }
    const GroupPattern* group = nullptr;
    // The first group whose pattern matches wins, so the order of the groups matters.
    for (const GroupPattern& g : groups)
      if (group == nullptr && posix::MatchesPattern(g.Pattern, base)) group = &g;
    if (group == nullptr) {
      refuse("matches no file group");
      continue;
    }
    std::string key = posix::FoldName(group->Dir + "/" + base);
    // The index stored is the one the push below will fill, and shared grows in step with planned.
    // For A/X.DTA and B/X.DTA in one group, the second finds the key taken, marks the first as
    // shared and is refused at once.
    auto [at, fresh] = targets.emplace(key, planned.size());
    if (!fresh) {
      shared[at->second] = true;
      refuse("another entry goes to the same file " + group->Dir + "/" + base);
      continue;
    }
    planned.push_back({i, group->Dir, base});
    shared.push_back(false);
  }
  // The first of two entries for one file is refused too: which one is meant is unknown.
  std::vector<PlannedFile> kept;
  // The first entry of a clash can be refused only now, when all entries have been seen, so these
  // refusals come after the others and not in archive order.
  for (size_t k = 0; k < planned.size(); k++) {
    if (!shared[k]) {
      kept.push_back(planned[k]);
      continue;
    }
    refused.push_back({entries[planned[k].Entry].Name, "another entry goes to the same file " +
                                                           planned[k].Dir + "/" + planned[k].Name});
  }
  planned = kept;
}

}  // namespace cmd
