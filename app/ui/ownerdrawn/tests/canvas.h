/*
 * Lets a test draw through Dc() and then check single pixels or a row as text. Reading sets aside
 * the origin and clip that the drawing left behind and puts them back afterwards, so a check does
 * not disturb later drawing.
 */
#pragma once

// A memory device context with a white bitmap of its own, for tests that
// draw and read pixels back.

#include "platform/ui/dc.h"
#include "platform/ui/gdi_objects.h"

#include <string>

namespace toolkit::testing
{
class Canvas
{
public:
    Canvas(int width, int height) : m_width(width)
    {
        m_dc = platform::ui::CreateCompatibleDC(nullptr);
        m_bitmap = platform::ui::CreateCompatibleBitmap(m_dc, width, height);
        m_old = platform::ui::SelectObject(m_dc, m_bitmap);
        Fill(RECT{0, 0, width, height}, RGB(255, 255, 255));
    }
    ~Canvas()
    {
        // A bitmap cannot be deleted while it is selected, so the old one goes back first.
        platform::ui::SelectObject(m_dc, m_old);
        platform::ui::DeleteObject(m_bitmap);
        platform::ui::DeleteDC(m_dc);
    }
    // The canvas owns its handles, and a copy would delete them a second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return m_dc; }
    // Unlike At, this follows the context's current origin and clip.
    void Fill(const RECT& rect, COLORREF color)
    {
        HBRUSH brush = platform::ui::CreateSolidBrush(color);
        platform::ui::FillRect(m_dc, &rect, brush);
        platform::ui::DeleteObject(brush);
    }
    // Device coordinates, whatever origin the context has now.
    COLORREF At(int x, int y) const
    {
        POINT origin;
        platform::ui::GetViewportOrgEx(m_dc, &origin);
        platform::ui::SetViewportOrgEx(m_dc, 0, 0, nullptr);
        HRGN clip = platform::ui::CreateRectRgn(0, 0, 0, 0);
        // GetClipRgn returns 1 only when a clip is set; otherwise there is none to put back.
        const bool clipped = platform::ui::GetClipRgn(m_dc, clip) == 1;
        // GetPixel gives CLR_INVALID outside the clip, which would hide the real colour.
        platform::ui::SelectClipRgn(m_dc, nullptr);
        COLORREF c = platform::ui::GetPixel(m_dc, x, y);
        if (clipped)
        {
            platform::ui::SelectClipRgn(m_dc, clip);
        }
        platform::ui::DeleteObject(clip);
        platform::ui::SetViewportOrgEx(m_dc, origin.x, origin.y, nullptr);
        return c;
    }
    // One row as 'x' (the colour) and '.' (anything else).
    std::string Row(int y, COLORREF color) const
    {
        std::string row;
        for (int x = 0; x < m_width; ++x)
        {
            row += At(x, y) == color ? 'x' : '.';
        }
        return row;
    }

private:
    int m_width;
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};
} // namespace toolkit::testing
