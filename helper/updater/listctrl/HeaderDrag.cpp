// Dragging a header item to another place: its picture follows the
// pointer, the red arrows show where it would go, Control shows that it
// would go nowhere, Escape gives it up. The drag runs in the list's own
// mouse capture, so it is always a drag within this list.

#include "helper/updater/listctrl/HeaderDrag.h"

#include "platform/ui/dc.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <vector>

namespace listctrl
{
namespace ui = platform::ui;

namespace
{
// A popup that shows the drag and never takes the pointer or the focus.
bool RegisterPopupClass(LPCWSTR name)
{
    ui::WNDCLASSEXW existing;
    if (ui::GetClassInfoExW(nullptr, name, &existing))
    {
        return true;
    }
    ui::WNDCLASSEXW info;
    info.lpszClassName = name;
    info.lpfnWndProc = &ui::DefWindowProcW;
    return ui::RegisterClassExW(&info) != 0;
}

constexpr LONG kPopupStyle = ui::WS_POPUP | ui::WS_DISABLED;
constexpr LONG kPopupExStyle = ui::WS_EX_TOOLWINDOW | ui::WS_EX_NOACTIVATE;
} // namespace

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
    m_length = height + 20;
    m_brush = ui::CreateSolidBrush(kRed);
    if (!m_brush || !RegisterPopupClass(u"DropArrows") ||
        !CreateEx(kPopupExStyle, u"DropArrows", u"", kPopupStyle, 0, 0, kWidth, m_length, owner, 0))
    {
        return false;
    }
    const int l = m_length;
    const POINT down[7] = {{8, 0}, {8, 4}, {11, 4}, {6, 9}, {1, 4}, {4, 4}, {4, 0}};
    const POINT up[7] = {{4, l},      {4, l - 4}, {0, l - 4}, {6, l - 10},
                         {12, l - 4}, {8, l - 4}, {8, l}};
    HRGN shape = ui::CreatePolygonRgn(down, 7, WINDING);
    HRGN lower = ui::CreatePolygonRgn(up, 7, WINDING);
    ui::CombineRgn(shape, shape, lower, RGN_OR);
    ui::DeleteObject(lower);
    return ui::SetWindowRgn(m_hWnd, shape, FALSE) != 0;
}

void CDropArrows::Show(POINT screen)
{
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

CDragImage::~CDragImage()
{
    DestroyWindow();
    if (m_picture)
    {
        ui::DeleteObject(m_picture);
    }
}

bool CDragImage::Create(HWND owner, HBITMAP picture, COLORREF key)
{
    m_picture = picture;
    BITMAP info{};
    if (!picture || !ui::GetObjectW(picture, sizeof info, &info) ||
        !RegisterPopupClass(u"ListDragImage") ||
        !CreateEx(kPopupExStyle | ui::WS_EX_TOPMOST, u"ListDragImage", u"", kPopupStyle, 0, 0,
                  info.bmWidth, info.bmHeight, owner, 0))
    {
        return false;
    }
    m_size = SIZE{info.bmWidth, info.bmHeight};
    // The key colour as the pixels hold it: blue, green, red.
    const DWORD keyPixel = (static_cast<DWORD>(GetRValue(key)) << 16) |
                           (static_cast<DWORD>(GetGValue(key)) << 8) | GetBValue(key);
    std::vector<DWORD> pixels;
    ui::GetBitmapPixels(picture, pixels);
    HRGN shape = ui::CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < m_size.cy; ++y)
    {
        const DWORD* row = pixels.data() + static_cast<std::size_t>(y) * m_size.cx;
        for (int x = 0; x < m_size.cx;)
        {
            const bool bShown = (row[x] & 0xFFFFFF) != keyPixel;
            int end = x + 1;
            while (end < m_size.cx && ((row[end] & 0xFFFFFF) != keyPixel) == bShown)
            {
                ++end;
            }
            if (bShown)
            {
                HRGN run = ui::CreateRectRgn(x, y, end, y + 1);
                ui::CombineRgn(shape, shape, run, RGN_OR);
                ui::DeleteObject(run);
            }
            x = end;
        }
    }
    return ui::SetWindowRgn(m_hWnd, shape, FALSE) != 0;
}

void CDragImage::MoveTo(POINT screen)
{
    ui::SetWindowPos(m_hWnd, nullptr, screen.x - m_size.cx / 2, screen.y - m_size.cy / 2, 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
}

LRESULT CDragImage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ERASEBKGND)
    {
        return 1;
    }
    const auto paint = [this](HDC dc, const RECT&)
    {
        HDC source = ui::CreateCompatibleDC(dc);
        HGDIOBJ old = ui::SelectObject(source, m_picture);
        ui::BitBlt(dc, 0, 0, m_size.cx, m_size.cy, source, 0, 0, SRCCOPY);
        ui::SelectObject(source, old);
        ui::DeleteDC(source);
    };
    if (PaintMessage(m_hWnd, message, wParam, paint))
    {
        return 0;
    }
    return DefaultProc(message, wParam, lParam);
}

