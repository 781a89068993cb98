#include "cmd/generations.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "cmd/offsite.h"
#include "posix/dos_path.h"
#include "posix/run_notes.h"

namespace cmd {

namespace {

constexpr std::string_view kKeptSuffix = "-kept";
constexpr std::string_view kDamagedSuffix = "-damaged";
constexpr std::string_view kReplacedPrefix = "replaced-";
constexpr size_t kStampLength = 15;  // YYYYMMDD-HHMMSS
constexpr int kExemptKept = 5;

std::string Stamp(time_t time) {
  struct tm t {};
  gmtime_r(&time, &t);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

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
      return (t.tm_year + 1900L) * 1000 + t.tm_yday;
    case 2: {
      // ISO 8601 week: the week's Thursday decides its year.
      int weekday = (t.tm_wday + 6) % 7;  // Monday 0
      time_t thursday = time + (3 - weekday) * 86400L;
      struct tm th {};
      gmtime_r(&thursday, &th);
      return (th.tm_year + 1900L) * 100 + th.tm_yday / 7;
    }
    default:
      return (t.tm_year + 1900L) * 100 + t.tm_mon;
  }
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
  t.tm_isdst = -1;
  return utc ? timegm(&t) : mktime(&t);
}

std::string GenerationFileName(std::string_view base, std::string_view extension,
                               const GenerationName& name) {
  std::string file = std::string(base) + "-" + Stamp(name.Time);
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

bool ParseKeepPolicy(std::string_view text, KeepPolicy& policy) {
  size_t first = text.find_first_not_of(' ');
  size_t last = text.find_last_not_of(' ');
  text =
      first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
  if (text.empty()) {
    policy = KeepPolicy{};
    return true;
  }
  if (text == "0") {
    policy = KeepPolicy{0, 0, 0, 0, true};
    return true;
  }
  KeepPolicy parsed{0, 0, 0, 0, false};
  constexpr std::string_view kRules[] = {"last", "daily", "weekly", "monthly"};
  int* fields[] = {&parsed.Last, &parsed.Daily, &parsed.Weekly, &parsed.Monthly};
  bool named[4] = {};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    start = text.find_first_not_of(' ', end);
    if (start == std::string_view::npos) start = text.size();
    size_t equals = word.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view rule = word.substr(0, equals);
    std::string_view number = word.substr(equals + 1);
    int value;
    if (number.empty() || number.size() > 4 || !Digits(number, 0, number.size(), value))
      return false;
    size_t i = 0;
    while (i < 4 && rule != kRules[i]) i++;
    if (i == 4 || named[i]) return false;
    named[i] = true;
    *fields[i] = value;
  }
  policy = parsed;
  return true;
}

std::vector<bool> PolicyKeeps(const std::vector<PolicyEntry>& entries, const KeepPolicy& policy) {
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const PolicyEntry& x = entries[a];
    const PolicyEntry& y = entries[b];
    return x.Time != y.Time ? x.Time > y.Time : x.Sequence > y.Sequence;
  });
  std::vector<bool> keep(entries.size(), false);
  const int counts[4] = {policy.None ? 0 : policy.Last, policy.None ? 0 : policy.Daily,
                         policy.None ? 0 : policy.Weekly, policy.None ? 0 : policy.Monthly};
  int left[4] = {counts[0], counts[1], counts[2], counts[3]};
  long lastPeriod[4] = {0, 0, 0, 0};
  bool seen[4] = {};
  int keptExempt = 0;
  for (size_t i : order) {
    const PolicyEntry& e = entries[i];
    if (e.Mark == GenerationMark::Damaged) {
      keep[i] = true;
      continue;
    }
    if (e.Mark == GenerationMark::Kept && keptExempt < kExemptKept) {
      keptExempt++;
      keep[i] = true;
    }
    if (left[0] > 0) {
      left[0]--;
      keep[i] = true;
    }
    for (int rule = 1; rule < 4; rule++) {
      long period = Period(e.Time, rule);
      if (left[rule] > 0 && (!seen[rule] || period != lastPeriod[rule])) {
        left[rule]--;
        keep[i] = true;
      }
      seen[rule] = true;
      lastPeriod[rule] = period;
    }
  }
  return keep;
}

std::string RealFile(const std::string& archive) {
  char* real = realpath(archive.c_str(), nullptr);
  if (real == nullptr) return archive;
  std::string path = real;
  std::free(real);
  return path;
}

GenerationsPlace PlaceOf(const std::string& realArchive) {
  size_t slash = realArchive.rfind('/');
  std::string file = realArchive.substr(slash + 1);
  size_t dot = file.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = file.size();
  // DOS names have no case: an archive named KESTRO.ARJ shares Kestro.generations.
  std::string parent = realArchive.substr(0, slash + 1);
  std::vector<std::string> dir{file.substr(0, dot) + ".generations"};
  posix::ResolveCase(parent.empty() ? "." : parent, dir, 1);
  return {parent + dir[0], file.substr(0, dot), file.substr(dot)};
}

