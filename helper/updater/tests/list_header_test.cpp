// The updater's list control on the offscreen display: its header's items
// clicked, dragged and dropped (what a drag shows and carries, the drop's
// effect, the format enumerator), hidden columns and held dividers.

#include "helper/updater/tests/list_control_fixture.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/drag_image.h"
#include "platform/ui/image.h"

#include <QImage>
#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>

namespace
{
using namespace list_control_test;

// Exercises the header from two sides: the list's window gets mouse and key input, and the objects
// behind a drag (data object, drop source, format enumerator) are called directly. A drag runs its
// own message loop, so its moves, keys and release are posted beforehand and run by DrainMessages,
// with checks queued by Then looking at the steps in between. Resizing has no such loop and takes
// its messages one after another. Most outcomes are read from the order of the column ids, the
// widths and the sort column.
TEST_F(ListControl, HeaderItemsAreDraggedAndClicked)
{
    Fill(5, 4);
    // Presses the middle of the item at a position, then queues the move and the release. Both
    // must be waiting before the queue is drained, as the drag begun by the move does not return
    // until it sees the release.
    auto drag = [&](int from, int toX)
    {
        RECT rect{};
        list.GetColumnRect(from, rect);
        const int y = list.GetRowHeight() / 2;
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON,
                         At((rect.left + rect.right) / 2, y));
        PostInput(WM_MOUSEMOVE, POINT{toX, y}, ui::MK_LBUTTON);
        PostInput(WM_LBUTTONUP, POINT{toX, y}, 0);
        corvana::testing::DrainMessages();
    };
    // Columns are 100 px wide, so 275 is past the middle of 200 to 300 and the item goes in after
    // column 2.
    drag(0, 275); // the right half of column 2
    EXPECT_EQ(ColumnIds(), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(list.GetItemText(0, 0).substr(0, 5), u"Item ") << "cells stay with their column";
    // The item at position 3 is dropped at 120, before the middle of 100 to 200, so it goes in
    // ahead of position 1.
    drag(3, 120); // the left half of column 1
    EXPECT_EQ(ColumnIds(), (std::vector<int>{1, 3, 2, 0}));
    drag(1, 160); // its own right half
    EXPECT_EQ(ColumnIds(), (std::vector<int>{1, 3, 2, 0}));
    EXPECT_EQ(list.GetSortColumn(), -1) << "a drag never sorts";

    const POINT header{50, list.GetRowHeight() / 2};
    // The first place now holds the column with id 1, and that id is what becomes the sort column,
    // not position 0.
    Click(header);
    EXPECT_EQ(list.GetSortColumn(), 1);
    // The divider after the first column resizes it.
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(99, header.y));
    // The grip was taken 1 px left of the edge at 100. Moving from 99 to 139 adds 40 px, and the
    // width becomes 140.
    ui::SendMessageW(list.m_hWnd, WM_MOUSEMOVE, ui::MK_LBUTTON, At(139, header.y));
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(139, header.y));
    EXPECT_EQ(list.GetColumnWidth(0), 140);
    EXPECT_EQ(ColumnIds(), (std::vector<int>{1, 3, 2, 0}));
}