HWND CListImpl::GetDropArrows() const
{
    return m_dropArrows ? m_dropArrows->m_hWnd : nullptr;
}

HWND CListImpl::GetDragImage() const
{
    return m_dragImage ? m_dragImage->m_hWnd : nullptr;
}

void CListImpl::BeginColumnDrag(POINT point, WPARAM keys)
{
    HideTitleTip();
    m_draggedColumn = m_pressedColumn;
    m_dropPosition = -1;
    // Without its picture the drag goes on all the same.
    auto image = std::make_unique<CDragImage>();
    if (image->Create(m_hWnd, PaintHeaderItem(m_draggedColumn), ui::GetSysColor(ui::COLOR_WINDOW)))
    {
        m_dragImage = std::move(image);
    }
    DragOver(point, keys);
}

void CListImpl::DragOver(POINT point, WPARAM keys)
{
    m_dragPoint = point;
    POINT screen = point;
    ui::ClientToScreen(m_hWnd, &screen);
    if (m_dragImage)
    {
        m_dragImage->MoveTo(screen);
    }
    RECT client{};
    ui::GetClientRect(m_hWnd, &client);
    // Beyond the list nothing takes the column; the arrows stay where they
    // last were.
    const bool bOver = point.x >= client.left && point.x < client.right && point.y >= client.top &&
                       point.y < client.bottom;
    if (bOver)
    {
        m_dropPosition = DropPosition(point);
        if (m_dropArrows && m_dropPosition < 0)
        {
            m_dropArrows->Hide();
        }
        else if (m_dropArrows)
        {
            const bool bPast = m_dropPosition >= GetColumnCount();
            RECT rect{};
            GetColumnRect(bPast ? GetColumnCount() - 1 : m_dropPosition, rect);
            POINT insertion{bPast ? rect.right : rect.left, m_rowHeight / 2};
            ui::ClientToScreen(m_hWnd, &insertion);
            m_dropArrows->Show(insertion);
        }
    }
    // The column can only move: Control asks for a copy (or with Shift a
    // link), which a header does not take.
    m_bDropAllowed = bOver && m_dropPosition >= 0 && !(keys & ui::MK_CONTROL);
    ui::SetCursor(ui::LoadCursorW(nullptr, m_bDropAllowed ? ui::IDC_ARROW : ui::IDC_NO));
}

void CListImpl::OnDragKey(WPARAM key)
{
    if (key == ui::VK_ESCAPE)
    {
        EndColumnDrag(false);
        return;
    }
    WPARAM keys = ui::MK_LBUTTON;
    keys |= ui::GetKeyState(ui::VK_CONTROL) < 0 ? ui::MK_CONTROL : 0;
    keys |= ui::GetKeyState(ui::VK_SHIFT) < 0 ? ui::MK_SHIFT : 0;
    DragOver(m_dragPoint, keys);
}

void CListImpl::EndColumnDrag(bool bDrop)
{
    if (bDrop && m_bDropAllowed)
    {
        DropColumn(m_draggedColumn, m_dropPosition);
    }
    if (m_dropArrows)
    {
        m_dropArrows->Hide();
    }
    m_dragImage.reset();
    if (m_bButtonDown && ui::GetCapture() == m_hWnd)
    {
        ui::ReleaseCapture();
    }
    m_bButtonDown = false;
    m_pressPoint = POINT{};
    m_pressedColumn = m_draggedColumn = m_dropPosition = -1;
    m_bDropAllowed = false;
    ui::SetCursor(ui::LoadCursorW(nullptr, ui::IDC_ARROW));
    RECT header{0, 0, ClientWidth(), m_rowHeight};
    ui::InvalidateRect(m_hWnd, &header, FALSE);
}

void CListImpl::DropColumn(int from, int to)
{
    if (from < 0 || from >= GetColumnCount() || to < 0 || to > GetColumnCount() || to == from ||
        to == from + 1)
    {
        return;
    }
    ListColumn column = std::move(m_columns[static_cast<std::size_t>(from)]);
    m_columns.erase(m_columns.begin() + from);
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
    if (point.x >= (rect.left + rect.right) / 2)
    {
        ++position;
    }
    return position == m_draggedColumn || position == m_draggedColumn + 1 ? -1 : position;
}
} // namespace listctrl
