#include "cmd/archiver_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "posix/spawn.h"

extern char** environ;

namespace cmd {

namespace {

// Each format's tester and extractor, by the DOS command word. (One format a line.)
struct Tools {
  std::string_view Word;
  std::string_view Tester;
  std::array<std::string_view, 2> TestWords;
  std::string_view Extractor;
  std::array<std::string_view, 3> ExtractWords;
};
// clang-format off
constexpr Tools kTools[] = {
    {"pkzip", "unzip", {"-tqq"}, "unzip", {"-j", "-o", "-qq"}},
    {"arj", "arj", {"t", "-y"}, "arj", {"e", "-y"}},
    {"lha", "lha", {"t"}, "lha", {"xfi"}},
    {"arc", "arc", {"t"}, "arc", {"x"}},
};
// clang-format on

const Tools* ToolsOf(const ArchiverCommand& command) {
  for (const Tools& t : kTools)
    if (t.Word == command.Word) return &t;
  return nullptr;
}

template <size_t N>
std::vector<std::string> WordList(const std::array<std::string_view, N>& words) {
  std::vector<std::string> list;
  for (std::string_view w : words)
    if (!w.empty()) list.emplace_back(w);
  return list;
}

}  // namespace

std::string FindProgram(std::string_view name) {
  const char* env = std::getenv("PATH");
  std::string path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + std::string(name);
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

int SpawnAndWait(const ArchiverCommand& command, const std::vector<std::string>& argv,
                 const std::string& cwd, const std::string& output) {
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  std::vector<std::string> envWords;
  for (char** e = environ; *e != nullptr; e++)
    if (command.Locale.empty() || std::strncmp(*e, "LC_ALL=", 7) != 0) envWords.emplace_back(*e);
  if (!command.Locale.empty()) envWords.push_back("LC_ALL=" + std::string(command.Locale));
  std::vector<char*> env;
  for (std::string& e : envWords) env.push_back(e.data());
  env.push_back(nullptr);
  int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  posix::SpawnOptions options;
  options.Output = out;
  options.Cwd = cwd;
  options.CloseOthers = true;
  pid_t pid;
  int error = posix::Spawn(args[0], args.data(), env.data(), options, pid);
  close(out);
  if (error != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::string_view TesterOf(const ArchiverCommand& command) {
  const Tools* t = ToolsOf(command);
  return t != nullptr ? t->Tester : std::string_view();
}

std::vector<std::string> TestWords(const ArchiverCommand& command) {
  const Tools* t = ToolsOf(command);
  return t != nullptr ? WordList(t->TestWords) : std::vector<std::string>();
}

std::string_view ExtractorOf(const ArchiverCommand& command) {
  const Tools* t = ToolsOf(command);
  return t != nullptr ? t->Extractor : std::string_view();
}

std::vector<std::string> ExtractWords(const ArchiverCommand& command) {
  const Tools* t = ToolsOf(command);
  return t != nullptr ? WordList(t->ExtractWords) : std::vector<std::string>();
}

std::string ExtractName(const ArchiverCommand& command, const std::string& name) {
  if (name.empty() || command.SwitchChars.find(name[0]) != std::string_view::npos) return {};
  if (command.Word != "pkzip")
    return command.ExpandsWildcards && name.find_first_of("*?[]") != std::string::npos ? "" : name;
  std::string escaped;
  for (char c : name) {
    if (c == '[' || c == '*' || c == '?') {
      escaped += '[';
      escaped += c;
      escaped += ']';
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace cmd
