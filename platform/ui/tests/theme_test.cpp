/*
 * Checks theme handles from opening to closing, and what drawing a themed part leaves behind.
 * Drawing goes to a 20 by 20 memory bitmap and is verified twice: by the journal, which records
 * the class, part, state and rectangle, and by single pixels. The themed switch set by
 * SetAppThemed outlasts a test, so each test turns it on first.
 */
#include "platform/ui/dc.h"
#include "platform/ui/theme.h"

#include <gtest/gtest.h>

namespace platform::ui
{
namespace
{
TEST(Themes, AThemeIsOpenedForTheFirstKnownClassAndOnlyWhileThemed)
{
    SetAppThemed(TRUE);
    EXPECT_EQ(OpenThemeData(nullptr, u"NOSUCHCLASS"), nullptr);
    // The list is tried from the left: "nosuch" is passed over and "Button" is taken before
    // "ListView", as the journal's BUTTON entry confirms below. Case does not matter.
    HTHEME theme = OpenThemeDataEx(nullptr, u"nosuch;Button;ListView", OTD_FORCE_RECT_SIZING);
    ASSERT_NE(theme, nullptr);
    EXPECT_TRUE(IsThemePartDefined(theme, BP_CHECKBOX, 0));
    EXPECT_FALSE(IsThemePartDefined(theme, LVP_LISTITEM + 10, 0));
    SIZE size;
    EXPECT_EQ(
        GetThemePartSize(theme, nullptr, BP_CHECKBOX, CBS_CHECKEDNORMAL, nullptr, TS_TRUE, &size),
        S_OK);
    EXPECT_EQ(size, (SIZE{13, 13}));

    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 20, 20);
    HGDIOBJ old = SelectObject(dc, bitmap);
    StartThemeJournal();
    RECT box{2, 2, 17, 17};
    EXPECT_EQ(DrawThemeBackground(theme, dc, BP_CHECKBOX, CBS_CHECKEDHOT, &box, nullptr), S_OK);
    EXPECT_EQ(DrawThemeBackground(theme, dc, 99, 1, &box, nullptr), E_INVALIDARG);
    std::vector<ThemePartDrawn> parts = StopThemeJournal();
    // Two draws but one entry: the refused part 99 must not be recorded.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].themeClass, u"BUTTON");
    EXPECT_EQ(parts[0].state, CBS_CHECKEDHOT);
    EXPECT_EQ(parts[0].rect, box);
    EXPECT_TRUE(parts[0].themed);
    // A hot box of 13 by 13 in the middle: the border in the accent colour.
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0x00, 0x78, 0xD7));
    // The 15 by 15 rectangle starts at 2 and leaves one pixel around the 13 by 13 box, so its
    // border corner is at (3, 3) and this is the first pixel inside it.
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(0xFF, 0xFF, 0xFF));
    // A bitmap cannot be deleted while a device context still holds it.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);

    EXPECT_EQ(CloseThemeData(theme), S_OK);
    // Closing ends the handle, so a second close is refused.
    EXPECT_EQ(CloseThemeData(theme), E_HANDLE);
    SetAppThemed(FALSE);
    EXPECT_FALSE(IsAppThemed());
    EXPECT_EQ(OpenThemeData(nullptr, u"BUTTON"), nullptr);
    // Leaves theming on for whatever runs next in the process.
    SetAppThemed(TRUE);
}
// The progress bar's track and chunk and the combo box's drop-down button,
// each in the class it belongs to, written to the journal and painted.
TEST(Themes, ProgressBarsAndComboBoxesHaveTheirParts)
{
    SetAppThemed(TRUE);
    struct Case
    {
        const char16_t* themeClass;
        int part;
        int state;
        // The pixel to look at: (0, 0) catches the button's border, (1, 1) its face.
        POINT spot;
        COLORREF colour;
    };
    const Case cases[] = {
        {u"PROGRESS", PP_BAR, 0, {10, 5}, RGB(0xE6, 0xE6, 0xE6)},
        {u"PROGRESS", PP_CHUNK, 0, {10, 5}, RGB(0x06, 0xB0, 0x25)},
        {u"COMBOBOX", CP_DROPDOWNBUTTON, CBXS_NORMAL, {1, 1}, RGB(0xFF, 0xFF, 0xFF)},
        {u"COMBOBOX", CP_DROPDOWNBUTTON, CBXS_HOT, {0, 0}, RGB(0x00, 0x78, 0xD7)},
        {u"COMBOBOX", CP_DROPDOWNBUTTON, CBXS_PRESSED, {1, 1}, RGB(0xCC, 0xE4, 0xF7)},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 20, 20);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (const Case& c : cases)
    {
        HTHEME theme = OpenThemeData(nullptr, c.themeClass);
        ASSERT_NE(theme, nullptr);
        EXPECT_TRUE(IsThemePartDefined(theme, c.part, c.state));
        // 2 lies between the numbers of PP_BAR and PP_CHUNK, so parts must be known one by one and
        // not as a range.
        EXPECT_FALSE(IsThemePartDefined(theme, 2, 0)) << "no such part";
        const RECT rect{0, 0, 20, 20};
        // A new journal for each case keeps the count at one. The bitmap is shared, and each case
        // paints over the one before.
        StartThemeJournal();
        EXPECT_EQ(DrawThemeBackground(theme, dc, c.part, c.state, &rect, nullptr), S_OK);
        const std::vector<ThemePartDrawn> parts = StopThemeJournal();
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].themeClass, c.themeClass);
        EXPECT_EQ(parts[0].part, c.part);
        EXPECT_EQ(parts[0].state, c.state);
        EXPECT_EQ(GetPixel(dc, c.spot.x, c.spot.y), c.colour) << c.part << " in state " << c.state;
        EXPECT_EQ(CloseThemeData(theme), S_OK);
    }
    // The drop-down button's arrow in its middle.
    HTHEME combo = OpenThemeData(nullptr, u"ComboBox");
    const RECT button{0, 0, 20, 20};
    // Drawn afresh, since the last case left the pressed face on the bitmap.
    DrawThemeBackground(combo, dc, CP_DROPDOWNBUTTON, CBXS_NORMAL, &button, nullptr);
    EXPECT_EQ(GetPixel(dc, 10, 12), RGB(0x60, 0x60, 0x60));
    CloseThemeData(combo);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
} // namespace
} // namespace platform::ui
