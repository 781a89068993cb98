// The nine optional file groups as the program shows and archives them: the one table
// that the backup run, the settings form and the status screen read.
#pragma once

#include <string_view>

#include "settings/settings.h"

namespace settings {

struct FileGroupRow {
  std::string_view Name;                  // in the settings text's names: "Backup NAME every"
  std::string_view StepLabel;             // on the progress banner while it is archived
  ShortString SettingsBlock::*Directory;  // the directory the pattern is looked for in
  std::string_view Pattern;               // appended to the directory
  std::string_view FormLabel;             // the form's item, before TRUE/FALSE
  std::string_view FormEveryLabel;        // the same row, before the count
  std::string_view FormHelp;              // the form's help row while the item is edited
  // The status screen's three rows; empty for a group that screen does not show.
  std::string_view StatusEnabled;
  std::string_view StatusRunsLeft;
  std::string_view StatusEvery;
};

// In FileGroup order.
constexpr FileGroupRow kFileGroups[kGroupCount] = {
    {"SHELVUS.INI", "SHELVUS .INI", &SettingsBlock::ShelvusDir, "\\shelvus.ini",
     "Backup SHELVUS.INI? ", "Backup SHELVUS.INI  every ",
     "Backup SHELVUS.INI,  TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
     "Backup SHELVUS.INI:              ", "Runs left to backup SHELVUS.INI: ",
     "Backup SHELVUS.INI every:        "},
    {"SHELVUS.CAT", "SHELVUS .CAT", &SettingsBlock::ShelvusDir, "\\shelvus.cat",
     "Backup SHELVUS.CAT? ", "Backup SHELVUS.CAT  every ",
     "Backup SHELVUS.CAT,  TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
     "Backup SHELVUS.CAT:              ", "Runs left to backup SHELVUS.CAT: ",
     "Backup SHELVUS.CAT every:        "},
    {"PRINTERS.DEF", "PRINTERS.DEF", &SettingsBlock::ShelvusDir, "\\printers.def",
     "Backup PRINTERS.DEF? ", "Backup PRINTERS.DEF every ",
     "Backup PRINTERS.DEF, TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.", "", "", ""},
    {"SHELVUS.CFR", "SHELVUS .CFR", &SettingsBlock::ShelvusDir, "\\shelvus.CFR",
     "Backup SHELVUS.CFR? ", "Backup SHELVUS.CFR  every ",
     "Backup SHELVUS.CFR,  TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.", "", "", ""},
    {"SHELVUS.CSR", "SHELVUS .CSR", &SettingsBlock::ShelvusDir, "\\shelvus.CSR",
     "Backup SHELVUS.CSR? ", "Backup SHELVUS.CSR  every ",
     "Backup SHELVUS.CSR,  TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.", "", "", ""},
    {"*.MAC", "       *.MAC", &SettingsBlock::ShelvusDir, "\\*.mac", "Backup *.MAC? ",
     "Backup *.MAC every ", "Backup *.MAC, TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
     "Backup *.MAC:                    ", "Runs left to backup *.MAC:       ",
     "Backup *.MAC every:              "},
    {"*.LOG", "       *.LOG", &SettingsBlock::CatalogDir, "\\*.LOG", "Backup *.LOG? ",
     "Backup *.LOG every ", "Backup *.LOG, TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
     "Backup *.LOG:                    ", "Runs left to backup *.LOG:       ",
     "Backup *.LOG every:              "},
    {"*.PRO", "       *.PRO", &SettingsBlock::CatalogDir, "\\*.PRO", "Backup *.PRO? ",
     "Backup *.PRO every ", "Backup *.PRO, TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
     "", "", ""},
    {"*.TIM", "       *.TIM", &SettingsBlock::CatalogDir, "\\*.TIM", "Backup *.TIM? ",
     "Backup *.TIM every ", "Backup *.TIM, TRUE or FALSE.  Press SPACE to cycle, ENTER on choice.",
     "", "", ""},
};

}  // namespace settings
