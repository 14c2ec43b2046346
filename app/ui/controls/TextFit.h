#pragma once

// Fitting a text control's line into its box: the width a text takes in
// the control's font, the control's font in its own face or in the
// condensed face of the same family (narrower before a text is cut or
// wraps), and a text cut short with an ellipsis.

#include "app/ui/controls/CBaseControl.h"

#include <string>

// The width of the text in the control's font; 0 without a control.
INT TextWidth(CBaseControl* control, const std::u16string& text);

// The height the text takes wrapped at words to the width in the font, as a
// static control of the window shows it; 0 for an empty text.
INT WrappedTextHeight(HWND window, const LOGFONTW& font, const std::u16string& text, INT width);

// Gives the static control the font, in its own face or the condensed one.
void SetStaticFont(CBaseControl* control, LOGFONTW font, bool condensed);

// Gives the static control the font, in the condensed face when the text
// is wider than `width` in its own, and smaller (to two thirds of its size)
// when it is wider than that in the condensed face too.
void FitStaticFont(CBaseControl* control, const LOGFONTW& font, const std::u16string& text,
                   INT width);

// The text cut short with an ellipsis to fit the width.
std::u16string FittedText(CBaseControl* control, const std::u16string& text, INT width);
