// Times commands side by side: every round runs each command once, in turns, so that a
// change of the machine's load falls on all of them alike. A command is its words split
// at blanks (no quoting); leading NAME=VALUE words set its environment. PREPARE, when not
// empty, runs through /bin/sh before each timed start, untimed.
//
//   bench_peers ROUNDS PREPARE LABEL COMMAND [LABEL COMMAND]...
//
// Prints, for each, min, median and max in ms, and its median over the first's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Peer {
  std::string Label;
  std::vector<std::string> Words;  // the program and its arguments
  std::vector<std::string> Env;    // the environment it runs with
  std::vector<double> Ms;
};

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> p;
  for (std::string& w : words) p.push_back(w.data());
  p.push_back(nullptr);
  return p;
}

// Runs the program and waits; its exit status, or -1.
int RunOnce(Peer& peer) {
  std::vector<char*> argv = Pointers(peer.Words), envp = Pointers(peer.Env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 3) % 2 != 0) {
    std::fprintf(stderr, "usage: bench_peers ROUNDS PREPARE LABEL COMMAND [LABEL COMMAND]...\n");
    return 2;
  }
  int rounds = std::atoi(argv[1]);
  std::string prepare = argv[2];
  std::vector<Peer> peers;
  for (int i = 3; i + 1 < argc; i += 2) {
    Peer p;
    p.Label = argv[i];
    for (char** e = environ; *e != nullptr; e++) p.Env.emplace_back(*e);
    for (const std::string& w : Split(argv[i + 1])) {
      size_t eq = w.find('=');
      if (p.Words.empty() && eq != std::string::npos && eq > 0) {
        std::string name = w.substr(0, eq + 1);
        std::erase_if(p.Env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        p.Env.push_back(w);
      } else {
        p.Words.push_back(w);
      }
    }
    peers.push_back(p);
  }
  // One round first, untimed: the caches warm, and a command that fails stops it all.
  for (int r = -1; r < rounds; ++r)
    for (Peer& p : peers) {
      if (!prepare.empty() && std::system(prepare.c_str()) != 0) {
        std::fprintf(stderr, "the preparation failed: %s\n", prepare.c_str());
        return 1;
      }
      auto t = std::chrono::steady_clock::now();
      int status = RunOnce(p);
      double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
      if (status != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", p.Label.c_str(), status);
        return 1;
      }
      if (r >= 0) p.Ms.push_back(ms);
    }
  double base = Median(peers[0].Ms);
  for (const Peer& p : peers)
    std::printf("  %-44s min %9.2f  median %9.2f  max %9.2f ms  %6.3f x\n", p.Label.c_str(),
                *std::min_element(p.Ms.begin(), p.Ms.end()), Median(p.Ms),
                *std::max_element(p.Ms.begin(), p.Ms.end()), Median(p.Ms) / base);
  return 0;
}
