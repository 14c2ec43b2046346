/*
 * Draws an owner-drawn list view whose cells can hold windowless controls, and passes mouse input
 * to them. Cells are kept in a map under row and column ids, not positions, so they stay with
 * their row when others are inserted or deleted; the id lists must therefore follow each insert
 * and delete that the list reports. Row backgrounds are rendered once per style into a cached
 * bitmap and copied from there, both for whole rows and as the background behind controls.
 * RouteMouse offers a message to the cells first, then to the list, and lets the cells raise their
 * events last.
 */
#include "app/ui/ownerdrawn/CListCtrlExBase.h"

#include "app/ui/ownerdrawn/CListCtrlEx.h"
#include "app/ui/ownerdrawn/CellDescPaint.h"
#include "app/ui/ownerdrawn/DCSaver.h"
#include "platform/ui/controls/header.h"
#include "platform/ui/input.h"

#include <cstdint>
#include <cstring>

using namespace platform::ui;

namespace
{
// Lies outside the row style indexes, and PaintRowStyle tests for it before its range check, which
// would otherwise turn it into the normal style.
constexpr int kBackgroundStyle = -2;
constexpr DWORD kRegionCell = 0x100;
constexpr DWORD kRegionGrid = 0xFF;
constexpr DWORD kRegionLeave = 0x200;

// Gives each button one hex digit: move is 0x1, left 0x10 to 0x40, right 0x100 to 0x400, middle
// 0x1000 to 0x4000, with down, up and double-click as 1, 2 and 4. The group masks in
// SetMouseFilterGroups rely on this layout.
DWORD ButtonBit(UINT message)
{
    switch (message)
    {
    case WM_MOUSEMOVE:
        return 0x1;
    case WM_LBUTTONDOWN:
        return 0x10;
    case WM_LBUTTONUP:
        return 0x20;
    case WM_LBUTTONDBLCLK:
        return 0x40;
    case WM_RBUTTONDOWN:
        return 0x100;
    case WM_RBUTTONUP:
        return 0x200;
    case WM_RBUTTONDBLCLK:
        return 0x400;
    case WM_MBUTTONDOWN:
        return 0x1000;
    case WM_MBUTTONUP:
        return 0x2000;
    case WM_MBUTTONDBLCLK:
        return 0x4000;
    default:
        return 0;
    }
}

bool IsRoutedMouse(UINT message)
{
    // The leave message has no button bit, so it is named separately.
    return message == WM_MOUSELEAVE || ButtonBit(message) != 0;
}

LONG Width(const RECT& r)
{
    return r.right - r.left;
}
LONG Height(const RECT& r)
{
    return r.bottom - r.top;
}
} // namespace

CListCtrlExBase::CListCtrlExBase() : CCtrlBase(this)
{
    for (auto& style : m_styles)
    {
        // The style takes ownership of the buffer and frees it as a BYTE array.
        CellDesc* white = MakeSolidCellDesc(0xFFFFFF);
        style.reset(reinterpret_cast<BYTE*>(white));
    }
}

CListCtrlExBase::~CListCtrlExBase()
{
    TearDown();
    // The cells go first, while the window and the theme handle they were given still exist.
    m_cells.clear();
    // Destroying the window here lets its last messages still reach this class's WindowProc. A
    // derived class's overrides no longer run by now.
    DestroyWindow();
    FreeStyleCache();
    if (m_hTheme)
    {
        CloseThemeData(m_hTheme);
    }
}

BOOL CListCtrlExBase::ModifyStyle(BOOL bExtended, DWORD dwRemove, DWORD dwAdd)
{
    return bExtended ? ModifyListExtendedStyle(m_hWnd, dwRemove, dwAdd)
                     : ModifyWindowStyle(FALSE, dwRemove, dwAdd);
}

void CListCtrlExBase::OnItemSelectChanged(int, BOOL) {}

void CListCtrlExBase::OnItemFocusChanged(int, BOOL) {}

