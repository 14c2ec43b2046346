/*
 * Does the work the controls share: it turns a child's WM_COMMAND into an event message, picks the
 * default font, greys a painted window and carries out the common properties. InitDefaultCtrlFonts
 * has to run before a default font is used, since it gives the candidates their height; the face
 * picked is then remembered for the rest of the run. The property functions read and write the
 * caller's value through an untyped pointer, so the value must have the layout of the property
 * asked for.
 */
#include "app/ui/controls/ControlHelpers.h"

#include "app/ui/support/UIMetrics.h"
#include "platform/ui/dc.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace platform::ui;

namespace
{
LOGFONTW MakeCandidate(std::u16string_view face)
{
    LOGFONTW font;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return font;
}

LOGFONTW DefaultCtrlFonts[2] = {MakeCandidate(u"Segoe UI"), MakeCandidate(u"Tahoma")};
// 0 not decided yet, 1 or 2 the candidate taken, -1 none installed.
int g_nDefaultCtrlFont = 0;

// The value of the rectangle property: it ends in a width and a height, where a RECT has right and
// bottom.
struct Box
{
    INT x;
    INT y;
    INT width;
    INT height;
};
} // namespace

DWORD FireCtrlEvent(UINT message, WPARAM wParam, LPARAM lParam, HWND hTarget, const NotifyMap& map)
{
    if (message != WM_COMMAND)
    {
        return 1;
    }
    const WORD code = HIWORD(wParam);
    // The map is sorted by key and the search ends at the first match, so of the keys 0x00001 and
    // 0x10001, which both match code 1, the smaller one decides.
    for (const auto& [key, eventId] : map)
    {
        if (static_cast<WORD>(key) == code)
        {
            if (SendMessageW(hTarget, WM_TSY_CONTROL_EVENT, eventId, lParam))
            {
                return 0;
            }
            return 1;
        }
    }
    return 1;
}

LRESULT RouteChildCommand(HWND hHost, CBaseControl* pHostedSender, WPARAM wParam, LPARAM lParam)
{
    if (pHostedSender)
    {
        // The answer of the hosted control is dropped: the command counts as handled even when no
        // event was bound to its code.
        pHostedSender->OnParentMessage(WM_COMMAND, wParam, lParam);
        return 0;
    }
    // The style is checked first because GetParent gives the owner for a popup window, and an
    // owner is not a host to pass commands to.
    HWND parent = (GetWindowLongW(hHost, GWL_STYLE) & WS_CHILD) ? GetParent(hHost) : nullptr;
    // A zero lParam means that a menu or an accelerator sent the command, so there is no child
    // control to report.
    if (lParam && parent)
    {
        return SendMessageW(parent, WM_COMMAND, wParam, lParam);
    }
    return DefWindowProcW(hHost, WM_COMMAND, wParam, lParam);
}

void InitDefaultCtrlFonts()
{
    for (LOGFONTW& font : DefaultCtrlFonts)
    {
        font.lfHeight = FontPointsToHeight(12);
    }
}

const LOGFONTW* GetDefaultCtrlFont()
{
    if (g_nDefaultCtrlFont == 0)
    {
        // Set before the search, so that finding neither face is remembered as well; a 0 left here
        // would repeat the search at the next call.
        g_nDefaultCtrlFont = -1;
        for (int i = 0; i < 2; ++i)
        {
            if (IsFontFaceInstalled(DefaultCtrlFonts[i]))
            {
                // Stored one higher than the index to keep 0 for "not decided": Tahoma at index 1
                // is stored as 2 and read back from index 1.
                g_nDefaultCtrlFont = i + 1;
                break;
            }
        }
    }
    return g_nDefaultCtrlFont > 0 ? &DefaultCtrlFonts[g_nDefaultCtrlFont - 1] : nullptr;
}

void ApplyDefaultCtrlFont(CBaseControl& control, INT nFontProperty)
{
    if (const LOGFONTW* font = GetDefaultCtrlFont())
    {
        // Not a failure of the creation: the control keeps the system's font.
        [[maybe_unused]] const HRESULT applied = control.SetProperty(nFontProperty, font, 0);
    }
}

// Copies the client area into a 32-bit bitmap, replaces each pixel by its grey and copies the
// result back. It works on what is already drawn, so it has to follow the control's own painting.
BOOL GreyOutWindow(HWND hWnd)
{
    if (!hWnd)
    {
        return FALSE;
    }
    RECT client;
    if (!GetClientRect(hWnd, &client) || client.right <= 0 || client.bottom <= 0)
    {
        return FALSE;
    }
    const int w = client.right;
    const int h = client.bottom;
    HDC dc = GetDC(hWnd);
    HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits the rows have no padding, so one pointer can run through the whole bitmap: 3 by 2
    // pixels are exactly 24 bytes.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    BOOL done = FALSE;
    if (section && bits && memory)
    {
        HGDIOBJ old = SelectObject(memory, section);
        BitBlt(memory, 0, 0, w, h, dc, 0, 0, SRCCOPY);
        auto* pixel = static_cast<BYTE*>(bits);
        for (int i = 0; i < w * h; ++i, pixel += 4)
        {
            // The bitmap stores blue, green, red, so the bytes go to RGB in reverse; one channel
            // of the grey then fills all three.
            COLORREF grey = GrayOfColor(RGB(pixel[2], pixel[1], pixel[0]), 100);
            pixel[0] = pixel[1] = pixel[2] = GetRValue(grey);
        }
        BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
        // The bitmap has to leave the memory DC before DeleteObject, which fails on a bitmap still
        // selected.
        SelectObject(memory, old);
        done = TRUE;
    }
    if (section)
    {
        DeleteObject(section);
    }
    if (memory)
    {
        DeleteDC(memory);
    }
    ReleaseDC(hWnd, dc);
    return done;
}

