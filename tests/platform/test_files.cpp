#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/save_fixture.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_host.h"

namespace {

using fixture::Bytes;

class Files : public testing::Test {
 protected:
  void SetUp() override { path_ = dir_ / "prog"; }

  // The file (mode 0751) is as it was Before until the close of H, then Expected, with
  // its mode, and nothing else is left in the directory.
  void ClosesAsWrittenInPlace(int h, const Bytes& before, const Bytes& expected) {
    EXPECT_EQ(fixture::Read(path_), before) << "written before the close";
    ASSERT_EQ(pc::FileClose(h), 0);
    EXPECT_EQ(fixture::Read(path_), expected);
    struct stat st {};
    stat(path_.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(fixture::Entries(dir_.Path), std::vector<std::string>{"prog"});
  }

  pc::TestHost host_;
  fixture::ScratchDir dir_;
  std::string path_;
};

ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

Bytes ReadAt(int h, std::int32_t at, std::uint16_t count, int* error = nullptr) {
  Bytes b(count);
  std::uint16_t got = 0;
  int e = pc::FileSeek(h, at);
  if (e == 0) e = pc::FileRead(h, b.data(), count, got);
  if (error) *error = e;
  b.resize(got);
  return b;
}

// Writes are seen by reads at once, as on DOS, but reach the disk only with the close,
// all together; the file is then exactly what writing it in place gives.
TEST_F(Files, WritesAppearOnCloseAsIfWrittenInPlace) {
  Bytes before = fixture::Noise(200 * 1024);
  fixture::Write(path_, before, 0751);
  int h = -1;
  ASSERT_EQ(pc::FileOpen(path_, pc::kReadWrite, h), 0);
  const std::uint8_t first[] = {1, 2, 3, 4, 5, 6};
  const std::uint8_t second[] = {9, 9};
  ASSERT_EQ(pc::FileSeek(h, 70000), 0);
  ASSERT_EQ(pc::FileWrite(h, first, sizeof first), 0);
  ASSERT_EQ(pc::FileSeek(h, 70002), 0);  // overlaps the first write: the later one wins
  ASSERT_EQ(pc::FileWrite(h, second, sizeof second), 0);
  ASSERT_EQ(pc::FileSeek(h, 131070), 0);  // across the copy's 64 KB pieces
  ASSERT_EQ(pc::FileWrite(h, first, sizeof first), 0);

  Bytes expected = before;
  std::copy(std::begin(first), std::end(first), expected.begin() + 70000);
  std::copy(std::begin(second), std::end(second), expected.begin() + 70002);
  std::copy(std::begin(first), std::end(first), expected.begin() + 131070);
  EXPECT_EQ(ReadAt(h, 69998, 10), Bytes(expected.begin() + 69998, expected.begin() + 70008));
  ClosesAsWrittenInPlace(h, before, expected);
}

// Where the file system shares blocks the copy is a clone with the writes written into
// it: the same file as a copy of every byte gives, and the original untouched until the
// close. Runs only on such a file system (TMPDIR on one).
TEST_F(Files, AClonedCopyIsTheSameFile) {
  Bytes before = fixture::Noise(300 * 1024);
  fixture::Write(path_, before, 0751);
  {
    fixture::Write(path_ + ".probe", {});
    int in = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open((path_ + ".probe").c_str(), O_WRONLY | O_CLOEXEC);
    bool clones = ioctl(out, FICLONE, in) == 0;
    close(in);
    close(out);
    unlink((path_ + ".probe").c_str());
    if (!clones) GTEST_SKIP() << "the scratch directory's file system does not clone";
  }
  int h = -1;
  ASSERT_EQ(pc::FileOpen(path_, pc::kReadWrite, h), 0);
  const std::uint8_t first[] = {1, 2, 3, 4, 5, 6};
  const std::uint8_t second[] = {9, 9};
  ASSERT_EQ(pc::FileSeek(h, 4094), 0);  // across a block boundary
  ASSERT_EQ(pc::FileWrite(h, first, sizeof first), 0);
  ASSERT_EQ(pc::FileSeek(h, 4096), 0);  // the later write wins
  ASSERT_EQ(pc::FileWrite(h, second, sizeof second), 0);
  ASSERT_EQ(pc::FileSeek(h, 300 * 1024 - 2), 0);  // the last bytes
  ASSERT_EQ(pc::FileWrite(h, second, sizeof second), 0);
  Bytes expected = before;
  std::copy(std::begin(first), std::end(first), expected.begin() + 4094);
  std::copy(std::begin(second), std::end(second), expected.begin() + 4096);
  std::copy(std::begin(second), std::end(second), expected.end() - 2);
  ClosesAsWrittenInPlace(h, before, expected);
}

TEST_F(Files, ReadsAtTheEndAndWritesBeyondIt) {
  fixture::Write(path_, {10, 11, 12, 13, 14});
  int h = -1;
  ASSERT_EQ(pc::FileOpen(path_, pc::kReadWrite, h), 0);
  int e = -1;
  EXPECT_EQ(ReadAt(h, 3, 10, &e), (Bytes{13, 14})) << "a read at the end gives what there is";
  EXPECT_EQ(e, 0);
  EXPECT_EQ(ReadAt(h, 9, 4, &e), Bytes{});
  EXPECT_EQ(e, 0);
  const std::uint8_t tail[] = {7, 8};
  ASSERT_EQ(pc::FileSeek(h, 7), 0);
  ASSERT_EQ(pc::FileWrite(h, tail, 2), 0);
  std::int32_t size = 0;
  ASSERT_EQ(pc::FileSize(h, size), 0);
  EXPECT_EQ(size, 9);
  ASSERT_EQ(pc::FileClose(h), 0);
  EXPECT_EQ(fixture::Read(path_), (Bytes{10, 11, 12, 13, 14, 0, 0, 7, 8}));
}

TEST_F(Files, ACloseWithoutWritesLeavesTheFileAlone) {
  fixture::Write(path_, fixture::Noise(5000));
  ino_t was = Inode(path_);
  int h = -1;
  ASSERT_EQ(pc::FileOpen(path_, pc::kReadWrite, h), 0);
  EXPECT_EQ(ReadAt(h, 0, 100).size(), 100u);
  ASSERT_EQ(pc::FileClose(h), 0);
  EXPECT_EQ(Inode(path_), was);
}

TEST_F(Files, ErrorNumbers) {
  fixture::Write(path_, fixture::Noise(100));
  int h = -1;
  EXPECT_EQ(pc::FileOpen(dir_ / "absent", pc::kReadOnly, h), 2);
  EXPECT_EQ(pc::FileOpen(dir_ / "absent", pc::kReadWrite, h), 2);
  EXPECT_EQ(pc::FileOpen(path_ + "/x", pc::kReadOnly, h), 3);
  EXPECT_EQ(pc::FileOpen(dir_.Path, pc::kReadOnly, h), 5) << "a directory";
  EXPECT_EQ(pc::FileOpen(path_, 1, h), 12) << "write-only is not offered";

  ASSERT_EQ(pc::FileOpen(path_, pc::kReadOnly, h), 0);
  const std::uint8_t b = 0;
  EXPECT_EQ(pc::FileWrite(h, &b, 1), 5) << "opened for reading only";
  EXPECT_EQ(pc::FileSeek(h, -1), 131);
  ASSERT_EQ(pc::FileClose(h), 0);
  EXPECT_EQ(pc::FileClose(h), 6) << "closed twice";
  std::int32_t size = 0;
  EXPECT_EQ(pc::FileSize(h, size), 6);

  std::vector<int> open;
  int e = 0;
  while ((e = pc::FileOpen(path_, pc::kReadOnly, h)) == 0 && open.size() < 100) open.push_back(h);
  EXPECT_EQ(e, 4);
  EXPECT_EQ(open.size(), 15u);
  for (int o : open) pc::FileClose(o);
}

// A program started through a symbolic link saves into the file, and the link stays.
TEST_F(Files, ThroughASymbolicLinkTheTargetIsReplaced) {
  fixture::Write(path_, fixture::Noise(3000));
  std::string link = dir_ / "alias";
  ASSERT_EQ(symlink("prog", link.c_str()), 0);
  int h = -1;
  ASSERT_EQ(pc::FileOpen(link, pc::kReadWrite, h), 0);
  const std::uint8_t b = 0xEE;
  ASSERT_EQ(pc::FileSeek(h, 10), 0);
  ASSERT_EQ(pc::FileWrite(h, &b, 1), 0);
  ASSERT_EQ(pc::FileClose(h), 0);
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(fixture::Read(path_)[10], 0xEE);
}

TEST_F(Files, OwnerAndModeAreKept) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
  fixture::Write(path_, fixture::Noise(3000), 0710);
  ASSERT_EQ(chown(path_.c_str(), 1234, 5678), 0);
  int h = -1;
  ASSERT_EQ(pc::FileOpen(path_, pc::kReadWrite, h), 0);
  const std::uint8_t b = 1;
  ASSERT_EQ(pc::FileWrite(h, &b, 1), 0);
  ASSERT_EQ(pc::FileClose(h), 0);
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0710u);
}