int CListCtrlExBase::RowStyleIndex(int nRow) const
{
    // Selection wins over the alternating colours. Rows count from 0, so the first row is even.
    if (m_hWnd && SendMessageW(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(nRow), LVIS_SELECTED) &
                      LVIS_SELECTED)
    {
        return kRowStyleSelected;
    }
    if (m_bAlternate)
    {
        return (nRow & 1) ? kRowStyleOdd : kRowStyleEven;
    }
    return kRowStyleNormal;
}

// The style cache: five rows of the list's total width, one per style.
int CListCtrlExBase::TotalWidth() const
{
    int width = 0;
    for (int c = 0; c < m_columnIds.Count(); ++c)
    {
        // Asks for as many columns as there are ids, so the id list must match the list's real
        // columns.
        width +=
            static_cast<int>(SendMessageW(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
    }
    return width;
}

// Maps a style to its strip in the cache, or kRowStyleCount to the whole bitmap. With a row height
// of 20, index 2 covers 40 to 60 from the top.
RECT CListCtrlExBase::StyleCacheRect(int nIndex) const
{
    const LONG width = TotalWidth();
    if (nIndex == kRowStyleCount)
    {
        return RECT{0, 0, width, kRowStyleCount * m_nRowHeight};
    }
    return RECT{0, nIndex * m_nRowHeight, width, (nIndex + 1) * m_nRowHeight};
}

void CListCtrlExBase::EnsureStyleCacheSize()
{
    // The cache DC is made in WM_CREATE; before that there is nothing to size.
    if (!m_hCacheDC)
    {
        return;
    }
    const RECT whole = StyleCacheRect(kRowStyleCount);
    if (m_hCacheBitmap)
    {
        BITMAP info{};
        GetObjectW(m_hCacheBitmap, sizeof(info), &info);
        // Changed column widths or row heights show up here as a size mismatch. WM_PAINT makes
        // this check, so the strips fit before rows are copied from them.
        if (info.bmWidth == Width(whole) && info.bmHeight == Height(whole))
        {
            return;
        }
    }
    RebuildStyleCache();
}

void CListCtrlExBase::RebuildStyleCache()
{
    if (m_hCacheBitmap)
    {
        // A bitmap cannot be deleted while it is selected into a DC, so the previous one goes back
        // first.
        SelectObject(m_hCacheDC, m_hCachePrevious);
        DeleteObject(m_hCacheBitmap);
        m_hCacheBitmap = nullptr;
    }
    const RECT whole = StyleCacheRect(kRowStyleCount);
    // Without columns or a row height there is no cache, and CopyStyle then draws nothing.
    if (Width(whole) <= 0 || Height(whole) <= 0)
    {
        return;
    }
    HDC client = GetDC(m_hWnd);
    // Made from the window's DC, since a fresh memory DC holds a monochrome bitmap and would yield
    // another one.
    m_hCacheBitmap = CreateCompatibleBitmap(client, Width(whole), Height(whole));
    ReleaseDC(m_hWnd, client);
    if (!m_hCacheBitmap)
    {
        return;
    }
    m_hCachePrevious = SelectObject(m_hCacheDC, m_hCacheBitmap);
    RenderStyles(kRowStyleCount);
}

void CListCtrlExBase::RenderStyles(int nIndex)
{
    if (!m_hCacheBitmap)
    {
        return;
    }
    // kRowStyleCount renders all the strips; another index renders just its own.
    const int first = nIndex == kRowStyleCount ? 0 : nIndex;
    const int last = nIndex == kRowStyleCount ? kRowStyleCount - 1 : nIndex;
    for (int i = first; i <= last; ++i)
    {
        const RECT rect = StyleCacheRect(i);
        CLimitRectDCSaver saver(m_hCacheDC, rect);
        PaintRowStyle(i, m_hCacheDC, RECT{0, 0, Width(rect), Height(rect)});
    }
}

void CListCtrlExBase::PaintRowStyle(int nIndex, HDC dc, const RECT& rect)
{
    if (nIndex == kBackgroundStyle)
    {
        HBRUSH brush = CreateSolidBrush(GetBkColor(dc));
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
        return;
    }
    if (nIndex < 0 || nIndex >= kRowStyleCount)
    {
        nIndex = kRowStyleNormal;
    }
    auto* style = reinterpret_cast<CellDesc*>(m_styles[nIndex].get());
    if (!style)
    {
        return;
    }
    // A style without a background colour takes the list's at its first painting and stores it. A
    // later change of the list's colour does not reach that style until it is replaced.
    if (!style->header.dwBackgroundSet)
    {
        style->header.clrBackground =
            static_cast<COLORREF>(SendMessageW(m_hWnd, LVM_GETBKCOLOR, 0, 0));
        style->header.dwBackgroundSet = 1;
    }
    PaintCellDesc(style, dc, &rect);
}

void CListCtrlExBase::CopyStyle(int nIndex, HDC dc, const RECT& target)
{
    if (!m_hCacheBitmap)
    {
        return;
    }
    // The strip is addressed from the cache DC's normal origin, which is why RefreshCell has to
    // undo its shift of that origin.
    const RECT source = StyleCacheRect(nIndex);
    BitBlt(dc, target.left, target.top, Width(target), Height(target), m_hCacheDC, source.left,
           source.top, SRCCOPY);
}

void CListCtrlExBase::FreeStyleCache()
{
    // Runs both on WM_DESTROY and in the destructor; clearing the handles makes the second call do
    // nothing.
    if (m_hCacheBitmap)
    {
        SelectObject(m_hCacheDC, m_hCachePrevious);
        DeleteObject(m_hCacheBitmap);
        m_hCacheBitmap = nullptr;
    }
    if (m_hCacheDC)
    {
        DeleteDC(m_hCacheDC);
        m_hCacheDC = nullptr;
    }
}

void CListCtrlExBase::SetRowStyle(int nIndex, const CellDesc* pDesc)
{
    if (!pDesc || nIndex < 0 || nIndex >= kRowStyleCount)
    {
        return;
    }
    // The description varies in length, so its own size is measured and the bytes copied; the
    // caller keeps its buffer. The copy is complete before the old style is freed, so pDesc may
    // even point into that style.
    const std::size_t size = CellDescByteSize(pDesc);
    std::unique_ptr<BYTE[]> copy(new BYTE[size]);
    std::memcpy(copy.get(), pDesc, size);
    m_styles[nIndex] = std::move(copy);
    // With a cache in place only this style's strip is drawn again; otherwise this is a chance to
    // build the whole cache.
    if (m_hCacheBitmap)
    {
        RenderStyles(nIndex);
    }
    else
    {
        EnsureStyleCacheSize();
    }
    if (m_hWnd)
    {
        InvalidateRect(m_hWnd, nullptr, TRUE);
    }
}

void CListCtrlExBase::SetRowColor(int nIndex, COLORREF color)
{
    // The solid description is temporary, because SetRowStyle makes its own copy.
    std::unique_ptr<BYTE[]> solid(reinterpret_cast<BYTE*>(MakeSolidCellDesc(color)));
    SetRowStyle(nIndex, reinterpret_cast<const CellDesc*>(solid.get()));
}

void CListCtrlExBase::SetAlternateRows(BOOL bOn)
{
    // No strip needs rendering again, as RowStyleIndex picks the strip each time a row is drawn.
    m_bAlternate = bOn ? TRUE : FALSE;
    if (m_hWnd)
    {
        InvalidateRect(m_hWnd, nullptr, TRUE);
    }
}

void CListCtrlExBase::SetMouseFilterGroups(DWORD dwGroups)
{
    m_filter.bAllOf = TRUE;
    // One mask for each bit of dwGroups: move, left, right and middle, in the digits of ButtonBit.
    // A dwGroups of 0x2 adds 0x70, the three left-button messages.
    static constexpr DWORD kGroups[4] = {0x1, 0x70, 0x700, 0x7000};
    for (int i = 0; i < 4; ++i)
    {
        if (dwGroups & (1u << i))
        {
            m_filter.dwGroupMask |= kGroups[i];
        }
    }
    m_filter.dwFlagsMask = 0xFFFFFFFF;
    m_filter.dwRegionMask = kRegionGrid;
}

bool CListCtrlExBase::Suppressed(DWORD dwButton, DWORD dwRegion, WPARAM keys) const
{
    // Messages over a cell or leaving the window are not filtered, nor are those without a button
    // bit.
    if (!m_filter.bOn || !dwButton || dwRegion != kRegionGrid)
    {
        return false;
    }
    const bool region = (m_filter.dwRegionMask & dwRegion) != 0;
    const bool group = (m_filter.dwGroupMask & dwButton) != 0;
    const bool flags = (m_filter.dwFlagsMask & static_cast<DWORD>(keys)) != 0;
    // With bAllOf the region, the group and the key flags must all match, so a message with no key
    // or button bits in wParam passes. Otherwise one match is enough to hold the message back.
    return m_filter.bAllOf ? region && group && flags : region || group || flags;
}

void CListCtrlExBase::SetRowHeight(int nHeight)
{
    // Stored before the message below, because the WM_MEASUREITEM answer in OnChildNotify reads
    // it.
    m_nRowHeight = nHeight;
    if (!m_hWnd)
    {
        return;
    }
    RECT window{};
    GetWindowRect(m_hWnd, &window);
    WINDOWPOS position;
    position.hwnd = m_hWnd;
    position.cx = Width(window);
    position.cy = Height(window);
    // Nothing moves or changes size. The message is sent by hand because it makes an owner-drawn
    // list ask for its row height again, which it otherwise does not do once created.
    position.flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    SendMessageW(m_hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
    EnsureStyleCacheSize();
    for (auto& [key, cell] : m_cells)
    {
        // Cells are keyed by column id, while the list wants the present position.
        const int column = m_columnIds.PositionOf(key.second);
        cell->Resize(static_cast<LONG>(
                         SendMessageW(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0)),
                     m_nRowHeight);
    }
}

void CListCtrlExBase::ResizeColumnCells(int nColumnId, LONG width)
{
    for (auto& [key, cell] : m_cells)
    {
        if (key.second == nColumnId)
        {
            cell->Resize(width, m_nRowHeight);
        }
    }
}

// Removes the cells of one row if nRowId is 0 or more, otherwise those of one column. Callers pass
// -1 for the one they do not mean.
void CListCtrlExBase::DestroyCells(int nRowId, int nColumnId)
{
    if (nRowId >= 0)
    {
        // Keys sort by row id and then column id, so a row is one unbroken range: for row id 7,
        // from the lowest key of 7 up to the lowest key of 8. A column is scattered over the map
        // and needs the full scan below.
        m_cells.erase(m_cells.lower_bound(CellKey{nRowId, INT32_MIN}),
                      m_cells.lower_bound(CellKey{nRowId + 1, INT32_MIN}));
        return;
    }
    std::erase_if(m_cells,
                  [nColumnId](const auto& entry) { return entry.first.second == nColumnId; });
}

void CListCtrlExBase::OpenTheme()
{
    if (m_hTheme)
    {
        CloseThemeData(m_hTheme);
        m_hTheme = nullptr;
    }
    if (IsAppThemed())
    {
        // The classes the windowless kinds draw with: the check box's.
        m_hTheme = OpenThemeDataEx(m_hWnd, u"button;", OTD_FORCE_RECT_SIZING);
    }
    // Existing cells still hold the handle closed above, so each gets the new one, or null when
    // theming is off.
    for (auto& [key, cell] : m_cells)
    {
        cell->Container().SetTheme(m_hTheme);
    }
}

CVirtualCell* CListCtrlExBase::FindCell(int nRow, int nColumn) const
{
    auto found = m_cells.find(CellKey{m_rowIds.IdAt(nRow), m_columnIds.IdAt(nColumn)});
    return found == m_cells.end() ? nullptr : found->second.get();
}

// Finds the cell at a position or, unless bFindOnly is set, creates it. The map owns the cell, so
// the pointer is good until its row or column is deleted.
CVirtualCell* CListCtrlExBase::GetCell(int nRow, int nColumn, bool bFindOnly)
{
    const CellKey key{m_rowIds.IdAt(nRow), m_columnIds.IdAt(nColumn)};
    // A negative id means that the position has no row or column, and no cell may be stored under
    // it.
    if (key.first < 0 || key.second < 0)
    {
        return nullptr;
    }
    auto found = m_cells.find(key);
    if (found != m_cells.end() || bFindOnly)
    {
        return found == m_cells.end() ? nullptr : found->second.get();
    }
    auto cell = std::make_unique<CVirtualCell>(this, key.first, key.second);
    // A new cell gets its size and theme here, since later updates are sent just when one of them
    // changes.
    cell->Resize(static_cast<LONG>(
                     SendMessageW(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nColumn), 0)),
                 m_nRowHeight);
    cell->Container().SetTheme(m_hTheme);
    return m_cells.emplace(key, std::move(cell)).first->second.get();
}

bool CListCtrlExBase::CellRect(int nRow, int nColumn, RECT* pRect) const
{
    if (m_rowIds.IdAt(nRow) < 0 || m_columnIds.IdAt(nColumn) < 0)
    {
        return false;
    }
    if (nColumn != 0)
    {
        // On the way in, left carries the kind of rectangle and top the column; the list
        // overwrites both with the result.
        RECT rect{LVIR_BOUNDS, nColumn, 0, 0};
        if (!SendMessageW(m_hWnd, LVM_GETSUBITEMRECT, static_cast<WPARAM>(nRow),
                          reinterpret_cast<LPARAM>(&rect)))
        {
            return false;
        }
        *pRect = rect;
        return true;
    }
    // For column 0 the list would return the bounds of the whole row, so the cell is put together
    // from the row and the header. The row's left edge carries the horizontal scroll: with the row
    // at -30 and the header item from 0 to 80, the cell runs from -30 to 50.
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    if (!SendMessageW(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(nRow),
                      reinterpret_cast<LPARAM>(&row)))
    {
        return false;
    }
    HWND header = reinterpret_cast<HWND>(SendMessageW(m_hWnd, LVM_GETHEADER, 0, 0));
    RECT item{};
    if (!header || !SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item)))
    {
        return false;
    }
    *pRect = RECT{row.left + item.left, row.top, row.left + item.right, row.bottom};
    return true;
}