// What a header drag shows: the item's picture under the pointer, cut to
// what is not the window colour, and the red arrows on the insertion line
// (none beside the item itself, none below the header; beyond the list
// they stay where they were). Control shows the no-drop pointer and a
// release then moves nothing; Escape gives the drag up. Each drag runs on
// the input posted for it, the steps in between look at it.
TEST_F(ListControl, AHeaderDragShowsItsPictureAndTheDropArrows)
{
    ui::SetAppThemed(FALSE);
    // The classic look paints with system colours, which the pixel checks below can ask for.
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    Fill(5, 4);
    const int row = list.GetRowHeight();
    const int y = row / 2;
    const std::vector<int> unmoved{0, 1, 2, 3};
    // The arrows' window exists before any drag and is only shown and hidden, so one handle serves
    // the whole test.
    HWND arrows = list.GetDropArrows();
    ASSERT_NE(arrows, nullptr);
    EXPECT_FALSE(ui::IsWindowVisible(arrows));
    const HCURSOR noDrop = ui::LoadCursorW(nullptr, ui::IDC_NO);
    const HCURSOR move = ui::LoadCursorW(nullptr, ui::IDC_ARROW);
    const HCURSOR before = ui::LoadCursorW(nullptr, ui::IDC_IBEAM);
    // A pointer that no drag sets, so that its return afterwards can be told from the move and
    // no-drop pointers.
    ui::SetCursor(before);
    // The picture and the arrows are windows of their own whose rectangles come in screen
    // coordinates, so points of the list are converted before they are compared.
    auto screen = [&](POINT point)
    {
        ui::ClientToScreen(list.m_hWnd, &point);
        return point;
    };
    auto press = [&](int x)
    { ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(x, y)); };
    // Queues the check instead of making it: it runs during the drag, after the input posted
    // before it. The values are captured by copy because the call has returned by then.
    auto cursorIs = [&](HCURSOR cursor, const char* what)
    { Then([=] { EXPECT_EQ(ui::GetCursor(), cursor) << what; }); };
    auto arrowsShown = [&](bool bShown, const char* what)
    { Then([=] { EXPECT_EQ(ui::IsWindowVisible(arrows) != FALSE, bShown) << what; }); };

    press(50);
    // Only 3 px from the press, so still no drag; the next move goes far enough.
    PostInput(WM_MOUSEMOVE, POINT{53, y}, ui::MK_LBUTTON);
    Then([] { EXPECT_EQ(ui::GetDragImageWindow(), nullptr) << "no drag within 4 px"; });
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON); // the right half of column 2
    Then(
        [&]
        {
            HWND image = ui::GetDragImageWindow();
            ASSERT_NE(image, nullptr);
            EXPECT_TRUE(ui::IsWindowVisible(image));
            RECT rect{};
            ui::GetWindowRect(image, &rect);
            const POINT pointer = screen(POINT{275, y});
            // The picture has the size of the dragged item, one column wide and one row high.
            EXPECT_EQ(rect.right - rect.left, 100);
            EXPECT_EQ(rect.bottom - rect.top, row);
            EXPECT_EQ(rect.left, pointer.x - 50) << "the pointer at the picture's centre";
            EXPECT_EQ(rect.top, pointer.y - row / 2);
            // The item on the face with a raised frame and its title; the
            // window colour is cut away.
            const QImage picture = ui::RenderWindow(image);
            // Light along the top and left, shadow along the right and bottom make the raised
            // frame. The point at 95 lies inside the frame, to the right of the title.
            EXPECT_EQ(PixelAt(picture, 50, 0), ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT));
            EXPECT_EQ(PixelAt(picture, 0, y), ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT));
            EXPECT_EQ(PixelAt(picture, 99, y), ui::GetSysColor(ui::COLOR_BTNSHADOW));
            EXPECT_EQ(PixelAt(picture, 50, row - 1), ui::GetSysColor(ui::COLOR_BTNSHADOW));
            EXPECT_EQ(PixelAt(picture, 95, y), ui::GetSysColor(ui::COLOR_BTNFACE));
            int title = 0;
            // GetWindowRgn copies into a region that must already exist, so an empty one is made
            // first. It is used again for the arrows and deleted by this test.
            HRGN shape = ui::CreateRectRgn(0, 0, 0, 0);
            ASSERT_NE(ui::GetWindowRgn(image, shape), ERROR);
            // Goes over each pixel once for two purposes. A pixel belongs to the window's shape
            // exactly when it is not in the window colour, and dark pixels between 8 and 69 are
            // counted as letters of the title.
            for (int py = 0; py < row; ++py)
            {
                for (int px = 0; px < 100; ++px)
                {
                    const COLORREF colour = PixelAt(picture, px, py);
                    title += px >= 8 && px < 70 && qGray(picture.pixel(px, py)) < 100 ? 1 : 0;
                    EXPECT_EQ(ui::PtInRegion(shape, px, py) != FALSE,
                              colour != ui::GetSysColor(ui::COLOR_WINDOW))
                        << px << ", " << py;
                }
            }
            EXPECT_GT(title, 10) << "the title's letters";
            // This point is in the list itself, near the right end of column 0, from which the
            // drag was started.
            EXPECT_EQ(PixelAt(Picture(), 97, 2), RGB(130, 140, 180)) << "the item stays pressed";

            ASSERT_TRUE(ui::IsWindowVisible(arrows));
            EXPECT_EQ(ui::GetCursor(), move);
            ui::GetWindowRect(arrows, &rect);
            // The window is 20 px higher than the header and centred on it, so it stands out about
            // 10 px above and below. With a row of 20 it would be 40 high and start 10 px above
            // the header.
            const int length = row + 20;
            const POINT insertion = screen(POINT{300, y}); // the left edge of column 3
            EXPECT_EQ(rect.left, insertion.x - 7);
            EXPECT_EQ(rect.top, insertion.y - length / 2);
            EXPECT_EQ(rect.right - rect.left, 12);
            EXPECT_EQ(rect.bottom - rect.top, length);
            // A complex region is more than one rectangle, as two arrow shapes need.
            ASSERT_EQ(ui::GetWindowRgn(arrows, shape), COMPLEXREGION);
            struct Spot
            {
                int x;
                int y;
                bool bArrow;
            };
            // One arrow is at the top and one at the bottom. The middle is open, so the header
            // shows through between them, and the points beside the tips are outside the shape.
            for (const Spot& spot : {Spot{6, 2, true}, Spot{6, 6, true}, Spot{1, 1, false},
                                     Spot{6, length / 2, false}, Spot{6, length - 7, true},
                                     Spot{6, length - 2, true}, Spot{11, length - 2, false}})
            {
                EXPECT_EQ(ui::PtInRegion(shape, spot.x, spot.y) != FALSE, spot.bArrow)
                    << spot.x << ", " << spot.y;
            }
            ui::DeleteObject(shape);
            EXPECT_EQ(PixelAt(ui::RenderWindow(arrows), 6, 6), RGB(255, 0, 0));
        });
    // Control, moved with or pressed alone, is no drop; Shift is a move.
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON | ui::MK_CONTROL);
    cursorIs(noDrop, "moved with Control");
    arrowsShown(true, "they show where it would go");
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON | ui::MK_SHIFT);
    cursorIs(move, "moved with Shift");
    // The pointer does not move here: a key alone has to make the drag work out its effect again.
    PostKey(WM_KEYDOWN, ui::VK_CONTROL);
    cursorIs(noDrop, "Control pressed");
    // The button goes up while Control is still held; were the key's release posted first, this
    // would be an ordinary move.
    PostInput(WM_LBUTTONUP, POINT{275, y}, ui::MK_CONTROL);
    PostKey(WM_KEYUP, ui::VK_CONTROL);
    // Up to here the input and checks were only queued. The drag runs now, and what follows sees
    // its end.
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), unmoved) << "a drop under Control";
    EXPECT_EQ(ui::GetDragImageWindow(), nullptr);
    EXPECT_FALSE(ui::IsWindowVisible(arrows));
    EXPECT_EQ(ui::GetCursor(), before) << "the pointer as it was before the drag";

    press(50);
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON);
    PostKey(WM_KEYDOWN, ui::VK_ESCAPE);
    Then(
        [&]
        {
            EXPECT_EQ(ui::GetDragImageWindow(), nullptr);
            EXPECT_FALSE(ui::IsWindowVisible(arrows));
        });
    // The button is still down when Escape ends the drag. Its release then comes to the list as
    // plain input and must neither drop nor sort.
    PostInput(WM_LBUTTONUP, POINT{275, y}, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), unmoved) << "a drag given up";

    press(50);
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON);
    // The move before this one brought the arrows up over the header, so their absence here means
    // that leaving it downwards hid them.
    PostInput(WM_MOUSEMOVE, POINT{275, row * 3}, ui::MK_LBUTTON);
    arrowsShown(false, "below the header");
    cursorIs(noDrop, "below the header");
    PostInput(WM_LBUTTONUP, POINT{275, row * 3}, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), unmoved) << "a release below the header";

    press(50);
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON);
    PostInput(WM_MOUSEMOVE, POINT{700, y}, ui::MK_LBUTTON);
    arrowsShown(true, "beyond the list they stay");
    cursorIs(noDrop, "beyond the list");
    // The arrows are still showing when the button goes up outside, so this also checks that the
    // end of a drag hides them.
    PostInput(WM_LBUTTONUP, POINT{700, y}, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), unmoved) << "a release beyond the list";
    EXPECT_FALSE(ui::IsWindowVisible(arrows));

    press(150);
    // Ten pixels are enough to start a drag, but the pointer is still over the dragged item and
    // there is nowhere to insert it.
    PostInput(WM_MOUSEMOVE, POINT{160, y}, ui::MK_LBUTTON);
    Then([] { EXPECT_NE(ui::GetDragImageWindow(), nullptr); });
    arrowsShown(false, "beside itself");
    PostInput(WM_LBUTTONUP, POINT{160, y}, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), unmoved);
    EXPECT_EQ(list.GetSortColumn(), -1) << "no drag sorts";

    // The themed picture is the theme's pressed item.
    ui::SetAppThemed(TRUE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    press(150);
    // Opened after the press and closed in the queued step, so the journal covers the start of the
    // drag, when the picture is drawn.
    ui::StartThemeJournal();
    PostInput(WM_MOUSEMOVE, POINT{275, y}, ui::MK_LBUTTON);
    Then(
        [&]
        {
            const std::vector<ui::ThemePartDrawn> parts = ui::StopThemeJournal();
            EXPECT_TRUE(std::any_of(parts.begin(), parts.end(),
                                    [&](const ui::ThemePartDrawn& part)
                                    {
                                        // The picture draws its item from 0 to 100, while the
                                        // pressed item in the list lies at 100 to 200. The left
                                        // edge therefore tells the two apart.
                                        return part.part == ui::HP_HEADERITEM &&
                                               part.state == ui::HIS_PRESSED &&
                                               part.rect.left == 0 && part.rect.right == 100 &&
                                               part.rect.bottom == row;
                                    }));
        });
    // This drag is let finish: column 1 goes in after column 2.
    PostInput(WM_LBUTTONUP, POINT{275, y}, 0);
    corvana::testing::DrainMessages();
    EXPECT_EQ(ColumnIds(), (std::vector<int>{0, 2, 1, 3}));
}

