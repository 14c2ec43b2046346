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
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].themeClass, u"BUTTON");
    EXPECT_EQ(parts[0].state, CBS_CHECKEDHOT);
    EXPECT_EQ(parts[0].rect, box);
    EXPECT_TRUE(parts[0].themed);
    // A hot box of 13 by 13 in the middle: the border in the accent colour.
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0x00, 0x78, 0xD7));
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(0xFF, 0xFF, 0xFF));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);

    EXPECT_EQ(CloseThemeData(theme), S_OK);
    EXPECT_EQ(CloseThemeData(theme), E_HANDLE);
    SetAppThemed(FALSE);
    EXPECT_FALSE(IsAppThemed());
    EXPECT_EQ(OpenThemeData(nullptr, u"BUTTON"), nullptr);
    SetAppThemed(TRUE);
}
} // namespace
} // namespace platform::ui
