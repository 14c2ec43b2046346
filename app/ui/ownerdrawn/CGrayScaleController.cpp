/*
 * Greys a window by working around its own painting. SetGray hooks the window and prepares the
 * memory context; the paint hooks then run the pixel function over what was just drawn. m_bOn,
 * m_hCovered and m_hMemDC are set and cleared together, and the hooks do nothing unless the first
 * two are set.
 */
#include "app/ui/ownerdrawn/CGrayScaleController.h"

#include "app/ui/ownerdrawn/DCSaver.h"
#include "platform/ui/dc.h"
#include "platform/ui/gdi_objects.h"

using namespace platform::ui;

BYTE GrayPixel(BYTE* red, BYTE* green, BYTE* blue)
{
    // The weights add up to 8000 of 10000, so white gives 255 * 8000 / 10000 = 204 and pure red
    // gives 61. The sum is taken before the channels are overwritten.
    const unsigned grey = (*red * 2400u + *green * 4720u + *blue * 880u) / 10000u;
    *red = *green = *blue = static_cast<BYTE>(grey);
    return static_cast<BYTE>(grey);
}

CGrayScaleController::~CGrayScaleController()
{
    SetGray(FALSE, nullptr);
}

// Clears the same state as turning off does, but neither unhooks nor redraws, because the window
// is already gone.
void CGrayScaleController::OnHookedWindowGone()
{
    if (m_hMemDC)
    {
        DeleteDC(m_hMemDC);
        m_hMemDC = nullptr;
    }
    ClearHandlers();
    m_bOn = FALSE;
    m_hCovered = nullptr;
}

// FALSE means no change: either the state was already the one asked for or turning on failed. When
// turning off, hwnd is ignored and the remembered window is used.
BOOL CGrayScaleController::SetGray(BOOL bOn, HWND hwnd)
{
    if ((bOn != FALSE) == (m_bOn != FALSE))
    {
        return FALSE;
    }
    constexpr UINT kRedraw = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME;
    if (!bOn)
    {
        if (m_hMemDC)
        {
            DeleteDC(m_hMemDC);
            m_hMemDC = nullptr;
        }
        ClearHandlers();
        Unhook();
        if (m_hCovered)
        {
            // This just marks the window for painting; when it paints, the hooks are gone and its
            // own colours return.
            RedrawWindow(m_hCovered, nullptr, nullptr, kRedraw);
        }
        m_bOn = FALSE;
        m_hCovered = nullptr;
        return TRUE;
    }
    if (!hwnd || !Hook(hwnd))
    {
        return FALSE;
    }
    BOOL bound = AddHandler(WM_PAINT, &CGrayScaleController::OnPaintHook) &&
                 AddHandler(WM_NCPAINT, &CGrayScaleController::OnNcPaintHook);
    if (bound)
    {
        HDC dc = GetDC(hwnd);
        m_hMemDC = dc ? CreateCompatibleDC(dc) : nullptr;
        if (dc)
        {
            ReleaseDC(hwnd, dc);
        }
    }
    // Undoes a half-finished start, such as one handler added and the second refused, so that a
    // later attempt begins from nothing.
    if (!bound || !m_hMemDC)
    {
        ClearHandlers();
        Unhook();
        return FALSE;
    }
    // The paint is queued, not run here, so m_bOn is set by the time the hooks see it.
    RedrawWindow(hwnd, nullptr, nullptr, kRedraw);
    m_bOn = TRUE;
    m_hCovered = hwnd;
    return TRUE;
}

BOOL CGrayScaleController::OnPaintHook(int nPhase, WPARAM, LPARAM, LRESULT*)
{
    if (!m_bOn || !m_hCovered)
    {
        return FALSE;
    }
    if (nPhase == 0)
    {
        // The box must be taken before the window paints, because painting validates the update
        // region and empties it.
        TakeUpdateBox(m_hCovered, &m_rcUpdate);
        return FALSE;
    }
    HDC dc = GetDC(m_hCovered);
    ApplyPixelFunction(&m_rcUpdate, m_hMemDC, dc, Function());
    ReleaseDC(m_hCovered, dc);
    return FALSE;
}

BOOL CGrayScaleController::OnNcPaintHook(int nPhase, WPARAM wParam, LPARAM, LRESULT*)
{
    if (nPhase != 1 || !m_bOn || !m_hCovered)
    {
        return FALSE;
    }
    RECT window{};
    RECT client{};
    GetWindowAndClientRects(m_hCovered, &window, &client);
    if (window.right - window.left == client.right - client.left &&
        window.bottom - window.top == client.bottom - client.top)
    {
        return FALSE;
    }
    HDC dc = GetWindowDC(m_hCovered);
    // A wParam of 1 stands for the whole frame. Otherwise it is a region in screen coordinates,
    // shifted to the window's origin: with the window at (200, 100), the point (205, 103) becomes
    // (5, 3).
    if (wParam != 1)
    {
        RECT screen{};
        GetWindowRect(m_hCovered, &screen);
        SelectClipRgn(dc, reinterpret_cast<HRGN>(wParam));
        OffsetClipRgn(dc, -screen.left, -screen.top);
    }
    for (UINT code : kFramePieces)
    {
        const RECT piece = FramePieceRect(window, client, code);
        ApplyPixelFunction(&piece, m_hMemDC, dc, Function());
    }
    ReleaseDC(m_hCovered, dc);
    return FALSE;
}

// The clip confines the work to the region. Pixels that are already grey would darken again, 204
// becoming 163 with GrayPixel, so pass what was freshly drawn in colour.
BOOL CGrayScaleController::GrayRegion(const RECT& box, HRGN region)
{
    if (!m_bOn || !m_hCovered)
    {
        return FALSE;
    }
    HDC dc = GetDC(m_hCovered);
    SelectClipRgn(dc, region);
    ApplyPixelFunction(&box, m_hMemDC, dc, Function());
    ReleaseDC(m_hCovered, dc);
    return TRUE;
}
