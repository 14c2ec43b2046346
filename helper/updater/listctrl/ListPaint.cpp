// How the list looks: its settings, the rows, cells, header and rubber
// band painted through one off-screen bitmap, and the slide of line and
// page scrolling.

#include "helper/updater/listctrl/HeaderDrag.h"
#include "helper/updater/listctrl/ListCtrl.h"
#include "helper/updater/listctrl/ListEditors.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/dc.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace listctrl
{
namespace ui = platform::ui;

namespace
{
constexpr COLORREF kHeaderPressed = RGB(130, 140, 180);
constexpr COLORREF kActiveOuter = RGB(170, 200, 245);
constexpr COLORREF kActiveInner = RGB(230, 250, 250);
constexpr COLORREF kActiveTop = RGB(210, 240, 250);
constexpr COLORREF kActiveBottom = RGB(185, 215, 250);
constexpr COLORREF kInactiveTop = RGB(250, 250, 250);
constexpr COLORREF kInactiveBottom = RGB(235, 235, 235);
constexpr COLORREF kInactiveOuter = RGB(220, 220, 220);
constexpr COLORREF kInactiveInner = RGB(245, 245, 245);
constexpr COLORREF kFocusTop = RGB(235, 245, 245);
constexpr COLORREF kFocusBottom = RGB(225, 235, 245);
constexpr COLORREF kProgressTop = RGB(170, 240, 170);
constexpr COLORREF kProgressBottom = RGB(45, 210, 50);
constexpr COLORREF kClassicFocus = RGB(180, 190, 210);
constexpr COLORREF kHotLink = RGB(0, 0, 200);
// The key colour of the image strips: whatever is drawn in it, or left in it, becomes transparent
// in MakeImageStrip.
constexpr COLORREF kMagenta = RGB(255, 0, 255);
// Pixels taken from the right of a title for the sort arrow; a column this narrow or narrower
// shows no arrow.
constexpr int kSortArrowRoom = 15;
// Must match the number of images DrawControlImages draws, because the strip is made just this
// many images wide.
constexpr int kControlImages = 10;

void Gradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom)
{
    PaintGradient(dc, rect, top, bottom);
}
} // namespace

// Serves both ways of asking for a picture and returns whether the message was one of them.
// WM_PAINT passes only the invalid rectangle and needs BeginPaint and EndPaint to validate it, or
// the message would keep coming. WM_PRINTCLIENT brings its own DC in wParam and gets the whole
// client area.
bool PaintMessage(HWND hwnd, UINT message, WPARAM wParam,
                  const std::function<void(HDC, const RECT&)>& paint)
{
    if (message == WM_PAINT)
    {
        ui::PAINTSTRUCT ps;
        HDC dc = ui::BeginPaint(hwnd, &ps);
        paint(dc, ps.rcPaint);
        ui::EndPaint(hwnd, &ps);
        return true;
    }
    if (message == WM_PRINTCLIENT)
    {
        RECT client{};
        ui::GetClientRect(hwnd, &client);
        paint(reinterpret_cast<HDC>(wParam), client);
        return true;
    }
    return false;
}

// Lets the callback draw count images side by side on magenta, then builds the mask by looking for
// the magenta that is left. The caller owns the returned list and must destroy it; a failure gives
// null.
ui::HIMAGELIST MakeImageStrip(HDC screen, int count, const std::function<void(HDC)>& draw)
{
    const int size = CListImpl::kImageSize;
    HDC dc = ui::CreateCompatibleDC(screen);
    HBITMAP strip = ui::CreateCompatibleBitmap(screen, size * count, size);
    HGDIOBJ old = ui::SelectObject(dc, strip);
    HBRUSH magenta = ui::CreateSolidBrush(kMagenta);
    const RECT all{0, 0, size * count, size};
    ui::FillRect(dc, &all, magenta);
    ui::DeleteObject(magenta);
    draw(dc);
    // The strip must leave the DC before it can be read back and later deleted.
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);

    std::vector<DWORD> pixels;
    ui::GetBitmapPixels(strip, pixels);
    std::vector<DWORD> mask(pixels.size(), 0);
    for (std::size_t i = 0; i < pixels.size(); ++i)
    {
        // Blue-green-red order: magenta is red and blue full, no green.
        mask[i] = (pixels[i] & 0xFFFFFF) == 0xFF00FF ? 0xFFFFFF : 0;
    }
    HBITMAP maskBitmap = ui::CreateBitmap(size * count, size, 1, 32, mask.data());
    ui::HIMAGELIST list = ui::ImageList_Create(size, size, ui::ILC_MASK, count, 0);
    // ImageList_Add returns the index of the first new image, 0 for a list that was empty and -1
    // on failure. It copies the bitmaps, so both are deleted here in either case.
    const bool bAdded = list && ui::ImageList_Add(list, strip, maskBitmap) == 0;
    ui::DeleteObject(strip);
    ui::DeleteObject(maskBitmap);
    if (!bAdded && list)
    {
        ui::ImageList_Destroy(list);
        return nullptr;
    }
    return list;
}

