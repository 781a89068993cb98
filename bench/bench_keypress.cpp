// Key-to-last-byte of a Space press on the settings screen, over a pseudo-terminal:
// the time from writing the key to the master until the last byte of the screen's
// answer is read back. The floor is this program in --floor mode: raw mode, read a
// key, write the bytes the settings screen answered with, nothing else; both run on
// a pseudo-terminal side by side in one run. Goal: at most 1.2 x the floor.
// Usage: bench_keypress [PRESSES [BUILD_DIR]] (default 1000, this build): another
// build's kestrova can be measured against the same floor.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Everything the other side writes until it has been quiet for Quiet seconds.
std::string ReadUntilQuiet(int master, double quiet) {
  std::string got;
  char buffer[8192];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(quiet * 1000)) <= 0) return got;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads exactly Count bytes, or fails after a second.
bool ReadCount(int master, std::size_t count, std::string& got) {
  got.clear();
  char buffer[8192];
  double deadline = Now() + 1;
  while (got.size() < count) {
    pollfd p{master, POLLIN, 0};
    if (Now() > deadline || poll(&p, 1, 1000) <= 0) return false;
    ssize_t n = read(master, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

pid_t Start(const std::vector<std::string>& argv, const fs::path& dir, int& master) {
  winsize size{25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("COLORTERM");
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid, int master) {
  if (write(master, "\x1b", 1) != 1) kill(pid, SIGTERM);
  double deadline = Now() + 3;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    ReadUntilQuiet(master, 0.02);
  }
  close(master);
}

struct Timing {
  bool Ok = false;             // every press answered
  std::vector<double> Micros;  // one per press
  int Mismatches = 0;          // answers that differ from the recorded ones
};

// One press of Space, its answer expected as Answer.
bool Press(int master, const std::string& answer, Timing& t) {
  std::string got;
  double start = Now();
  if (write(master, " ", 1) != 1 || !ReadCount(master, answer.size(), got)) return false;
  t.Micros.push_back((Now() - start) * 1e6);
  if (got != answer) ++t.Mismatches;
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// The floor: reads a key and writes the recorded answer for it; Esc ends it.
int Floor(const char* answerFile) {
  std::ifstream in(answerFile, std::ios::binary);
  std::size_t length[2] = {};
  in >> length[0] >> length[1];
  in.get();
  std::string answers[2];
  for (int k = 0; k < 2; ++k) {
    answers[k].resize(length[k]);
    in.read(answers[k].data(), static_cast<std::streamsize>(length[k]));
  }
  termios raw{};
  tcgetattr(0, &raw);
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  char key;
  for (int i = 0; read(0, &key, 1) == 1 && key != '\x1b'; ++i) {
    const std::string& a = answers[i % 2];
    if (write(1, a.data(), a.size()) != static_cast<ssize_t>(a.size())) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--floor") return Floor(argv[2]);
  int presses = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (argc > 3 || presses < 1) {
    std::fprintf(stderr, "usage: bench_keypress [PRESSES [BUILD_DIR]]\n");
    return 2;
  }
  const fs::path bin = argc > 2 ? argv[2] : KESTROVA_BINARY_DIR;
  // A scratch copy: the program may rewrite its own file.
  const fs::path dir =
      fs::temp_directory_path() / ("kestrova-keypress-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(bin / "kestrova", dir / "kestrova");
  fs::copy_file(bin / "kestrova-cmd", dir / "kestrova-cmd");

  int master = -1;
  pid_t pid = Start({(dir / "kestrova").string(), "C"}, dir, master);
  if (pid < 0) return 1;
  ReadUntilQuiet(master, 0.5);
  // From item 3 down to item 9, a switch that Space turns over.
  for (int k = 0; k < 5; ++k) {
    if (write(master, "\x1b[B", 3) != 3) return 1;
    ReadUntilQuiet(master, 0.2);
  }
  std::string answers[2];
  for (std::string& a : answers) {
    if (write(master, " ", 1) != 1) return 1;
    a = ReadUntilQuiet(master, 0.3);
  }

  fs::path answerFile = dir / "answers";
  {
    std::ofstream out(answerFile, std::ios::binary);
    out << answers[0].size() << ' ' << answers[1].size() << '\n' << answers[0] << answers[1];
  }
  int floorMaster = -1;
  pid_t floorPid = Start({fs::canonical("/proc/self/exe").string(), "--floor", answerFile.string()},
                         dir, floorMaster);
  ReadUntilQuiet(floorMaster, 0.2);
  // Presses alternate between the two, so a busy machine weighs on both alike.
  Timing program, floor;
  program.Ok = floor.Ok = true;
  for (int i = 0; i < presses && program.Ok && floor.Ok; ++i) {
    program.Ok = Press(master, answers[i % 2], program);
    floor.Ok = Press(floorMaster, answers[i % 2], floor);
  }
  Stop(pid, master);
  Stop(floorPid, floorMaster);
  fs::remove_all(dir);
  if (!program.Ok || !floor.Ok || answers[0].empty()) {
    std::fprintf(stderr, "a press went unanswered on the pseudo-terminal\n");
    return 1;
  }
  std::printf(
      "Space on a switch of the settings screen, %d presses, answers of %zu and %zu bytes\n",
      presses, answers[0].size(), answers[1].size());
  std::printf("key to last byte (us)        kestrova C      floor\n");
  std::printf("  median                   %10.1f %10.1f\n", Median(program.Micros),
              Median(floor.Micros));
  std::printf("  mean                     %10.1f %10.1f\n", Mean(program.Micros),
              Mean(floor.Micros));
  std::printf("  answers unlike the first %10d %10d\n", program.Mismatches, floor.Mismatches);
  std::printf("  median ratio kestrova / floor: %.2f (goal: at most 1.20)\n",
              Median(program.Micros) / Median(floor.Micros));
  return 0;
}
