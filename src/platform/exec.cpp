// Starting a program with an argument line, as the DOS exec service does: no shell, the
// line split at blanks, and the caller waits until the child ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "posix/monotonic_clock.h"
#include "posix/spawn.h"

extern char** environ;

namespace pc {
namespace {

volatile sig_atomic_t gInterruptedWhileWaiting = 0;

void NoteInterrupt(int) { gInterruptedWhileWaiting = 1; }

// The words of an argument line, split at runs of blanks with no quoting (the DOS
// runtime's rule), each converted from code page 437 to UTF-8.
std::vector<std::string> SplitWords(std::string_view argLine) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < argLine.size()) {
    std::size_t end = argLine.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = argLine.size();
    if (end > start) words.push_back(Utf8FromCp437(argLine.substr(start, end - start)));
    start = end + 1;
  }
  return words;
}

// While the child runs (set up after the host has handed the terminal over, so that
// the host's own handlers cover the moments before and after), Ctrl-C and Ctrl-\ reach
// it from the terminal; like system(3) this process does not die of them, but a Ctrl-C
// is remembered and becomes the PC's Ctrl-Break once the child is gone. Ctrl-Z stops
// this process together with the child, so the shell gets the terminal back and "fg"
// resumes both. SIGCHLD is blocked so that no handler can reap the child first.
struct WaitSignals {
  struct sigaction oldInt, oldQuit, oldStop;
  sigset_t oldMask;

  WaitSignals() {
    gInterruptedWhileWaiting = 0;
    struct sigaction note = {};
    note.sa_handler = NoteInterrupt;
    sigemptyset(&note.sa_mask);
    sigaction(SIGINT, &note, &oldInt);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &oldStop);
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &oldMask);
  }
  ~WaitSignals() {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigaction(SIGTSTP, &oldStop, nullptr);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  }
};

// How long a child that was passed an ending signal has to undo its work and end
// before it is killed: the command interpreter gives its archiver a second, and the
// whole run is to end within two.
constexpr long long kEndGraceMs = 1500;

// Waits for the child to end, as waitpid. An ending signal (SIGTERM, SIGHUP) noted for
// this process meanwhile is passed on to the child, which then has kEndGraceMs to end
// before it is killed; the host ends the program by that signal once the child is gone.
// The wait sleeps on the child's process descriptor and wakes for a signal only.
pid_t WaitForChild(pid_t pid, int& status) {
  int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // The ending signals stay blocked between the look at their note and the wait, so one
  // that comes in between still ends the wait.
  sigset_t ends, old;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGHUP);
  sigprocmask(SIG_BLOCK, &ends, &old);
  sigset_t waitMask = old;
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGHUP);
  int passedOn = 0;
  long long killAt = -1;
  pid_t got;
  for (;;) {
    got = waitpid(pid, &status, WNOHANG);
    if (got == pid || (got == -1 && errno != EINTR)) break;
    int end = CurrentHost().EndSignal();
    if (end != 0 && passedOn == 0) {
      kill(pid, end);
      passedOn = end;
      killAt = posix::NowMs() + kEndGraceMs;
    }
    long long waitMs = -1;
    if (killAt >= 0) {
      waitMs = killAt - posix::NowMs();
      if (waitMs <= 0) {
        kill(pid, SIGKILL);
        killAt = -1;
        waitMs = -1;
      }
    }
    if (pidFd < 0 && (waitMs < 0 || waitMs > 100)) waitMs = 100;  // no process descriptor
    timespec ts = posix::WaitOf(waitMs);
    pollfd child{pidFd, POLLIN, 0};
    ppoll(&child, pidFd >= 0 ? 1 : 0, waitMs >= 0 ? &ts : nullptr, &waitMask);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pidFd >= 0) close(pidFd);
  return got;
}

// The private file that a captured child's output goes to: unnamed, so nothing is left
// behind, and emptied for every child.
int gCaptureFd = -1;

