// Dragging a header item to another place: the drag runs in the
// platform's drag loop with the list's source and data object, and comes
// back to the list's own target, which shows the red arrows where the item
// would go and moves the column on the drop.

#include "helper/updater/listctrl/HeaderDrag.h"

#include "platform/ui/clipboard.h"
#include "platform/ui/dc.h"
#include "platform/ui/drag_image.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

namespace listctrl
{
namespace ui = platform::ui;

namespace
{
// Looks the class up before registering it, because registering the same name a second time fails
// and more than one set of arrows may be created in a run.
bool RegisterArrowsClass()
{
    ui::WNDCLASSEXW existing;
    if (ui::GetClassInfoExW(nullptr, u"DropArrows", &existing))
    {
        return true;
    }
    ui::WNDCLASSEXW info;
    info.lpszClassName = u"DropArrows";
    info.lpfnWndProc = &ui::DefWindowProcW;
    return ui::RegisterClassExW(&info) != 0;
}

// The window a header payload names.
HWND PayloadWindow(const ui::STGMEDIUM& medium)
{
    // The handle is read only from a global memory block that is large enough to hold one. Any
    // other medium gives null, which never equals a live list's window.
    if (medium.tymed != ui::TYMED_HGLOBAL || ui::GlobalSize(medium.hGlobal) < sizeof(HWND))
    {
        return nullptr;
    }
    const auto* window = static_cast<const HWND*>(ui::GlobalLock(medium.hGlobal));
    HWND hwnd = window ? *window : nullptr;
    ui::GlobalUnlock(medium.hGlobal);
    return hwnd;
}
} // namespace

// The window goes before the brush, because WindowProc paints with m_brush for as long as the
// window exists.
CDropArrows::~CDropArrows()
{
    DestroyWindow();
    if (m_brush)
    {
        ui::DeleteObject(m_brush);
    }
}

bool CDropArrows::Create(HWND owner, int height)
{
    // Twenty pixels more than the header leaves ten above it and ten below it for the arrows. For
    // a height of 20 the length is 40, with the upper tip at y 9 and the lower tip at y 30.
    m_length = height + 20;
    m_brush = ui::CreateSolidBrush(kRed);
    if (!m_brush || !RegisterArrowsClass() ||
        !CreateEx(ui::WS_EX_TOOLWINDOW | ui::WS_EX_NOACTIVATE, u"DropArrows", u"",
                  ui::WS_POPUP | ui::WS_DISABLED, 0, 0, kWidth, m_length, owner, 0))
    {
        return false;
    }
    const int l = m_length;
    const POINT down[7] = {{8, 0}, {8, 4}, {11, 4}, {6, 9}, {1, 4}, {4, 4}, {4, 0}};
    const POINT up[7] = {{4, l},      {4, l - 4}, {0, l - 4}, {6, l - 10},
                         {12, l - 4}, {8, l - 4}, {8, l}};
    HRGN shape = ui::CreatePolygonRgn(down, 7, WINDING);
    HRGN lower = ui::CreatePolygonRgn(up, 7, WINDING);
    // CombineRgn copies the lower arrow into shape, so lower can be deleted at once. After a
    // successful SetWindowRgn the system owns shape, so it must not be deleted or used here.
    ui::CombineRgn(shape, shape, lower, RGN_OR);
    ui::DeleteObject(lower);
    return ui::SetWindowRgn(m_hWnd, shape, FALSE) != 0;
}

void CDropArrows::Show(POINT screen)
{
    // Both tips lie at x 6 in the window, so an insertion line at x 100 puts the window at 93 and
    // the tips at 99, the last pixel before the line. The y passed in is the header's middle: half
    // the length above it puts the tips just outside the header. SWP_NOACTIVATE leaves the
    // activation where it is during the drag.
    ui::SetWindowPos(m_hWnd, nullptr, screen.x - 7, screen.y - m_length / 2, 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
}

void CDropArrows::Hide()
{
    ui::ShowWindow(m_hWnd, ui::SW_HIDE);
}

LRESULT CDropArrows::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ERASEBKGND)
    {
        // The shape leaves only the arrows of the red.
        RECT client{};
        ui::GetClientRect(m_hWnd, &client);
        ui::FillRect(reinterpret_cast<HDC>(wParam), &client, m_brush);
        return 1;
    }
    return DefaultProc(message, wParam, lParam);
}

// Null until the arrows have been created, and again after WM_DESTROY has released them.
HWND CListImpl::GetDropArrows() const
{
    return m_dropArrows ? m_dropArrows->m_hWnd : nullptr;
}

// DoDragDrop returns only when the drag is over, and this list's own OnDragOver and OnDrop run
// inside that call. The dragged column must therefore be set and the drop position cleared
// beforehand; everything after the call is clean-up for a drop and a cancelled drag alike.
void CListImpl::BeginColumnDrag()
{
    if (!m_pDataObject || !m_pDropSource)
    {
        return; // not registered: the columns stay where they are
    }
    HideTitleTip();
    m_draggedColumn = m_pressedColumn;
    m_dropPosition = -1;
    RECT item{};
    GetColumnRect(m_draggedColumn, item);
    // The picture with the pointer at its centre, the window colour cut
    // away; without it the drag goes on all the same.
    ui::SHDRAGIMAGE image;
    image.sizeDragImage = SIZE{item.right - item.left, item.bottom - item.top};
    image.ptOffset = POINT{image.sizeDragImage.cx / 2, image.sizeDragImage.cy / 2};
    image.hbmpDragImage = PaintHeaderItem(m_draggedColumn);
    image.crColorKey = ui::GetSysColor(ui::COLOR_WINDOW);
    if (image.hbmpDragImage)
    {
        (void)ui::InitializeDragImage(&image, m_pDataObject);
    }
    DWORD effect = ui::DROPEFFECT_NONE;
    (void)ui::DoDragDrop(m_pDataObject, m_pDropSource, ui::DROPEFFECT_MOVE, &effect);
    if (m_dropArrows)
    {
        m_dropArrows->Hide();
    }
    // The drag may have ended with the capture already elsewhere, so it is released only if this
    // window still holds it.
    if (m_bButtonDown && ui::GetCapture() == m_hWnd)
    {
        ui::ReleaseCapture();
    }
    m_bButtonDown = false;
    m_pressPoint = POINT{};
    m_pressedColumn = m_draggedColumn = m_dropPosition = -1;
    // Only the header row is repainted, to clear the pressed look; a drop that moved a column has
    // already invalidated the whole window in DropColumn.
    RECT header{0, 0, ClientWidth(), m_rowHeight};
    ui::InvalidateRect(m_hWnd, &header, FALSE);
}

