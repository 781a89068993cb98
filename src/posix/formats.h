// The nine archive formats, as both programs know them: the backup run names a format,
// starts its archiver with its words and finds the archive by its extension; the
// command interpreter takes the archiver's command word.
#pragma once

#include <string_view>

namespace posix {

struct ArchiveFormat {
  std::string_view Name;       // the format's name, as the settings and the command line give it
  std::string_view Prefix;     // the backup run's archiver words, each followed by a blank
  std::string_view Extension;  // the archive's, without the dot
  std::string_view Word;       // the DOS command word: Prefix's first word
};

constexpr int kFormatCount = 9;

// By the settings' format index. ARC has no agreed command; its usual update command
// keeps the line starting with an archiver, not the archive path.
constexpr ArchiveFormat kFormats[kFormatCount] = {
    {"RAR", "rar u ", "RAR", "rar"},
    {"ARC", "arc u ", "ARC", "arc"},
    {"ZIP", "pkzip -u -r -P ", "ZIP", "pkzip"},
    {"LHA", "lha u ", "LZH", "lha"},
    {"ARJ", "arj u ", "ARJ", "arj"},
    {"SQZ", "sqz u ", "SQZ", "sqz"},
    {"ZOO", "zoo -update ", "ZOO", "zoo"},
    {"UC2", "us uuc asp ", "UC2", "us"},
    {"AIN", "ain a /m1 /r ", "AIN", "ain"},
};

// Each command word is its prefix's first word.
static_assert([] {
  for (const ArchiveFormat& f : kFormats)
    if (!f.Prefix.starts_with(f.Word) || f.Prefix.substr(f.Word.size(), 1) != " ") return false;
  return true;
}());

}  // namespace posix
