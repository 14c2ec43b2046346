#pragma once

// Libraries that ship beside the program (the file plug-ins, the cache
// library, the playlist plug-ins) are loaded by their full path, never
// searched for by bare name.

#include "platform/module/library.h"

#include <string>
#include <string_view>

// Loads a library by its full path: from the program folder, or from the
// executable's folder when a test points the program folder elsewhere and
// the file is not there. A name with a folder in it is refused. pPath, when
// given, receives the path loaded.
HMODULE LoadProgramLibrary(std::u16string_view fileName, std::u16string* pPath = nullptr);

// The full path of a file name in the program folder.
std::u16string PathInProgramFolder(std::u16string_view fileName);
