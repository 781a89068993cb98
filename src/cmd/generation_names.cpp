/*
 * Converts a generation's time, number and mark to a file name and back, reads the keep policy
 * from text, and picks which generations that policy keeps. Names are built and parsed around one
 * UTC stamp, so a parsed stamp can be checked by formatting it again. For pruning, the entries are
 * put newest first and passed one at a time through a shared set of counts, so each verdict
 * depends on the newer ones before it. Parsers fill their result only on success.
 */
#include "cmd/generation_names.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "posix/dos_path.h"

namespace cmd {

namespace {

constexpr std::string_view kKeptSuffix = "-kept";
constexpr std::string_view kDamagedSuffix = "-damaged";
constexpr std::string_view kReplacedPrefix = "replaced-";
constexpr size_t kStampLength = 15;  // YYYYMMDD-HHMMSS
// A "-kept" generation beyond these is not lost at once: the ordinary rules can still keep it.
constexpr int kExemptKept = 5;

std::string Stamp(time_t time) {
  struct tm t {};
  gmtime_r(&time, &t);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// Running past the end of the text counts as a failure, so callers need not check the length
// first. There is no overflow check: callers ask for at most four digits.
bool Digits(std::string_view text, size_t from, size_t count, int& value) {
  value = 0;
  for (size_t i = from; i < from + count; i++) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "YYYYMMDD-HHMMSS" at the start of Text as UTC; false unless it is a real time.
bool ParseStamp(std::string_view text, time_t& time) {
  int year, month, day, hour, minute, second;
  // The length test comes first so that text[8] exists. Anything after the 15 characters is left
  // to the caller.
  if (text.size() < kStampLength || text[8] != '-' || !Digits(text, 0, 4, year) ||
      !Digits(text, 4, 2, month) || !Digits(text, 6, 2, day) || !Digits(text, 9, 2, hour) ||
      !Digits(text, 11, 2, minute) || !Digits(text, 13, 2, second))
    return false;
  time = CalendarTime(year, month, day, hour, minute, second, true);
  // A date that timegm had to carry over (Feb 30, hour 25) is not a name we made.
  return Stamp(time) == text.substr(0, kStampLength);
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && posix::SameName(text.substr(text.size() - end.size()), end);
}

// The period of Time that a rule counts: the day, the ISO week, the month (UTC).
long Period(time_t time, int rule) {
  struct tm t {};
  gmtime_r(&time, &t);
  switch (rule) {
    case 1:
      // The factor 1000 leaves room for a day of the year up to 365, so no two days share a
      // number.
      return (t.tm_year + 1900L) * 1000 + t.tm_yday;
    case 2: {
      // ISO 8601 week: the week's Thursday decides its year.
      int weekday = (t.tm_wday + 6) % 7;  // Monday 0
      // Friday 1 January 2027 has weekday 4, so its Thursday is 31 December 2026, day 364 counted
      // from 0, giving 202652. Monday 28 December 2026 gives the same number, so the week stays
      // whole across the new year.
      time_t thursday = time + (3 - weekday) * 86400L;
      struct tm th {};
      gmtime_r(&thursday, &th);
      return (th.tm_year + 1900L) * 100 + th.tm_yday / 7;
    }
    default:
      return (t.tm_year + 1900L) * 100 + t.tm_mon;
  }
}

// Text without the spaces around it.
std::string_view Trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  size_t last = text.find_last_not_of(' ');
  return first == std::string_view::npos ? std::string_view()
                                         : text.substr(first, last - first + 1);
}

// One "RULE=N" word into Policy; false when it is not one or names a rule again.
bool ParseRule(std::string_view word, KeepPolicy& policy, bool named[4]) {
  // The names, the fields and the named flags share one order, so a single index serves all three.
  constexpr std::string_view kRules[] = {"last", "daily", "weekly", "monthly"};
  int* fields[] = {&policy.Last, &policy.Daily, &policy.Weekly, &policy.Monthly};
  size_t equals = word.find('=');
  if (equals == std::string_view::npos) return false;
  std::string_view rule = word.substr(0, equals);
  std::string_view number = word.substr(equals + 1);
  int value;
  // Accepts 0 to 9999; "daily=" and "daily=12345" are refused.
  if (number.empty() || number.size() > 4 || !Digits(number, 0, number.size(), value)) return false;
  size_t i = 0;
  while (i < 4 && rule != kRules[i]) i++;
  if (i == 4 || named[i]) return false;
  named[i] = true;
  *fields[i] = value;
  return true;
}

// The indexes of Entries, newest first.
std::vector<size_t> NewestFirst(const std::vector<PolicyEntry>& entries) {
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const PolicyEntry& x = entries[a];
    const PolicyEntry& y = entries[b];
    // Within one second the higher sequence is the later generation.
    return x.Time != y.Time ? x.Time > y.Time : x.Sequence > y.Sequence;
  });
  return order;
}

// What the rules (last, daily, weekly, monthly) have left to keep, as the generations
// are seen newest first.
struct RuleCounts {
  // Index 0 is "last"; 1 to 3 are also the rule numbers that Period takes.
  int Left[4];
  long LastPeriod[4] = {0, 0, 0, 0};
  bool Seen[4] = {};
  int KeptExempt = 0;
};

// Whether the rules keep E, the newest one not seen yet; it counts against them.
bool Keeps(const PolicyEntry& e, RuleCounts& counts) {
  // Returns before any count or period is touched, so a damaged generation never takes the place
  // of a good one.
  if (e.Mark == GenerationMark::Damaged) return true;
  bool keep = false;
  // An exempt generation still goes through the rules below and uses up their counts.
  if (e.Mark == GenerationMark::Kept && counts.KeptExempt < kExemptKept) {
    counts.KeptExempt++;
    keep = true;
  }
  if (counts.Left[0] > 0) {
    counts.Left[0]--;
    keep = true;
  }
  for (int rule = 1; rule < 4; rule++) {
    long period = Period(e.Time, rule);
    // Comparing with just the previous period is enough because entries come newest first. With
    // daily=2 and generations on the 24th at 19:00, the 24th at 08:00, the 23rd and the 22nd, this
    // rule keeps the first and third.
    if (counts.Left[rule] > 0 && (!counts.Seen[rule] || period != counts.LastPeriod[rule])) {
      counts.Left[rule]--;
      keep = true;
    }
    counts.Seen[rule] = true;
    counts.LastPeriod[rule] = period;
  }
  return keep;
}

}  // namespace

