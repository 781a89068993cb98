#include "terminal/key_wait.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/host.h"
#include "posix/monotonic_clock.h"
#include "terminal/signals.h"

namespace pc::keys {
namespace {

void OnKey(std::uint16_t keyWord, void*) {
  // Ctrl-C is this host's Ctrl-Break.
  if ((keyWord & 0xFF) == 3) {
    RaiseBreak();
  } else {
    PushKey(keyWord);
  }
}

void EndOfInput(Input& in) {
  Expire(*in.Keys, OnKey, nullptr);
  in.Ended = true;
}

}  // namespace

Woken WaitForInput(Input& in, long long deadline, bool peek) {
  long long now = posix::NowMs();
  bool waiting = Waiting(*in.Keys);
  if (waiting && now >= in.ExpireAt) {
    Expire(*in.Keys, OnKey, nullptr);
    return Woken::Again;
  }
  if (deadline >= 0 && now >= deadline) return Woken::Deadline;
  long long wait = deadline >= 0 ? deadline - now : -1;
  if (waiting && (wait < 0 || in.ExpireAt - now < wait)) wait = in.ExpireAt - now;

  // Signals stay blocked from the look at their flags until the wait starts, so one
  // that comes in between still ends the wait.
  sigset_t old;
  sigprocmask(SIG_BLOCK, &term::NotedSignals(), &old);
  if (term::SignalNoted()) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return Woken::Again;
  }
  pollfd fd{in.Fd, POLLIN, 0};
  timespec ts = posix::WaitOf(wait);
  int ready = ppoll(&fd, 1, wait >= 0 ? &ts : nullptr, &old);
  int pollErr = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (ready < 0) {
    if (pollErr != EINTR) EndOfInput(in);
    return Woken::Again;
  }
  if (ready == 0) return Woken::Again;
  // A caller that only asks whether a key is there leaves it unread, so it reaches
  // whoever reads the input next (after the program, the shell).
  if (peek && !waiting && (fd.revents & POLLIN)) return Woken::Input;
  if (fd.revents & POLLNVAL) {
    EndOfInput(in);
    return Woken::Again;
  }
  // One byte at a time, and no more once a key is complete: what follows it stays in
  // the terminal, so a long paste never overflows the key queue and the keys after the
  // one that ends the program reach the shell.
  char byte;
  ssize_t n = read(in.Fd, &byte, 1);
  if (n > 0) {
    Feed(*in.Keys, std::string_view(&byte, 1), OnKey, nullptr);
    if (Waiting(*in.Keys)) in.ExpireAt = posix::NowMs() + kExpireMs;
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    EndOfInput(in);
  }
  return Woken::Again;
}

}  // namespace pc::keys
