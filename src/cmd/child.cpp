#include "cmd/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "posix/spawn.h"

extern char** environ;

namespace cmd {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The signal that is to end this interpreter (0: none yet), and the archiver running now.
volatile sig_atomic_t gCaught = 0;
volatile pid_t gChild = 0;

// A hang-up, SIGTERM or Ctrl-C: the archiver gets the same signal, and the step is undone
// before this interpreter ends by it.
void OnSignal(int signal) {
  if (gCaught == 0) gCaught = signal;
  pid_t child = gChild;
  if (child > 0) kill(child, signal);
}

constexpr int kEndingSignals[] = {SIGHUP, SIGTERM, SIGINT};

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> p;
  for (std::string& w : words) p.push_back(w.data());
  p.push_back(nullptr);
  return p;
}

// Waits for the archiver. Once a signal is to end this interpreter, it gets a second to
// end; an archiver that does not (it may be stuck writing to a pipe nobody reads) is killed.
int WaitFor(pid_t pid) {
  int status = 0;
  int waited = 0;
  for (;;) {
    pid_t got = waitpid(pid, &status, gCaught != 0 ? WNOHANG : 0);
    if (got == pid) break;
    if (got == -1 && errno != EINTR) return kFailed;
    if (got == 0) {
      if (waited++ == 100) kill(pid, SIGKILL);
      usleep(10000);
    }
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; fd++)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free number: this one.
      int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) close(null);
    }
}

void Say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string Shown(std::string_view name) {
  bool plain = true;
  for (unsigned char c : name) plain = plain && c >= 0x20 && c != 0x7F;
  if (plain) return std::string(name);
  std::string shown;
  for (unsigned char c : name) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    shown += c == '\n'               ? "\\n"
             : c == '\r'             ? "\\r"
             : c == '\t'             ? "\\t"
             : c == '\\'             ? "\\\\"
             : c < 0x20 || c == 0x7F ? hex
                                     : std::string(1, static_cast<char>(c));
  }
  return shown;
}

std::string FindProgram(std::string_view name) {
  const char* env = std::getenv("PATH");
  std::string path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + std::string(name);
    if (IsRegularFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

void CatchEndingSignals() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaction(s, &action, nullptr);
}

int CaughtSignal() { return gCaught; }

void EndBySignal() {
  int signal = gCaught;
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

std::vector<std::string> ChildEnvironment(const ArchiverCommand& command, const std::string& work) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; e++)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0 &&
        (command.Locale.empty() || std::strncmp(*e, "LC_ALL=", 7) != 0))
      env.emplace_back(*e);
  if (!work.empty()) env.push_back("TMPDIR=" + work);
  if (!command.Locale.empty()) env.push_back("LC_ALL=" + std::string(command.Locale));
  return env;
}

int Spawn(const ArchiverCommand& command, const std::string& program,
          const std::vector<std::string>& args, const std::string& cwd, const std::string& work,
          const std::string& output) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = Pointers(words);
  std::vector<std::string> envWords = ChildEnvironment(command, work);
  std::vector<char*> env = Pointers(envWords);
  posix::SpawnOptions options;
  options.Cwd = cwd;
  options.OutputPath = output;
  options.CloseOthers = true;
  sigset_t ending, old;
  sigemptyset(&ending);
  for (int s : kEndingSignals) sigaddset(&ending, s);
  std::fflush(nullptr);
  // A signal between the start and gChild would not reach the archiver: held till then.
  sigprocmask(SIG_BLOCK, &ending, &old);
  pid_t pid;
  int err = posix::Spawn(program.c_str(), argv.data(), env.data(), options, pid);
  if (err == 0) gChild = pid;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (err != 0) {
    Say("kestrova-cmd: cannot start " + program + ": " + std::strerror(err));
    return kFailed;
  }
  // Ctrl-\ at the terminal reaches this process too; like system(3) it waits for the
  // archiver instead of dying of it, so that the step is still undone.
  struct sigaction ignore = {}, oldQuit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  int status = WaitFor(pid);
  gChild = 0;
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return status;
}

}  // namespace cmd
