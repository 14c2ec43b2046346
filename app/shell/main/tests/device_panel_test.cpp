// The device panel of the main window on the offscreen display: its
// storage bar's shares, its summary shown and hidden with the phone, the
// legend of a plain and of a fitness phone, and the phone's name beside its
// capacity.

#include "app/settings/StorageSummary.h"
#include "app/shell/main/DevicePanel.h"
#include "app/shell/main/tests/commands_fixture.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/controls/TextFit.h"
#include "app/ui/support/UIMetrics.h"
#include "app/windows/status/CDataRefreshWnd.h"
#include "platform/base/text.h"
#include "platform/ui/controls/static.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace
{
using namespace std::chrono_literals;
using namespace tsy_commands_test;

TEST(DevicePanelShares, AZeroCapacityGivesNoShare)
{
    StorageSummary summary;
    summary.fMusicMB = 25;
    summary.fPhotoMB = 10;
    summary.fFreeMB = 65;
    for (float capacity : {0.0f, -1.0f, std::nanf(""), INFINITY})
    {
        summary.fCapacityMB = capacity;
        for (float share : StorageSegmentShares(summary))
        {
            EXPECT_EQ(share, 0.0f) << capacity;
        }
    }
    summary.fCapacityMB = 100;
    summary.fVideoMB = 500; // more than there is: kept within the bar
    const auto shares = StorageSegmentShares(summary);
    EXPECT_FLOAT_EQ(shares[0], 25);
    EXPECT_FLOAT_EQ(shares[1], 10);
    EXPECT_FLOAT_EQ(shares[2], 100);
    EXPECT_FLOAT_EQ(shares[5], 65);
}

TEST_F(CommandWindows, TheDevicePanelShowsTheSummaryAndHidesWithThePhone)
{
    CDevicePanel panel;
    panel.Create(&m_main, &m_resources, nullptr);
    EXPECT_FALSE(panel.IsShown());
    EXPECT_EQ(panel.NameText(), u"");
    // The empty summary of a phone: a zero bar.
    panel.Refresh(true, kDefaultPhonePicture);
    EXPECT_TRUE(panel.IsShown());
    EXPECT_EQ(panel.ValueText(0), u"0.0B");
    for (int i = 0; i < kStorageSegments; ++i)
    {
        EXPECT_EQ(panel.Share(i), 0.0f) << i;
    }
    panel.Show(false);
    EXPECT_FALSE(panel.IsShown());
    EXPECT_EQ(panel.NameText(), u"");
}

RECT PlaceOf(CBaseControl* control)
{
    RECT rect{};
    HWND hwnd = control->GetSafeHwnd();
    platform::ui::GetWindowRect(hwnd, &rect);
    POINT origin{rect.left, rect.top};
    platform::ui::ScreenToClient(platform::ui::GetParent(hwnd), &origin);
    return {origin.x, origin.y, origin.x + rect.right - rect.left,
            origin.y + rect.bottom - rect.top};
}

bool Shown(CBaseControl* control)
{
    return platform::ui::IsWindowVisible(control->GetSafeHwnd()) != FALSE;
}

// Whether the control's text fits its box, on as many lines as the box holds.
bool TextFits(CBaseControl* control)
{
    HWND hwnd = control->GetSafeHwnd();
    const std::u16string text = platform::ui::GetWindowTextString(hwnd);
    HDC dc = platform::ui::GetDC(hwnd);
    HGDIOBJ old = platform::ui::SelectObject(dc, GetCtrlFontObject(hwnd));
    SIZE extent{};
    platform::ui::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    platform::ui::SelectObject(dc, old);
    platform::ui::ReleaseDC(hwnd, dc);
    RECT box{};
    platform::ui::GetClientRect(hwnd, &box);
    const LONG lines = std::max<LONG>(1, (box.bottom - box.top) / std::max<LONG>(1, extent.cy));
    return extent.cx <= (box.right - box.left) * lines;
}

TEST_F(CommandWindows, AFitnessPhonesLegendHasNoPhotosAndNamesItsMapsWhereTheVideosAre)
{
    PanelPhone phone;
    const ScopedDeviceMgtLink link(&phone);
    CDevicePanel panel;
    panel.Create(&m_main, &m_resources, nullptr);
    StorageSummary& summary = GetStorageSummary();
    summary.strSongCount = u"1200 Songs";
    summary.strPhotoCount = u"36 Photos";
    summary.strVideoCount = u"4 Videos";
    struct Column
    {
        bool shown;
        LONG pictureX;
        LONG textX;
        LONG labelWidth;
        LONG valueWidth;
    };
    // Music, photos, videos (a fitness phone's maps), podcasts, other, free.
    const Column normal[kStorageSegments] = {{true, 100, 119, 41, 41}, {true, 160, 179, 45, 45},
                                             {true, 224, 243, 45, 45}, {true, 288, 307, 53, 53},
                                             {true, 360, 379, 44, 44}, {true, 423, 442, 51, 51}};
    const Column fitness[kStorageSegments] = {{true, 100, 119, 41, 41}, {false, 160, 179, 45, 45},
                                              {true, 234, 253, 35, 53}, {true, 160, 179, 45, 45},
                                              {true, 288, 307, 53, 53}, {true, 360, 379, 44, 44}};
    // A plain phone after a fitness one gets its photos back.
    for (bool isFitness : {true, false, true})
    {
        phone.fitness = isFitness;
        panel.Refresh(true, kDefaultPhonePicture);
        const Column* columns = isFitness ? fitness : normal;
        EXPECT_EQ(platform::ui::GetWindowTextString(panel.Label(2)->GetSafeHwnd()),
                  LoadWholeString(&m_resources, isFitness ? 746 : 235).value_or(u"-"))
            << isFitness;
        // Each shown column: where its picture starts, where its label's
        // box ends and where its value's box starts and ends.
        struct Taken
        {
            LONG pictureX;
            LONG labelEnd;
            LONG valueX;
            LONG valueEnd;
            bool operator<(const Taken& other) const { return pictureX < other.pictureX; }
        };
        std::vector<Taken> taken;
        for (int i = 0; i < kStorageSegments; ++i)
        {
            const Column& column = columns[i];
            CBaseControl* parts[] = {panel.Picture(i), panel.Label(i), panel.Value(i)};
            for (CBaseControl* part : parts)
            {
                EXPECT_EQ(Shown(part), column.shown) << isFitness << " segment " << i;
            }
            EXPECT_EQ(PlaceOf(panel.Picture(i)).left, column.pictureX) << isFitness << i;
            for (const auto& [text, width] : {std::pair{panel.Label(i), column.labelWidth},
                                              std::pair{panel.Value(i), column.valueWidth}})
            {
                const RECT place = PlaceOf(text);
                EXPECT_EQ(place.left, column.textX) << isFitness << i;
                EXPECT_EQ(place.right - place.left, width) << isFitness << i;
            }
            if (!column.shown)
            {
                continue;
            }
            // The widest value a size takes, and the label as it is.
            platform::ui::SetWindowTextW(panel.Value(i)->GetSafeHwnd(), u"1023.9 MB");
            taken.push_back({column.pictureX, column.textX + column.labelWidth, column.textX,
                             column.textX + column.valueWidth});
            EXPECT_TRUE(TextFits(panel.Label(i)))
                << isFitness << " "
                << platform::base::Utf16ToUtf8(
                       platform::ui::GetWindowTextString(panel.Label(i)->GetSafeHwnd()));
            EXPECT_TRUE(TextFits(panel.Value(i))) << isFitness << i;
        }
        // No label covers the next column's picture, no value's box runs
        // into the next value's.
        std::sort(taken.begin(), taken.end());
        for (std::size_t i = 1; i < taken.size(); ++i)
        {
            EXPECT_LE(taken[i - 1].labelEnd, taken[i].pictureX) << isFitness << i;
            EXPECT_LE(taken[i - 1].valueEnd, taken[i].valueX) << isFitness << i;
        }
        // The counts are kept, not shown.
        EXPECT_EQ(panel.CountText(0), u"1200 Songs");
        EXPECT_EQ(panel.CountText(1), u"36 Photos");
        EXPECT_EQ(panel.CountText(2), u"4 Videos");
    }
    panel.Show(false);
    for (int i = 0; i < kStorageSegments; ++i)
    {
        EXPECT_FALSE(Shown(panel.Label(i))) << i;
    }
}

// A phone's name that the capacity leaves too little room for is drawn in
// the condensed face before it is cut; a name too long for that is cut.
TEST_F(CommandWindows, ALongPhoneNameTakesTheCondensedFaceBeforeItIsCut)
{
    PanelPhone phone;
    const ScopedDeviceMgtLink link(&phone);
    CDevicePanel panel;
    panel.Create(&m_main, &m_resources, nullptr);
    StorageSummary summary = GetStorageSummary();
    summary.strCapacity = u"1024.0 MB";
    for (const auto& [name, whole] :
         {std::pair{std::u16string(u"RW512"), true},
          std::pair{std::u16string(u"RW512-Internal Storage"), true},
          std::pair{std::u16string(u"RW512-Internal Storage of a very long name indeed"), false}})
    {
        summary.strDevice = name;
        panel.ShowFrom(summary, kDefaultPhonePicture);
        EXPECT_EQ(panel.ShownNameText() == name, whole) << platform::base::Utf16ToUtf8(name);
        EXPECT_EQ(panel.Line().nameCut, !whole) << platform::base::Utf16ToUtf8(name);
        EXPECT_LE(PlaceOf(panel.Name()).right, PlaceOf(panel.Info()).left);
    }
    // A legend value wider than its column takes the condensed face too,
    // one that fits keeps its own.
    const auto face = [](CBaseControl* control)
    {
        LOGFONTW font{};
        EXPECT_EQ(control->GetProperty(enumStaticProp_Font, &font, 0), S_OK);
        return std::u16string(font.lfFaceName);
    };
    summary.strMusicSize = u"0.0 B";
    summary.strFreeSize = u"1024.0 MB";
    panel.ShowFrom(summary, kDefaultPhonePicture);
    EXPECT_EQ(face(panel.Value(5)), u"DejaVu Sans Condensed");
    EXPECT_NE(face(panel.Value(0)), u"DejaVu Sans Condensed");
    summary.strFreeSize = u"1.0 MB";
    panel.ShowFrom(summary, kDefaultPhonePicture);
    EXPECT_NE(face(panel.Value(5)), u"DejaVu Sans Condensed");
}

// Every legend value stays on one line in its column, whatever its width:
// the narrower face first, then a smaller size, never "MB" under the
// number; on a plain phone and on a fitness phone.
TEST_F(CommandWindows, ALegendValueKeepsToOneLineInItsColumn)
{
    PanelPhone phone;
    const ScopedDeviceMgtLink link(&phone);
    CDevicePanel panel;
    panel.Create(&m_main, &m_resources, nullptr);
    StorageSummary summary = GetStorageSummary();
    const auto oneLine = [](CBaseControl* control)
    {
        HWND hwnd = control->GetSafeHwnd();
        const std::u16string text = platform::ui::GetWindowTextString(hwnd);
        RECT box{};
        platform::ui::GetClientRect(hwnd, &box);
        const bool wraps = (platform::ui::GetWindowLongW(hwnd, GWL_STYLE) & 0xF) !=
                           platform::ui::SS_LEFTNOWORDWRAP;
        return !wraps && TextWidth(control, text) <= box.right - box.left;
    };
    for (bool isFitness : {false, true})
    {
        phone.fitness = isFitness;
        for (const char16_t* value : {u"274.7 MB", u"1023.9 MB", u"1023.9 KB", u"0.0 B"})
        {
            for (std::u16string* text :
                 {&summary.strMusicSize, &summary.strPhotoSize, &summary.strVideoSize,
                  &summary.strPodcastSize, &summary.strOtherSize, &summary.strFreeSize})
            {
                *text = value;
            }
            panel.ShowFrom(summary, kDefaultPhonePicture);
            for (int i = 0; i < kStorageSegments; ++i)
            {
                EXPECT_EQ(platform::ui::GetWindowTextString(panel.Value(i)->GetSafeHwnd()), value);
                EXPECT_TRUE(oneLine(panel.Value(i)))
                    << isFitness << " segment " << i << " " << platform::base::Utf16ToUtf8(value);
            }
        }
    }
    // A column narrower than the condensed face needs: a smaller size.
    LOGFONTW own{};
    ASSERT_EQ(panel.Value(0)->GetProperty(enumStaticProp_Font, &own, 0), S_OK);
    FitStaticFont(panel.Value(0), g_lfRegular9[g_nFontIndex], u"274.7 MB", 34);
    EXPECT_LE(TextWidth(panel.Value(0), u"274.7 MB"), 34);
    LOGFONTW smaller{};
    ASSERT_EQ(panel.Value(0)->GetProperty(enumStaticProp_Font, &smaller, 0), S_OK);
    EXPECT_LT(std::abs(smaller.lfHeight), std::abs(g_lfRegular9[g_nFontIndex].lfHeight));
}

TEST(DevicePanelLine, TheNameGivesWayToTheCapacityAndNeverRunsUnderIt)
{
    corvana::testing::ScopedRoot root;
    const struct Case
    {
        const char* name;
        INT nameWidth;
        INT infoWidth;
        NameLine line;
    } cases[] = {
        // The capacity ends where the bar ends (x 468).
        {"a name that fits", 150, 135, {225, 333, 135, false}},
        {"a name longer than the room", 245, 135, {225, 333, 135, true}},
        {"no capacity: the name's whole box", 250, 0, {280, 468, 0, false}},
        {"a capacity wider than its box", 150, 200, {210, 318, 150, false}},
        {"a name longer than its box", 300, 0, {280, 468, 0, true}},
    };
    for (const Case& c : cases)
    {
        const NameLine line = LayOutNameLine(c.nameWidth, c.infoWidth);
        EXPECT_EQ(line.nameWidth, c.line.nameWidth) << c.name;
        EXPECT_EQ(line.infoX, c.line.infoX) << c.name;
        EXPECT_EQ(line.infoWidth, c.line.infoWidth) << c.name;
        EXPECT_EQ(line.nameCut, c.line.nameCut) << c.name;
        EXPECT_LE(100 + line.nameWidth, line.infoX) << c.name;
    }
}

} // namespace
