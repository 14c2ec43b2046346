/*
 * Turns a layout template into the pixel geometry of a dialog. LoadLayout starts from built-in
 * numbers, lets the routing table replace them element by element, and scales the outcome once to
 * the display's DPI. BuildLayout and TextRect then work purely by arithmetic on those scaled
 * values and on the client size passed in, so that size must be in scaled pixels too. Because they
 * take the current size rather than the template's, calling them again after a dialog has grown
 * moves what hangs on the right and bottom edges.
 */
#include "update/dialogs/FWLDialogLayout.h"

#include "platform/base/arithmetic.h"
#include "platform/ui/dc.h"
#include "platform/ui/window.h"
#include "update/engine/RoutingTable.h"

#include <utility>

using namespace platform::ui;

namespace Firmlift
{
namespace
{
int ScreenDpi(int axis)
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, axis);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// A DPI of 96 or less, 0 included, leaves the value alone, so nothing shrinks. At 144 DPI a width
// of 398 becomes 398 * 144 / 96 = 597.
int Scale(int value, int dpi)
{
    return dpi <= 96 ? value : platform::base::MulDiv(value, dpi, 96);
}

enum Axis
{
    X,
    Y
};

// The member pointer names the field a key fills, so one loop in LoadElement can serve every
// element.
struct Key
{
    const char* name;
    Axis axis;
    int LayoutValues::*field;
};

// Each element's keys; a load takes every key of its element or fails.
bool LoadElement(const char* element, std::initializer_list<Key> keys, LayoutValues& values)
{
    // Reads go into a copy, so an element that breaks off at a missing key leaves the caller's
    // values as they were.
    LayoutValues read = values;
    for (const Key& key : keys)
    {
        int value = 0;
        if (!GetDialogSizeConfig(element, key.name, &value))
        {
            return false;
        }
        read.*key.field = value;
    }
    values = read;
    return true;
}

// Must run exactly once on a set of values, since a second pass would scale them again. The grey
// band's height goes with the horizontal group, matching its key in LoadLayout.
void ScaleAll(LayoutValues& v)
{
    for (int* x :
         {&v.width, &v.grayHeight, &v.iconWidth, &v.iconLeft, &v.textLeft2Icon, &v.textRight2Margin,
          &v.progressWidth, &v.progressLeft, &v.buttonWidth, &v.buttonRight2Margin, &v.buttonsPad})
    {
        *x = DpiScaleX(*x);
    }
    for (int* y :
         {&v.height, &v.iconHeight, &v.iconTop, &v.textTop, &v.textBottom2Gray, &v.progressHeight,
          &v.progressBottom2Gray, &v.progressTopPad, &v.buttonHeight, &v.buttonBottom2Margin})
    {
        *y = DpiScaleY(*y);
    }
}
} // namespace

// The DPI is read at the first call and kept, so later calls scale by the same factor.
int DpiScaleX(int value)
{
    static const int dpi = ScreenDpi(LOGPIXELSX);
    return Scale(value, dpi);
}

int DpiScaleY(int value)
{
    static const int dpi = ScreenDpi(LOGPIXELSY);
    return Scale(value, dpi);
}