// The data a header drag carries is the list's window, made anew for
// every request; a drag of another list's items or of another format is
// refused by the header and changes nothing.
TEST_F(ListControl, AHeaderDragCarriesOnlyTheListsOwnWindow)
{
    Fill(2, 3);
    ui::IDataObject* data = list.GetDataObject();
    ASSERT_NE(data, nullptr);
    ui::FORMATETC header;
    header.cfFormat = list.GetHeaderFormat();
    header.tymed = ui::TYMED_HGLOBAL;
    ui::STGMEDIUM first;
    ui::STGMEDIUM second;
    ASSERT_EQ(data->GetData(&header, &first), S_OK);
    // Both blocks are held at the same time, as a block freed in between could be handed out again
    // with the same handle.
    ASSERT_EQ(data->GetData(&header, &second), S_OK);
    EXPECT_NE(first.hGlobal, second.hGlobal) << "two requests, two blocks";
    for (const ui::STGMEDIUM* medium : {&first, &second})
    {
        ASSERT_EQ(medium->tymed, ui::TYMED_HGLOBAL);
        // The block holds nothing but a window handle, by which the header recognises its own
        // drags.
        EXPECT_EQ(*static_cast<const HWND*>(ui::GlobalLock(medium->hGlobal)), list.m_hWnd);
        ui::GlobalUnlock(medium->hGlobal);
    }
    // Whoever asks for the data owns the block and has to free it.
    ui::ReleaseStgMedium(&first);
    ui::ReleaseStgMedium(&second);
    // Registering the same name gives the same number again, so two lists share this format. The
    // format alone cannot tell whose item is being dragged; that is what the handle inside is for.
    EXPECT_EQ(list.GetHeaderFormat(), ui::RegisterClipboardFormatW(u"HEADERCLIPBOARDFORMAT"));
    // What the data object answers for other requests.
    struct Case
    {
        const char* what;
        ui::CLIPFORMAT format;
        DWORD aspect;
        DWORD tymed;
        HRESULT query;
        HRESULT get;
    };
    // Each refused row differs from the accepted one in a single field. QueryGetData names the
    // field that does not fit, while GetData gives one general answer for all three.
    const Case cases[] = {
        {"the header format", list.GetHeaderFormat(), ui::DVASPECT_CONTENT, ui::TYMED_HGLOBAL, S_OK,
         S_OK},
        {"another format", ui::CF_UNICODETEXT, ui::DVASPECT_CONTENT, ui::TYMED_HGLOBAL,
         ui::DV_E_CLIPFORMAT, ui::DV_E_FORMATETC},
        {"another medium", list.GetHeaderFormat(), ui::DVASPECT_CONTENT, ui::TYMED_GDI,
         ui::DV_E_TYMED, ui::DV_E_FORMATETC},
        {"an icon", list.GetHeaderFormat(), ui::DVASPECT_ICON, ui::TYMED_HGLOBAL, ui::DV_E_DVASPECT,
         ui::DV_E_FORMATETC},
    };
    for (const Case& c : cases)
    {
        ui::FORMATETC format;
        format.cfFormat = c.format;
        format.dwAspect = c.aspect;
        format.tymed = c.tymed;
        EXPECT_EQ(data->QueryGetData(&format), c.query) << c.what;
        ui::STGMEDIUM medium;
        EXPECT_EQ(data->GetData(&format, &medium), c.get) << c.what;
        ui::ReleaseStgMedium(&medium);
    }
    ui::FORMATETC canonical;
    // These calls are refused or answered with a fixed code.
    EXPECT_EQ(data->GetCanonicalFormatEtc(&header, &canonical), ui::DATA_S_SAMEFORMATETC);
    EXPECT_EQ(data->GetDataHere(&header, &first), E_NOTIMPL);
    EXPECT_EQ(data->DAdvise(&header, 0, nullptr, nullptr), ui::OLE_E_ADVISENOTSUPPORTED);
    // Starts as null so that the check after the refused direction can show that no enumerator was
    // handed out.
    ui::IEnumFORMATETC* formats = nullptr;
    EXPECT_EQ(data->EnumFormatEtc(ui::DATADIR_SET, &formats), E_NOTIMPL);
    EXPECT_EQ(formats, nullptr);
    ASSERT_EQ(data->EnumFormatEtc(ui::DATADIR_GET, &formats), S_OK);
    ui::FORMATETC listed;
    // The count may be left out because a single format is asked for.
    ASSERT_EQ(formats->Next(1, &listed, nullptr), S_OK);
    EXPECT_EQ(listed.cfFormat, list.GetHeaderFormat());
    EXPECT_EQ(formats->Next(1, &listed, nullptr), S_FALSE) << "one format";
    formats->Release();

    // Another list's header item dragged onto this one's header.
    CListCtrlData other;
    // The second list lies below the first in the same parent and offers the same header format
    // with its own handle inside.
    ASSERT_TRUE(other.Create(parent, RECT{0, 300, 480, 400}, 1003));
    other.AddColumn(u"Elsewhere", 100);
    other.AddColumn(u"Too", 100);
    const int y = list.GetRowHeight() / 2;
    ui::SendMessageW(other.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(50, y));
    // PostInput works in the first list's coordinates, so the message for the other list is built
    // by hand: lParam is relative to its window, pt is on the screen. The 10 px from the press
    // start the drag there, and the next move brings it over this list.
    MSG move;
    move.hwnd = other.m_hWnd;
    move.message = WM_MOUSEMOVE;
    move.wParam = ui::MK_LBUTTON;
    move.lParam = At(60, y);
    move.pt = POINT{60, y};
    ui::ClientToScreen(other.m_hWnd, &move.pt);
    platform::msg::PostMessageRecord(move);
    PostInput(WM_MOUSEMOVE, POINT{250, y}, ui::MK_LBUTTON);
    Then(
        [&]
        {
            EXPECT_FALSE(ui::IsWindowVisible(list.GetDropArrows()));
            EXPECT_EQ(ui::GetCursor(), ui::LoadCursorW(nullptr, ui::IDC_NO));
        });
    PostInput(WM_LBUTTONUP, POINT{250, y}, 0);
    corvana::testing::DrainMessages();
    // Neither list has changed: the item was not taken in here and is still in its place there.
    EXPECT_EQ(ColumnIds(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(other.GetColumnId(0), 0);

    // A drag of another format, even one that names this list.
    CDataObject* foreign = new CDataObject;
    // The data names this list by its handle but under a text format, so the refusal has to come
    // from the format.
    ui::FORMATETC text;
    text.cfFormat = ui::CF_UNICODETEXT;
    text.tymed = ui::TYMED_HGLOBAL;
    ui::STGMEDIUM named;
    named.tymed = ui::TYMED_HGLOBAL;
    named.hGlobal = ui::GlobalAlloc(ui::GMEM_MOVEABLE, sizeof(HWND));
    *static_cast<HWND*>(ui::GlobalLock(named.hGlobal)) = list.m_hWnd;
    ui::GlobalUnlock(named.hGlobal);
    // TRUE hands the block over to the data object, which frees it, so the test does not release
    // it.
    ASSERT_EQ(foreign->SetData(&text, &named, TRUE), S_OK);
    CDropSource* source = new CDropSource;
    HRESULT result = E_FAIL;
    // DoDragDrop does not return before the drag is over, so it cannot be called straight from
    // here: the check and the release below would not have been posted yet. As a step it runs when
    // the queue reaches it.
    Steps().push_back(
        [&]
        {
            DWORD effect = ui::DROPEFFECT_NONE;
            result = ui::DoDragDrop(foreign, source, ui::DROPEFFECT_MOVE, &effect);
        });
    MSG start;
    start.hwnd = parent;
    start.message = WM_APP;
    // The message names the step by its index, that of the one just added. It is posted by hand so
    // that its point lies on the header at 150 and the drag starts over the list.
    start.wParam = Steps().size() - 1;
    start.pt = POINT{150, y};
    ui::ClientToScreen(list.m_hWnd, &start.pt);
    platform::msg::PostMessageRecord(start);
    Then([&] { EXPECT_EQ(ui::GetCursor(), ui::LoadCursorW(nullptr, ui::IDC_NO)); });
    PostInput(WM_LBUTTONUP, POINT{150, y}, 0);
    corvana::testing::DrainMessages();
    // This code says only that the button was released, not that anything took the data. That
    // nothing moved is seen from the columns.
    EXPECT_EQ(result, ui::DRAGDROP_S_DROP);
    EXPECT_EQ(ColumnIds(), (std::vector<int>{0, 1, 2}));
    // The drag is over and the test gives up its own references to both objects.
    foreign->Release();
    source->Release();
    other.DestroyWindow();
}

// The effect of a drop follows the keys held, within what the target takes.
TEST(DropEffects, FollowTheKeys)
{
    struct Case
    {
        WPARAM keys;
        DWORD offered;
        DWORD effect;
    };
    const DWORD all = ui::DROPEFFECT_COPY | ui::DROPEFFECT_MOVE | ui::DROPEFFECT_LINK;
    // Without keys the first effect offered counts, in the order copy, move, link. Control asks
    // for copy, Shift for move and both for link; if that one is not offered the result is none,
    // not the next best. A header offering only a move therefore takes no drop under Control. The
    // mouse button's bit changes nothing.
    const Case cases[] = {
        {0, ui::DROPEFFECT_MOVE, ui::DROPEFFECT_MOVE},
        {0, all, ui::DROPEFFECT_COPY},
        {0, ui::DROPEFFECT_MOVE | ui::DROPEFFECT_LINK, ui::DROPEFFECT_MOVE},
        {0, ui::DROPEFFECT_LINK, ui::DROPEFFECT_LINK},
        {0, ui::DROPEFFECT_NONE, ui::DROPEFFECT_NONE},
        {ui::MK_CONTROL, ui::DROPEFFECT_MOVE, ui::DROPEFFECT_NONE},
        {ui::MK_CONTROL, all, ui::DROPEFFECT_COPY},
        {ui::MK_CONTROL | ui::MK_SHIFT, all, ui::DROPEFFECT_LINK},
        {ui::MK_CONTROL | ui::MK_SHIFT, ui::DROPEFFECT_MOVE, ui::DROPEFFECT_NONE},
        {ui::MK_SHIFT, ui::DROPEFFECT_MOVE, ui::DROPEFFECT_MOVE},
        {ui::MK_SHIFT, ui::DROPEFFECT_COPY, ui::DROPEFFECT_NONE},
        {ui::MK_LBUTTON | ui::MK_SHIFT, all, ui::DROPEFFECT_MOVE},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(EffectForKeys(static_cast<DWORD>(c.keys), c.offered), c.effect)
            << "keys " << c.keys << ", offered " << c.offered;
    }
    CDropSource* source = new CDropSource;
    // Escape counts before the buttons: the drag is cancelled although the left one is still down.
    EXPECT_EQ(source->QueryContinueDrag(TRUE, ui::MK_LBUTTON), ui::DRAGDROP_S_CANCEL);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, ui::MK_LBUTTON), S_OK);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, ui::MK_RBUTTON), S_OK);
    // Either button, left or right, keeps the drag going. With neither held it ends in a drop,
    // whatever modifier key is down.
    EXPECT_EQ(source->QueryContinueDrag(FALSE, ui::MK_SHIFT), ui::DRAGDROP_S_DROP);
    EXPECT_EQ(source->GiveFeedback(ui::DROPEFFECT_MOVE), ui::DRAGDROP_S_USEDEFAULTCURSORS);
    // The count reaches zero, so no other reference was left behind; the object must not be used
    // after this.
    EXPECT_EQ(source->Release(), 0u);
}

