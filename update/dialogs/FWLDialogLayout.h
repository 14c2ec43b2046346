#pragma once

// The layout of the update dialogs: the default geometry of each of the
// four layout templates in pixels at 96 DPI, which "RoutingTable.xml" may
// replace (all of a dialog's values come from the file, or all are the
// defaults), scaled to the display's DPI, and the control positions and
// text rectangle that follow from them.

#include "platform/ui/gdi_types.h"

#include <vector>

namespace Firmlift
{
enum LayoutTemplate
{
    enumLayout_Plain,        // 398 x 135, buttons
    enumLayout_WithProgress, // 398 x 167, progress bar and buttons
    enumLayout_Tall,         // 398 x 284, buttons
    enumLayout_ProgressOnly, // 398 x 135, progress bar, no buttons
};

struct LayoutValues
{
    int width = 0, height = 0, grayHeight = 0;
    int iconWidth = 45, iconHeight = 45, iconLeft = 12, iconTop = 18;
    int textLeft2Icon = 16, textTop = 27, textRight2Margin = 23, textBottom2Gray = 28;
    int progressWidth = 360, progressHeight = 21, progressLeft = 15, progressBottom2Gray = 19,
        progressTopPad = 14;
    int buttonWidth = 116, buttonHeight = 25, buttonRight2Margin = 23, buttonBottom2Margin = 12,
        buttonsPad = 12;
    bool hasProgress = false;
    bool hasButtons = false;
};

// The value unchanged at 96 DPI or less, else scaled by the display's DPI.
int DpiScaleX(int value);
int DpiScaleY(int value);

// The template's values, from the routing table or the defaults, scaled.
LayoutValues LoadLayout(LayoutTemplate layout);

// One control placed by the layout.
struct ControlPlace
{
    int id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The icon, the progress bar (progressId -1: none) and the buttons (first
// entry rightmost) for a client of width x height; buttons grow to fit
// their texts' widths (textWidths, in the order of buttonIds).
std::vector<ControlPlace> BuildLayout(const LayoutValues& values, int width, int height, int iconId,
                                      int progressId, const std::vector<int>& buttonIds,
                                      const std::vector<int>& textWidths);
RECT TextRect(const LayoutValues& values, int width, int height);
} // namespace Firmlift
