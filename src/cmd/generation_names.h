// Generations' names and the policy that prunes them: pure, no file is touched.
#pragma once

#include <time.h>

#include <string>
#include <string_view>
#include <vector>

namespace cmd {

// The time of a calendar date and clock time, in UTC or (Utc false) the local time zone.
time_t CalendarTime(int year, int month, int day, int hour, int minute, int second, bool utc);

// What a generation's name says besides its time.
enum class GenerationMark { None, Kept, Damaged };

// A generation's file name taken apart: BASE-YYYYMMDD-HHMMSS[-N][-kept|-damaged]EXT.
struct GenerationName {
  time_t Time = 0;   // the kept archive's modification time, UTC
  int Sequence = 1;  // 2, 3 ... for more than one in the same second
  GenerationMark Mark = GenerationMark::None;
};

// "Kestro-20261224-190100-2-kept.ZIP" for Base "Kestro", Extension ".ZIP".
std::string GenerationFileName(std::string_view base, std::string_view extension,
                               const GenerationName& name);

// Takes File apart if it is a generation of Base with Extension (both compared without
// case); false for any other name.
bool ParseGenerationName(std::string_view file, std::string_view base, std::string_view extension,
                         GenerationName& name);

// "replaced-20261224-190100": the folder a restore moves the files it replaces into.
std::string ReplacedFolderName(time_t time);
bool IsReplacedFolderName(std::string_view name);

// KESTROVA_KEEP: how many generations each rule keeps, newest first. A rule not named
// counts 0 once any is named; "0" keeps none and makes no generation at all.
struct KeepPolicy {
  int Last = 10;
  int Daily = 7;
  int Weekly = 4;
  int Monthly = 0;
  bool None = false;  // "0"
};

// The policy that Text asks for (empty: the default); false when it is not one.
bool ParseKeepPolicy(std::string_view text, KeepPolicy& policy);

// True when KESTROVA_KEEP is "0": no generations directory is written at all.
bool KeepsNone();

// One generation as the policy sees it.
struct PolicyEntry {
  time_t Time = 0;
  int Sequence = 1;
  GenerationMark Mark = GenerationMark::None;
};

// Which of Entries the policy keeps (same order). Each rule keeps the newest generation
// of each of its N newest periods (the generation itself, the UTC day, the ISO week, the
// month); the five newest "kept" ones are exempt; damaged ones are never pruned.
std::vector<bool> PolicyKeeps(const std::vector<PolicyEntry>& entries, const KeepPolicy& policy);

}  // namespace cmd
