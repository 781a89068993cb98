#include "settings/settings.h"

namespace settings {

// Initialised data: the values in force at start are those last saved into the file.
// "used" and "retain" keep the block in the executable even where no code reads it, and
// tell the compiler that something outside its view reads and writes it (the saving code
// finds it in the file), so its values are never folded into the code.
[[gnu::used, gnu::retain]] SettingsBlock Settings = {
    Literal<42>("THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER"),
    Literal<255>("C:\\Shelvus"),
    Literal<255>("C:\\Shelvus"),
    Literal<255>("G:\\BackUp"),
    Literal<255>("Kestro"),
    kNewBuildFormat,
    {},
    0,
};

namespace {

constexpr ShortStr<3> FormatName(int i) {
  ShortStr<3> name{};
  Assign(name, posix::kFormats[i].Name);
  return name;
}

}  // namespace

const ShortStr<3> FormatNames[kFormatCount] = {
    FormatName(0), FormatName(1), FormatName(2), FormatName(3), FormatName(4),
    FormatName(5), FormatName(6), FormatName(7), FormatName(8),
};

void KeepFormatInRange() {
  if (Settings.FormatIndex >= kFormatCount) Settings.FormatIndex = kNewBuildFormat;
}

}  // namespace settings