// A format enumerator hands out its formats from where it stands.
TEST(FormatEnumerator, NextSkipResetAndClone)
{
    // Three formats numbered in order from 0xC000, so that a format's number shows the place it
    // was read from.
    std::vector<ui::FORMATETC> formats(3);
    for (std::size_t i = 0; i < formats.size(); ++i)
    {
        formats[i].cfFormat = static_cast<ui::CLIPFORMAT>(0xC000 + i);
    }
    auto* enumerator = new CEnumFormatEtc(formats);
    ui::FORMATETC got[4];
    // Any value but 0 will do: the first call has to write the zero itself.
    ULONG fetched = 9;
    EXPECT_EQ(enumerator->Next(0, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // The refused call must not move the enumerator on: the next one still starts at the first
    // format and finds 0xC001 second.
    EXPECT_EQ(enumerator->Next(2, got, nullptr), S_FALSE) << "more than one needs the count";
    EXPECT_EQ(enumerator->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[1].cfFormat, 0xC001);
    ui::IEnumFORMATETC* clone = nullptr;
    EXPECT_EQ(enumerator->Clone(nullptr), E_POINTER);
    // The clone is made after two formats were read, so it has one left, whatever the original
    // does next.
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    // Four are asked for and one is left. That one is still handed out, and S_FALSE with a count
    // of 1 says so.
    EXPECT_EQ(enumerator->Next(4, got, &fetched), S_FALSE) << "fewer than asked";
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].cfFormat, 0xC002);
    EXPECT_EQ(enumerator->Next(1, got, nullptr), S_FALSE) << "at the end";
    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK) << "the clone stands where it was made";
    EXPECT_EQ(got[0].cfFormat, 0xC002);
    EXPECT_EQ(enumerator->Reset(), S_OK);
    // A refused skip leaves the position alone. From the start, Skip(2) still succeeds and the
    // third format comes next; had Skip(3) moved to the end, it would fail.
    EXPECT_EQ(enumerator->Skip(3), S_FALSE) << "to the end is too far";
    EXPECT_EQ(enumerator->Skip(2), S_OK);
    EXPECT_EQ(enumerator->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0].cfFormat, 0xC002);
    // The clone is an object of its own with its own reference to give up.
    clone->Release();
    enumerator->Release();
}