// Shades a rectangle from top to bottom. An empty or inverted rectangle draws nothing, which
// callers use: a progress bar at 0 has no width.
void PaintGradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
    {
        return;
    }
    TRIVERTEX vertices[2];
    vertices[0].x = rect.left;
    vertices[0].y = rect.top;
    // TRIVERTEX channels have 16 bits, so an 8-bit value moves to the high byte: 170 becomes
    // 43520.
    vertices[0].Red = static_cast<USHORT>(GetRValue(top) << 8);
    vertices[0].Green = static_cast<USHORT>(GetGValue(top) << 8);
    vertices[0].Blue = static_cast<USHORT>(GetBValue(top) << 8);
    vertices[1].x = rect.right;
    vertices[1].y = rect.bottom;
    vertices[1].Red = static_cast<USHORT>(GetRValue(bottom) << 8);
    vertices[1].Green = static_cast<USHORT>(GetGValue(bottom) << 8);
    vertices[1].Blue = static_cast<USHORT>(GetBValue(bottom) << 8);
    GRADIENT_RECT mesh{0, 1};
    ui::GradientFill(dc, vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
}

namespace
{

void Fill(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = ui::CreateSolidBrush(colour);
    ui::FillRect(dc, &rect, brush);
    ui::DeleteObject(brush);
}

// The old pen and brush go back into the DC before the new ones are deleted, since GDI objects
// must not be deleted while selected.
void Round(HDC dc, const RECT& rect, int corner, COLORREF pen, COLORREF brush)
{
    HPEN hPen = ui::CreatePen(PS_SOLID, 1, pen);
    HBRUSH hBrush = ui::CreateSolidBrush(brush);
    HGDIOBJ oldPen = ui::SelectObject(dc, hPen);
    HGDIOBJ oldBrush = ui::SelectObject(dc, hBrush);
    ui::RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, corner, corner);
    ui::SelectObject(dc, oldPen);
    ui::SelectObject(dc, oldBrush);
    ui::DeleteObject(hPen);
    ui::DeleteObject(hBrush);
}

// LineTo leaves out the end point, so a line from y 0 to y 20 covers rows 0 to 19. Callers pass
// the coordinate one past the last pixel.
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour)
{
    HPEN pen = ui::CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = ui::SelectObject(dc, pen);
    ui::MoveToEx(dc, x0, y0, nullptr);
    ui::LineTo(dc, x1, y1);
    ui::SelectObject(dc, old);
    ui::DeleteObject(pen);
}

// A 12 px square in the frame colour with a 10 px face on top leaves a frame 1 px wide. Tick and
// Cross keep their strokes inside that face.
void Box(HDC dc, int x, COLORREF face, COLORREF frame)
{
    Fill(dc, RECT{x + 2, 2, x + 14, 14}, frame);
    Fill(dc, RECT{x + 3, 3, x + 13, 13}, face);
}

// The tick is two strokes, drawn twice one row apart to make it 2 px thick. x is the left edge of
// the image within the strip.
void Tick(HDC dc, int x, COLORREF colour)
{
    for (int i = 0; i < 2; ++i)
    {
        Line(dc, x + 4, 7 + i, x + 7, 10 + i, colour);
        Line(dc, x + 7, 10 + i, x + 12, 5 + i, colour);
    }
}

void Cross(HDC dc, int x, COLORREF colour)
{
    for (int i = 0; i < 2; ++i)
    {
        Line(dc, x + 5 + i, 5, x + 11 + i, 11, colour);
        Line(dc, x + 11 + i, 5, x + 5 + i, 11, colour);
    }
}

// The ten images of the control on magenta: the sort arrows, the check
// boxes, a padlock and a paper clip, and the black check boxes.
void DrawControlImages(HDC dc)
{
    // The order is fixed by use, since other code picks images by number: 0 and 1 are the arrows
    // up and down, 2 the empty box, 3 the blue tick, 4 the green tick, 5 the red cross. After them
    // come the padlock at 6, the clip at 7, and the black tick and cross at 8 and 9.
    const int size = CListImpl::kImageSize;
    const COLORREF grey = RGB(128, 128, 128);
    // The sort arrows sit in the top rows of their images: the header
    // draws them from half its height less 3 px.
    const POINT up[3] = {{4, 5}, {12, 5}, {8, 1}};
    const POINT down[3] = {{size + 4, 1}, {size + 12, 1}, {size + 8, 6}};
    HBRUSH greyBrush = ui::CreateSolidBrush(grey);
    HPEN greyPen = ui::CreatePen(PS_SOLID, 1, grey);
    HGDIOBJ oldBrush = ui::SelectObject(dc, greyBrush);
    HGDIOBJ oldPen = ui::SelectObject(dc, greyPen);
    ui::Polygon(dc, up, 3);
    ui::Polygon(dc, down, 3);
    ui::SelectObject(dc, oldBrush);
    ui::SelectObject(dc, oldPen);
    ui::DeleteObject(greyBrush);
    ui::DeleteObject(greyPen);
    const COLORREF frame = RGB(90, 90, 90);
    const COLORREF white = RGB(255, 255, 255);
    Box(dc, 2 * size, white, frame);
    Box(dc, 3 * size, white, frame);
    Tick(dc, 3 * size, RGB(30, 80, 220));
    Box(dc, 4 * size, white, frame);
    Tick(dc, 4 * size, RGB(30, 160, 40));
    Box(dc, 5 * size, white, frame);
    Cross(dc, 5 * size, RGB(210, 30, 30));
    // The padlock: a shackle over a body.
    const int lock = 6 * size;
    // Filling with magenta leaves the inside of the shackle transparent; the body is drawn
    // afterwards and covers its lower end. The loops of the clip below are hollow in the same way.
    Round(dc, RECT{lock + 5, 2, lock + 12, 10}, 6, RGB(110, 110, 110), kMagenta);
    Fill(dc, RECT{lock + 3, 7, lock + 14, 15}, RGB(200, 160, 40));
    Fill(dc, RECT{lock + 8, 9, lock + 10, 13}, RGB(90, 60, 10));
    // The paper clip: two nested loops.
    const int clip = 7 * size;
    Round(dc, RECT{clip + 4, 1, clip + 12, 15}, 6, RGB(100, 100, 120), kMagenta);
    Round(dc, RECT{clip + 6, 4, clip + 10, 12}, 4, RGB(100, 100, 120), kMagenta);
    Box(dc, 8 * size, white, RGB(0, 0, 0));
    Tick(dc, 8 * size, RGB(0, 0, 0));
    Box(dc, 9 * size, white, RGB(0, 0, 0));
    Cross(dc, 9 * size, RGB(0, 0, 0));
}

