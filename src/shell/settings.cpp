#include "shell/settings.h"

namespace shell {

// Initialised data: the values in force at start are those last saved into the file.
SettingsBlock Settings = {
    {42, "THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER"},
    {10, "C:\\Shelvus"},
    {10, "C:\\Shelvus"},
    {9, "G:\\BackUp"},
    {6, "Kestro"},
    2,
    {},
    0,
};

const ShortStr<3> FormatNames[kFormatCount] = {
    {3, {'R', 'A', 'R'}}, {3, {'A', 'R', 'C'}}, {3, {'Z', 'I', 'P'}},
    {3, {'L', 'H', 'A'}}, {3, {'A', 'R', 'J'}}, {3, {'S', 'Q', 'Z'}},
    {3, {'Z', 'O', 'O'}}, {3, {'U', 'C', '2'}}, {3, {'A', 'I', 'N'}},
};

}  // namespace shell
