#pragma once

// Libraries that ship beside the program (the file plug-ins, the cache
// library, the playlist plug-ins) are loaded by their full path, never
// searched for by bare name. The PC's file plug-in and the cache library
// stay loaded for the process once loaded (see
// platform/module/pinned_library.h): every stream and cache session would
// map and relocate them again. A playlist plug-in is loaded afresh by each
// holder: one that threw is let go with its state, and one put in place
// later is found.

#include "platform/module/library.h"

#include <string>
#include <string_view>

// Loads a library by its full path: from the program folder, or from the
// executable's folder when a test points the program folder elsewhere and
// the file is not there. A name with a folder in it is refused. pPath, when
// given, receives the path loaded.
HMODULE LoadProgramLibrary(std::u16string_view fileName, std::u16string* pPath = nullptr);
// The same, the library kept for the process.
HMODULE LoadPinnedProgramLibrary(std::u16string_view fileName);

// The full path of a file name in the program folder.
std::u16string PathInProgramFolder(std::u16string_view fileName);
