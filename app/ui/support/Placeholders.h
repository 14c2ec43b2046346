#pragma once

// The fixed placeholders of the user-interface texts ("[WINDOWS_MEDIA_PLAYER]"
// and its kin), replaced in every text loaded by id and in texts the
// windows compose themselves; and the one safe way to use a loaded text as
// a printf-style format.

#include "platform/base/wintypes.h"

#include <optional>
#include <string>
#include <vector>

// Replaces every placeholder in the terminated text, in table order, and
// writes the result back cut to bufferChars - 1 characters. Text put in
// for a placeholder is never searched again. False for an empty text.
bool ReplacePlaceholders(WCHAR* buffer, int bufferChars);
int GetReplacedLength(const WCHAR* text);
std::u16string ReplacePlaceholdersIn(std::u16string text);

// A loaded text used as a format gets exactly the arguments its own
// conversions ask for: every conversion must be "%s" (or "%%") and there
// must be as many as arguments are given; otherwise nullopt, so a damaged
// or foreign string module cannot make the formatter read what was never
// passed.
std::optional<std::u16string> FormatResourceText(const std::u16string& format,
                                                 const std::vector<std::u16string>& arguments);
