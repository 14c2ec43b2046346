#pragma once

// The lines the outputs write.

#include "lib/logging/LogLevel.h"

#include <string>

namespace Ledgerline
{
// Local time "YYYY-MM-DD hh:mm:ss.mmm", tab, "[thread id]", tab, level word,
// tab, tag, tab, text, "\r\n".
std::u16string FileLine(Level level, const WCHAR* tag, const WCHAR* text);
// "[thread id]", tab, level word, tab, tag, tab, text.
std::u16string DebuggerLine(Level level, const WCHAR* tag, const WCHAR* text);
// One line to standard error as UTF-8, ended by a line feed, in one write so
// that lines of several threads or processes do not mix.
void WriteToStandardError(std::u16string_view line);
} // namespace Ledgerline