// A hidden column other than the last opens again at the divider just
// right of the edge before it; there the last one's place is the divider
// of the column before it.
TEST_F(ListControl, AHiddenColumnOpensAgainAtTheDividerAfterIt)
{
    Fill(3, 4);
    const int y = list.GetRowHeight() / 2;
    struct Case
    {
        // The position that is hidden, the position whose width the drag changes, and the width it
        // should then have.
        int hidden;
        int resized;
        int width;
    };
    // Each drag goes 40 px to the right. Columns 1 and 2 open from 0 to 40; with the last one
    // hidden, the divider belongs to column 2, which grows from 100 to 140.
    for (const Case& c : {Case{1, 1, 40}, Case{2, 2, 40}, Case{3, 2, 140}})
    {
        for (int position = 0; position < 4; ++position)
        {
            // Undoes the round before, as the edge worked out below counts on 100 px for each
            // column in front of it.
            list.SetColumnWidth(position, 100);
        }
        list.SetColumnWidth(c.hidden, 0);
        const int edge = c.hidden * 100;
        // The press is 2 px right of the edge, where the grip of the hidden column lies.
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(edge + 2, y));
        Move(POINT{edge + 42, y}, ui::MK_LBUTTON);
        ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(edge + 42, y));
        EXPECT_EQ(list.GetColumnWidth(c.resized), c.width) << "column " << c.hidden << " hidden";
        EXPECT_EQ(list.GetSortColumn(), -1);
    }
}

