/*
 * Sorts matched file names into a group and cuts the group into argument lists sized for the
 * system's limit. AddNames fills the FileGroup and returns the refusals; UseWholeDirectory
 * compares a directory with the group's Paths, so it has to run after it, and may replace the
 * names by one wildcard word. GroupCalls then makes the calls, with the room from ArgumentRoom,
 * and CallArguments puts the archiver's own words around each.
 */
#include "cmd/call_plan.h"

namespace cmd {

namespace {

// What a word costs a new process: its bytes, the closing null and its pointer. "A.DTA" costs 5 +
// 1 + 8 = 14 with eight-byte pointers.
size_t WordSize(const std::string& word) { return word.size() + 1 + sizeof(char*); }

// As many names a call as fit in Room.
std::vector<std::vector<std::string>> SplitCalls(size_t room,
                                                 const std::vector<std::string>& names) {
  std::vector<std::vector<std::string>> calls(1);
  size_t used = 0;
  for (const std::string& n : names) {
    // With room for 30 bytes and three names of 14, the third would make 42 and opens a second
    // call. A name larger than the room still gets a call of its own.
    if (used + WordSize(n) > room && !calls.back().empty()) {
      calls.emplace_back();
      used = 0;
    }
    calls.back().push_back(n);
    used += WordSize(n);
  }
  return calls;
}

}  // namespace

std::vector<RefusedName> AddNames(const ArchiverCommand& command, const std::string& prefix,
                                  const std::vector<std::string>& matches, FileGroup& group) {
  std::vector<RefusedName> refused;
  for (const std::string& m : matches) {
    std::string path = prefix + m;
    if (!CanTakeName(command, path)) {
      refused.push_back({path, Refusal::CannotBeGiven});
    } else if (!CanStoreName(command, path)) {
      refused.push_back({path, Refusal::CannotStore});
    } else if (!CanListName(command, path)) {
      refused.push_back({path, Refusal::CannotList});
    } else {
      group.Names.push_back(NameWord(command, path));
      group.Paths.push_back(path);
    }
  }
  return refused;
}

void UseWholeDirectory(const ArchiverCommand& command, const std::string& prefix,
                       const std::vector<std::string>& entries, FileGroup& group) {
  if (!command.ScansPerName || group.Paths.empty() || prefix.empty() ||
      !CanTakeName(command, prefix))
    return;
  std::vector<std::string> others;
  size_t next = 0;
  for (const std::string& entry : entries) {
    std::string path = prefix + entry;
    // One forward pass pairs the two lists, so entries must come in the order of Paths. With
    // entries A, B, C, D and paths A, B, D, only C goes to Others.
    if (next < group.Paths.size() && group.Paths[next] == path) {
      next++;
      continue;
    }
    if (!CanTakeName(command, path) || path.find('\n') != std::string::npos) return;
    others.push_back(NameWord(command, path));
    if (others.size() >= group.Paths.size()) return;
  }
  // Some path was not met among the entries. The group is changed only below, so each early return
  // leaves its plain names in force.
  if (next != group.Paths.size()) return;
  group.AllWord = NameWord(command, prefix + "*");
  group.Others = others;
}

size_t ArgumentRoom(size_t limit, const std::vector<std::string>& environment,
                    const std::vector<std::string>& fixed) {
  size_t used = 4096;  // slack for the program's own path and the loader's auxiliary data
  for (const std::string& e : environment) used += WordSize(e);
  for (const std::string& w : fixed) used += WordSize(w);
  // The sizes are unsigned, so a plain subtraction could wrap to a huge room.
  return limit > used ? limit - used : 0;
}

std::vector<std::string> CallArguments(const ArchiverCommand& command, bool existed, bool written,
                                       const std::string& archive, const std::string& second,
                                       const std::vector<std::string>& names) {
  if (existed && !written && !command.OutSwitch.empty())
    return HostArguments(command, true, archive, names, second);
  return HostArguments(command, existed || written, second, names);
}

std::string LeaveOutList(const std::string& work, size_t index) {
  return work + "/leave-out-" + std::to_string(index);
}

std::vector<std::vector<std::string>> GroupCalls(const ArchiverCommand& command, size_t room,
                                                 const std::string& work, const FileGroup& group,
                                                 size_t index) {
  // Room matters only for plain names; a whole directory is one call of at most two words.
  if (group.AllWord.empty()) return SplitCalls(room, group.Names);
  std::vector<std::string> call{group.AllWord};
  if (!group.Others.empty())
    call.push_back(std::string(command.LeaveOut) + LeaveOutList(work, index));
  return {call};
}

std::string Quoted(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789-_./:=@%+,") == std::string::npos)
    return word;
  std::string q = "'";
  // A single quote closes the quoting, stands escaped and reopens it: IT'S becomes 'IT'\''S'.
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = Quoted(program);
  for (const std::string& a : args) line += " " + Quoted(a);
  return line;
}

}  // namespace cmd
