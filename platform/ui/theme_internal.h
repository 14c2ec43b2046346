#pragma once

// The parts of the standard controls, for the controls' own files: one
// painter per look behind one call, which also writes the journal.

#include "platform/ui/theme.h"

namespace platform::ui::detail
{
enum class ThemeClass
{
    Button,
    ListView,
    Header,
    TreeView,
    Progress,
    ComboBox,
};

// Draws the part in the look that is on now.
void DrawPart(HDC dc, ThemeClass themeClass, int part, int state, const RECT& rect);
// The natural size of a part in the look that is on now.
SIZE PartSize(ThemeClass themeClass, int part);
// The check-box state of a check (0 clear, 1 checked, 2 mixed) that is hot,
// pressed or disabled.
int CheckBoxState(int check, bool hot, bool pressed, bool disabled);
// The colour of a selected item's text in the look that is on now.
COLORREF SelectedTextColor(bool focused);
} // namespace platform::ui::detail
