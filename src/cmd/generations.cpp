#include "cmd/generations.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cmd/offsite.h"
#include "posix/dos_path.h"

namespace cmd {

std::string RealFile(const std::string& archive) {
  char* real = realpath(archive.c_str(), nullptr);
  if (real == nullptr) return archive;
  std::string path = real;
  std::free(real);
  return path;
}

GenerationsPlace PlaceOf(const std::string& realArchive, const std::vector<std::string>* beside) {
  size_t slash = realArchive.rfind('/');
  std::string file = realArchive.substr(slash + 1);
  size_t dot = file.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = file.size();
  // DOS names have no case: an archive named KESTRO.ARJ shares Kestro.generations.
  std::string parent = realArchive.substr(0, slash + 1);
  std::vector<std::string> dir{file.substr(0, dot) + ".generations"};
  if (beside != nullptr)
    posix::MatchCase(*beside, dir[0]);
  else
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
  for (const std::string& name : posix::DirectoryEntriesAt(dirFd)) {
    Generation g;
    g.File = name;
    struct stat st;
    // Only a plain file is one: a FIFO of that name would hold whoever reads it.
    if (ParseGenerationName(g.File, place.Base, place.Extension, g.Name) &&
        fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      found.push_back(g);
  }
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

std::string GenerationsWhere(const std::string& dosArchive, const GenerationsPlace& place) {
  if (dosArchive.empty()) return place.Dir + "/";
  size_t end = dosArchive.find_last_of("\\/:");
  std::string dir = place.Dir.substr(place.Dir.rfind('/') + 1);
  return dosArchive.substr(0, end == std::string::npos ? 0 : end + 1) + dir + "\\";
}

}  // namespace cmd
