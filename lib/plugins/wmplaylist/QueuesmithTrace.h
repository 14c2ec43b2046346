#pragma once

// The plug-in's debug lines: "{thread} " and the formatted message, cut to
// 5000 characters, to the debug output; nothing goes to a file. Lines carry
// names and paths of playlists and media, never environment values.

#include "platform/base/wintypes.h"

void TraceMessage(const WCHAR* format, ...);