// Supplies the drag's data: a movable global block holding this list's window handle, by which
// OnDragOver recognises its own header items.
bool CListImpl::RenderData(const ui::FORMATETC& format, ui::STGMEDIUM& medium, bool)
{
    if (format.cfFormat != m_headerFormat)
    {
        return false;
    }
    ui::HGLOBAL block = ui::GlobalAlloc(ui::GMEM_MOVEABLE, sizeof(HWND));
    auto* window = block ? static_cast<HWND*>(ui::GlobalLock(block)) : nullptr;
    if (!window)
    {
        // A block that was allocated but could not be locked is freed here, since the medium has
        // not taken it yet.
        if (block)
        {
            ui::GlobalFree(block);
        }
        return false;
    }
    *window = m_hWnd;
    ui::GlobalUnlock(block);
    // From here on the block belongs to the medium. With pUnkForRelease null, whoever receives the
    // medium frees the block.
    medium.tymed = ui::TYMED_HGLOBAL;
    medium.hGlobal = block;
    medium.pUnkForRelease = nullptr;
    return true;
}

DWORD CListImpl::OnDragEnter(const ui::FORMATETC& format, const ui::STGMEDIUM& medium, DWORD keys,
                             POINT point)
{
    return OnDragOver(format, medium, keys, point);
}

// Works out the gap under the pointer and keeps it in m_dropPosition for OnDrop, which does not
// look at the point again. The format is registered by name and so is shared by all lists, which
// is why the window handle is compared too.
DWORD CListImpl::OnDragOver(const ui::FORMATETC& format, const ui::STGMEDIUM& medium, DWORD,
                            POINT point)
{
    // Only this list's own header items.
    if (format.cfFormat != m_headerFormat || PayloadWindow(medium) != m_hWnd)
    {
        return ui::DROPEFFECT_NONE;
    }
    m_dropPosition = DropPosition(point);
    // Negative means the pointer is off the header or beside the dragged column, where a drop
    // would change nothing.
    if (m_dropPosition < 0)
    {
        if (m_dropArrows)
        {
            m_dropArrows->Hide();
        }
        return ui::DROPEFFECT_NONE;
    }
    if (m_dropArrows)
    {
        // A gap after the last column has no column of its own, so the last one's right edge is
        // used. With three columns, position 3 marks the right edge of column 2.
        const bool bPast = m_dropPosition >= GetColumnCount();
        RECT rect{};
        GetColumnRect(bPast ? GetColumnCount() - 1 : m_dropPosition, rect);
        POINT insertion{bPast ? rect.right : rect.left, m_rowHeight / 2};
        ui::ClientToScreen(m_hWnd, &insertion);
        m_dropArrows->Show(insertion);
    }
    return ui::DROPEFFECT_MOVE;
}

bool CListImpl::OnDrop(const ui::FORMATETC& format, const ui::STGMEDIUM&, DWORD, POINT)
{
    if (format.cfFormat != m_headerFormat)
    {
        return false;
    }
    // Both values come from the drag in progress: BeginColumnDrag sets the column and the latest
    // OnDragOver the position.
    if (m_draggedColumn >= 0 && m_dropPosition >= 0)
    {
        DropColumn(m_draggedColumn, m_dropPosition);
    }
    return true;
}

// Here `to` is a gap, from 0 before the first column to the count after the last. The gaps `from`
// and `from + 1` touch the column itself, so they mean no move. Cells are found by column id, so
// no row has to change.
void CListImpl::DropColumn(int from, int to)
{
    if (from < 0 || from >= GetColumnCount() || to < 0 || to > GetColumnCount() || to == from ||
        to == from + 1)
    {
        return;
    }
    ListColumn column = std::move(m_columns[static_cast<std::size_t>(from)]);
    m_columns.erase(m_columns.begin() + from);
    // Erasing the column shifts the gaps to its right down by one. In A B C D, moving 1 to gap 3
    // inserts at 2 and gives A C B D; moving 3 to gap 1 inserts at 1 and gives A D B C.
    const int at = from < to && to != 0 ? to - 1 : to;
    m_columns.insert(m_columns.begin() + at, std::move(column));
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
}

int CListImpl::DropPosition(POINT point) const
{
    int position = -1;
    bool bDivider = false;
    if (!HitTestHeader(point, position, bDivider))
    {
        return -1;
    }
    RECT rect{};
    GetColumnRect(position, rect);
    // The right half of an item counts as the gap after it. For an item from 100 to 160, x 129
    // gives the gap before it and x 130 the gap after it.
    if (point.x >= (rect.left + rect.right) / 2)
    {
        ++position;
    }
    return position == m_draggedColumn || position == m_draggedColumn + 1 ? -1 : position;
}
} // namespace listctrl
