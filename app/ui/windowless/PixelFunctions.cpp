/*
 * Works out where a window and its client area lie, reads the box due for repainting, and runs a
 * function over pixels already on a device context. The pixel pass copies the target into a 32-bit
 * bitmap, edits the bytes in memory and copies them back. Every GDI object made here is released
 * before the function that made it returns.
 */
#include "app/ui/windowless/PixelFunctions.h"

#include "platform/ui/dc.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/window.h"

using namespace platform::ui;

BOOL GetWindowAndClientRects(HWND hwnd, RECT* pWindow, RECT* pClient)
{
    if (!hwnd)
    {
        return FALSE;
    }
    RECT window{};
    RECT client{};
    POINT corner{};
    if (!GetWindowRect(hwnd, &window) || !GetClientRect(hwnd, &client) ||
        !ClientToScreen(hwnd, &corner))
    {
        return FALSE;
    }
    if (pWindow)
    {
        *pWindow = RECT{0, 0, window.right - window.left, window.bottom - window.top};
    }
    if (pClient)
    {
        // The client origin in screen coordinates minus the window origin gives the border offset:
        // a corner at 108 in a window starting at 100 gives 8.
        const LONG left = corner.x - window.left;
        const LONG top = corner.y - window.top;
        *pClient =
            RECT{left, top, left + client.right - client.left, top + client.bottom - client.top};
    }
    return TRUE;
}

BOOL TakeUpdateBox(HWND hwnd, RECT* pBox)
{
    if (!hwnd)
    {
        return FALSE;
    }
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
    {
        return FALSE;
    }
    RECT box{};
    GetClipBox(dc, &box);
    EndPaint(hwnd, &paint);
    if (box.right > box.left && box.bottom > box.top)
    {
        // EndPaint has marked the area as painted, so it must be invalidated after that call, or
        // the window would not paint it. An empty box needs nothing.
        InvalidateRect(hwnd, &box, TRUE);
    }
    if (pBox)
    {
        *pBox = box;
    }
    return TRUE;
}

BOOL ApplyPixelFunction(const RECT* pRect, HDC memoryDC, HDC target, PixelFunction function)
{
    if (!pRect || !target)
    {
        return FALSE;
    }
    const RECT rect = *pRect;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
    {
        return TRUE;
    }
    HDC made = nullptr;
    if (!memoryDC)
    {
        // Remembered separately so that only a context made here is deleted at the end, not the
        // caller's.
        made = memoryDC = CreateCompatibleDC(target);
        if (!made)
        {
            return FALSE;
        }
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row has no padding, so the loop can run through all pixels without a step
    // between rows.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(memoryDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section && bits)
    {
        HGDIOBJ previous = SelectObject(memoryDC, section);
        BitBlt(memoryDC, 0, 0, width, height, target, rect.left, rect.top, SRCCOPY);
        // GDI may still hold the copy in its batch; it has to finish before the bytes are read
        // directly.
        GdiFlush();
        if (function)
        {
            auto* pixel = static_cast<BYTE*>(bits);
            const std::size_t count = static_cast<std::size_t>(width) * height;
            for (std::size_t i = 0; i < count; ++i, pixel += 4)
            {
                // Bytes lie in the order blue, green, red, unused, so red is at offset 2.
                function(pixel + 2, pixel + 1, pixel);
            }
        }
        BitBlt(target, rect.left, rect.top, width, height, memoryDC, 0, 0, SRCCOPY);
        SelectObject(memoryDC, previous);
    }
    if (section)
    {
        DeleteObject(section);
    }
    if (made)
    {
        DeleteDC(made);
    }
    return TRUE;
}