// Centre wins if both alignment flags are set; with neither, the text goes left.
UINT Alignment(UINT flags)
{
    if (flags & enumCellFlag_AlignCentre)
    {
        return DT_CENTER;
    }
    return (flags & enumCellFlag_AlignRight) ? DT_RIGHT : DT_LEFT;
}

// DT_VCENTER works only together with DT_SINGLELINE. DT_NOPREFIX shows an & in the data as it is
// instead of underlining the next letter.
constexpr UINT kLine = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
} // namespace

// Each handle is set to null once freed, so a second call does nothing and LoadSettings can start
// with it even after a load that stopped halfway. The cursors are left alone: they are shared
// system cursors, which are not destroyed.
void CListImpl::FreeSettings()
{
    for (ui::HTHEME* theme : {&m_headerTheme, &m_progressTheme})
    {
        if (*theme)
        {
            ui::CloseThemeData(*theme);
            *theme = nullptr;
        }
    }
    for (HFONT* font : {&m_font, &m_linkFont})
    {
        if (*font)
        {
            ui::DeleteObject(*font);
            *font = nullptr;
        }
    }
    if (m_controlImages)
    {
        ui::ImageList_Destroy(m_controlImages);
        m_controlImages = nullptr;
    }
}

// Drops the old fonts, themes and images and builds them again from the current system settings.
// It stops with false at the first part that fails, and what was loaded until then stays for the
// next FreeSettings.
bool CListImpl::LoadSettings()
{
    m_titleTip.reset();
    FreeSettings();
    ui::NONCLIENTMETRICSW metrics;
    if (!ui::SystemParametersInfoW(ui::SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    {
        return false;
    }
    LOGFONTW logFont = metrics.lfMessageFont;
    m_font = ui::CreateFontIndirectW(&logFont);
    // The link font is the same message font with an underline; DrawCell uses it for the link
    // under the pointer.
    logFont.lfUnderline = TRUE;
    m_linkFont = ui::CreateFontIndirectW(&logFont);
    if (!m_font || !m_linkFont)
    {
        return false;
    }
    HDC dc = ui::GetDC(m_hWnd);
    HGDIOBJ old = ui::SelectObject(dc, m_font);
    SIZE extent{};
    const BOOL bMeasured = ui::GetTextExtentPoint32W(dc, u"Height", 6, &extent);
    ui::SelectObject(dc, old);
    m_controlImages = MakeImageStrip(dc, kControlImages, &DrawControlImages);
    // The DC is released before the results are checked, so the failing return does not leak it.
    ui::ReleaseDC(m_hWnd, dc);
    if (!bMeasured || !m_controlImages)
    {
        return false;
    }
    // Text height plus 6 px serves as the height of the rows and of the header alike: text 15 px
    // high gives 21.
    const int rowHeight = extent.cy + 6;
    if (rowHeight != m_rowHeight || !m_dropArrows)
    {
        // The arrows span the header, so they are made for its height.
        m_rowHeight = rowHeight;
        m_dropArrows = std::make_unique<CDropArrows>();
        if (!m_dropArrows->Create(m_hWnd, m_rowHeight))
        {
            // m_rowHeight already holds the new height, so the height test alone would not notice
            // the failure. The empty pointer makes the next LoadSettings try again.
            m_dropArrows.reset();
            return false;
        }
    }
    UINT wheelLines = 0;
    // If the setting cannot be read, 3 lines are used. Windows reports scrolling by whole pages as
    // the largest UINT, which the cast turns into -1.
    m_wheelLines = ui::SystemParametersInfoW(ui::SPI_GETWHEELSCROLLLINES, 0, &wheelLines, 0)
                       ? static_cast<int>(wheelLines)
                       : 3;
    // A theme handle may be null when visual styles are off; that is no failure here, and DrawCell
    // falls back to the classic bar when m_progressTheme is null.
    m_headerTheme = ui::OpenThemeData(m_hWnd, u"HEADER");
    m_progressTheme = ui::OpenThemeData(m_hWnd, u"PROGRESS");
    m_resizeCursor = ui::LoadCursorW(nullptr, ui::IDC_SIZEWE);
    m_linkCursor = ui::LoadCursorW(nullptr, ui::IDC_HAND);
    if (!m_resizeCursor || !m_linkCursor)
    {
        return false;
    }
    m_titleTip = std::make_unique<CTitleTip>();
    return m_titleTip->Create(*this, IsThemed());
}

// An open editor counts as active too, so the selection keeps its active colours while the focus
// sits in the editor instead of the list.
bool CListImpl::IsActive() const
{
    return m_bEditing || (m_hWnd && ui::GetFocus() == m_hWnd);
}

// Draws two rounded rings 1 px wide and fills what is left: for a rectangle from 0 to 100 the
// inner ring runs from 1 to 99 and the fill from 2 to 98. A focus cell being edited gets the plain
// window colour so that it matches an edit field.
void CListImpl::DrawSelection(HDC dc, const RECT& rect, bool bActive, bool bFocusCell)
{
    const COLORREF window = ui::GetSysColor(ui::COLOR_WINDOW);
    Round(dc, rect, 5, bActive ? kActiveOuter : kInactiveOuter, window);
    const RECT inner{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    Round(dc, inner, 2, bActive ? kActiveInner : kInactiveInner, window);
    const RECT fill{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2};
    if (bFocusCell)
    {
        m_bEditing ? Fill(dc, fill, window) : Gradient(dc, fill, kFocusTop, kFocusBottom);
        return;
    }
    Gradient(dc, fill, bActive ? kActiveTop : kInactiveTop,
             bActive ? kActiveBottom : kInactiveBottom);
}

// Places the image by area but cuts it by clip, so an image wider than its narrow cell does not
// run into the next one. SaveDC and RestoreDC keep this clipping from affecting later drawing.
void CListImpl::DrawImage(HDC dc, ui::HIMAGELIST images, int image, const RECT& area,
                          const RECT& clip, bool bCentre)
{
    int width = 0;
    int height = 0;
    if (!ui::ImageList_GetIconSize(images, &width, &height))
    {
        return;
    }
    // An image 16 px wide centred in an area from 0 to 40 starts at 12, or at 11 when themed.
    int x = bCentre ? area.left + (area.right - area.left - width) / 2 - (IsThemed() ? 1 : 0)
                    : area.left;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    const int saved = ui::SaveDC(dc);
    ui::IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    ui::ImageList_Draw(images, image, dc, x, y, ui::ILD_TRANSPARENT);
    ui::RestoreDC(dc, saved);
}

// Paints in layers: the focus or own background, then the image, then the content by format. It
// relies on the caller for the row's selection background and for the transparent background mode;
// without that mode each text would get an opaque box behind it.
void CListImpl::DrawCell(HDC dc, int item, int position, const RECT& rect, bool bSelected,
                         bool bFocusCell, bool bFirst)
{
    const int column = GetColumnId(position);
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    const COLORREF window = ui::GetSysColor(ui::COLOR_WINDOW);
    const bool bThemed = IsThemed();
    if (bFocusCell)
    {
        if (!bThemed)
        {
            Fill(dc, rect, m_bEditing ? window : kClassicFocus);
            if (m_bEditing)
            {
                HBRUSH frame = ui::CreateSolidBrush(kClassicFocus);
                ui::FrameRect(dc, &rect, frame);
                ui::DeleteObject(frame);
            }
        }
        else if (IsActive())
        {
            DrawSelection(dc, rect, true, true);
        }
    }
    else if (cell && cell->background != window)
    {
        // Only a background other than the window colour is painted, so a selected row shows
        // through ordinary cells, while a coloured cell covers the selection.
        Round(dc, rect, 3, cell->background, cell->background);
    }
    if (!cell)
    {
        return; // an item added before its column: nothing to show
    }
    const UINT format = GetItemFormat(item, column);
    const UINT flags = GetItemFlags(item, column);
    RECT content{rect.left + (bFirst ? 4 : 3) + 4, rect.top, rect.right - 4, rect.bottom};
    // The cell being edited shows no image. An image without text is centred; with text it stands
    // at the left and the content moves past it.
    if (m_imageList && cell->image >= 0 && !(bFocusCell && m_bEditing))
    {
        int width = 0;
        int height = 0;
        ui::ImageList_GetIconSize(m_imageList, &width, &height);
        DrawImage(dc, m_imageList, cell->image, content, rect, cell->text.empty());
        content.left += width + 4;
    }
    if (content.right <= content.left || content.bottom <= content.top)
    {
        return;
    }
    // From here on each way out has to put the old font back; the returns above come before
    // anything is selected.
    HGDIOBJ oldFont = ui::SelectObject(dc, GetItemFont(item, column));
    // Classic selected rows are filled with the highlight colour, so their text takes the matching
    // system colour. The themed selection is light and leaves the cell's own text colour readable.
    const bool bOwnColour = bThemed || !bSelected || bFocusCell;
    COLORREF textColour = bFocusCell   ? ui::GetSysColor(ui::COLOR_WINDOWTEXT)
                          : bOwnColour ? cell->textColour
                                       : ui::GetSysColor(ui::COLOR_HIGHLIGHTTEXT);
    std::u16string text = cell->text;
    switch (format)
    {
    case enumCellFormat_DateTime:
        text = DisplayDate(cell->text, flags);
        break;
    case enumCellFormat_Check:
    case enumCellFormat_TriState:
    {
        const std::string narrow(cell->text.begin(), cell->text.end());
        const int value = static_cast<int>(std::strtol(narrow.c_str(), nullptr, 10));
        // The text is read as a number, and an empty text counts as 0. A check box is ticked above
        // 0. A tri-state cell shows the cross for \"-1\", the empty box for \"0\" and the green
        // tick for \"1\".
        const int image = format == enumCellFormat_Check ? (value > 0 ? 3 : 2)
                          : value < 0                    ? 5
                          : value == 0                   ? 2
                                                         : 4;
        DrawImage(dc, m_controlImages, image, content, rect, true);
        ui::SelectObject(dc, oldFont);
        return;
    }
    case enumCellFormat_Link:
        // Only the link under the pointer is underlined and coloured. oldFont still holds the font
        // from before both selections, so the single restore at the end is enough.
        if (item == m_hotItem && position == m_hotPosition && !(flags & enumCellFlag_ReadOnly))
        {
            ui::SelectObject(dc, m_linkFont);
            textColour = kHotLink;
        }
        break;
    case enumCellFormat_Progress:
    {
        const int value = ProgressValue(cell->text);
        const RECT bar{rect.left + 3, rect.top + 2, rect.right - 3, rect.bottom - 2};
        if (!bThemed || !m_progressTheme || (flags & enumCellFlag_ClassicProgress))
        {
            Round(dc, bar, 5, ui::GetSysColor(ui::COLOR_BTNSHADOW), window);
            const RECT inner{bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1};
            Round(dc, inner, 2, ui::GetSysColor(ui::COLOR_BTNFACE), window);
            RECT done{bar.left + 3, bar.top + 3, bar.right - 3, bar.bottom - 3};
            // The filled part is a percentage of the inner width: 35 of 200 px gives 70. The
            // themed bar below works the same way on slightly different insets.
            done.right = done.left + (done.right - done.left) * value / 100;
            Gradient(dc, done, kProgressTop, kProgressBottom);
        }
        else
        {
            ui::DrawThemeBackground(m_progressTheme, dc, ui::PP_BAR, 0, &bar, nullptr);
            RECT chunk{bar.left + 3, bar.top + 3, bar.right - 2, bar.bottom - 3};
            chunk.right = chunk.left + (chunk.right - chunk.left) * value / 100;
            ui::DrawThemeBackground(m_progressTheme, dc, ui::PP_CHUNK, 0, &chunk, nullptr);
        }
        ui::SelectObject(dc, oldFont);
        return;
    }
    default:
        break;
    }
    ui::SetTextColor(dc, textColour);
    ui::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &content,
                  Alignment(flags) | kLine);
    ui::SelectObject(dc, oldFont);
}

// Draws one row into any DC: Paint uses it for the off-screen bitmap and StartAnimation for the
// slide picture. row.left is already moved by the horizontal scroll, and the clip box decides
// which columns are worth drawing.
void CListImpl::DrawItem(HDC dc, int item, const RECT& row)
{
    RECT clip{};
    ui::GetClipBox(dc, &clip);
    if (clip.right <= clip.left || clip.bottom <= clip.top)
    {
        return;
    }
    int focusItem = -1;
    int focusColumn = -1;
    GetFocusItem(focusItem, focusColumn);
    const bool bSelected = IsSelected(item);
    if (bSelected)
    {
        if (IsThemed())
        {
            DrawSelection(dc, row, IsActive(), false);
        }
        else
        {
            ui::FillRect(dc, &row, ui::GetSysColorBrush(ui::COLOR_HIGHLIGHT));
        }
    }
    int left = row.left;
    bool bFirst = true;
    for (int position = 0; position < GetColumnCount(); ++position)
    {
        const int width = GetColumnWidth(position);
        // The cell ends 1 px before the next one: a column 80 wide at 0 gives a cell from 0 to 79,
        // and the next starts at 80.
        const RECT cell{left, row.top, left + width - 1, row.bottom};
        left += width;
        if (cell.left > clip.right)
        {
            break;
        }
        // A cell of this format ends its row: neither it nor the columns after it are drawn,
        // though the selection behind them is.
        if (GetItemFormat(item, GetColumnId(position)) == enumCellFormat_Cut)
        {
            break;
        }
        if (cell.right < clip.left || width <= 1)
        {
            // Columns of width 0 do not use up the first place, so the first one with a width gets
            // the wider inset. A column scrolled out of view does use it up, which keeps the
            // insets the same while scrolling.
            bFirst = bFirst && width == 0;
            continue;
        }
        const bool bFocusCell = m_bCellFocus && item == focusItem && position == focusColumn;
        DrawCell(dc, item, position, cell, bSelected, bFocusCell, bFirst);
        bFirst = false;
    }
}

// Walks the columns from -m_scrollX as DrawItem does, so titles stay above their cells, then fills
// the room to the right of the last column.
void CListImpl::DrawHeader(HDC dc, const RECT& clip)
{
    const bool bThemed = IsThemed();
    const int right = ClientWidth();
    const RECT header{0, 0, right, m_rowHeight};
    const COLORREF highlight = ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = ui::GetSysColor(ui::COLOR_BTNSHADOW);
    if (!bThemed)
    {
        ui::FillRect(dc, &header, ui::GetSysColorBrush(ui::COLOR_BTNFACE));
    }
    HGDIOBJ oldFont = ui::SelectObject(dc, m_font);
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, ui::GetSysColor(ui::COLOR_WINDOWTEXT));
    int left = -m_scrollX;
    bool bFirst = true;
    for (int position = 0; position < GetColumnCount(); ++position)
    {
        const ListColumn& column = m_columns[static_cast<std::size_t>(position)];
        const RECT item{left, 0, left + column.width, m_rowHeight};
        left += column.width;
        if (item.left > clip.right)
        {
            break;
        }
        if (item.right < clip.left || column.width == 0)
        {
            continue;
        }
        const bool bPressed = position == m_pressedColumn;
        if (bThemed)
        {
            // A pressed column looks pressed even while the pointer makes it hot as well.
            const int state = bPressed                  ? ui::HIS_PRESSED
                              : position == m_hotColumn ? ui::HIS_HOT
                                                        : ui::HIS_NORMAL;
            ui::DrawThemeBackground(m_headerTheme, dc, ui::HP_HEADERITEM, state, &item, nullptr);
        }
        else
        {
            if (bPressed)
            {
                Fill(dc, item, kHeaderPressed);
            }
            Line(dc, item.right - 1, 4, item.right - 1, m_rowHeight - 4, shadow);
            Line(dc, item.right, 4, item.right, m_rowHeight - 4, highlight);
        }
        DrawHeaderItem(dc, column, item, bFirst, true);
        bFirst = false;
    }
    // After an early break, left lies beyond the clip, so this fill changes nothing visible. The 2
    // extra pixels push the right border of the empty part out of view.
    if (bThemed && left < right)
    {
        const RECT rest{left, 0, right + 2, m_rowHeight};
        ui::DrawThemeBackground(m_headerTheme, dc, ui::HP_HEADERITEM, ui::HIS_NORMAL, &rest,
                                nullptr);
    }
    else if (!bThemed && GetTotalWidth() + 1 > 0)
    {
        Line(dc, 0, 0, right + 2, 0, highlight);
        Line(dc, 0, 0, 0, m_rowHeight, highlight);
        Line(dc, right + 1, 0, right + 1, m_rowHeight, shadow);
        Line(dc, 0, m_rowHeight - 1, right + 2, m_rowHeight - 1, shadow);
    }
    ui::SelectObject(dc, oldFont);
}

// Draws the title, image and arrow of one header over a background already painted. DrawHeader and
// PaintHeaderItem share it, so the single-column picture matches the header; only the latter turns
// the arrow off.
void CListImpl::DrawHeaderItem(HDC dc, const ListColumn& column, const RECT& item, bool bFirst,
                               bool bSortArrow)
{
    RECT text{item.left + (bFirst ? 4 : 3) + 4, item.top + 1, item.right - 5, item.bottom + 1};
    const bool bArrow =
        bSortArrow && column.width > kSortArrowRoom && !column.fixed && column.id == m_sortColumn;
    if (bArrow)
    {
        // The title gives up its room first, so a long one ends in an ellipsis before the arrow.
        // With item.right at 200 the text ends at 195, or at 180 with an arrow, whose image then
        // starts at 184.
        text.right -= kSortArrowRoom;
    }
    if (column.image >= 0)
    {
        const RECT imageClip{item.left, item.top, item.right - 2, item.bottom};
        // Header images come from the control's own strip, not from m_imageList, which supplies
        // the images of the cells.
        DrawImage(dc, m_controlImages, column.image, text, imageClip, column.title.empty());
        text.left += kImageSize + 4;
    }
    ui::DrawTextW(dc, column.title.c_str(), static_cast<int>(column.title.size()), &text,
                  Alignment(column.flags) | kLine);
    if (bArrow)
    {
        const int saved = ui::SaveDC(dc);
        ui::IntersectClipRect(dc, item.left, item.top, item.right, item.bottom);
        // Ascending order shows image 1, the arrow pointing down, and descending order image 0.
        // Half of a row height of 21 less 3 puts the image at y 7.
        ui::ImageList_Draw(m_controlImages, m_bAscending ? 1 : 0, dc, text.right + 4,
                           m_rowHeight / 2 - 3, ui::ILD_TRANSPARENT);
        ui::RestoreDC(dc, saved);
    }
}

// Draws one column header, in its pressed look when themed, into a bitmap of its own. The caller
// owns the bitmap and must delete it; an unknown position or a column without width gives null.
HBITMAP CListImpl::PaintHeaderItem(int position)
{
    ListColumn column;
    if (!GetColumn(position, column) || column.width <= 0)
    {
        return nullptr;
    }
    bool bFirst = true;
    for (int i = 0; i < position; ++i)
    {
        // The same rule as in DrawHeader: the column is first if all columns before it have width
        // 0.
        bFirst = bFirst && GetColumnWidth(i) == 0;
    }
    const RECT item{0, 0, column.width, m_rowHeight};
    HDC screen = ui::GetDC(m_hWnd);
    HDC dc = ui::CreateCompatibleDC(screen);
    // Made from the screen DC, because a fresh memory DC holds a monochrome bitmap and would give
    // a picture without colours.
    HBITMAP picture = ui::CreateCompatibleBitmap(screen, column.width, m_rowHeight);
    HGDIOBJ oldBitmap = ui::SelectObject(dc, picture);
    if (IsThemed())
    {
        ui::DrawThemeBackground(m_headerTheme, dc, ui::HP_HEADERITEM, ui::HIS_PRESSED, &item,
                                nullptr);
    }
    else
    {
        ui::FillRect(dc, &item, ui::GetSysColorBrush(ui::COLOR_BTNFACE));
        const COLORREF highlight = ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT);
        const COLORREF shadow = ui::GetSysColor(ui::COLOR_BTNSHADOW);
        Line(dc, 0, 0, item.right, 0, highlight);
        Line(dc, 0, 0, 0, item.bottom, highlight);
        Line(dc, item.right - 1, 0, item.right - 1, item.bottom, shadow);
        Line(dc, 0, item.bottom - 1, item.right, item.bottom - 1, shadow);
    }
    HGDIOBJ oldFont = ui::SelectObject(dc, m_font);
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, ui::GetSysColor(ui::COLOR_WINDOWTEXT));
    DrawHeaderItem(dc, column, item, bFirst, false);
    ui::SelectObject(dc, oldFont);
    // The picture has to leave the DC before the caller can select it into another one.
    ui::SelectObject(dc, oldBitmap);
    ui::DeleteDC(dc);
    ui::ReleaseDC(m_hWnd, screen);
    return picture;
}

