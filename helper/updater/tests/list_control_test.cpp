// The updater's list control on the offscreen display, as it looks: title
// tips, row tooltips, images, progress and the header in both looks, cut
// cells and themed progress; and the main dialog with its list.

#include "helper/updater/UpdaterDialogs.h"
#include "helper/updater/tests/list_control_fixture.h"
#include "lib/helperbase/HelperFiles.h"
#include "platform/ui/controls/standard.h"

#include <QImage>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace
{
using namespace list_control_test;

// The column is sized around the measured text, so the test pins the exact pixel at which the tip
// starts to show and holds for whatever font the list uses. It then covers the tip's place, a
// click passing through it and the mouse leaving it.
TEST_F(ListControl, ATitleTipShowsOnlyACutText)
{
    list.AddColumn(u"Name", 100);
    list.AddColumn(u"Other", 100);
    const std::u16string text = u"A name longer than its cell";
    list.AddItem(text);
    list.AddItem(u"Short");
    list.SetItemToolTip(0, u"The first row");
    // The text is measured in the list's own font, because every width expected below is built on
    // extent.cx. The old font goes back before the DC is released.
    HDC dc = ui::GetDC(list.m_hWnd);
    HGDIOBJ old = ui::SelectObject(dc, list.GetFont());
    SIZE extent{};
    ui::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ui::SelectObject(dc, old);
    ui::ReleaseDC(list.m_hWnd, dc);
    // The text rectangle of the first column is its width less 12 pixels.
    auto offer = [&](int width)
    {
        list.SetColumnWidth(0, width);
        // Each call ends at the same point, so the pass over row 1, whose short text is not cut,
        // makes the second move a new entry into row 0 at the width just set.
        Move(POINT{20, CellPoint(1, 0).y});
        Move(POINT{20, CellPoint(0, 0).y});
        return list.IsTitleTipShown();
    };
    // At extent.cx + 13 the rectangle is extent.cx + 1 wide and the text just fits; at extent.cx +
    // 12 the rectangle equals the text and the text already counts as cut.
    EXPECT_FALSE(offer(extent.cx + 13)) << "a text as wide as the rectangle less 1 px fits";
    EXPECT_TRUE(offer(extent.cx + 12));
    RECT tip{};
    ui::GetWindowRect(list.GetTitleTip(), &tip);
    RECT rect{};
    list.GetItemRect(0, 0, rect);
    POINT corner{rect.left + 8, rect.top};
    ui::ClientToScreen(list.m_hWnd, &corner);
    // The corner is 8 px into the cell and the tip starts 4 px before it, so the tip begins 4 px
    // inside the cell. With a width of extent.cx + 11 it ends 3 px past the column, which is
    // extent.cx + 12 wide.
    EXPECT_EQ(tip.left, corner.x - 4);
    EXPECT_EQ(tip.top, corner.y);
    EXPECT_EQ(tip.right - tip.left, extent.cx + 11);

    // A click on the tip acts on the cell below it.
    ui::SendMessageW(list.GetTitleTip(), WM_LBUTTONDOWN, ui::MK_LBUTTON, At(5, 5));
    ui::SendMessageW(list.GetTitleTip(), WM_LBUTTONUP, 0, At(5, 5));
    corvana::testing::DrainMessages();
    EXPECT_EQ(list.GetSelected(), std::vector<int>{0});
    EXPECT_FALSE(list.IsTitleTipShown());

    // Leaving the tip hides it.
    EXPECT_TRUE(offer(extent.cx + 12));
    // The point is in the tip's own client coordinates, so a negative x lies left of the tip. At
    // narrows it to a WORD, and -30 survives when the half of the lParam is read back as a signed
    // 16-bit value.
    ui::SendMessageW(list.GetTitleTip(), WM_MOUSEMOVE, 0, At(-30, 60));
    EXPECT_FALSE(list.IsTitleTipShown());
}

// The tool exists only while the mouse is over a row that has a tooltip text: the count goes to 1
// on row 2 and back to 0 on row 3. Fill does not sort, so these indexes are the order of
// insertion.
TEST_F(ListControl, ARowWithATooltipCarriesItsTool)
{
    Fill(5);
    list.SetItemToolTip(2, u"The third row");
    auto tools = [&] { return ui::SendMessageW(list.GetToolTip(), ui::TTM_GETTOOLCOUNT, 0, 0); };
    Move(CellPoint(2, 1));
    ASSERT_EQ(tools(), 1);
    char16_t szText[64] = {};
    ui::TOOLINFOW info;
    // A tool is found by its window and id together, so both must match what the list registered.
    // The 64 passed with the message is the length of szText in characters, not bytes.
    info.hwnd = list.m_hWnd;
    info.uId = 1000;
    info.lpszText = szText;
    ui::SendMessageW(list.GetToolTip(), ui::TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::u16string(szText), u"The third row");
    Move(CellPoint(3, 1));
    EXPECT_EQ(tools(), 0) << "a row without one removes the tool";
}

// One list goes through the themed look with focus, the themed look without it and the classic
// look. Theme parts are checked through the journal, and what the list paints itself through
// single pixels, so the column widths below fix the x positions used later.
TEST_F(ListControl, DrawsImagesProgressAndTheHeaderInBothLooks)
{
    ui::SetAppThemed(TRUE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    ASSERT_TRUE(list.IsThemed());
    // An item image list of one red picture.
    HDC screen = ui::GetDC(list.m_hWnd);
    HBITMAP red = ui::CreateCompatibleBitmap(screen, 16, 16);
    HDC dc = ui::CreateCompatibleDC(screen);
    HGDIOBJ old = ui::SelectObject(dc, red);
    HBRUSH brush = ui::CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 16, 16};
    ui::FillRect(dc, &all, brush);
    ui::DeleteObject(brush);
    // The bitmap has to leave the DC before it is added to the image list and deleted, since GDI
    // does not let a bitmap be used freely while it is selected.
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    ui::ReleaseDC(list.m_hWnd, screen);
    ui::HIMAGELIST images = ui::ImageList_Create(16, 16, ui::ILC_COLOR32, 1, 0);
    ASSERT_EQ(ui::ImageList_Add(images, red, nullptr), 0);
    // The image list keeps its own copy of the picture, so the bitmap can go at once. The image
    // list itself stays the test's to destroy at the end.
    ui::DeleteObject(red);
    list.SetImageList(images);
    // The control images are a list apart from the item images: the item list holds one picture,
    // the control list ten.
    EXPECT_EQ(ui::ImageList_GetImageCount(list.GetControlImageList()), 10);

    list.AddColumn(u"Name", 120, 6);
    list.AddColumn(u"Progress", 150, -1, false, enumCellFormat_Progress,
                   enumCellFlag_ClassicProgress);
    list.AddColumn(u"", 0, 3);
    EXPECT_EQ(list.GetColumnWidth(2), CListImpl::kImageSize + 5)
        << "an image column without a title fits its image";
    list.AddColumn(u"Done", 50, -1, false, enumCellFormat_Check);
    list.AddColumn(u"Date", 150, -1, false, enumCellFormat_DateTime);
    list.AddItem(u"With image", 0);
    list.SetItemText(0, 1, u"150%");
    list.AddItem(u"Without");
    list.SetItemText(1, 1, u"-5%");
    list.AddItem(u"Xtra");
    list.SetItemText(2, 1, u"no number");
    list.SetItemText(0, 3, u"1");
    list.SetItemText(0, 4, u"20261216143000");
    list.SetCellFocus(true);
    ui::SetFocus(list.m_hWnd);
    // The names already stand in ascending order, so the sort brings up the arrow and leaves the
    // rows where the checks below expect them.
    list.SortColumn(0);
    // The 3 makes the Done cell the focus cell; its rectangle is compared with the rest of the row
    // further down.
    list.SelectItem(0, 3, 0);

    ui::StartThemeJournal();
    QImage picture = Picture();
    if (const char* path = getenv("CORVANA_LIST_SCREENSHOT"))
    {
        EXPECT_TRUE(ui::SaveWindowPng(parent, path));
    }
    std::vector<ui::ThemePartDrawn> parts = ui::StopThemeJournal();
    // The x comes to 112: the column's 120 less 5 and 15 puts the end of the title at 100, the
    // arrow starts 4 px on at 104, and 8 more lands inside it.
    EXPECT_EQ(PixelAt(picture, 120 - 5 - 15 + 4 + 8, list.GetRowHeight() / 2 - 1),
              RGB(128, 128, 128))
        << "the sort arrow 4 px right of the title, from half the header less 3 px";
    const auto headerItems =
        std::count_if(parts.begin(), parts.end(),
                      [](const ui::ThemePartDrawn& part)
                      { return part.themeClass == u"HEADER" && part.part == ui::HP_HEADERITEM; });
    EXPECT_GE(headerItems, 3) << "three items and the rest of the header";
    RECT cell{};
    list.GetItemRect(0, 0, cell);
    EXPECT_EQ(PixelAt(picture, cell.left + 8 + 8, (cell.top + cell.bottom) / 2), RGB(255, 0, 0))
        << "the row's image at the start of its cell";
    RECT bar{};
    list.GetItemRect(0, 1, bar);
    const int middle = (bar.top + bar.bottom) / 2;
    // A point 10 px from the right end is coloured only if the value is limited to 100 and the bar
    // runs the full width.
    const COLORREF full = PixelAt(picture, bar.right - 10, middle);
    EXPECT_GT(GetGValue(full), GetRValue(full)) << "150% fills the bar";
    // A negative value and a text without a number both count as 0. Neither row is selected, so
    // the window colour must show where even a short bar would begin.
    for (int item : {1, 2})
    {
        list.GetItemRect(item, 1, bar);
        EXPECT_EQ(PixelAt(picture, bar.left + 10, (bar.top + bar.bottom) / 2),
                  ui::GetSysColor(ui::COLOR_WINDOW))
            << "an empty bar for row " << item;
    }

    // A hot and a pressed header item in the themed look.
    const int y = list.GetRowHeight() / 2;
    // The Progress column spans x 120 to 270, so 160 is over its header item. The journal starts
    // again after the move, so only the hot drawing is searched.
    Move(POINT{160, y});
    ui::StartThemeJournal();
    Picture();
    parts = ui::StopThemeJournal();
    EXPECT_TRUE(std::any_of(parts.begin(), parts.end(),
                            [](const ui::ThemePartDrawn& part) {
                                return part.part == ui::HP_HEADERITEM && part.state == ui::HIS_HOT;
                            }));

    // Without the focus the selected row turns grey and the focus cell
    // shows nothing of its own.
    RECT focusCell{};
    RECT emptyCell{};
    // Column 2 has no text in this row, so its centre shows the plain row background to compare
    // the focus cell with.
    list.GetItemRect(0, 3, focusCell);
    list.GetItemRect(0, 2, emptyCell);
    const int row = (focusCell.top + focusCell.bottom) / 2;
    ui::SetFocus(parent);
    picture = Picture();
    const COLORREF grey = PixelAt(picture, (emptyCell.left + emptyCell.right) / 2, row);
    // Equal red and blue is enough to tell grey from a tinted selection without fixing the shade.
    EXPECT_EQ(GetRValue(grey), GetBValue(grey));
    EXPECT_EQ(PixelAt(picture, focusCell.left + 4, row), grey);
    ui::SetFocus(list.m_hWnd);

    // The classic look: the selected row in the highlight colour but for
    // the focus cell, the pressed header item in its own face.
    ui::SetAppThemed(FALSE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    EXPECT_FALSE(list.IsThemed());
    picture = Picture();
    // The rectangles and the row's y were taken in the themed look, so these checks also rely on
    // the change of look moving no cell.
    EXPECT_EQ(PixelAt(picture, focusCell.left + 4, row), RGB(180, 190, 210));
    EXPECT_EQ(PixelAt(picture, (emptyCell.left + emptyCell.right) / 2, row),
              ui::GetSysColor(ui::COLOR_HIGHLIGHT));
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(200, y));
    // The picture is taken between press and release, because the pressed face shows only while
    // the button is down. The release at the same point then counts as a click and moves the sort
    // from column 0 to column 1.
    picture = Picture();
    EXPECT_EQ(PixelAt(picture, 250, 3), RGB(130, 140, 180));
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(200, y));
    EXPECT_EQ(list.GetSortColumn(), 1);
    // The look is set for the whole application, so it is put back for the tests that follow. The
    // list lets go of the images before they are destroyed, as its window lives on until TearDown.
    ui::SetAppThemed(TRUE);
    list.SetImageList(nullptr);
    ui::ImageList_Destroy(images);
}

