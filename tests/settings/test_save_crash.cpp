// A program killed at any moment of a save leaves its executable either as it was or as
// the save made it, never broken or cut short, and always runnable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fixtures/save_fixture.h"
#include "settings/settings.h"

namespace {

using fixture::Bytes;

// Runs Path with Arg; its exit status and what it printed.
int RunProgram(const std::string& path, const char* arg, std::string* out = nullptr) {
  std::string command = "'" + path + "' " + arg + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char line[256];
  std::string text;
  while (std::fgets(line, sizeof line, p)) text += line;
  int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::size_t LastMarker(const Bytes& file) {
  Bytes m = fixture::Marker();
  auto it = std::find_end(file.begin(), file.end(), m.begin(), m.end());
  return static_cast<std::size_t>(it - file.begin());
}

// The block of the unchanged executable with the counter text in BackupName.
Bytes BlockWithCounter(const Bytes& base, std::size_t at, long counter) {
  settings::SettingsBlock b;
  std::memcpy(&b, base.data() + at, sizeof b);
  Assign(b.BackupName, std::to_string(counter));
  const auto* p = reinterpret_cast<const std::uint8_t*>(&b);
  return Bytes(p, p + sizeof b);
}

TEST(SaveCrash, KilledAtRandomPointsTheExecutableIsOldOrNewAndRuns) {
  fixture::ScratchDir dir;
  std::string exe = dir / "kestrova";
  std::filesystem::copy_file(std::string(KESTROVA_BINARY_DIR) + "/save_loop", exe);
  Bytes base = fixture::Read(exe);
  ASSERT_GT(base.size(), 0u);
  std::size_t at = LastMarker(base);
  ASSERT_LT(at, base.size()) << "no settings block in save_loop";

  std::mt19937 random(2024);
  long last = 0;
  int leftovers = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t pid = fork();
    if (pid == 0) {
      execl(exe.c_str(), exe.c_str(), "loop", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    usleep(std::uniform_int_distribution<useconds_t>(0, 40000)(random));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the loop ended by itself: " << status;

    Bytes now = fixture::Read(exe);
    ASSERT_EQ(now.size(), base.size());
    ASSERT_TRUE(std::equal(base.begin(), base.begin() + at, now.begin()));
    ASSERT_TRUE(std::equal(base.begin() + at + sizeof(settings::SettingsBlock), base.end(),
                           now.begin() + at + sizeof(settings::SettingsBlock)));
    std::string printed;
    ASSERT_EQ(RunProgram(exe, "print", &printed), 0) << printed;
    long counter = std::strtol(printed.c_str(), nullptr, 10);
    EXPECT_GE(counter, last);
    // A kill before the first save completed leaves the block as built (its name is no
    // counter at all).
    Bytes block(now.begin() + at, now.begin() + at + sizeof(settings::SettingsBlock));
    if (counter == 0)
      EXPECT_EQ(block,
                Bytes(base.begin() + at, base.begin() + at + sizeof(settings::SettingsBlock)));
    else
      EXPECT_EQ(block, BlockWithCounter(base, at, counter));
    last = counter;
    leftovers += static_cast<int>(fixture::Entries(dir.Path).size()) - 1;
  }
  std::printf("%ld saves completed; %d copies left behind by kills seen\n", last, leftovers);
  EXPECT_GT(last, 0) << "no save completed: the kills came too early to test anything";

  // A copy left by a kill before its rename goes with the next save.
  EXPECT_EQ(RunProgram(exe, "once"), 0);
  EXPECT_EQ(fixture::Entries(dir.Path), std::vector<std::string>{"kestrova"});
}

}  // namespace