// Tints the rows under the band and frames it. m_bandRect is in content coordinates, so the scroll
// offsets come off first.
void CListImpl::DrawBand(HDC dc)
{
    RECT band{m_bandRect.left - m_scrollX, m_bandRect.top - m_scrollY, m_bandRect.right - m_scrollX,
              m_bandRect.bottom - m_scrollY};
    const int width = ClientWidth();
    const int height = ClientHeight();
    // An edge is pulled into view only where the list cannot scroll further that way. Elsewhere it
    // stays outside, so the open side shows that the band goes on. The bottom edge is limited in
    // every case.
    if (m_scrollX >= std::max(0, GetTotalWidth() + 1 - width) && band.right > width)
    {
        band.right = width;
    }
    if (m_scrollX == 0)
    {
        band.left = std::max<LONG>(band.left, 0);
    }
    if (m_scrollY == 0)
    {
        band.top = std::max<LONG>(band.top, m_rowHeight);
    }
    band.bottom = std::min<LONG>(band.bottom, height);
    // Only the visible part below the header is tinted; the copies are made just that large.
    const RECT inside{std::max<LONG>(band.left, 0), std::max<LONG>(band.top, m_rowHeight),
                      std::min<LONG>(band.right, width), std::min<LONG>(band.bottom, height)};
    const bool bThemed = IsThemed();
    if (inside.right > inside.left && inside.bottom > inside.top)
    {
        const int w = inside.right - inside.left;
        const int h = inside.bottom - inside.top;
        HDC copy = ui::CreateCompatibleDC(dc);
        HBITMAP copyBitmap = ui::CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ oldCopy = ui::SelectObject(copy, copyBitmap);
        ui::BitBlt(copy, 0, 0, w, h, dc, inside.left, inside.top, SRCCOPY);
        HDC tint = ui::CreateCompatibleDC(dc);
        HBITMAP tintBitmap = ui::CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ oldTint = ui::SelectObject(tint, tintBitmap);
        Fill(tint, RECT{0, 0, w, h},
             bThemed ? ui::GetSysColor(ui::COLOR_HIGHLIGHT) : kClassicFocus);
        // The rows are blended over the tint at 0xB4, or 180 of 255, so about 70 percent of them
        // shows through and the text stays readable.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 0xB4, 0};
        ui::AlphaBlend(tint, 0, 0, w, h, copy, 0, 0, w, h, blend);
        ui::BitBlt(dc, inside.left, inside.top, w, h, tint, 0, 0, SRCCOPY);
        ui::SelectObject(copy, oldCopy);
        ui::SelectObject(tint, oldTint);
        ui::DeleteObject(copyBitmap);
        ui::DeleteObject(tintBitmap);
        ui::DeleteDC(copy);
        ui::DeleteDC(tint);
    }
    // System colour brushes belong to the system and are not deleted, unlike the brushes made in
    // Fill.
    HBRUSH frame = ui::GetSysColorBrush(bThemed ? ui::COLOR_HIGHLIGHT : ui::COLOR_WINDOWTEXT);
    ui::FrameRect(dc, &band, frame);
}

