#pragma once

// Fonts. The faces the suite asks for are drawn by installed families of a
// list we control: "Segoe UI", "Tahoma", "MS Shell Dlg" (2) and "Arial"
// by DejaVu Sans, "Courier New" by DejaVu Sans Mono. Font enumeration
// reports exactly the faces of that list whose family is installed; a face
// outside the list is drawn by DejaVu Sans and never enumerated.
//
// Heights follow the logical-font rule: a positive height is the cell
// height (ascent plus descent), a negative one the character height.

#include "platform/base/export.h"
#include "platform/ui/gdi_types.h"

#include <string>

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
using FONTENUMPROCW = int (*)(const LOGFONTW* logFont, const TEXTMETRICW* metrics, DWORD fontType,
                              LPARAM lParam);

// Calls back once per matching face (an empty face name: every face), in
// list order, until the callback returns 0; the last callback result, or 1
// when nothing matched.
int EnumFontFamiliesExW(HDC dc, const LOGFONTW* logFont, FONTENUMPROCW callback, LPARAM lParam,
                        DWORD flags);

// The installed family that draws the face.
std::u16string FontFamilyForFace(std::u16string_view face);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
