#pragma once

// The program's own location and conversions between wide text and paths.
//
// The program folder is the folder of the running executable (never of the
// library that asks), where the suite keeps its shared objects and the INI
// files that ship beside them. Tests point it elsewhere with the environment
// variable CORVANA_PROGRAM_DIR: files beside "the program" are then read and
// written there, and libraries are looked up there first and then beside the
// executable, so a test can drop an INI file (or a library of its own) into
// a temporary folder and still load the built shared objects.

#include "platform/base/export.h"

#include <filesystem>
#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
// The running executable, from /proc/self/exe, read once per process; empty
// when unreadable.
std::filesystem::path ExecutablePath();
// The folder of the running executable.
std::filesystem::path ExecutableFolder();
// CORVANA_PROGRAM_DIR when set (and absolute), else ExecutableFolder().
std::filesystem::path ProgramFolder();

// Wide text and paths: a path is UTF-8 at the system's boundary, and a name
// that is not valid UTF-8 keeps its bytes through the wide form (see
// Utf8ToUtf16Escaped), so a name read from a folder finds its file again.
std::filesystem::path PathFromWide(std::u16string_view text);
std::u16string WideFromPath(const std::filesystem::path& path);
} // namespace platform::fs
CORVANA_PLATFORM_API_END