// Builds the area off-screen and copies it over in one step, so the window does not flicker
// between background and content. The order makes the layers: rows or slide, then the band, then
// the header over whatever reaches into it.
void CListImpl::Paint(HDC target, const RECT& area)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
    {
        return;
    }
    HDC dc = ui::CreateCompatibleDC(target);
    HBITMAP bitmap = ui::CreateCompatibleBitmap(target, width, height);
    HGDIOBJ oldBitmap = ui::SelectObject(dc, bitmap);
    // Lets the drawing code use client coordinates on a bitmap as small as the area: with an area
    // starting at 50, 100 that client point lands on pixel 0, 0. It comes before the clipping,
    // whose rectangle is read in these coordinates.
    ui::SetWindowOrgEx(dc, area.left, area.top, nullptr);
    ui::IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    Fill(dc, area, ui::GetSysColor(ui::COLOR_WINDOW));
    HGDIOBJ oldFont = ui::SelectObject(dc, m_font);
    ui::SetBkMode(dc, TRANSPARENT);
    const int top = GetTopRow();
    const int rowRight = GetTotalWidth() - m_scrollX;
    // While the rows slide, a paint shows them where the slide has them.
    for (int item = top, y = m_rowHeight; !m_bAnimating && item < GetItemCount() && y < area.bottom;
         ++item, y += m_rowHeight)
    {
        // Rows wholly above the area are skipped; y still moves on, so the later rows keep their
        // places.
        if (y + m_rowHeight <= area.top)
        {
            continue;
        }
        DrawItem(dc, item, RECT{-m_scrollX, y, rowRight, y + m_rowHeight});
    }
    if (m_bAnimating)
    {
        DrawAnimation(dc);
    }
    if (m_bBand)
    {
        DrawBand(dc);
    }
    DrawHeader(dc, area);
    ui::SelectObject(dc, oldFont);
    ui::BitBlt(target, area.left, area.top, width, height, dc, area.left, area.top, SRCCOPY);
    // The bitmap must be out of the DC before it is deleted.
    ui::SelectObject(dc, oldBitmap);
    ui::DeleteObject(bitmap);
    ui::DeleteDC(dc);
}

