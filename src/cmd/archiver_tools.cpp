/*
 * Runs an archiver's own list, test and extract tools with the programs and words of its command
 * table row, and reads back what they print. ListArchiveEntries joins the pieces: it gets a name
 * the lister can open, runs the lister with its output in a scratch file, reads that file whole
 * and has it parsed into entries. Scratch must be a writable directory, as the listing and the
 * short-named link are both made there.
 */
#include "cmd/archiver_tools.h"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "cmd/child.h"

namespace cmd {

namespace {

template <size_t N>
std::vector<std::string> WordList(const std::array<std::string_view, N>& words) {
  // The table's arrays have a fixed size, so unused places are empty and must not reach the tool
  // as empty arguments.
  std::vector<std::string> list;
  for (std::string_view w : words)
    if (!w.empty()) list.emplace_back(w);
  return list;
}

}  // namespace

std::string_view VerboseListerOf(const ArchiverCommand& command) { return command.VerboseLister; }

std::vector<std::string> VerboseListWords(const ArchiverCommand& command) {
  return WordList(command.VerboseListerWords);
}

std::string_view TesterOf(const ArchiverCommand& command) { return command.Tester; }

std::vector<std::string> TestWords(const ArchiverCommand& command) {
  return WordList(command.TesterWords);
}

std::string_view ExtractorOf(const ArchiverCommand& command) { return command.Extractor; }

std::vector<std::string> ExtractWords(const ArchiverCommand& command) {
  return WordList(command.ExtractorWords);
}

std::string ExtractName(const ArchiverCommand& command, const std::string& name) {
  // A name that begins with a switch character is refused here, not prefixed with "./", since it
  // has to match the stored entry.
  if (name.empty() || command.SwitchChars.find(name[0]) != std::string_view::npos) return {};
  if (CommandWord(command) != "pkzip")
    return command.ExpandsWildcards && name.find_first_of("*?[]") != std::string::npos ? "" : name;
  std::string escaped;
  // Each wildcard becomes a bracket set of one character, so a[1]*.txt turns into a[[]1][*].txt. A
  // lone ] needs no escape, because its opening bracket is already literal.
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

int RunTool(const ArchiverCommand& command, std::string_view tool,
            const std::vector<std::string>& args, const std::string& cwd,
            const std::string& output) {
  std::string program = FindProgram(tool);
  if (program.empty()) return -1;
  return Spawn(command, program, args, cwd, "", output);
}

std::string ToolPath(const ArchiverCommand& command, const std::string& path,
                     const std::string& scratch) {
  // Without a slash, rfind gives npos and npos + 1 is 0, so the whole path is the name. With
  // LongestName 12, a name of 26 characters goes through the link.
  std::string name = path.substr(path.rfind('/') + 1);
  if (command.LongestName == 0 || name.size() <= command.LongestName) return path;
  std::string link = scratch + "/GEN." + std::string(command.Format->Extension);
  // symlink fails when the name exists, so a link left by an earlier call must go first. If
  // linking still fails, the caller gets the long path back.
  unlink(link.c_str());
  return symlink(path.c_str(), link.c_str()) == 0 ? link : path;
}

std::string ReadWhole(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

std::string LastLine(const std::string& text) {
  // For "ok", "bad " and a blank line, end lands on the d and start on the break after ok, which
  // gives "bad" without its trailing space.
  size_t end = text.find_last_not_of("\n ");
  if (end == std::string::npos) return {};
  size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

bool ListArchiveEntries(const ArchiverCommand& command, const std::string& path,
                        const std::string& scratch, std::vector<ArchiveEntry>& entries,
                        std::string& why) {
  std::vector<std::string> args = VerboseListWords(command);
  args.push_back(ToolPath(command, path, scratch));
  std::string out = scratch + "/listing";
  int status = RunTool(command, VerboseListerOf(command), args, "", out);
  std::string text = ReadWhole(out);
  // Removed before the status is looked at, so no return below leaves the listing behind.
  unlink(out.c_str());
  if (status == -1) {
    why = "the lister " + std::string(VerboseListerOf(command)) + " is not installed";
    return false;
  }
  // A failed lister's output is not parsed. Output that cannot be parsed is reported here too, and
  // then the message says exit 0.
  if (status != 0 || !ParseEntries(command, text, entries)) {
    why = std::string(VerboseListerOf(command)) + " cannot list it (exit " +
          std::to_string(status) + ")";
    return false;
  }
  return true;
}

}  // namespace cmd
