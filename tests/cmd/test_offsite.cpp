// The offsite copy's two answers that other code relies on: which KESTROVA_OFFSITE values
// may reach rclone at all, and which generations the remote is known to hold whole (the
// pruning removes no other). The second runs the real copy onto a local rclone remote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "cmd/offsite.h"
#include "fixtures/scratch_dir.h"

namespace {

TEST(OffsiteRemote, OnlyTheNameOfAConfiguredRemoteAndAPath) {
  struct Case {
    const char* Value;
    bool Accepted;
  } cases[] = {
      {"backup:kestrova", true},
      {"nas:", true},
      {"b2-eu.main:bucket/kestrova", true},
      {"my remote:path with blanks/x", true},
      {"g:archives", true},  // a one-letter remote is rclone's, not a DOS drive
      {"", false},
      {"no-colon", false},
      {":sftp,host=example.org,pass=xyz:backups", false},  // a connection string
      {":local:/tmp", false},
      {"backup,password=xyz:path", false},  // parameters on a configured remote
      {"-vv:path", false},                  // would be read as an option
      {"--config=/tmp/x:y", false},
      {" backup:path", false},
      {"backup:path\nmore", false},
      {"backup/x:path", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cmd::IsOffsiteRemote(c.Value), c.Accepted) << c.Value;
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool HaveRclone() { return std::system("rclone version >/dev/null 2>&1") == 0; }

TEST(OffsiteRemote, VerifiedAreTheGenerationsTheLastCopyFoundWholeThere) {
  if (!HaveRclone()) GTEST_SKIP() << "rclone is not installed";
  fixture::ScratchDir dir;
  std::string backup = dir.Path + "/G/BackUp", remote = dir.Path + "/remote";
  std::string gens = backup + "/Kestro.generations";
  ASSERT_EQ(std::system(("mkdir -p " + gens + "/replaced-20261201-100000 " + remote + " " +
                         dir.Path + "/run && chmod 700 " + dir.Path + "/run")
                            .c_str()),
            0);
  Write(backup + "/Kestro.ZIP", "archive");
  Write(gens + "/Kestro-20261201-100000.ZIP", "first");
  Write(gens + "/Kestro-20261202-100000.ZIP", "second");
  Write(gens + "/replaced-20261201-100000/CAT1.DTA", "replaced");
  setenv("XDG_RUNTIME_DIR", (dir.Path + "/run").c_str(), 1);
  setenv("KESTROVA_DRIVE_G", (dir.Path + "/G").c_str(), 1);
  setenv("RCLONE_CONFIG", (dir.Path + "/rclone.conf").c_str(), 1);
  setenv("RCLONE_CONFIG_HERE_TYPE", "local", 1);
  std::string second = gens + "/Kestro-20261202-100000.ZIP";

  unsetenv("KESTROVA_OFFSITE");
  EXPECT_TRUE(cmd::VerifiedOnRemote(gens, "Kestro-20261201-100000.ZIP")) << "no remote to wait for";
  setenv("KESTROVA_OFFSITE", ("here:" + remote).c_str(), 1);
  EXPECT_FALSE(cmd::VerifiedOnRemote(gens, "Kestro-20261201-100000.ZIP")) << "never copied";

  ASSERT_EQ(cmd::RunOffsite({"G:\\BackUp\\Kestro.ZIP"}, false), 0);
  EXPECT_EQ(Read(remote + "/Kestro.generations/Kestro-20261201-100000.ZIP"), "first");
  EXPECT_EQ(Read(remote + "/Kestro.generations/replaced-20261201-100000/CAT1.DTA"), "replaced");
  EXPECT_TRUE(cmd::VerifiedOnRemote(gens, "Kestro-20261201-100000.ZIP"));
  EXPECT_TRUE(cmd::VerifiedOnRemote(gens, "Kestro-20261202-100000.ZIP"));

  // A generation that is not what was copied (another time, a new one), or another
  // remote: not known to be there.
  struct utimbuf old = {1000000000, 1000000000};
  utime(second.c_str(), &old);
  EXPECT_FALSE(cmd::VerifiedOnRemote(gens, "Kestro-20261202-100000.ZIP"));
  Write(gens + "/Kestro-20261203-100000.ZIP", "third");
  EXPECT_FALSE(cmd::VerifiedOnRemote(gens, "Kestro-20261203-100000.ZIP"));
  EXPECT_FALSE(cmd::VerifiedOnRemote(dir.Path, "Kestro-20261201-100000.ZIP"));
  setenv("KESTROVA_OFFSITE", ("here:" + remote + "/other").c_str(), 1);
  EXPECT_FALSE(cmd::VerifiedOnRemote(gens, "Kestro-20261201-100000.ZIP"));

  // A copy that fails knows nothing to be there any more.
  setenv("KESTROVA_OFFSITE", ("here:" + remote).c_str(), 1);
  setenv("RCLONE_CONFIG_HERE_TYPE", "no-such-backend", 1);
  EXPECT_NE(cmd::RunOffsite({"G:\\BackUp\\Kestro.ZIP"}, false), 0);
  setenv("RCLONE_CONFIG_HERE_TYPE", "local", 1);
  EXPECT_FALSE(cmd::VerifiedOnRemote(gens, "Kestro-20261201-100000.ZIP"));
  unsetenv("KESTROVA_OFFSITE");
}

}  // namespace