// Draws all rows the slide will pass into one tall picture; the timer then only copies a moving
// window out of it. from and to are the top rows before and after the scroll. A slide still
// running is ended first, which also frees its picture.
void CListImpl::StartAnimation(int from, int to)
{
    StopAnimation();
    const int rows = std::abs(to - from);
    if (!m_hWnd || rows == 0)
    {
        return;
    }
    const int distance = rows * m_rowHeight;
    m_threshold = rows < 5 ? 4 : rows > 7 ? 8 : rows;
    // Three rows of 21 px make a distance of 63; the threshold is 4 and the step (63 - 4) / 4 =
    // 14.
    m_step = std::max(1, (distance - m_threshold) / m_threshold);
    m_bAnimateDown = from < to;
    m_remaining = distance;
    // Holds the view before and after together: 10 visible rows and a scroll by 3 need 13.
    // DrawAnimation counts on the same GetVisibleCount value.
    m_pictureRows = GetVisibleCount(true) + rows;
    const int width = std::max(1, ClientWidth());
    HDC screen = ui::GetDC(m_hWnd);
    HDC dc = ui::CreateCompatibleDC(screen);
    m_picture = ui::CreateCompatibleBitmap(screen, width, m_pictureRows * m_rowHeight);
    HGDIOBJ old = ui::SelectObject(dc, m_picture);
    Fill(dc, RECT{0, 0, width, m_pictureRows * m_rowHeight}, ui::GetSysColor(ui::COLOR_WINDOW));
    HGDIOBJ oldFont = ui::SelectObject(dc, m_font);
    ui::SetBkMode(dc, TRANSPARENT);
    const int first = std::min(from, to);
    // Rows past the last item stay in the window colour filled in above.
    for (int row = 0; row < m_pictureRows && first + row < GetItemCount(); ++row)
    {
        DrawItem(dc, first + row,
                 RECT{-m_scrollX, row * m_rowHeight, GetTotalWidth() - m_scrollX,
                      (row + 1) * m_rowHeight});
    }
    ui::SelectObject(dc, oldFont);
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    m_bAnimating = true;
    m_bAnimationStarted = true;
    // The first frame is drawn at once, at the old position, without waiting 20 ms for the timer.
    DrawAnimation(screen);
    ui::ReleaseDC(m_hWnd, screen);
    ui::SetTimer(m_hWnd, kAnimationTimer, 20, nullptr);
}

