// Replacing a large archive by its new version, all or nothing even across a power cut
// (the new file on the disk before the rename, the directory after it), three ways, in
// turns in one directory:
//   rename over:   rename(new, archive): the old file's last name goes inside the rename,
//                  and with it its blocks;
//   keep, rename:  the old archive kept first as a hard link in a generations directory,
//                  then the rename, which frees nothing; the generation's removal (the
//                  pruning) is timed apart;
//   exchange:      renameat2(RENAME_EXCHANGE), the directory synced, then the old file
//                  (now under the work name) unlinked.
// Each round writes a new file of MB megabytes of random bytes and syncs it (timed as
// "sync of the new file", the same for all three), then times the replacement. With
// --clone it also times the countdowns' save: the whole file copied and written, against
// a clone of its blocks (FICLONE) with the settings block written into the clone, each
// synced and renamed over the original.
//
//   bench_replace DIR [MB] [ROUNDS] [--clone]
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

[[noreturn]] void Die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

void SyncPath(const std::string& path, int flags) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0 || fsync(fd) != 0) Die("fsync " + path);
  close(fd);
}

// A new file of Bytes random bytes at Path, not yet synced.
void WriteFile(const std::string& path, size_t bytes, std::mt19937_64& random) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("create " + path);
  std::vector<uint64_t> chunk(1 << 17);  // 1 MB
  for (size_t done = 0; done < bytes;) {
    for (uint64_t& w : chunk) w = random();
    size_t n = std::min(bytes - done, chunk.size() * sizeof(uint64_t));
    if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) Die("write " + path);
    done += n;
  }
  if (close(fd) != 0) Die("close " + path);
}

struct Figures {
  std::vector<double> Values;
  void Add(double v) { Values.push_back(v); }
};

void Print(const std::string& what, Figures f) {
  std::sort(f.Values.begin(), f.Values.end());
  std::printf("  %-34s min %8.2f  median %8.2f  max %8.2f ms\n", what.c_str(), f.Values.front(),
              f.Values[f.Values.size() / 2], f.Values.back());
}

// The save: a patched copy of Program synced and renamed over it, by copying every byte
// or by cloning the blocks and writing the block alone. False when the file system
// cannot clone.
bool Save(const std::string& program, const std::string& dir, bool clone) {
  std::string temp = program + ".save";
  int in = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (in < 0 || out < 0) Die("open " + temp);
  struct stat st;
  fstat(in, &st);
  char block[1114];
  std::memset(block, 'K', sizeof block);
  off_t at = st.st_size / 2;
  if (clone) {
    if (ioctl(out, FICLONE, in) != 0) {
      close(in);
      close(out);
      unlink(temp.c_str());
      return false;
    }
  } else {
    std::vector<char> buf(1 << 16);
    ssize_t n;
    while ((n = read(in, buf.data(), buf.size())) > 0)
      if (write(out, buf.data(), static_cast<size_t>(n)) != n) Die("write " + temp);
  }
  if (pwrite(out, block, sizeof block, at) != static_cast<ssize_t>(sizeof block))
    Die("pwrite " + temp);
  if (fsync(out) != 0) Die("fsync " + temp);
  close(out);
  close(in);
  if (rename(temp.c_str(), program.c_str()) != 0) Die("rename " + temp);
  SyncPath(dir, O_DIRECTORY);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_replace DIR [MB] [ROUNDS] [--clone]\n");
    return 2;
  }
  std::string dir = argv[1];
  size_t mb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  bool clone = argc > 4 && std::strcmp(argv[4], "--clone") == 0;
  std::string archive = dir + "/Kestro.ZIP", work = dir + "/.Kestro.ZIP.kestrova";
  std::string fresh = work + "/Kestro.ZIP", gens = dir + "/Kestro.generations";
  if ((mkdir(work.c_str(), 0700) != 0 && errno != EEXIST) ||
      (mkdir(gens.c_str(), 0700) != 0 && errno != EEXIST))
    Die("mkdir in " + dir);
  std::mt19937_64 random(19);
  size_t bytes = mb << 20;
  WriteFile(archive, bytes, random);
  SyncPath(archive, 0);

  std::map<std::string, Figures> figures;
  const char* ways[] = {"rename over", "keep, rename", "exchange, unlink"};
  for (int r = 0; r < rounds; ++r) {
    for (const char* way : ways) {
      WriteFile(fresh, bytes, random);
      Clock::time_point t = Clock::now();
      SyncPath(fresh, 0);
      figures["sync of the new file"].Add(Ms(t));
      std::string w = way;
      t = Clock::now();
      if (w == "rename over") {
        if (rename(fresh.c_str(), archive.c_str()) != 0) Die("rename");
        SyncPath(dir, O_DIRECTORY);
      } else if (w == "keep, rename") {
        std::string kept = gens + "/Kestro-" + std::to_string(r) + ".ZIP";
        if (link(archive.c_str(), kept.c_str()) != 0) Die("link");
        SyncPath(gens, O_DIRECTORY);
        if (rename(fresh.c_str(), archive.c_str()) != 0) Die("rename");
        SyncPath(dir, O_DIRECTORY);
        figures[w].Add(Ms(t));
        t = Clock::now();
        if (unlink(kept.c_str()) != 0) Die("unlink");
        SyncPath(gens, O_DIRECTORY);
        figures["  its pruning, apart"].Add(Ms(t));
        continue;
      } else {
        if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, archive.c_str(), RENAME_EXCHANGE) != 0)
          Die("renameat2");
        SyncPath(dir, O_DIRECTORY);
        if (unlink(fresh.c_str()) != 0) Die("unlink");
      }
      figures[w].Add(Ms(t));
    }
  }
  std::printf("%s: %zu MB archive, %d rounds\n", dir.c_str(), mb, rounds);
  Print("sync of the new file", figures["sync of the new file"]);
  for (const char* way : ways) {
    Print(way, figures[way]);
    if (std::string(way) == "keep, rename")
      Print("  its pruning, apart", figures["  its pruning, apart"]);
  }

  if (clone) {
    // A program file of the executable's size.
    std::string program = dir + "/kestrova";
    WriteFile(program, 1600 * 1024, random);
    SyncPath(program, 0);
    Figures copied, cloned;
    bool clones = true;
    for (int r = 0; r < rounds * 4; ++r) {
      Clock::time_point t = Clock::now();
      Save(program, dir, false);
      copied.Add(Ms(t));
      t = Clock::now();
      clones = clones && Save(program, dir, true);
      if (clones) cloned.Add(Ms(t));
    }
    std::printf("%s: the countdowns' save of a 1.6 MB program, %d rounds\n", dir.c_str(),
                rounds * 4);
    Print("every byte copied, synced", copied);
    if (clones)
      Print("blocks cloned, block written, synced", cloned);
    else
      std::printf("  %-34s (the file system cannot clone)\n", "blocks cloned");
    unlink(program.c_str());
  }
  unlink(archive.c_str());
  rmdir(work.c_str());
  rmdir(gens.c_str());
  return 0;
}