// Another program replaced the file after it was read: its file wins, nothing is lost.
TEST_F(Files, AFileReplacedMeanwhileIsNotOverwritten) {
  fixture::Write(path_, fixture::Noise(3000));
  int h = -1;
  ASSERT_EQ(pc::FileOpen(path_, pc::kReadWrite, h), 0);
  const std::uint8_t b = 1;
  ASSERT_EQ(pc::FileWrite(h, &b, 1), 0);
  Bytes theirs = fixture::Noise(3000, 99);
  fixture::Write(dir_ / "new", theirs);
  ASSERT_EQ(rename((dir_ / "new").c_str(), path_.c_str()), 0);
  EXPECT_EQ(pc::FileClose(h), 5);
  EXPECT_EQ(fixture::Read(path_), theirs);
  EXPECT_EQ(fixture::Entries(dir_.Path), std::vector<std::string>{"prog"});
}

// A copy left by a save that was killed is removed by the next one; a copy that a
// running save still holds, and names that only look alike, are not.
TEST_F(Files, StaleCopiesAreRemovedOthersKept) {
  fixture::Write(path_, fixture::Noise(3000));
  const std::vector<std::string> kept = {
      ".prog.save-held01", ".prog.save-abc", "prog.save-ABCDEF", ".other.save-ABCDEF", "prog2",
  };
  for (const std::string& name : kept) fixture::Write(dir_ / name, {1});
  fixture::Write(dir_ / ".prog.save-Stale1", {1});
  int held = open((dir_ / ".prog.save-held01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  int h = -1;
  ASSERT_EQ(pc::FileOpen(path_, pc::kReadWrite, h), 0);
  const std::uint8_t b = 1;
  ASSERT_EQ(pc::FileWrite(h, &b, 1), 0);
  ASSERT_EQ(pc::FileClose(h), 0);
  close(held);

  std::vector<std::string> entries = fixture::Entries(dir_.Path);
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> expected = kept;
  expected.push_back("prog");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries, expected);
}

// ---- the program's path ----

// The kernel's link to a running executable that another start has replaced ends in
// " (deleted)"; the program's file is the one without it. A file really named so stays.
TEST_F(Files, ProgramPathOfAReplacedImage) {
  fixture::Write(path_, {1});
  fixture::Write(dir_ / "odd (deleted)", {1});
  const struct {
    std::string given, expected;
  } cases[] = {
      {path_ + " (deleted)", path_},
      {dir_ / "odd (deleted)", dir_ / "odd (deleted)"},
      {dir_ / "gone (deleted)", dir_ / "gone (deleted)"},
      {path_, path_},
  };
  for (const auto& c : cases) {
    pc::SetProgramPath(c.given);
    EXPECT_EQ(pc::ProgramPath(), c.expected) << c.given;
  }
}

TEST_F(Files, CommandInterpreterDefaultsToTheOneBesideTheProgram) {
  const char* set = std::getenv("COMSPEC");
  std::string saved = set ? set : "";
  unsetenv("COMSPEC");
  pc::SetProgramPath("/opt/kestrova/bin/kestrova");
  EXPECT_EQ(pc::GetEnv("COMSPEC"), "/opt/kestrova/bin/kestrova-cmd");
  pc::SetProgramPath("/work/other/kestrova");
  EXPECT_EQ(pc::GetEnv("COMSPEC"), "/work/other/kestrova-cmd");
  setenv("COMSPEC", "/bin/true", 1);
  EXPECT_EQ(pc::GetEnv("COMSPEC"), "/bin/true");
  if (set) {
    setenv("COMSPEC", saved.c_str(), 1);
  } else {
    unsetenv("COMSPEC");
  }
}

// ---- the lock between saving starts ----

// Runs F in a child process; its exit status.
template <typename F>
pid_t Spawn(F f) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = f();
    } catch (...) {
    }
    _exit(code);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int TryLock(const std::string& path, int timeoutMs) {
  return Wait(Spawn([&] {
    pc::SetProgramPath(path);
    return pc::LockProgram(timeoutMs) == 0 ? 0 : 1;
  }));
}

