// What the status screen costs while it waits for a key: processor time and wake-ups
// (the voluntary context switches of /proc/PID/status) over a 3-second wait, and peak
// resident memory, each against a minimal C++ program that only waits for a key in raw
// mode (status_baseline_wait), both run on a pseudo-terminal side by side.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kSettleSeconds = 0.5;  // start-up and the first drawing
constexpr double kWaitSeconds = 3.0;    // the wait that is measured

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Processor time a process has used so far, in seconds: the scheduler's nanosecond
// figure where the kernel gives it, else the clock ticks of /proc/PID/stat.
double ProcessorTime(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (sched >> ns) return ns / 1e9;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 1; i <= 15 && stat >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

// How often a process has given up the processor to wait: each wake-up from a sleep
// counts one.
long VoluntarySwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return 0;
}

// Reads what the program writes to its terminal, so it never blocks on a full buffer.
void Drain(int master, double until) {
  char buffer[4096];
  for (double left; (left = until - Now()) > 0;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) > 0) {
      if (read(master, buffer, sizeof buffer) <= 0) return;
    }
  }
}

struct Figures {
  bool Ok = false;
  double WaitCpu = 0;  // seconds of processor time during the wait
  long WakeUps = 0;    // times it went to sleep and was woken during the wait
  long PeakKb = 0;     // peak resident memory
  int ExitCode = -1;
};

Figures Measure(const std::vector<std::string>& argv) {
  Figures f;
  int master = -1;
  winsize size{25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return f;
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    setenv("TERM", "xterm-256color", 1);
    execv(args[0], args.data());
    _exit(127);
  }
  Drain(master, Now() + kSettleSeconds);
  double before = ProcessorTime(pid);
  long sleepsBefore = VoluntarySwitches(pid);
  Drain(master, Now() + kWaitSeconds);
  double after = ProcessorTime(pid);
  f.WakeUps = VoluntarySwitches(pid) - sleepsBefore;
  // A letter, then a line end for a host that reads its terminal line by line.
  if (write(master, "x\r", 2) != 2) kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  double deadline = Now() + 5;
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (Now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    Drain(master, Now() + 0.02);
  }
  close(master);
  f.Ok = true;
  f.WaitCpu = after - before;
  f.PeakKb = usage.ru_maxrss;
  f.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

}  // namespace

int main() {
  const fs::path bin = KESTROVA_BINARY_DIR;
  // A scratch copy: the program may rewrite its own file.
  const fs::path dir = fs::temp_directory_path() / ("kestrova-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(bin / "kestrova", dir / "kestrova");
  fs::copy_file(bin / "kestrova-cmd", dir / "kestrova-cmd");

  Figures program = Measure({(dir / "kestrova").string(), "D"});
  Figures baseline = Measure({(bin / "status_baseline_wait").string()});
  fs::remove_all(dir);
  if (!program.Ok || !baseline.Ok) {
    std::fprintf(stderr, "could not start the programs on a pseudo-terminal\n");
    return 1;
  }

  auto share = [](const Figures& f) { return 100.0 * f.WaitCpu / kWaitSeconds; };
  std::printf("status screen waiting %.1f s for a key       kestrova D   baseline\n", kWaitSeconds);
  std::printf("  processor time during the wait (ms)     %10.3f %10.3f\n", program.WaitCpu * 1000,
              baseline.WaitCpu * 1000);
  std::printf("  share of one core (goal: under 1%%)      %9.3f%% %9.3f%%\n", share(program),
              share(baseline));
  std::printf("  wake-ups per second (goal: 0)           %10.2f %10.2f\n",
              program.WakeUps / kWaitSeconds, baseline.WakeUps / kWaitSeconds);
  std::printf("  peak resident memory (kB)               %10ld %10ld\n", program.PeakKb,
              baseline.PeakKb);
  std::printf("  exit code after the key                 %10d %10d\n", program.ExitCode,
              baseline.ExitCode);
  std::printf("  memory ratio kestrova / baseline: %.2f (goal: at most 1.20)\n",
              baseline.PeakKb > 0 ? static_cast<double>(program.PeakKb) / baseline.PeakKb : 0.0);
  return 0;
}