// Invalidates a cell or paints its controls at once, all of them or just the one that pKey names.
// Without a dc it paints straight to the window, outside the paint message.
void CListCtrlExBase::RefreshCell(int nRow, int nColumn, DWORD dwMode, HDC dc, const INT* pKey)
{
    RECT cell{};
    if (!CellRect(nRow, nColumn, &cell))
    {
        return;
    }
    if (dwMode == kRefreshInvalidate)
    {
        InvalidateRect(m_hWnd, &cell, FALSE);
        return;
    }
    CVirtualCell* found = FindCell(nRow, nColumn);
    if (!found)
    {
        return;
    }
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(nRow),
                 reinterpret_cast<LPARAM>(&row));
    HDC target = dc ? dc : GetDC(m_hWnd);
    // Mode 0 is the one DrawRow uses inside the paint message; the painted area is collected just
    // for the other modes, while the window is covered.
    const bool collect = IsCovered() && dwMode != 0;
    HRGN painted = nullptr;
    {
        CLimitRectDCSaver saver(target, cell);
        // The controls restore their background from the row's style, at
        // the cell's place in the row.
        HDC background = nullptr;
        int saved = 0;
        if (m_hCacheBitmap)
        {
            const RECT style = StyleCacheRect(RowStyleIndex(nRow));
            // The cache DC is shared, so its clip and origin are saved here and restored after
            // painting. Otherwise later copies from the strips would read from the wrong place.
            saved = SaveDC(m_hCacheDC);
            HRGN clip = CreateRectRgnIndirect(&style);
            SelectClipRgn(m_hCacheDC, clip);
            DeleteObject(clip);
            // Shifts the origin so that the cell's own 0,0 meets the matching spot of the strip.
            // For a cell 100 pixels into its row and a strip starting at 40, that is 100,40 in the
            // bitmap.
            SetViewportOrgEx(m_hCacheDC, cell.left - row.left, style.top, nullptr);
            background = m_hCacheDC;
        }
        PaintContext context{target, background, dwMode, collect ? &painted : nullptr};
        if (pKey)
        {
            found->Container().PaintChild(&context, *pKey);
        }
        else
        {
            found->Container().Paint(&context);
        }
        if (saved)
        {
            RestoreDC(m_hCacheDC, saved);
        }
    }
    // Only a DC obtained here is released; one passed in belongs to the caller.
    if (!dc)
    {
        ReleaseDC(m_hWnd, target);
    }
    if (painted)
    {
        // Painted outside the paint message: the grey must follow at once.
        OffsetRgn(painted, cell.left, cell.top);
        RECT box{};
        GetRgnBox(painted, &box);
        m_grayScale.GrayRegion(box, painted);
        DeleteObject(painted);
    }
}