// One start holds the lock until it ends; a second one gives up after its timeout, also
// when the executable has been replaced by a save in between, and gets it once the
// first has ended.
TEST_F(Files, OneSavingStartAtATime) {
  fixture::Write(path_, fixture::Noise(3000));
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t holder = Spawn([&] {
    close(release[1]);
    pc::SetProgramPath(path_);
    if (pc::LockProgram(0) != 0) return 1;
    char c = 0;
    if (write(ready[1], &c, 1) != 1) return 2;
    return read(release[0], &c, 1) >= 0 ? 0 : 3;  // holds until the parent closes the pipe
  });
  close(release[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  EXPECT_EQ(TryLock(path_, 0), 1);
  EXPECT_EQ(TryLock(path_, 200), 1);

  int h = -1;
  ASSERT_EQ(pc::FileOpen(path_, pc::kReadWrite, h), 0);
  ASSERT_EQ(pc::FileWrite(h, &c, 1), 0);
  ino_t was = Inode(path_);
  ASSERT_EQ(pc::FileClose(h), 0);
  ASSERT_NE(Inode(path_), was) << "the save did not replace the file";
  EXPECT_EQ(TryLock(path_, 200), 1) << "the lock went with the old file";

  close(release[1]);
  EXPECT_EQ(Wait(holder), 0);
  EXPECT_EQ(TryLock(path_, 0), 0);
}

// The lock is not inherited by the programs a start runs, so an archiver that outlives
// it cannot keep the next start waiting.
TEST_F(Files, ChildProgramsDoNotHoldTheLock) {
  fixture::Write(path_, fixture::Noise(3000));
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t starter = Spawn([&] {
    pc::SetProgramPath(path_);
    if (pc::LockProgram(0) != 0) return 1;
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) return 2;
    pid_t child = fork();
    if (child == 0) {
      execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(started[1]);
    char c;
    if (read(started[0], &c, 1) != 0) return 3;  // end of file: the child runs sleep now
    return write(report[1], &child, sizeof child) == sizeof child ? 0 : 4;
  });
  EXPECT_EQ(Wait(starter), 0);
  pid_t archiver = 0;
  ASSERT_EQ(read(report[0], &archiver, sizeof archiver), static_cast<ssize_t>(sizeof archiver));
  EXPECT_EQ(TryLock(path_, 0), 0) << "the still running child holds the lock";
  kill(archiver, SIGKILL);
  close(report[0]);
  close(report[1]);
}

}  // namespace
