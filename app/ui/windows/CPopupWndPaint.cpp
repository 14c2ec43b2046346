// The painting half of the popup window base: the background in one of
// seven styles, drawn once into a back buffer and copied on every erase.

#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CPopupWnd.h"

#include <utility>

using namespace platform::ui;

namespace
{
// GradientFill takes 16-bit channels, so the byte goes into the high half: 0xB4 becomes 0xB400.
USHORT Channel(BYTE value)
{
    return static_cast<USHORT>(value << 8);
}

// Vertex 0 is the upper left corner and vertex 1 the lower right; the mode decides whether the
// colour runs across or down.
void Gradient(HDC dc, int left, int top, int right, int bottom, COLORREF from, COLORREF to,
              ULONG mode)
{
    TRIVERTEX vertices[2] = {
        {left, top, Channel(GetRValue(from)), Channel(GetGValue(from)), Channel(GetBValue(from)),
         0},
        {right, bottom, Channel(GetRValue(to)), Channel(GetGValue(to)), Channel(GetBValue(to)), 0}};
    GRADIENT_RECT mesh{0, 1};
    GradientFill(dc, vertices, 2, &mesh, 1, mode);
}

void Solid(HDC dc, int left, int top, int right, int bottom, COLORREF color)
{
    RECT rect{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}
} // namespace

// The DC goes first, because a bitmap cannot be deleted while it is selected into one. The
// exchanges leave null behind, so a second call does nothing.
void CPopupWnd::ReleaseBackBuffer()
{
    if (m_hBackDC)
    {
        DeleteDC(std::exchange(m_hBackDC, nullptr)); // lets go of the bitmap
    }
    if (m_hBackBitmap)
    {
        DeleteObject(std::exchange(m_hBackBitmap, nullptr));
    }
}

// Drops the buffer only when the window outgrows it: one of 800 by 600 goes at 800 by 601 but
// stays at 700 by 500. The next erase then builds a new one.
void CPopupWnd::CheckBackBufferSize(int width, int height)
{
    BITMAP info;
    if (m_hBackBitmap && GetObjectW(m_hBackBitmap, sizeof(info), &info) &&
        (width > info.bmWidth || height > info.bmHeight))
    {
        ReleaseBackBuffer();
    }
}

bool CPopupWnd::BuildBackBuffer(HDC hDC)
{
    // Success without a buffer, which is why PaintBackground and DrawCaption test m_hBackDC again
    // after a build.
    if (m_bDefaultErase)
    {
        return true;
    }
    ReleaseBackBuffer();
    RECT client;
    GetClientRect(m_hWnd, &client);
    m_hBackDC = CreateCompatibleDC(hDC);
    if (!m_hBackDC)
    {
        return false;
    }
    // Made from the caller's DC, since a new memory DC holds a monochrome bitmap and would yield
    // another.
    m_hBackBitmap = CreateCompatibleBitmap(hDC, client.right, client.bottom);
    if (!m_hBackBitmap)
    {
        ReleaseBackBuffer();
        return false;
    }
    SelectObject(m_hBackDC, m_hBackBitmap);
    // The back DC must be set by now: PaintBackground starts a build itself when it is null.
    PaintBackground(hDC);
    return true;
}

LRESULT CPopupWnd::OnEraseBackground(HDC hDC)
{
    if (m_bDefaultErase)
    {
        return DefWindowProcW(m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);
    }
    if (!m_hBackDC && !BuildBackBuffer(hDC))
    {
        return 0;
    }
    RECT client;
    GetClientRect(m_hWnd, &client);
    // Erasing only copies the stored picture, so a new colour or style shows once the buffer has
    // been repainted or rebuilt.
    BitBlt(hDC, 0, 0, client.right, client.bottom, m_hBackDC, 0, 0, SRCCOPY);
    return 1;
}

void CPopupWnd::PaintBackground(HDC hDC)
{
    if (!m_hBackDC && !BuildBackBuffer(hDC))
    {
        return;
    }
    HDC dc = m_hBackDC;
    if (!dc)
    {
        return;
    }
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int L = client.left;
    const int T = client.top;
    const int R = client.right;
    const int B = client.bottom;
    const int W = R - L;
    const int H = B - T;
    const COLORREF* c = m_clrGradient;
    switch (m_dwBkStyle)
    {
    // Starts below the caption strip, which DrawCaption fills.
    case 0:
        DrawFilledRect(dc, L, T + m_nCaptionHeight, R, B, m_clrBk, m_clrBk);
        break;
    case 1:
        Gradient(dc, L, T, R, B, c[0], c[3], GRADIENT_FILL_RECT_V);
        break;
    case 2:
        Gradient(dc, L, T, R, B, c[0], c[3], GRADIENT_FILL_RECT_H);
        break;
    case 3:
        // FillRect leaves out the bottom edge, so the halves meet without overlapping: with H =
        // 101 the upper gets 50 rows and the lower 51.
        Solid(dc, L, T, R, T + H / 2, c[0]);
        Solid(dc, L, T + H / 2, R, B, c[3]);
        break;
    case 4:
        Solid(dc, L, T, L + W / 2, B, c[0]);
        Solid(dc, L + W / 2, T, R, B, c[3]);
        break;
    case 5:
        Gradient(dc, L, T, R, (T + B) / 2, c[0], c[1], GRADIENT_FILL_RECT_V);
        Gradient(dc, L, (T + B) / 2, R, B, c[2], c[3], GRADIENT_FILL_RECT_V);
        break;
    case 6:
        Gradient(dc, L, T, (L + R) / 2, B, c[0], c[1], GRADIENT_FILL_RECT_H);
        Gradient(dc, (L + R) / 2, T, R, B, c[2], c[3], GRADIENT_FILL_RECT_H);
        break;
    default:
        break;
    }
    if (m_bCovered)
    {
        RoundTripThroughDib(&client, dc);
    }
}

void CPopupWnd::DrawCaption(HDC hDC)
{
    if (!m_hBackDC && !BuildBackBuffer(hDC))
    {
        return;
    }
    if (!m_hBackDC)
    {
        return;
    }
    RECT client;
    GetClientRect(m_hWnd, &client);
    // Drawn into the buffer, not to hDC, so the caption reaches the screen with the next copy.
    DrawFilledRect(m_hBackDC, client.left, client.top, client.right, client.top + m_nCaptionHeight,
                   m_clrCaption, m_clrCaption);
    if (!m_strCaption.empty())
    {
        SetWindowTextW(m_hWnd, m_strCaption.c_str());
    }
}