TEST_F(ListControl, AHeldDividerKeepsShrinkingAColumnScrolledFullyRight)
{
    // Four columns of 200 px make 800, more than the list shows, so it can be scrolled sideways.
    for (int c = 0; c < 4; ++c)
    {
        list.AddColumn(Text("Column " + std::to_string(c)), 200);
    }
    list.AddItem(u"Row");
    ui::SendMessageW(list.m_hWnd, WM_HSCROLL, ui::SB_BOTTOM, 0);
    ASSERT_GT(list.GetScrollX(), 0);
    RECT last{};
    list.GetColumnRect(3, last);
    const int y = list.GetRowHeight() / 2;
    // The grip is taken 1 px inside the right edge. A move of 20 px left would usually give 180,
    // but here the width waits for the timer.
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, ui::MK_LBUTTON, At(last.right - 1, y));
    Move(POINT{last.right - 21, y}, ui::MK_LBUTTON);
    EXPECT_EQ(list.GetColumnWidth(3), 200) << "the view cannot follow: the timer takes over";
    Move(POINT{last.right - 31, y}, ui::MK_LBUTTON);
    EXPECT_EQ(list.GetColumnWidth(3), 200) << "moves change nothing while it runs";
    // Each tick takes 10 px off, without any further move: 200, 190, 180.
    Tick(CListImpl::kShrinkTimer);
    EXPECT_EQ(list.GetColumnWidth(3), 190);
    Tick(CListImpl::kShrinkTimer);
    EXPECT_EQ(list.GetColumnWidth(3), 180) << "it keeps shrinking while the pointer stays";
    // The shrinking depends on where the pointer is when the timer runs, so one more tick is
    // needed to show that it has stopped.
    Move(POINT{last.right, y}, ui::MK_LBUTTON);
    Tick(CListImpl::kShrinkTimer);
    EXPECT_EQ(list.GetColumnWidth(3), 180) << "the pointer back right ends it";
    ui::SendMessageW(list.m_hWnd, WM_LBUTTONUP, 0, At(last.right, y));
}

