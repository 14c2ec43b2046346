#pragma once

// The helper programs' log level mask, kept as text in
// "CorvaHelperConfig.ini" (the user's copy, else the installed one) ([LOGSETTINGS] LogLevel).

#include "platform/base/wintypes.h"

#include <string>
#include <string_view>

// The mask of one of the known texts (compared exactly); 1 for any other
// text, the empty one included.
DWORD LevelMaskFromText(std::string_view text);

// The setting's text, empty when the file or the key is missing.
std::string ReadLogLevelSetting();
