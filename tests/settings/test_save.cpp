/*
 * Checks how the settings block is saved into and loaded from the program's own file, using
 * made-up executables in a scratch directory. A test builds the bytes of a file, writes them at
 * the path set as the program's, calls SaveSettings or LoadSettings through ExitCode, and reads
 * the file back. The block in memory is the global Settings, which the fixture changes before a
 * test and restores after it. Successful saves are judged by ExpectSavedAt, system errors by
 * ExpectRunError. Cases that need special rights skip themselves where they cannot be set up.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/save_fixture.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_host.h"
#include "settings/save.h"
#include "settings/settings.h"
#include "shell/messages.h"

namespace {

using fixture::Bytes;
using settings::Settings;
using settings::SettingsBlock;

constexpr std::size_t kBlock = sizeof(SettingsBlock);

// Takes the raw bytes of the struct, so a comparison covers the whole block and not just the
// fields a test has set.
Bytes BlockBytes(const SettingsBlock& b) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&b);
  return Bytes(p, p + sizeof b);
}

// Runs F; the exit code it ended the program with, or -1 when it returned.
int ExitCode(const std::function<void()>& f) {
  // Only ProgramExit is caught; another exception passes through to the test framework, which
  // reports it as a failure.
  try {
    f();
  } catch (const pc::ProgramExit& e) {
    return e.Code;
  }
  return -1;
}

class Save : public testing::Test {
 protected:
  void SetUp() override {
    // Must come before the first assignment below, or TearDown would restore changed values.
    original_ = Settings;
    // Values a save must carry into the file, beyond the defaults.
    Assign(Settings.BackupName, "NIGHTLY");
    Settings.FormatIndex = 4;
    // The values are Enabled, RunsLeft and Every, in that order: switched on, 2 left to count,
    // interval 3.
    Settings.Groups[settings::GroupMac] = {1, 2, 3};
    Settings.Configured = 1;
    path_ = dir_ / "kestrova";
    pc::SetProgramPath(path_);
  }
  // The framework also runs this after a failed ASSERT or a skip, so changed settings do not reach
  // the next test.
  void TearDown() override { Settings = original_; }

  pc::TestHost host_;
  fixture::ScratchDir dir_;
  std::string path_;
  SettingsBlock original_;
};

// The file after a save: the block in memory at At, every other byte as before.
void ExpectSavedAt(const Bytes& before, const Bytes& after, std::size_t at) {
  // Has to stop here on a difference: the ranges below are laid out by the old size and would run
  // past the end of a shorter file. The caller must pass an At with room for a whole block behind
  // it.
  ASSERT_EQ(after.size(), before.size());
  Bytes block = BlockBytes(Settings);
  // Compares with Settings as it stands now, so a caller must not change it between the save and
  // this check.
  EXPECT_TRUE(std::equal(after.begin() + at, after.begin() + at + kBlock, block.begin()))
      << "block not at " << at;
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + at, after.begin())) << "bytes before";
  EXPECT_TRUE(std::equal(before.begin() + at + kBlock, before.end(), after.begin() + at + kBlock))
      << "bytes after";
}

// A marker is 43 bytes long and the search runs from position size - 43 down to 1. The first
// complete marker met on that way, the one nearest the end, decides where the block goes.
TEST_F(Save, TheCopyNearestTheEndReceivesTheBlock) {
  // Reads cover 32768 positions at a time: markers on and around the edge between the
  // first and the second read from the end must be found like any other.
  constexpr std::size_t kBig = 100000, kEdge = kBig - 43 - 32768;
  // With 100000 bytes the last possible marker start is 99957, so the first read covers starts
  // 67190 to 99957, which is 32768 positions, and kEdge is 67189. A marker at kEdge - 20 has bytes
  // on both sides of that edge; one at kEdge - 42 ends exactly on kEdge.
  struct Case {
    const char* what;
    std::size_t size;
    std::initializer_list<std::size_t> copies;
    std::size_t expected;
  } cases[] = {
      {"one copy in the middle", 5000, {1000}, 1000},
      {"block ending at the file's last byte", 5000, {5000 - kBlock}, 5000 - kBlock},
      {"two copies: the later one", 8000, {500, 3000}, 3000},
      {"copy at position 1, the lowest examined", 2000, {1}, 1},
      {"copies at 0 and 1", 2000, {0, 1}, 1},
      {"far from the end, several reads back", 200000, {100}, 100},
      {"last position of the first read", kBig, {kEdge + 1}, kEdge + 1},
      {"first position of the second read", kBig, {kEdge}, kEdge},
      {"across the edge of two reads", kBig, {kEdge - 20}, kEdge - 20},
      {"wholly in the second read", kBig, {kEdge - 42}, kEdge - 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes before = fixture::Executable(c.size, c.copies);
    fixture::Write(path_, before);
    EXPECT_EQ(ExitCode(settings::SaveSettings), -1);
    Bytes once = fixture::Read(path_);
    ExpectSavedAt(before, once, c.expected);
    // The second save has to find the block the first one wrote, so the block in memory must
    // itself carry the marker. If it did not, this call would end the program instead of returning
    // -1.
    EXPECT_EQ(ExitCode(settings::SaveSettings), -1);
    EXPECT_EQ(fixture::Read(path_), once) << "saving twice differs from saving once";
    // The program file must be the sole entry: a working copy left in the directory would show up
    // here.
    EXPECT_EQ(fixture::Entries(dir_.Path), std::vector<std::string>{"kestrova"});
  }
}

TEST_F(Save, AnIncompleteLaterMarkerIsNoCopy) {
  Bytes before = fixture::Executable(8000, {1000});
  Bytes marker = fixture::Marker();
  // The search from the end meets this fragment first and has to go on past it to the whole marker
  // at 1000.
  std::copy(marker.begin(), marker.end() - 1, before.begin() + 5000);  // 42 of its 43 bytes
  fixture::Write(path_, before);
  EXPECT_EQ(ExitCode(settings::SaveSettings), -1);
  ExpectSavedAt(before, fixture::Read(path_), 1000);
}

// A complete marker without room for a whole block behind it ends the search in failure. In the
// last case the one at 4500 has just 500 bytes left, and the save does not fall back to the whole
// copy at 1000.
TEST_F(Save, WithoutABlockNothingIsWrittenAndTheProgramEndsNamingTheFile) {
  struct Case {
    const char* what;
    std::size_t size;
    std::initializer_list<std::size_t> copies;
  } cases[] = {
      {"no copy", 5000, {}},
      {"empty file", 0, {}},
      {"43 bytes, all marker: no position examined", 43, {0}},
      {"copy only at position 0, never examined", 3000, {0}},
      {"marker in the last 43 bytes: no room for the block", 3000, {3000 - 43}},
      {"nearest copy cut off by the file's end", 5000, {1000, 5000 - 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes before = fixture::Executable(c.size, c.copies);
    fixture::Write(path_, before);
    // The host gathers messages for the whole test, so the text of the previous case has to go
    // before the exact comparison.
    host_.messages.clear();
    EXPECT_EQ(ExitCode(settings::SaveSettings), shell::kExitNoSettingsBlock);
    EXPECT_EQ(host_.messages, "kestrova: Cannot save the settings into " + path_ +
                                  ": it holds no settings block.\n");
    EXPECT_EQ(fixture::Read(path_), before);
    EXPECT_EQ(fixture::Entries(dir_.Path), std::vector<std::string>{"kestrova"});
  }
}

TEST_F(Save, LoadReadsTheBlockInTheFileNow) {
  // Starting from Settings keeps the marker, without which the load could not find the block at
  // 4000. The fields changed next make sure that a load that did nothing would fail the
  // comparison.
  SettingsBlock other = Settings;
  Assign(other.BackupDir, "D:\\SAFE");
  other.Groups[settings::GroupLog] = {1, 5, 9};
  other.FormatIndex = 0;
  Bytes file = fixture::Executable(9000, {700, 4000});
  Bytes block = BlockBytes(other);
  // Just the later copy gets the new values, so a load that took the one at 700 would bring back
  // different bytes.
  std::copy(block.begin(), block.end(), file.begin() + 4000);
  fixture::Write(path_, file);

  EXPECT_EQ(ExitCode(settings::LoadSettings), -1);
  EXPECT_EQ(BlockBytes(Settings), block);
  EXPECT_EQ(fixture::Read(path_), file) << "loading changed the file";
}

// Unlike a save, a load that finds no block returns normally. The sizes cover an empty file, one
// shorter than the 43-byte marker, and one long enough to be searched in vain.
TEST_F(Save, LoadWithoutABlockKeepsTheBlockInMemory) {
  Bytes inMemory = BlockBytes(Settings);
  for (std::size_t size : {std::size_t{0}, std::size_t{40}, std::size_t{6000}}) {
    fixture::Write(path_, fixture::Executable(size, {}));
    EXPECT_EQ(ExitCode(settings::LoadSettings), -1) << size;
    EXPECT_EQ(BlockBytes(Settings), inMemory) << size;
  }
}

// A line that names the file and why it could not be written, then "Runtime error NNN
// at XXXX:XXXX." with that exit code; the file as it was, and no copy left beside it.
void ExpectRunError(pc::TestHost& host, int code, const std::string& path, const Bytes& before,
                    const std::string& dir, const std::string& why) {
  host.messages.clear();
  EXPECT_EQ(ExitCode(settings::SaveSettings), code);
  std::string first = "kestrova: Cannot save the settings into " + path + ": " + why + "\n";
  // Must be an ASSERT: with a shorter message the substr below would throw for a start beyond the
  // end.
  ASSERT_EQ(host.messages.substr(0, first.size()), first) << host.messages;
  std::string last = host.messages.substr(first.size());
  char prefix[32];
  // The code is padded to three digits, so 2 gives "Runtime error 002 at ", 21 characters. The
  // address after it varies and is checked by its length alone.
  std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", code);
  EXPECT_EQ(last.rfind(prefix, 0), 0u) << host.messages;
  EXPECT_EQ(last.size(), std::strlen(prefix) + 11) << host.messages;  // "XXXX:XXXX.\n"
  // An empty Before means that the caller has no file at Path to compare.
  if (!before.empty()) {
    EXPECT_EQ(fixture::Read(path), before);
  }
  // Looks for the name part of a working copy instead of comparing the full listing, since some
  // callers keep other entries in the directory.
  for (const std::string& e : fixture::Entries(dir))
    EXPECT_EQ(e.find(".save-"), std::string::npos) << "left behind: " << e;
}

TEST_F(Save, MissingFileOrDirectory) {
  pc::SetProgramPath(dir_ / "absent");
  ExpectRunError(host_, 2, dir_ / "absent", {}, dir_.Path, "the file is not there");
  fixture::Write(dir_ / "plain", {1, 2, 3});
  // "plain" is a regular file used as a directory, which gives code 3, while a missing last name
  // gives 2.
  pc::SetProgramPath(dir_ / "plain/kestrova");
  ExpectRunError(host_, 3, dir_ / "plain/kestrova", {}, dir_.Path,
                 "a directory on its path is not there");
}

TEST_F(Save, ImmutableFileOrDirectoryIsAccessDenied) {
  Bytes before = fixture::Executable(6000, {2000});
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "immutable directory" : "immutable file");
    fixture::Write(path_, before);
    std::string target = directory ? dir_.Path : path_;
    if (!fixture::SetImmutable(target, true))
      GTEST_SKIP() << "cannot set the immutable attribute here (needs CAP_LINUX_IMMUTABLE and "
                      "a file system that has it)";
    ExpectRunError(host_, 5, path_, before, dir_.Path,
                   directory ? "its directory is not writable"
                             : "the file may not be replaced (it is immutable, or its "
                               "directory is sticky)");
    // Needed before the next round can write the file and before the scratch directory can be
    // removed. A failed ASSERT inside ExpectRunError leaves only that function, so this line is
    // still reached.
    fixture::SetImmutable(target, false);
  }
}

TEST_F(Save, UnwritableDirectoryIsAccessDenied) {
  // Root passes over permission bits; without that capability for the test it does not.
  fixture::WithoutDacOverride asUser;
  if (!asUser.Ok) GTEST_SKIP() << "root ignores permission bits and cannot drop that here";
  Bytes before = fixture::Executable(6000, {2000});
  fixture::Write(path_, before);
  // The file stays readable and the directory can still be listed, as ExpectRunError needs; what
  // is denied is creating or renaming entries.
  chmod(dir_.Path.c_str(), 0555);
  ExpectRunError(host_, 5, path_, before, dir_.Path, "its directory is not writable");
  // Without write permission an ordinary user could not empty the scratch directory afterwards.
  chmod(dir_.Path.c_str(), 0755);
}

TEST_F(Save, ReadOnlyFileSystemIsWriteProtected) {
  fixture::Tmpfs fs(dir_ / "ro", 1 << 20);
  if (!fs.Ok) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  std::string path = fs.Path + "/kestrova";
  Bytes before = fixture::Executable(6000, {2000});
  // The file has to be in place before the remount, after which nothing can be written here.
  fixture::Write(path, before);
  if (!fs.ReadOnly()) GTEST_SKIP() << "remounting read-only is not permitted here";
  pc::SetProgramPath(path);
  ExpectRunError(host_, 150, path, before, fs.Path, "it lies on a read-only file system");
}

TEST_F(Save, FullFileSystemIsAWriteFault) {
  // Room for the executable but not for a second copy of it.
  fixture::Tmpfs fs(dir_ / "full", 512 * 1024);
  if (!fs.Ok) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  std::string path = fs.Path + "/kestrova";
  // A file of 400 KiB in 512 KiB leaves at most 112 KiB, so writing the new copy fails partway
  // while the old file is still whole.
  Bytes before = fixture::Executable(400 * 1024, {300 * 1024});
  fixture::Write(path, before);
  ASSERT_EQ(fixture::Read(path), before) << "the fixture itself does not fit";
  pc::SetProgramPath(path);
  ExpectRunError(host_, 101, path, before, fs.Path, "the disk is full, or a write failed");
}

// Replacing such a file by a renamed copy would separate it from its other names or
// drop the privileges it carries: refused with a message, nothing changed.
TEST_F(Save, FilesARenameWouldDamageAreRefused) {
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> prepare;  // false: cannot be set up here
    const char* reason;
  } cases[] = {
      {"second hard link",
       [&](const std::string& p) { return link(p.c_str(), (dir_ / "other-name").c_str()) == 0; },
       "the file has 2 hard links"},
      {"set-user-ID", [](const std::string& p) { return chmod(p.c_str(), 04755) == 0; },
       "the file has set-user-ID or set-group-ID bits"},
      {"set-group-ID", [](const std::string& p) { return chmod(p.c_str(), 02755) == 0; },
       "the file has set-user-ID or set-group-ID bits"},
      {"file capabilities",
       [](const std::string& p) {
         // A version-2 capability set holding CAP_NET_RAW (13), effective.
         const std::uint32_t caps[5] = {0x02000001, 1u << 13, 0, 0, 0};
         return setxattr(p.c_str(), "security.capability", caps, sizeof caps, 0) == 0;
       },
       "the file has file capabilities"},
  };
  Bytes before = fixture::Executable(6000, {2000});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A second name left from the first case could keep the link count at 2 and have later cases
    // refused for the wrong reason.
    std::filesystem::remove(dir_ / "other-name");
    fixture::Write(path_, before);
    // Goes on to the next case, because GTEST_SKIP would leave the whole test and lose those that
    // can run.
    if (!c.prepare(path_)) {
      std::printf("skipped %s: cannot be set up here\n", c.what);
      continue;
    }
    struct stat was {};
    stat(path_.c_str(), &was);
    host_.messages.clear();
    // Same code as access denied, but no "Runtime error" line follows, so the whole message is
    // compared here instead of through ExpectRunError.
    EXPECT_EQ(ExitCode(settings::SaveSettings), 5);
    EXPECT_EQ(host_.messages,
              "kestrova: Cannot save the settings into " + path_ + ": " + c.reason + ".\n");
    struct stat now {};
    stat(path_.c_str(), &now);
    // A renamed copy would bring its own inode number, so an equal one shows that the file was not
    // replaced, even by identical bytes.
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_mode, was.st_mode);
    EXPECT_EQ(fixture::Read(path_), before);
  }
}

}  // namespace