// Paints the row's background around its controls and then the controls, so no pixel of a control
// is first covered by the background and the row does not flicker.
void CListCtrlExBase::DrawRow(const DRAWITEMSTRUCT& draw)
{
    const int row = static_cast<int>(draw.itemID);
    HDC dc = draw.hDC;
    const RECT rect = draw.rcItem;
    HWND header = reinterpret_cast<HWND>(SendMessageW(m_hWnd, LVM_GETHEADER, 0, 0));
    const int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    // Rows leave alone what their cells paint themselves.
    HRGN cells = CreateRectRgn(0, 0, 0, 0);
    for (int c = 0; c < columns; ++c)
    {
        CVirtualCell* cell = FindCell(row, c);
        RECT place{};
        if (!cell || !CellRect(row, c, &place))
        {
            continue;
        }
        HRGN part = CreateRectRgn(0, 0, 0, 0);
        // The region comes in the cell's own coordinates and is moved to the cell's place before
        // it is joined to the others.
        cell->Container().GetRegion(part, dc);
        OffsetRgn(part, place.left, place.top);
        CombineRgn(cells, cells, part, RGN_OR);
        DeleteObject(part);
    }
    {
        CLimitRectDCSaver saver(dc, rect, cells);
        CopyStyle(RowStyleIndex(row), dc, RECT{0, 0, Width(rect), Height(rect)});
    }
    DeleteObject(cells);
    for (int c = 0; c < columns; ++c)
    {
        RefreshCell(row, c, 0, dc, nullptr);
    }
}