time_t CalendarTime(int year, int month, int day, int hour, int minute, int second, bool utc) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Lets mktime work out whether summer time applies on that date.
  t.tm_isdst = -1;
  return utc ? timegm(&t) : mktime(&t);
}

std::string GenerationFileName(std::string_view base, std::string_view extension,
                               const GenerationName& name) {
  std::string file = std::string(base) + "-" + Stamp(name.Time);
  // The first generation of a second carries no number, and the parser refuses "-1", so each has
  // one spelling.
  if (name.Sequence > 1) file += "-" + std::to_string(name.Sequence);
  if (name.Mark == GenerationMark::Kept) file += kKeptSuffix;
  if (name.Mark == GenerationMark::Damaged) file += kDamagedSuffix;
  return file + std::string(extension);
}

bool ParseGenerationName(std::string_view file, std::string_view base, std::string_view extension,
                         GenerationName& name) {
  if (file.size() < base.size() + 1 + kStampLength + extension.size() ||
      !posix::SameName(file.substr(0, base.size()), base) || file[base.size()] != '-' ||
      !EndsWith(file, extension))
    return false;
  // Parts are peeled from both ends: "20261224-190100-2-kept" loses its stamp, then its mark, and
  // the "-2" left must be the sequence.
  std::string_view rest = file.substr(base.size() + 1);
  rest.remove_suffix(extension.size());
  GenerationName parsed;
  if (!ParseStamp(rest, parsed.Time)) return false;
  rest.remove_prefix(kStampLength);
  if (EndsWith(rest, kKeptSuffix)) {
    parsed.Mark = GenerationMark::Kept;
    rest.remove_suffix(kKeptSuffix.size());
  } else if (EndsWith(rest, kDamagedSuffix)) {
    parsed.Mark = GenerationMark::Damaged;
    rest.remove_suffix(kDamagedSuffix.size());
  }
  if (!rest.empty()) {
    int sequence;
    // Allows 2 to 9999 without leading zeros, the same upper limit as FreeName.
    if (rest[0] != '-' || rest.size() < 2 || rest.size() > 5 || rest[1] == '0' ||
        !Digits(rest, 1, rest.size() - 1, sequence) || sequence < 2)
      return false;
    parsed.Sequence = sequence;
  }
  name = parsed;
  return true;
}

std::string ReplacedFolderName(time_t time) { return std::string(kReplacedPrefix) + Stamp(time); }

bool IsReplacedFolderName(std::string_view name) {
  time_t time;
  if (!name.starts_with(kReplacedPrefix)) return false;
  name.remove_prefix(kReplacedPrefix.size());
  if (!ParseStamp(name, time)) return false;
  name.remove_prefix(kStampLength);
  int sequence;
  return name.empty() || (name[0] == '-' && name.size() >= 2 && name.size() <= 5 &&
                          Digits(name, 1, name.size() - 1, sequence));
}

// On failure the caller's policy is untouched, so PolicyFromEnvironment returns the defaults:
// KeepBeforeReplace goes on with those, while PruneAfterStep stops.
bool ParseKeepPolicy(std::string_view text, KeepPolicy& policy) {
  text = Trimmed(text);
  if (text.empty()) {
    policy = KeepPolicy{};
    return true;
  }
  if (text == "0") {
    policy = KeepPolicy{0, 0, 0, 0, true};
    return true;
  }
  KeepPolicy parsed{0, 0, 0, 0, false};
  bool named[4] = {};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    start = text.find_first_not_of(' ', end);
    if (start == std::string_view::npos) start = text.size();
    if (!ParseRule(word, parsed, named)) return false;
  }
  policy = parsed;
  return true;
}

std::vector<bool> PolicyKeeps(const std::vector<PolicyEntry>& entries, const KeepPolicy& policy) {
  std::vector<bool> keep(entries.size(), false);
  // With None the counts are zero, yet damaged generations and the newest five kept ones still
  // survive.
  RuleCounts counts{{policy.None ? 0 : policy.Last, policy.None ? 0 : policy.Daily,
                     policy.None ? 0 : policy.Weekly, policy.None ? 0 : policy.Monthly}};
  for (size_t i : NewestFirst(entries)) keep[i] = Keeps(entries[i], counts);
  return keep;
}

}  // namespace cmd
