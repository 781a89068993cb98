#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/pc.h"

extern char** environ;

namespace pc {

ChildResult Exec(std::string_view path, std::string_view argLine) {
  std::string file(path);
  std::vector<std::string> words{file};
  std::string word;
  for (char c : argLine) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word), word.clear();
      continue;
    }
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      word += c;
    } else {
      char utf8[4];
      word.append(utf8, EncodeUtf8(kCp437ToUnicode[b], utf8));
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  CurrentHost().Present();
  CurrentHost().ChildStarting();
  pid_t pid;
  ChildResult result{false, false, 0};
  if (posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
    result.Started = true;
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
      result.Signalled = true;
      result.Status = WTERMSIG(status);
    } else {
      result.Status = WEXITSTATUS(status);
    }
  }
  CurrentHost().ChildEnded();
  return result;
}

}  // namespace pc