// Paints the area around the visible rows and leaves the rows to DrawRow. It first joins the
// visible rows into one box, then fills the pieces that the box cuts out of the client area.
void CListCtrlExBase::EraseBackground(HDC dc)
{
    RECT client{};
    GetClientRect(m_hWnd, &client);
    const int count = static_cast<int>(SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
    const int top = static_cast<int>(SendMessageW(m_hWnd, LVM_GETTOPINDEX, 0, 0));
    const int page = static_cast<int>(SendMessageW(m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0));
    RECT box{};
    // Goes one row past the full page to include a row partly visible at the bottom: with top 10
    // and a page of 5, rows 10 to 15.
    for (int r = top; r < count && r <= top + page; ++r)
    {
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        SendMessageW(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(r),
                     reinterpret_cast<LPARAM>(&row));
        // An empty box means that no row has been added yet.
        if (box.right <= box.left)
        {
            box = row;
        }
        else
        {
            box = RECT{std::min(box.left, row.left), std::min(box.top, row.top),
                       std::max(box.right, row.right), std::max(box.bottom, row.bottom)};
        }
    }
    // Without visible rows the whole client area is plain background.
    if (box.right <= box.left || box.bottom <= box.top)
    {
        HBRUSH brush = CreateSolidBrush(GetBkColor(dc));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        return;
    }
    for (UINT code : kFramePieces)
    {
        const RECT piece = FramePieceRect(client, box, code);
        if (piece.right <= piece.left || piece.bottom <= piece.top)
        {
            continue;
        }
        CLimitRectDCSaver saver(dc, piece);
        PaintRowStyle(code == 0x24 ? kRowStyleNormal : kBackgroundStyle, dc,
                      RECT{0, 0, Width(piece), Height(piece)});
    }
}

LRESULT CListCtrlExBase::RouteMouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Windows reports a leave once per request, so tracking is asked for again at the first move
    // after each leave.
    if (message == WM_MOUSEMOVE && !m_bTracking)
    {
        TRACKMOUSEEVENT track;
        track.cbSize = sizeof(track);
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = m_hWnd;
        TrackMouseEvent(&track);
        m_bTracking = true;
    }
    // Read as signed, because the coordinates can be negative while the mouse is captured.
    const POINT point{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
    bool over = false;
    int rowId = -1;
    int columnId = -1;
    DWORD region = kRegionLeave;
    if (message == WM_MOUSELEAVE)
    {
        m_bTracking = false;
    }
    else
    {
        LVHITTESTINFO hit;
        hit.pt = point;
        SendMessageW(m_hWnd, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        // Being over a cell here means over a row and column, whether or not a control cell exists
        // there; send returns 0 if there is none.
        over = (hit.flags & LVHT_ONITEM) && hit.iItem >= 0 && hit.iSubItem >= 0;
        region = over ? kRegionCell : kRegionGrid;
        if (over)
        {
            rowId = m_rowIds.IdAt(hit.iItem);
            columnId = m_columnIds.IdAt(hit.iSubItem);
        }
    }
    // Each step finds the cells again: an event or the list's own
    // handling may have deleted rows.
    auto send = [&](int rId, int cId, UINT what) -> DWORD
    {
        const int row = m_rowIds.PositionOf(rId);
        const int column = m_columnIds.PositionOf(cId);
        CVirtualCell* cell = FindCell(row, column);
        RECT place{};
        if (!cell || !CellRect(row, column, &place))
        {
            return 0;
        }
        const POINT local{point.x - place.left, point.y - place.top};
        return cell->Container().OnMouseMessage(what, wParam, &local);
    };
    const int oldRowId = m_nHoverRowId;
    const int oldColumnId = m_nHoverColumnId;
    // The old cell hears a leave when the mouse goes to another cell, to empty space or out of the
    // window.
    const bool leaving = m_bOverCell && (!over || rowId != oldRowId || columnId != oldColumnId);
    const DWORD oldBits = leaving ? send(oldRowId, oldColumnId, WM_MOUSELEAVE) : 0;
    const DWORD newBits = over ? send(rowId, columnId, message) : 0;
    auto refresh = [&](int rId, int cId)
    {
        RefreshCell(m_rowIds.PositionOf(rId), m_columnIds.PositionOf(cId), kVPaintSet, nullptr,
                    nullptr);
    };
    if (oldBits & kVMouseRepaint)
    {
        refresh(oldRowId, oldColumnId);
    }
    if (newBits & kVMouseRepaint)
    {
        refresh(rowId, columnId);
    }
    LRESULT result = 0;
    // The list's own handling is skipped if either cell consumed the message or the filter holds
    // it back.
    if (!((oldBits | newBits) & kVMouseConsumed) && !Suppressed(ButtonBit(message), region, wParam))
    {
        result = DefaultProc(message, wParam, lParam);
    }
    auto flush = [&](int rId, int cId)
    {
        if (CVirtualCell* cell = FindCell(m_rowIds.PositionOf(rId), m_columnIds.PositionOf(cId)))
        {
            cell->Container().FlushEvents();
        }
    };
    // Events wait until painting and the list's own handling are done, because a handler may
    // delete rows or cells. The cells are looked up by id again for the same reason.
    if (oldBits & kVMouseEventsQueued)
    {
        flush(oldRowId, oldColumnId);
    }
    if (newBits & kVMouseEventsQueued)
    {
        flush(rowId, columnId);
    }
    // Stored as ids, so that rows inserted or deleted before the next message do not make the
    // hover point at another cell.
    m_bOverCell = over;
    m_nHoverRowId = rowId;
    m_nHoverColumnId = columnId;
    return result;
}

LRESULT CListCtrlExBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (IsRoutedMouse(message))
    {
        return RouteMouse(message, wParam, lParam);
    }
    switch (message)
    {
    case WM_CREATE:
    {
        // The list sets itself up first; the styles, cache DC and theme need a working window. The
        // cache bitmap waits until there are columns to give it a width.
        const LRESULT created = DefaultProc(message, wParam, lParam);
        if (created == -1)
        {
            return created;
        }
        ApplyAfterCreationStyles();
        HDC client = GetDC(m_hWnd);
        m_hCacheDC = CreateCompatibleDC(client);
        ReleaseDC(m_hWnd, client);
        OpenTheme();
        return created;
    }
    case WM_DESTROY:
    {
        const LRESULT result = DefaultProc(message, wParam, lParam);
        // The cache goes with the window, so a window created again starts with a fresh DC.
        FreeStyleCache();
        return result;
    }
    case WM_PAINT:
        EnsureStyleCacheSize();
        break;
    case WM_ERASEBKGND:
        EraseBackground(reinterpret_cast<HDC>(wParam));
        // A nonzero result says that the background is done, so it is not erased a second time.
        return 1;
    case WM_THEMECHANGED:
        OpenTheme();
        return 0;
    case LVM_INSERTCOLUMNA:
    case LVM_INSERTCOLUMNW:
    {
        // An index of -1 is refused before the list sees it.
        if (static_cast<int>(wParam) == -1)
        {
            return -1;
        }
        const LRESULT at = DefaultProc(message, wParam, lParam);
        if (at >= 0)
        {
            // The id goes in at the index that the list reports, which can differ from the one
            // asked for.
            m_columnIds.Insert(static_cast<int>(at));
        }
        return at;
    }
    case LVM_DELETECOLUMN:
    {
        const LRESULT done = DefaultProc(message, wParam, lParam);
        if (done)
        {
            const int position = static_cast<int>(wParam);
            // The cells go before the id is erased, since afterwards the position would give the
            // id of the next column.
            DestroyCells(-1, m_columnIds.IdAt(position));
            m_columnIds.Erase(position);
        }
        return done;
    }
    case WM_NOTIFY:
    {
        // The header is a child of the list, so its notices arrive here. The message still goes on
        // to the list afterwards, which needs it for its own layout.
        const auto* header = reinterpret_cast<const NMHEADERW*>(lParam);
        if (header && header->hdr.code == HDN_ITEMCHANGEDW && header->pitem &&
            (header->pitem->mask & HDI_WIDTH))
        {
            ResizeColumnCells(m_columnIds.IdAt(header->iItem), header->pitem->cxy);
        }
        break;
    }
    default:
        break;
    }
    return WindowObject::WindowProc(message, wParam, lParam);
}

bool CListCtrlExBase::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_MEASUREITEM && lParam)
    {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // Until a height has been set, the one the system proposes stands.
        if (m_nRowHeight > 0)
        {
            measure->itemHeight = static_cast<UINT>(m_nRowHeight);
        }
        *result = TRUE;
        return true;
    }
    if (message == WM_DRAWITEM && lParam)
    {
        DrawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        *result = TRUE;
        return true;
    }
    if (message != WM_NOTIFY || !lParam)
    {
        return WindowObject::OnChildNotify(message, wParam, lParam, result);
    }
    const auto& note = *reinterpret_cast<const NMLISTVIEW*>(lParam);
    switch (note.hdr.code)
    {
    case LVN_INSERTITEM:
        // Keeps the row ids in step with the list; the cell lookups depend on it.
        m_rowIds.Insert(note.iItem);
        break;
    case LVN_DELETEITEM:
        // The id is read for the cells before it is erased, as for columns.
        DestroyCells(m_rowIds.IdAt(note.iItem), -1);
        m_rowIds.Erase(note.iItem);
        break;
    // The result of 0 set below matters here: TRUE would stop the notices for single rows and
    // leave m_rowIds and m_cells with rows that no longer exist.
    case LVN_DELETEALLITEMS:
        // Told row by row (from the back), so every row's cells go.
        break;
    case LVN_ITEMCHANGED:
        if (note.iItem != -1 && note.iSubItem == 0 && (note.uChanged & LVIF_STATE))
        {
            // Just the bits that differ count, so a notice that leaves selection and focus as they
            // were calls neither hook.
            const UINT changed = note.uOldState ^ note.uNewState;
            if (changed & LVIS_SELECTED)
            {
                OnItemSelectChanged(note.iItem, (note.uNewState & LVIS_SELECTED) ? TRUE : FALSE);
            }
            if (changed & LVIS_FOCUSED)
            {
                OnItemFocusChanged(note.iItem, (note.uNewState & LVIS_FOCUSED) ? TRUE : FALSE);
            }
        }
        break;
    default:
        return WindowObject::OnChildNotify(message, wParam, lParam, result);
    }
    *result = 0;
    return true;
}