bool SetCtrlFont(const LOGFONTW* pFont, HFONT& font)
{
    if (font)
    {
        DeleteObject(font);
        font = nullptr;
    }
    font = pFont ? CreateFontIndirectW(pFont) : nullptr;
    return font != nullptr;
}

void SendSetFont(HFONT font, HWND hWnd)
{
    SendMessageW(hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

HFONT GetCtrlFontObject(HWND hWnd)
{
    return reinterpret_cast<HFONT>(SendMessageW(hWnd, WM_GETFONT, 0, 0));
}

void RedrawAll(HWND hWnd)
{
    RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

HRESULT SetRectProperty(HWND hWnd, const void* pValue, HRESULT failure)
{
    const Box& box = *static_cast<const Box*>(pValue);
    // Without SWP_NOZORDER the null second argument would mean HWND_TOP and lift the control above
    // its siblings.
    return SetWindowPos(hWnd, nullptr, box.x, box.y, box.width, box.height,
                        SWP_NOZORDER | SWP_NOACTIVATE)
               ? S_OK
               : failure;
}

HRESULT SetPosProperty(HWND hWnd, const void* pValue, HRESULT failure)
{
    const auto* point = static_cast<const INT*>(pValue);
    // The two zeros are ignored because of SWP_NOSIZE; the size stays as it is.
    return SetWindowPos(hWnd, nullptr, point[0], point[1], 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? S_OK
               : failure;
}

HRESULT SetSizeProperty(HWND hWnd, const void* pValue, HRESULT failure)
{
    const auto* size = static_cast<const INT*>(pValue);
    return SetWindowPos(hWnd, nullptr, 0, 0, size[0], size[1],
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? S_OK
               : failure;
}

HRESULT GetRectProperty(HWND hWnd, void* pValue, HRESULT failure)
{
    HWND parent = GetParent(hWnd);
    RECT rect;
    // A window without a parent has no client area to measure from, so the call fails.
    if (!parent || !GetWindowRect(hWnd, &rect))
    {
        return failure;
    }
    // A control at 210, 120 on the screen, in a parent whose client area starts at 200, 100, gives
    // 10, 20. The width and height are differences and need no conversion.
    POINT origin{rect.left, rect.top};
    ScreenToClient(parent, &origin);
    *static_cast<Box*>(pValue) =
        Box{origin.x, origin.y, rect.right - rect.left, rect.bottom - rect.top};
    return S_OK;
}

HRESULT SetFontProperty(HWND hWnd, HFONT& font, const void* pValue, bool redrawParent,
                        HRESULT failure)
{
    if (!SetCtrlFont(static_cast<const LOGFONTW*>(pValue), font))
    {
        return failure;
    }
    // WM_SETFONT does not hand over the font: the handle stays with the caller and has to live as
    // long as the window uses it.
    SendSetFont(font, hWnd);
    if (redrawParent)
    {
        if (HWND parent = GetParent(hWnd))
        {
            RedrawAll(parent);
        }
    }
    return S_OK;
}

HRESULT GetFontProperty(HWND hWnd, void* pValue, HRESULT failure)
{
    HFONT font = GetCtrlFontObject(hWnd);
    // A control using the system font answers WM_GETFONT with null, which ends in the failure
    // code.
    return font && GetObjectW(font, sizeof(LOGFONTW), pValue) == sizeof(LOGFONTW) ? S_OK : failure;
}

HRESULT SetTextProperty(HWND hWnd, const void* pValue, HRESULT failure)
{
    const auto& text = *static_cast<const CtrlText*>(pValue);
    if (!text.pText)
    {
        return failure;
    }
    SetWindowTextW(hWnd, text.pText);
    return S_OK;
}

HRESULT GetTextProperty(HWND hWnd, void* pValue, HRESULT failure)
{
    auto& buffer = *static_cast<CtrlText*>(pValue);
    if (!buffer.pText)
    {
        return failure;
    }
    // nLength counts the terminating null: a length of 4 gives at most 3 characters, and a longer
    // text is cut.
    GetWindowTextW(hWnd, buffer.pText, buffer.nLength);
    return S_OK;
}

// The length leaves out the terminating null, so a buffer for GetTextProperty needs one character
// more.
HRESULT GetTextLengthProperty(HWND hWnd, void* pValue)
{
    *static_cast<INT*>(pValue) = GetWindowTextLengthW(hWnd);
    return S_OK;
}
