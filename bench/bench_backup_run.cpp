// The backup run's own cost: a whole run with every group due (13 archiver steps, the
// banner before each, the report, the countdowns, the save) with a command interpreter
// that ends at once, against starting that same program directly 13 times with the
// same words. Both are measured in turns in one process; the medians are compared. Drive
// C is a scratch directory holding one catalog file, since a run that finds none fails.
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "console/console.h"
#include "platform/host.h"
#include "platform/test_host.h"
#include "settings/settings.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The thirteen starts of a run, done directly: posix_spawn and waitpid, nothing else.
void SpawnDirectly(const char* path, const std::vector<std::vector<std::string>>& lines) {
  for (const std::vector<std::string>& words : lines) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path));
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, path, nullptr, nullptr, argv.data(), environ) != 0) {
      std::perror("posix_spawn");
      std::exit(1);
    }
    int status;
    while (waitpid(pid, &status, 0) == -1) {
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  if (argc > 2 || rounds < 1) {
    std::fprintf(stderr, "usage: bench_backup_run [ROUNDS]\n");
    return 2;
  }
  const char* standIn = access("/bin/true", X_OK) == 0 ? "/bin/true" : "/usr/bin/true";
  setenv("COMSPEC", standIn, 1);

  // The run saves into the program's file: a scratch file holding the block, in memory
  // backed storage where there is one, so the disk's sync time stays out of the figure.
  std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string program = dir + "/kestrova-bench-" + std::to_string(getpid());
  pc::TestHost host;
  console::InitConsole();
  settings::Settings.Configured = 1;
  for (settings::GroupSchedule& g : settings::Settings.Groups) g = settings::GroupSchedule{1, 0, 0};
  {
    std::ofstream exe(program, std::ios::binary);
    exe << std::string(4096, '\0');
    exe.write(reinterpret_cast<const char*>(&settings::Settings), sizeof settings::Settings);
    exe << std::string(4096, '\0');
  }
  pc::SetProgramPath(program);
  std::string drive = program + ".C";
  std::string catalogs = drive + "/Shelvus";
  if (mkdir(drive.c_str(), 0700) != 0 || mkdir(catalogs.c_str(), 0700) != 0) {
    std::perror(drive.c_str());
    return 1;
  }
  std::ofstream(catalogs + "/CAT1.DTA") << "DISK000001\n";
  setenv("KESTROVA_DRIVE_C", drive.c_str(), 1);

  // The same words the run gives its children.
  std::vector<std::vector<std::string>> lines;
  const char* patterns[] = {
      "C:\\Shelvus\\*.dta",        "C:\\Shelvus\\*.sum",       "C:\\Shelvus\\*.cmt",
      "C:\\Shelvus\\*.cfg",        "C:\\Shelvus\\shelvus.ini", "C:\\Shelvus\\shelvus.cat",
      "C:\\Shelvus\\printers.def", "C:\\Shelvus\\shelvus.CFR", "C:\\Shelvus\\shelvus.CSR",
      "C:\\Shelvus\\*.mac",        "C:\\Shelvus\\*.LOG",       "C:\\Shelvus\\*.PRO",
      "C:\\Shelvus\\*.TIM"};
  for (const char* p : patterns)
    lines.push_back({"/c", "pkzip", "-u", "-r", "-P", "G:\\BackUp\\Kestro", p});

  // Warm both paths up, then measure in turns.
  backup::RunBackup("", {});
  SpawnDirectly(standIn, lines);
  std::vector<double> run, direct;
  int childrenBefore = host.children;
  for (int i = 0; i < rounds; ++i) {
    Clock::time_point t0 = Clock::now();
    bool ok = backup::RunBackup("", {});
    Clock::time_point t1 = Clock::now();
    SpawnDirectly(standIn, lines);
    Clock::time_point t2 = Clock::now();
    if (!ok) {
      std::fprintf(stderr, "a step failed\n");
      return 1;
    }
    run.push_back(Microseconds(t1 - t0));
    direct.push_back(Microseconds(t2 - t1));
  }
  unlink(program.c_str());
  unlink((catalogs + "/CAT1.DTA").c_str());
  rmdir(catalogs.c_str());
  rmdir(drive.c_str());

  double r = Median(run), d = Median(direct);
  std::printf("stand-in command interpreter: %s\n", standIn);
  std::printf("rounds: %d, children per run: %d\n", rounds,
              (host.children - childrenBefore) / rounds);
  std::printf("backup run (13 steps, report, save): median %9.1f us, min %9.1f us\n", r,
              *std::min_element(run.begin(), run.end()));
  std::printf("13 direct starts of the same program: median %9.1f us, min %9.1f us\n", d,
              *std::min_element(direct.begin(), direct.end()));
  std::printf("per start: run %.1f us, direct %.1f us\n", r / 13, d / 13);
  std::printf(
      "the run's own work per step (report and save included): %.1f us (goal: 300 or less)\n",
      (r - d) / 13);
  std::printf("ratio run / direct: %.3f (goal: at most 1.2)\n", r / d);
  return 0;
}