// Copies the part of the picture that belongs to m_remaining, starting below the header, which is
// left untouched. AnimationTick draws straight to the window with it, Paint to its bitmap.
void CListImpl::DrawAnimation(HDC target)
{
    if (!m_picture)
    {
        return;
    }
    const int visible = GetVisibleCount(true) * m_rowHeight;
    // Scrolling down by 3 of 13 rows with 10 visible at 21 px: 273 - 210 - 63 = 0 at the start,
    // and 63 once nothing remains. Scrolling up, the offset simply falls from 63 to 0.
    const int offset =
        m_bAnimateDown ? m_pictureRows * m_rowHeight - visible - m_remaining : m_remaining;
    HDC dc = ui::CreateCompatibleDC(target);
    HGDIOBJ old = ui::SelectObject(dc, m_picture);
    ui::BitBlt(target, 0, m_rowHeight, ClientWidth(), ClientHeight() - m_rowHeight, dc, 0,
               std::max(0, offset), SRCCOPY);
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
}

void CListImpl::AnimationTick()
{
    if (!m_bAnimating || !m_picture)
    {
        StopAnimation();
        return;
    }
    // Big steps first, then pixel by pixel into place.
    if (m_remaining > m_threshold)
    {
        m_remaining -= m_step;
        // With distance 63, step 14 and threshold 4 the remainder goes 49, 35, 21, 7; 7 is less
        // than a step and becomes 4, and from there it goes down by single pixels.
        if (m_remaining < m_step)
        {
            m_remaining = m_threshold;
        }
    }
    else
    {
        --m_remaining;
    }
    // 0 is still drawn as the final position; the tick after it ends the slide.
    if (m_remaining < 0)
    {
        StopAnimation();
        return;
    }
    HDC window = ui::GetDC(m_hWnd);
    DrawAnimation(window);
    ui::ReleaseDC(m_hWnd, window);
}

// Ends the slide at once, wherever it is, and does nothing if none is running. The flag is cleared
// so that the repaint asked for here draws the real rows again, and the picture is freed, as it
// belongs to this one slide.
void CListImpl::StopAnimation()
{
    if (!m_bAnimating && !m_picture)
    {
        return;
    }
    m_bAnimating = false;
    if (m_hWnd)
    {
        ui::KillTimer(m_hWnd, kAnimationTimer);
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    if (m_picture)
    {
        ui::DeleteObject(m_picture);
        m_picture = nullptr;
    }
}
} // namespace listctrl
