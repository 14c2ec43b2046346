/*
 * Paints a small icon in a static window, replacing the static control's own painting. SetIcon
 * stores the handle and requests the repaint that shows it.
 */
#include "app/ui/controls/CIconWnd.h"

#include "platform/ui/controls/standard.h"
#include "platform/ui/image.h"
#include "platform/ui/metrics.h"

using namespace platform::ui;

BOOL CIconWnd::Create(HWND hParent, const RECT& rect)
{
    return CreateEx(0, WC_STATICW, u"", static_cast<DWORD>(WS_CHILD | WS_VISIBLE), rect.left,
                    rect.top, rect.right - rect.left, rect.bottom - rect.top, hParent, 0);
}

// May be called before Create; the first paint then shows the icon. The previous handle is not
// freed, and the new one must stay valid while it is set.
void CIconWnd::SetIcon(HICON icon)
{
    m_hIcon = icon;
    if (m_hWnd)
    {
        InvalidateRect(m_hWnd, nullptr, TRUE);
    }
}

LRESULT CIconWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_ERASEBKGND:
        return TRUE;
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_hWnd, &paint);
        if (m_hIcon)
        {
            RECT client;
            GetClientRect(m_hWnd, &client);
            FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
            DrawIconEx(dc, 1, 1, m_hIcon, GetSystemMetrics(SM_CXSMICON),
                       GetSystemMetrics(SM_CYSMICON), 0, nullptr, DI_NORMAL);
        }
        // Runs with or without an icon, because an unvalidated window would keep receiving
        // WM_PAINT.
        EndPaint(m_hWnd, &paint);
        return 0;
    }
    default:
        return WindowObject::WindowProc(message, wParam, lParam);
    }
}