int CaptureFile() {
  if (gCaptureFd < 0) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    gCaptureFd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (gCaptureFd < 0) {
      std::string path = dir + "/kestrova-output.XXXXXX";
      gCaptureFd = mkostemp(path.data(), O_CLOEXEC);
      if (gCaptureFd >= 0) unlink(path.c_str());
    }
  }
  // The child writes at the file's shared offset, so that goes back to the start too.
  if (gCaptureFd >= 0 && (ftruncate(gCaptureFd, 0) != 0 || lseek(gCaptureFd, 0, SEEK_SET) != 0))
    return -1;
  return gCaptureFd;
}

ChildResult SpawnAndWait(const std::string& file, std::vector<std::string>& words, int output) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // No descriptor beyond 0, 1 and 2 reaches the child.
  posix::SpawnOptions options;
  options.Output = output;
  options.CloseOthers = true;
  ChildResult result{ChildOutcome::NotStarted, 0};
  WaitSignals waiting;
  pid_t pid;
  int error = posix::Spawn(file.c_str(), argv.data(), environ, options, pid);
  if (error != 0) {
    // No more processes is the nearest thing to DOS's "not enough memory" for a start.
    result.Status = error == EAGAIN ? kNotEnoughMemory : DosError(error, kFileNotFound);
  } else {
    result.Outcome = ChildOutcome::Exited;
    int status = 0;
    pid_t got = WaitForChild(pid, status);
    if (got == -1) {
      result.Status = -1;  // the child's end could not be learnt: not a success
    } else if (WIFSIGNALED(status)) {
      result.Outcome = ChildOutcome::Signalled;
      result.Status = WTERMSIG(status);
    } else {
      result.Status = WEXITSTATUS(status);
    }
  }
  return result;
}

ChildResult Run(std::string_view path, std::string_view argLine, int output) {
  std::string file(path);
  std::vector<std::string> words = SplitWords(argLine);
  words.insert(words.begin(), file);

  CurrentHost().Present();
  CurrentHost().ChildStarting();
  ChildResult result = SpawnAndWait(file, words, output);
  CurrentHost().ChildEnded();
  if (gInterruptedWhileWaiting) RaiseBreak();
  return result;
}

}  // namespace

ChildResult Exec(std::string_view path, std::string_view argLine) { return Run(path, argLine, -1); }

ChildResult ExecCaptured(std::string_view path, std::string_view argLine) {
  int output = CaptureFile();
  // Without a file to keep it in, the output is shown rather than lost.
  return Run(path, argLine, output);
}

// What the output shown last held, as far as a repeat of it is looked for (the reasons a
// step failed are a few lines); an output longer than this is never a repeat.
constexpr std::size_t kRepeatLimit = 16384;
std::string gShownOutput;
bool gShownWhole = false;

// The start of the captured output, up to kRepeatLimit bytes and one more (so that a
// longer one is known as such).
std::string CapturedStart() {
  std::string start(kRepeatLimit + 1, '\0');
  ssize_t n = gCaptureFd < 0 ? 0 : pread(gCaptureFd, start.data(), start.size(), 0);
  start.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return start;
}

void ShowCapturedOutput(int stream) {
  if (gCaptureFd < 0) return;
  gShownOutput = CapturedStart();
  gShownWhole = gShownOutput.size() <= kRepeatLimit;
  char chunk[8192];
  off_t at = 0;
  ssize_t n;
  while ((n = pread(gCaptureFd, chunk, sizeof chunk, at)) > 0) {
    CurrentHost().WriteStream(stream, std::string_view(chunk, static_cast<std::size_t>(n)));
    at += n;
  }
}

int CapturedLastLine(char (&out)[256]) {
  if (gCaptureFd < 0) return 0;
  // The end of the output is enough for one line.
  char tail[4096];
  off_t size = lseek(gCaptureFd, 0, SEEK_END);
  off_t at = size > static_cast<off_t>(sizeof tail) ? size - static_cast<off_t>(sizeof tail) : 0;
  ssize_t n = size > 0 ? pread(gCaptureFd, tail, sizeof tail, at) : 0;
  std::string_view text(tail, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::size_t start = text.rfind('\n');
  return Cp437FromUtf8(start == std::string_view::npos ? text : text.substr(start + 1), out, 255);
}

bool CapturedOutputRepeats() {
  if (!gShownWhole || gShownOutput.empty()) return false;
  return CapturedStart() == gShownOutput;
}

}  // namespace pc
