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

const ShortStr<3> FormatNames[kFormatCount] = {
    Literal<3>("RAR"), Literal<3>("ARC"), Literal<3>("ZIP"), Literal<3>("LHA"), Literal<3>("ARJ"),
    Literal<3>("SQZ"), Literal<3>("ZOO"), Literal<3>("UC2"), Literal<3>("AIN"),
};

void KeepFormatInRange() {
  if (Settings.FormatIndex >= kFormatCount) Settings.FormatIndex = kNewBuildFormat;
}

}  // namespace settings
