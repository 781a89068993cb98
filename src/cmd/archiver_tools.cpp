#include "cmd/archiver_tools.h"

#include <array>

namespace cmd {

namespace {

// Each format's tester and extractor, by the DOS command word. (One format a line.)
struct Tools {
  std::string_view Word;
  std::string_view Lister;
  std::array<std::string_view, 2> ListWords;
  std::string_view Tester;
  std::array<std::string_view, 2> TestWords;
  std::string_view Extractor;
  std::array<std::string_view, 3> ExtractWords;
};
// clang-format off
constexpr Tools kTools[] = {
    {"pkzip", "unzip", {"-Z", "-T"}, "unzip", {"-tqq"}, "unzip", {"-j", "-o", "-qq"}},
    {"arj", "arj", {"v"}, "arj", {"t", "-y"}, "arj", {"e", "-y"}},
    {"lha", "lha", {"l"}, "lha", {"t"}, "lha", {"xfi"}},
    {"arc", "arc", {"v"}, "arc", {"t"}, "arc", {"x"}},
};
// clang-format on

const Tools* ToolsOf(const ArchiverCommand& command) {
  for (const Tools& t : kTools)
    if (t.Word == CommandWord(command)) return &t;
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

std::string_view VerboseListerOf(const ArchiverCommand& command) {
  const Tools* t = ToolsOf(command);
  return t != nullptr ? t->Lister : std::string_view();
}

std::vector<std::string> VerboseListWords(const ArchiverCommand& command) {
  const Tools* t = ToolsOf(command);
  return t != nullptr ? WordList(t->ListWords) : std::vector<std::string>();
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
  if (CommandWord(command) != "pkzip")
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
