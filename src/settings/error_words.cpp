/*
 * Turns a DOS error number into message words: both lookups share one table and one row search,
 * and each falls back to the last row where its own column is blank.
 */
#include "settings/error_words.h"

#include "platform/pc.h"

namespace settings {
namespace {

struct ErrorWords {
  int DosError;
  std::string_view File;   // empty: the last row's
  std::string_view Start;  // empty: the last row's
};

// The catch-all row must stay last with both columns filled, since kOther is picked by position.
constexpr ErrorWords kErrorWords[] = {
    {pc::kFileNotFound, "the file is not there", "file not found"},
    {pc::kPathNotFound, "a directory on its path is not there", "path not found"},
    {pc::kTooManyFiles, "too many files are open", ""},
    {pc::kAccessDenied, "access to it is denied", "access denied"},
    {pc::kNotEnoughMemory, "not enough memory", "not enough memory"},
    {pc::kInvalidFormat, "", "not a program"},
    {pc::kReadFault, "it could not be read", ""},
    {pc::kWriteFault, "the disk is full, or a write failed", ""},
    {pc::kWriteProtected, "it lies on a read-only file system", ""},
    {0, "the system refused", "cannot be run"},  // any other
};
constexpr const ErrorWords& kOther = kErrorWords[std::size(kErrorWords) - 1];

// An unlisted number, like 0 itself, gets the last row.
const ErrorWords& RowOf(int dosError) {
  for (const ErrorWords& row : kErrorWords)
    if (row.DosError == dosError) return row;
  return kOther;
}

}  // namespace

std::string_view FileErrorWords(int dosError) {
  std::string_view words = RowOf(dosError).File;
  return words.empty() ? kOther.File : words;
}

std::string_view StartErrorWords(int dosError) {
  std::string_view words = RowOf(dosError).Start;
  // A listed error can still lack start words: kTooManyFiles gives "cannot be run".
  return words.empty() ? kOther.Start : words;
}

}  // namespace settings