int OpenGenerationsDir(const std::string& dir, bool create) {
  if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) errno = EPERM;
    return -1;
  }
  struct stat st;
  // Whoever else can write here could put a file of theirs where a restore reads one.
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

std::vector<Generation> ListGenerations(int dirFd, const GenerationsPlace& place) {
  std::vector<Generation> found;
  int fd = dup(dirFd);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return found;
  }
  rewinddir(dir);
  while (dirent* entry = readdir(dir)) {
    Generation g;
    g.File = entry->d_name;
    if (ParseGenerationName(g.File, place.Base, place.Extension, g.Name)) found.push_back(g);
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const Generation& a, const Generation& b) {
    return a.Name.Time != b.Name.Time ? a.Name.Time > b.Name.Time
                                      : a.Name.Sequence > b.Name.Sequence;
  });
  return found;
}

namespace {

// A copy of the open file In as the new file Path: a clone of its blocks where the file
// system shares them, else the bytes; synced.
bool CopyInto(int in, const std::string& path) {
  int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return false;
  bool ok = ioctl(out, FICLONE, in) == 0;
  if (!ok) {
    ok = true;
    char buf[65536];
    ssize_t n;
    while (ok && (n = read(in, buf, sizeof buf)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      // A short write is how a disk that fills up answers first; the next says why.
      for (ssize_t done = 0; ok && done < n;) {
        ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        done += w;
      }
    }
  }
  ok = fsync(out) == 0 && ok;
  if (close(out) != 0) ok = false;
  if (!ok) {
    int why = errno;  // the reason the caller reports, not the clean-up's
    unlink(path.c_str());
    errno = why;
  }
  return ok;
}

// Renames From to To only when To does not exist. A file system that takes no flags on a
// rename (a FUSE one) refuses RENAME_NOREPLACE with EINVAL; there the check goes first:
// To is in the private generations directory, whose names only the step holding the
// archive's lock makes.
bool RenameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
  if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  struct stat st;
  if (fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return errno == ENOENT && renameat(fromDir, from, toDir, to) == 0;
}

// Gives Make each free name for a generation of Time in turn, until it succeeds or
// fails for a reason other than the name being taken.
template <typename MakeFn>
std::string FreeName(const GenerationsPlace& place, time_t time, GenerationMark mark, MakeFn make) {
  for (int sequence = 1; sequence < 10000; sequence++) {
    std::string file = GenerationFileName(place.Base, place.Extension, {time, sequence, mark});
    if (make(file)) return file;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

}  // namespace

std::string KeepGeneration(int dirFd, const std::string& archive, const GenerationsPlace& place,
                           GenerationMark mark, const std::string& scratch, std::string& why) {
  int in = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) {
    why = std::strerror(errno);
    if (in >= 0) close(in);
    return {};
  }
  std::string name = FreeName(place, st.st_mtim.tv_sec, mark, [&](const std::string& file) {
    return linkat(AT_FDCWD, archive.c_str(), dirFd, file.c_str(), 0) == 0;
  });
  std::string copy = scratch + "/generation";
  if (name.empty() && errno != EEXIST && !scratch.empty() && CopyInto(in, copy)) {
    // The copy takes the archive's time, which its name tells.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, copy.c_str(), times, 0);
    name = FreeName(place, st.st_mtim.tv_sec, mark, [&](const std::string& file) {
      return RenameNoReplace(AT_FDCWD, copy.c_str(), dirFd, file.c_str());
    });
    unlink(copy.c_str());
  }
  if (name.empty()) why = std::strerror(errno);
  if (!name.empty()) fsync(dirFd);
  close(in);
  return name;
}

std::string SetAside(const GenerationsPlace& place, const std::string& real, time_t time,
                     std::string& why) {
  int dir = OpenGenerationsDir(place.Dir, true);
  if (dir < 0) {
    why = std::strerror(errno);
    return {};
  }
  std::string name = FreeName(place, time, GenerationMark::Damaged, [&](const std::string& file) {
    return RenameNoReplace(AT_FDCWD, real.c_str(), dir, file.c_str());
  });
  if (name.empty()) why = std::strerror(errno);
  fsync(dir);
  close(dir);
  return name;
}

std::string MarkKept(int dirFd, const GenerationsPlace& place, const std::string& file) {
  GenerationName name;
  if (!ParseGenerationName(file, place.Base, place.Extension, name) ||
      name.Mark == GenerationMark::Kept)
    return file;
  std::string renamed =
      FreeName(place, name.Time, GenerationMark::Kept, [&](const std::string& to) {
        return RenameNoReplace(dirFd, file.c_str(), dirFd, to.c_str());
      });
  return renamed.empty() ? file : renamed;
}

int PruneGenerations(int dirFd, const GenerationsPlace& place, const KeepPolicy& policy) {
  std::vector<Generation> all = ListGenerations(dirFd, place);
  std::vector<PolicyEntry> entries;
  for (const Generation& g : all) entries.push_back({g.Name.Time, g.Name.Sequence, g.Name.Mark});
  std::vector<bool> keep = PolicyKeeps(entries, policy);
  int removed = 0;
  for (size_t i = 0; i < all.size(); i++) {
    // Nor one that the offsite copy has not yet found whole on the remote.
    if (keep[i] || !VerifiedOnRemote(place.Dir, all[i].File)) continue;
    // Only a regular file of ours goes; unlinkat never follows a link.
    struct stat st;
    if (fstatat(dirFd, all[i].File.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        unlinkat(dirFd, all[i].File.c_str(), 0) == 0)
      removed++;
  }
  // No sync: a removal lost in a power cut only leaves one generation more.
  return removed;
}

namespace {

KeepPolicy PolicyFromEnvironment(bool& valid) {
  const char* text = std::getenv("KESTROVA_KEEP");
  KeepPolicy policy;
  valid = ParseKeepPolicy(text != nullptr ? text : "", policy);
  return policy;
}

}  // namespace

std::string GenerationsWhere(const std::string& dosArchive, const GenerationsPlace& place) {
  if (dosArchive.empty()) return place.Dir + "/";
  size_t end = dosArchive.find_last_of("\\/:");
  std::string dir = place.Dir.substr(place.Dir.rfind('/') + 1);
  return dosArchive.substr(0, end == std::string::npos ? 0 : end + 1) + dir + "\\";
}

bool KeepsNone() {
  bool valid;
  return PolicyFromEnvironment(valid).None;
}

void KeepBeforeReplace(const std::string& archive, bool existed, const std::string& dosArchive,
                       const std::string& scratch, const std::vector<Collapse>& collapsed) {
  bool valid;
  if (PolicyFromEnvironment(valid).None) return;
  std::string notes = posix::RunNotesFile(posix::RunIdentity());
  std::string earlier;  // this run's generation, kept by an earlier step
  for (const auto& note : posix::ReadNotes(notes)) {
    if (note[0] == "kept" && note.size() >= 2) earlier = note[1];
    if ((note[0] == "kept" && collapsed.empty()) || note[0] == "not-kept" || note[0] == "new")
      return;
  }
  // A new archive has no earlier state; the run's later steps keep none of it either.
  if (!existed) {
    posix::AddNote(notes, {"new"});
    return;
  }
  GenerationsPlace place = PlaceOf(RealFile(archive));
  std::string why, file;
  int dir = OpenGenerationsDir(place.Dir, true);
  if (dir < 0) {
    why = std::string(place.Dir) + ": " +
          (errno == EPERM ? "not a private directory of this user" : std::strerror(errno));
  } else {
    // A collapsed file's earlier copy is kept from pruning: this run's generation is
    // marked, or made so.
    GenerationMark mark = collapsed.empty() ? GenerationMark::None : GenerationMark::Kept;
    file = !earlier.empty() ? MarkKept(dir, place, earlier)
                            : KeepGeneration(dir, archive, place, mark, scratch, why);
    close(dir);
  }
  if (file.empty()) {
    // Under a run, kestrova words the note in its report; a line here too would say it twice.
    if (posix::RunIdentity().empty())
      std::fprintf(stderr, "kestrova-cmd: no generation of %s was kept: %s\n", archive.c_str(),
                   why.c_str());
    posix::AddNote(notes, {"not-kept", why});
  } else if (earlier.empty()) {
    posix::AddNote(notes, {"kept", file, GenerationsWhere(dosArchive, place)});
    // Each generation holds a whole archive: the disk should have room for two more.
    struct statvfs fs;
    struct stat st;
    if (statvfs(place.Dir.c_str(), &fs) == 0 && stat(archive.c_str(), &st) == 0) {
      long long free = static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
      if (free < 2LL * st.st_size)
        posix::AddNote(notes, {"low-space", std::to_string(free), std::to_string(st.st_size)});
    }
  }
  for (const Collapse& c : collapsed) {
    std::fprintf(
        stderr, "kestrova-cmd: %s shrank from %lld to %lld bytes; the earlier copy is %s\n",
        c.Name.c_str(), c.Archived, c.Now,
        file.empty() ? "in the archive only" : ("kept in " + place.Dir + "/" + file).c_str());
    if (!file.empty())
      posix::AddNote(notes, {"shrank", c.Name, std::to_string(c.Archived), std::to_string(c.Now),
                             GenerationsWhere(dosArchive, place) + file});
  }
}

void PruneAfterStep(const std::string& archive) {
  const char* prune = std::getenv("KESTROVA_PRUNE");
  if (prune == nullptr || *prune == 0) return;
  bool valid;
  KeepPolicy policy = PolicyFromEnvironment(valid);
  std::string notes = posix::RunNotesFile(posix::RunIdentity());
  if (!valid) {
    posix::AddNote(notes, {"bad-keep", std::getenv("KESTROVA_KEEP")});
    return;
  }
  GenerationsPlace place = PlaceOf(RealFile(archive));
  int dir = OpenGenerationsDir(place.Dir, false);
  if (dir < 0) return;
  int removed = PruneGenerations(dir, place, policy);
  close(dir);
  if (removed > 0) posix::AddNote(notes, {"pruned", std::to_string(removed)});
}

}  // namespace cmd