// A release after a press on the header is a click on no item; so is the
// end of a resize.
TEST_F(ListControl, AHeaderReleaseIsAClick)
{
    Fill(3);
    const int y = list.GetRowHeight() / 2;
    // The first point is in the middle of an item, the second on the divider after it.
    for (const POINT point : {POINT{50, y}, POINT{99, y}})
    {
        // Emptied for each point, so that the click found last belongs to this round.
        Notifications().clear();
        Click(point);
        ASSERT_FALSE(Notifications().empty());
        EXPECT_EQ(Notifications().back(), LISTN_CLICK) << point.x;
        EXPECT_EQ(LastItem(), -1);
    }
    EXPECT_EQ(list.GetSortColumn(), 0) << "the press on the item sorted, the divider did not";
}

// Without columns the header is its face across the width, or the
// theme's normal item to 2 px beyond it.
TEST_F(ListControl, AHeaderWithoutColumns)
{
    ui::SetAppThemed(TRUE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    RECT client{};
    ui::GetClientRect(list.m_hWnd, &client);
    const int y = list.GetRowHeight() / 2;
    ui::StartThemeJournal();
    Picture();
    const std::vector<ui::ThemePartDrawn> parts = ui::StopThemeJournal();
    // The journal holds one part in all, so nothing else is drawn with the theme while there are
    // no columns.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].part, ui::HP_HEADERITEM);
    EXPECT_EQ(parts[0].state, ui::HIS_NORMAL);
    EXPECT_EQ(parts[0].rect, (RECT{0, 0, client.right + 2, list.GetRowHeight()}));
    ui::SetAppThemed(FALSE);
    ui::SendMessageW(list.m_hWnd, WM_THEMECHANGED, 0, 0);
    const QImage picture = Picture();
    // The two left-most pixels, the middle and the last one, each at the top, middle and bottom:
    // the plain face everywhere means that no frame or divider is drawn.
    for (int x : {0, 1, static_cast<int>(client.right) / 2, static_cast<int>(client.right) - 1})
    {
        for (int py : {0, y, list.GetRowHeight() - 1})
        {
            EXPECT_EQ(PixelAt(picture, x, py), ui::GetSysColor(ui::COLOR_BTNFACE))
                << x << ", " << py;
        }
    }
    // Puts the application's look back for the tests after this one.
    ui::SetAppThemed(TRUE);
}
} // namespace