LayoutValues LoadLayout(LayoutTemplate layout)
{
    LayoutValues defaults;
    defaults.width = 398;
    defaults.height = layout == enumLayout_WithProgress ? 167
                      : layout == enumLayout_Tall       ? 284
                                                        : 135;
    defaults.grayHeight = 49;
    defaults.hasProgress = layout == enumLayout_WithProgress || layout == enumLayout_ProgressOnly;
    defaults.hasButtons = layout != enumLayout_ProgressOnly;

    LayoutValues values = defaults;
    // grayheight lies on the horizontal axis, as the templates have it.
    bool loaded = LoadElement("Dialog",
                              {{"width", X, &LayoutValues::width},
                               {"height", Y, &LayoutValues::height},
                               {"grayheight", X, &LayoutValues::grayHeight}},
                              values) &&
                  LoadElement("Icon",
                              {{"width", X, &LayoutValues::iconWidth},
                               {"height", Y, &LayoutValues::iconHeight},
                               {"left", X, &LayoutValues::iconLeft},
                               {"top", Y, &LayoutValues::iconTop}},
                              values) &&
                  LoadElement("Text",
                              {{"left2icon", X, &LayoutValues::textLeft2Icon},
                               {"top", Y, &LayoutValues::textTop},
                               {"right2margin", X, &LayoutValues::textRight2Margin},
                               {"bottom2gray", Y, &LayoutValues::textBottom2Gray}},
                              values);
    // The progress and button elements are asked for just when the template has them, so their
    // absence from the table does not reject a template without them.
    if (loaded && values.hasProgress)
    {
        loaded = LoadElement("Progress",
                             {{"width", X, &LayoutValues::progressWidth},
                              {"height", Y, &LayoutValues::progressHeight},
                              {"left", X, &LayoutValues::progressLeft},
                              {"bottom2gray", Y, &LayoutValues::progressBottom2Gray},
                              {"toppad", Y, &LayoutValues::progressTopPad}},
                             values);
    }
    if (loaded && values.hasButtons)
    {
        loaded = LoadElement("Button",
                             {{"width", X, &LayoutValues::buttonWidth},
                              {"height", Y, &LayoutValues::buttonHeight},
                              {"right2margin", X, &LayoutValues::buttonRight2Margin},
                              {"bottom2margin", Y, &LayoutValues::buttonBottom2Margin},
                              {"buttonspad", X, &LayoutValues::buttonsPad}},
                             values);
    }
    // Elements read before the failing one are already in values, so the whole set goes back to
    // the defaults instead of mixing the two sources.
    if (!loaded)
    {
        values = defaults;
    }
    // Table values and defaults are both unscaled up to here, which lets one pass serve either.
    ScaleAll(values);
    return values;
}

// Icon and progress bar keep their left offsets, while the bar's top and the buttons are measured
// from the bottom and right. With the 398 x 167 defaults at 96 DPI the bar's top is 167 - 49 - 19
// - 21 = 78.
std::vector<ControlPlace> BuildLayout(const LayoutValues& v, int width, int height, int iconId,
                                      int progressId, const std::vector<int>& buttonIds,
                                      const std::vector<int>& textWidths)
{
    std::vector<ControlPlace> places;
    places.push_back({iconId, v.iconLeft, v.iconTop, v.iconWidth, v.iconHeight});
    if (v.hasProgress && progressId >= 0)
    {
        places.push_back({progressId, v.progressLeft,
                          height - v.grayHeight - v.progressBottom2Gray - v.progressHeight,
                          v.progressWidth, v.progressHeight});
    }
    if (v.hasButtons)
    {
        // The edge is the right side of the next button and moves left. With the defaults at 96
        // DPI it starts at 398 - 23 = 375, so the first button begins at 259 and the second at 259
        // - 12 - 116 = 131.
        int edge = width - v.buttonRight2Margin;
        for (std::size_t i = 0; i < buttonIds.size(); ++i)
        {
            int buttonWidth = v.buttonWidth;
            const int text = i < textWidths.size() ? textWidths[i] : 0;
            // The padding is not part of LayoutValues and so is scaled here; the text widths must
            // already be in device pixels. At 96 DPI a text of 100 needs 130, more than the
            // default 116, and the buttons after it shift left by 14.
            if (buttonWidth < text + DpiScaleX(30))
            {
                buttonWidth = text + DpiScaleX(30);
            }
            places.push_back({buttonIds[i], edge - buttonWidth,
                              height - v.buttonBottom2Margin - v.buttonHeight, buttonWidth,
                              v.buttonHeight});
            edge -= buttonWidth + v.buttonsPad;
        }
    }
    return places;
}

// The area right of the icon and above the progress bar or grey band. For the plain 398 x 135
// default at 96 DPI it runs from 73 to 375 across and from 27 to 135 - 49 - 28 = 58 down.
RECT TextRect(const LayoutValues& v, int width, int height)
{
    RECT rect;
    rect.left = v.iconLeft + v.iconWidth + v.textLeft2Icon;
    rect.top = v.textTop;
    rect.right = width - v.textRight2Margin;
    rect.bottom = v.hasProgress ? height - v.grayHeight -
                                      (v.progressBottom2Gray + v.progressHeight + v.progressTopPad)
                                : height - v.grayHeight - v.textBottom2Gray;
    return rect;
}
} // namespace Firmlift