// A 1 px column's cell is not drawn and a Cut cell ends the row: the rest
// shows only the selection.
TEST_F(ListControl, ACutCellAndAOnePixelColumnShowOnlyTheSelection)
{
    ui::SetAppThemed(FALSE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    list.AddColumn(u"Name", 100);
    list.AddColumn(u"", 1);
    list.AddColumn(u"Cut", 100, -1, false, enumCellFormat_Cut);
    list.AddColumn(u"After", 100);
    list.AddItem(u"Row");
    // The red background would show at x 100 if the narrow cell were drawn at all.
    list.Cell(0, 1)->background = RGB(255, 0, 0);
    list.SetItemText(0, 2, u"Hidden");
    list.SetItemText(0, 3, u"Hidden too");
    // Column -1 selects the row without a focus cell, which the classic look would paint in a
    // colour of its own.
    list.SelectItem(0, -1, 0);
    const QImage picture = Picture();
    RECT row{};
    ASSERT_TRUE(list.GetItemRect(0, -1, row));
    const COLORREF highlight = ui::GetSysColor(ui::COLOR_HIGHLIGHT);
    EXPECT_EQ(PixelAt(picture, 100, row.top + 3), highlight) << "the 1 px cell";
    int other = 0;
    for (int y = row.top; y < row.bottom; ++y)
    {
        // The Cut column starts at 101 and the After column at 201, so the scan covers all of the
        // first and most of the second. Both hold text that would break the highlight if drawn.
        for (int x = 101; x < 290; ++x)
        {
            other += PixelAt(picture, x, y) != highlight ? 1 : 0;
        }
    }
    EXPECT_EQ(other, 0) << "nothing of the cut cells";
    ui::SetAppThemed(TRUE);
}

// A progress cell without ClassicProgress draws the theme's bar and, cut
// to its value, the theme's chunk; in the classic look it draws its own.
TEST_F(ListControl, AThemedProgressCellDrawsTheThemesBarAndChunk)
{
    ui::SetAppThemed(TRUE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    list.AddColumn(u"Name", 100);
    list.AddColumn(u"Progress", 206, -1, false, enumCellFormat_Progress);
    struct Case
    {
        const char16_t* text;
        int percent;
    };
    // The cases take in both limits, a value without a percent sign, and one value on each side of
    // the range with the percentage it is held to.
    const Case cases[] = {{u"0%", 0}, {u"45%", 45}, {u"100", 100}, {u"150%", 100}, {u"-5%", 0}};
    for (const Case& c : cases)
    {
        // Rows are added in the order of the cases and never sorted, so one index serves the case,
        // its row, its bar and its chunk.
        list.SetItemText(list.AddItem(u"Row"), 1, c.text);
    }
    ui::StartThemeJournal();
    Picture();
    std::vector<ui::ThemePartDrawn> parts = ui::StopThemeJournal();
    std::vector<ui::ThemePartDrawn> bars;
    std::vector<ui::ThemePartDrawn> chunks;
    for (const ui::ThemePartDrawn& part : parts)
    {
        if (part.themeClass == u"PROGRESS")
        {
            (part.part == ui::PP_BAR ? bars : chunks).push_back(part);
        }
    }
    // A bar and a chunk are expected for every row, even at 0%, where the chunk has no width. The
    // sizes are asserted first because the loop indexes both vectors.
    ASSERT_EQ(bars.size(), std::size(cases));
    ASSERT_EQ(chunks.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        // The first three characters are enough to name the case. For "0%" the third is the
        // terminating null, so a text shorter than two characters would be read past its end.
        SCOPED_TRACE(std::string(cases[i].text, cases[i].text + 3));
        RECT cell{};
        ASSERT_TRUE(list.GetItemRect(static_cast<int>(i), 1, cell));
        // A cell ends a pixel before the next column starts.
        const RECT bar{cell.left + 3, cell.top + 2, cell.right - 1 - 3, cell.bottom - 2};
        EXPECT_EQ(bars[i].rect, bar);
        EXPECT_EQ(bars[i].state, 0);
        // The chunk keeps 3 px from the bar's left and 2 px from its right. A 206 px column gives
        // a 199 px bar and 194 px for the chunk, so 45% is 194 * 45 / 100 = 87 px after integer
        // division.
        const int width = bar.right - 2 - (bar.left + 3);
        EXPECT_EQ(chunks[i].rect,
                  (RECT{bar.left + 3, bar.top + 3, bar.left + 3 + width * cases[i].percent / 100,
                        bar.bottom - 3}));
    }
    ui::SetAppThemed(FALSE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    ui::StartThemeJournal();
    Picture();
    parts = ui::StopThemeJournal();
    EXPECT_TRUE(std::none_of(parts.begin(), parts.end(),
                             [](const ui::ThemePartDrawn& part)
                             { return part.themeClass == u"PROGRESS"; }))
        << "the classic look draws its own bar";
    ui::SetAppThemed(TRUE);
}

// Without its list the main dialog does not open, and the log says why: on
// a display without tooltip controls the list has no title tip and no row
// tooltip.
TEST(MainDialog, DoesNotOpenWithoutItsList)
{
    corvana::testing::ScopedRoot root(true);
    ui::EnsureUiApplication();
    ui::WNDCLASSEXW tooltips;
    // The class is saved before it is unregistered, because this copy is the only means here of
    // registering it again.
    ASSERT_TRUE(ui::GetClassInfoExW(nullptr, ui::TOOLTIPS_CLASSW, &tooltips));
    ASSERT_TRUE(ui::UnregisterClassW(ui::TOOLTIPS_CLASSW, nullptr));
    CMainDlg dialog(1, "1.3.0", "http://127.0.0.1:9/CorvaHelperBundle_1.3.0.deb.tar.gz");
    // The result is only stored here and checked after the class is back, so a failed check cannot
    // leave later tests without tooltips. The name is set again so that registering does not
    // depend on what the query left in that field.
    const bool bCreated = dialog.Create();
    tooltips.lpszClassName = ui::TOOLTIPS_CLASSW;
    ASSERT_NE(ui::RegisterClassExW(&tooltips), 0);
    EXPECT_FALSE(bCreated);
    EXPECT_FALSE(ui::IsWindow(dialog.m_hWnd));
    std::ifstream log(HelperFiles::Log());
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ERROR:Error Creating List"), std::string::npos) << text;
}

// The main dialog with its list as the user sees it; CORVANA_SCREENSHOT
// names a file to keep the picture in.
TEST(MainDialog, ShowsTheOfferedUpdateInItsList)
{
    corvana::testing::ScopedRoot root(true);
    ui::EnsureUiApplication();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // dialog is built and can read its texts from it.
    std::ofstream(root.ProgramFolder() / "lang.xml")
        << "<?xml version=\"1.0\"?><STRINGS><VERSION>3</VERSION>"
           "<NAME><en>Name</en></NAME><VERSION><en>Version</en></VERSION><PROGRESS><en>Progress</"
           "en></PROGRESS>"
           "<NEW_SOFTWARE_AVAILABLE><en>New software is available from Corvana. Please click "
           "Update Now.</en>"
           "</NEW_SOFTWARE_AVAILABLE><UPDATE_NOW><en>Update "
           "Now</en></UPDATE_NOW><LATER><en>Later</en></LATER>"
           "</STRINGS>";
    CMainDlg dialog(1, "1.3.0", "http://127.0.0.1:9/CorvaHelperBundle_1.3.0.deb.tar.gz");
    ASSERT_TRUE(dialog.Create());
    ui::ShowWindow(dialog.m_hWnd, ui::SW_SHOW);
    ASSERT_EQ(dialog.List().GetItemCount(), 1);
    EXPECT_EQ(dialog.List().GetItemText(0, 0), u"CorvaHelper");
    EXPECT_EQ(dialog.List().GetItemText(0, 1), u"1.3.0");
    // The percentage travels as the wParam of a posted message, so the cell shows 40% only after
    // the queue has been drained.
    ui::PostMessageW(dialog.m_hWnd, CCorvaUpdate::ProgressMessage(), 40, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(dialog.List().GetItemText(0, 2), u"40%");
    ListColumn column;
    ASSERT_TRUE(dialog.List().GetColumn(0, column));
    EXPECT_EQ(column.title, u"Name");

    // The list's seven item images, each drawn on its own with magenta
    // transparent; the offered row shows none of them.
    ui::HIMAGELIST images = dialog.List().GetImageList();
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(ui::ImageList_GetImageCount(images), CMainDlg::kItemImages);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ui::ImageList_GetIconSize(images, &width, &height));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(dialog.List().GetItemImage(0, 0), -1);
    HDC screen = ui::GetDC(dialog.m_hWnd);
    HDC dc = ui::CreateCompatibleDC(screen);
    // The canvas is one strip with a 16 px square for each image, so image i covers x from 16 * i
    // to 16 * i + 15 and can be checked apart from its neighbours.
    HBITMAP canvas = ui::CreateCompatibleBitmap(screen, 16 * CMainDlg::kItemImages, 16);
    HGDIOBJ old = ui::SelectObject(dc, canvas);
    const RECT all{0, 0, 16 * CMainDlg::kItemImages, 16};
    ui::FillRect(dc, &all, ui::GetSysColorBrush(ui::COLOR_WINDOW));
    for (int i = 0; i < CMainDlg::kItemImages; ++i)
    {
        ui::ImageList_Draw(images, i, dc, 16 * i, 0, ui::ILD_TRANSPARENT);
    }
    // The bitmap is taken out of the DC before its pixels are read, as GDI asks for reading a
    // bitmap's bits.
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    ui::ReleaseDC(dialog.m_hWnd, screen);
    std::vector<DWORD> pixels;
    ui::GetBitmapPixels(canvas, pixels);
    ui::DeleteObject(canvas);
    // The loops below index by the full size of the strip, so a different size must stop the test
    // here.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(16 * 16 * CMainDlg::kItemImages));
    for (int i = 0; i < CMainDlg::kItemImages; ++i)
    {
        int drawn = 0;
        int magenta = 0;
        for (int y = 0; y < 16; ++y)
        {
            for (int x = 16 * i; x < 16 * (i + 1); ++x)
            {
                // Pixels lie row by row across the whole strip: with seven images a row is 112
                // pixels, so x 32 of row 1 is index 144. The mask drops the top byte, which holds
                // no colour.
                const DWORD pixel =
                    pixels[static_cast<std::size_t>(y * 16 * CMainDlg::kItemImages + x)] & 0xFFFFFF;
                // White is the window colour the strip was filled with, so any other value was
                // drawn by the image. White and magenta read the same with red and blue swapped,
                // so the byte order does not matter.
                drawn += pixel != 0xFFFFFF ? 1 : 0;
                magenta += pixel == 0xFF00FF ? 1 : 0;
            }
        }
        // More than 20 of the 256 pixels must differ, which an empty or wholly transparent image
        // would not reach.
        EXPECT_GT(drawn, 20) << "image " << i;
        EXPECT_EQ(magenta, 0) << "image " << i << " shows its transparent colour";
    }
    const QImage picture = ui::RenderWindow(dialog.m_hWnd);
    EXPECT_GT(picture.width(), 400);
    if (const char* path = getenv("CORVANA_SCREENSHOT"))
    {
        EXPECT_TRUE(ui::SaveWindowPng(dialog.m_hWnd, path));
    }
}
} // namespace
