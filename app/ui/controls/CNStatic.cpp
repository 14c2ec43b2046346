/*
 * Shows a text, a bitmap or an icon in a native static control; style bits given at creation
 * decide which one is loaded. The image handles and the background brush belong to the object, so
 * a property that replaces one also frees the old one. Text and opaque bitmaps are drawn by the
 * platform control, with colours supplied through OnChildNotify, while icons and transparent
 * bitmaps are drawn by Paint. The tooltip depends on PreTranslateMessage being called for the
 * control's messages.
 */
#include "app/ui/controls/CNStatic.h"

#include "app/ui/support/ResModule.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <vector>

using namespace platform::ui;

namespace
{
constexpr DWORD kStaticStyle = 0x50000100; // child, visible, notify

bool IsBitmapStyle(DWORD style)
{
    return (style & 0xE) == 0xE;
}
// The bitmap test has to come first because 0xF also has both low bits set: it counts as a bitmap,
// 0x3 as an icon and 0x1 as text.
bool IsIconStyle(DWORD style)
{
    return !IsBitmapStyle(style) && (style & 0x3) == 0x3;
}
bool WantsToolTip(DWORD style)
{
    // Both bits are required: 0x4000 alone leaves 0x4000 after the mask, which differs from
    // 0xC000, so no tooltip is made.
    return (style & 0xC000) == 0xC000;
}

// Window and uId together identify a tool, so a record built here from the same window finds the
// tool added earlier. The text is only pointed to, and must outlive the message that carries the
// record.
TOOLINFOW ToolOf(HWND hwnd, LPWSTR text)
{
    TOOLINFOW tool;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd);
    tool.lpszText = text;
    return tool;
}
} // namespace

CNStatic::CNStatic(CResModule* pResModule)
    : CWindowedControl(pResModule, enumCtrlType_Static, CtrlErr_Static, {0, 1, 2, 3})
{
}

CNStatic::~CNStatic()
{
    if (m_hCustomBrush)
    {
        DeleteObject(m_hCustomBrush);
    }
    if (m_hCursor)
    {
        DestroyCursor(m_hCursor);
    }
    if (m_hBitmap)
    {
        DeleteObject(m_hBitmap);
    }
    if (m_hIcon)
    {
        DestroyIcon(m_hIcon);
    }
}

bool CNStatic::MakeToolTip(const std::u16string& text)
{
    if (!m_toolTip.CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                            static_cast<DWORD>(WS_POPUP | TTS_ALWAYSTIP), 0, 0, 0, 0, m_hWnd, 0))
    {
        return false;
    }
    // With empty text the tooltip window still exists, just without a tool; a later text property
    // can add one.
    if (!text.empty())
    {
        // The record wants a writable pointer, hence the copy, which only has to last through the
        // send.
        std::u16string copy = text;
        TOOLINFOW tool = ToolOf(m_hWnd, copy.data());
        if (!SendMessageW(m_toolTip.m_hWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)))
        {
            return false;
        }
    }
    SendMessageW(m_toolTip.m_hWnd, TTM_ACTIVATE, TRUE, 0);
    return true;
}

BOOL CNStatic::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    const auto* params = static_cast<const StaticCreateParams*>(pParams);
    if (!params || !m_pResModule)
    {
        return FALSE;
    }
    m_bTransparentBitmap = params->dwTransparentBitmap != 0;
    const DWORD style = params->dwStyle | kStaticStyle;
    // The hover bit also stays in the style handed to the window, where the platform reads 0x10000
    // on a child as WS_TABSTOP.
    if (style & kStaticHoverStyle)
    {
        m_bHover = TRUE;
        m_hCursor = LoadCursorW(nullptr, IDC_HAND);
        if (!m_hCursor)
        {
            return FALSE;
        }
    }
    BOOL created = FALSE;
    if (IsBitmapStyle(style))
    {
        created = CreateEx(0, WC_STATICW, u"", style, params->x, params->y, params->cx, params->cy,
                           hParent, 0);
        m_hBitmap = m_pResModule->LoadBitmap(params->dwResId & 0xFFFF);
        // A transparent bitmap is withheld from the native control, since WindowProc then sends
        // painting to Paint instead.
        if (created && m_hBitmap && !m_bTransparentBitmap)
        {
            SendMessageW(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_hBitmap));
        }
    }
    else if (IsIconStyle(style))
    {
        created = CreateEx(0, WC_STATICW, u"", style, params->x, params->y, params->cx, params->cy,
                           hParent, 0);
        m_hIcon = m_pResModule->LoadIcon(params->dwResId, params->cx, params->cy);
    }
    else
    {
        // A string that can't be loaded becomes an empty text, and the control is still created.
        const std::u16string text = LoadWholeString(m_pResModule, params->dwResId).value_or(u"");
        created = CreateEx(0, WC_STATICW, text.c_str(), style, params->x, params->y, params->cx,
                           params->cy, hParent, 0);
        if (created && WantsToolTip(style))
        {
            m_bToolTip = TRUE;
            if (!MakeToolTip(text.data()))
            {
                return FALSE;
            }
        }
    }
    if (created)
    {
        ApplyDefaultCtrlFont(*this, enumStaticProp_Font);
    }
    return created;
}

HRESULT CNStatic::OnSetProperty(INT nId, const void* pValue)
{
    // The value is read only when this is called, so cases that take another record never treat
    // pValue as a DWORD.
    const auto word = [pValue] { return *static_cast<const DWORD*>(pValue); };
    switch (nId)
    {
    case enumStaticProp_Text:
    {
        HRESULT hr = SetTextProperty(m_hWnd, pValue, m_hrFailure);
        if (hr != S_OK)
        {
            return hr;
        }
        // With the null brush from OnChildNotify the control erases nothing itself, so the old
        // letters can only go when the parent repaints beneath them.
        InvalidateRect(GetParent(m_hWnd), nullptr, TRUE);
        InvalidateRect(m_hWnd, nullptr, TRUE);
        if (m_bToolTip && m_toolTip.m_hWnd)
        {
            TOOLINFOW tool = ToolOf(m_hWnd, static_cast<const CtrlText*>(pValue)->pText);
            // The tool is removed and added again to swap its text. If creation had an empty text
            // there is no tool yet, and the delete simply finds nothing.
            SendMessageW(m_toolTip.m_hWnd, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
            SendMessageW(m_toolTip.m_hWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
        return S_OK;
    }
    case enumStaticProp_TextColor:
        m_clrText = word();
        return S_OK;
    case enumStaticProp_Font:
        return SetFontProperty(m_hWnd, m_font, pValue, true, m_hrFailure);
    case enumStaticProp_Rect:
        return SetRectProperty(m_hWnd, pValue, m_hrFailure);
    case enumStaticProp_Pos:
        return SetPosProperty(m_hWnd, pValue, m_hrFailure);
    case enumStaticProp_Size:
        return SetSizeProperty(m_hWnd, pValue, m_hrFailure);
    case enumStaticProp_BkColor:
        if (m_hCustomBrush)
        {
            DeleteObject(m_hCustomBrush);
        }
        m_hCustomBrush = CreateSolidBrush(word());
        m_bCustomBk = TRUE;
        return S_OK;
    case enumStaticProp_Icon:
    {
        // The new icon is loaded before the old one is destroyed, so a failed load leaves the
        // present icon in use.
        HICON icon = m_pResModule ? m_pResModule->LoadIcon(word(), 0, 0) : nullptr;
        if (!icon)
        {
            return m_hrFailure;
        }
        if (m_hIcon)
        {
            DestroyIcon(m_hIcon);
        }
        m_hIcon = icon;
        InvalidateRect(m_hWnd, nullptr, TRUE);
        return S_OK;
    }
    case enumStaticProp_Bitmap:
    {
        HBITMAP bitmap = m_pResModule ? m_pResModule->LoadBitmap(word()) : nullptr;
        if (!bitmap)
        {
            return m_hrFailure;
        }
        // The native control is switched to the new bitmap before the old one is deleted, so it
        // isn't left holding a dead handle.
        SendMessageW(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
        if (m_hBitmap)
        {
            DeleteObject(m_hBitmap);
        }
        m_hBitmap = bitmap;
        return S_OK;
    }
    case enumStaticProp_Unsupported:
        return m_hrFailure;
    default:
        return CtrlErr_BadArgument;
    }
}

HRESULT CNStatic::OnGetProperty(INT nId, void* pValue)
{
    switch (nId)
    {
    case enumStaticProp_TextLength:
        return GetTextLengthProperty(m_hWnd, pValue);
    case enumStaticProp_Text:
        return GetTextProperty(m_hWnd, pValue, m_hrFailure);
    case enumStaticProp_TextColor:
        *static_cast<COLORREF*>(pValue) = m_clrText;
        return S_OK;
    case enumStaticProp_Font:
        return GetFontProperty(m_hWnd, pValue, m_hrFailure);
    case enumStaticProp_Rect:
        return GetRectProperty(m_hWnd, pValue, m_hrFailure);
    default:
        return CtrlErr_BadArgument;
    }
}

bool CNStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    if (message != WM_CTLCOLORSTATIC)
    {
        return false;
    }
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, m_clrText);
    SetBkMode(dc, TRANSPARENT);
    // Transparency wins over a custom colour, and the button face is the fallback. Only the custom
    // brush belongs to this object; stock and system brushes must not be deleted.
    HBRUSH brush = m_bTransparentBitmap ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))
                   : m_bCustomBk        ? m_hCustomBrush
                                        : GetSysColorBrush(COLOR_BTNFACE);
    *result = reinterpret_cast<LRESULT>(brush);
    return true;
}

// The tool is registered without TTF_SUBCLASS, so the tooltip sees mouse messages only if they are
// relayed here. Returning FALSE lets the message go on to normal dispatch.
BOOL CNStatic::PreTranslateMessage(MSG* msg)
{
    if (m_bToolTip && m_toolTip.m_hWnd && msg && msg->hwnd == m_hWnd)
    {
        SendMessageW(m_toolTip.m_hWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
    }
    return FALSE;
}

void CNStatic::Paint()
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    if (m_hIcon)
    {
        DrawIconEx(dc, 0, 0, m_hIcon, client.right, client.bottom, 0, nullptr, DI_NORMAL);
    }
    else if (GetParent(m_hWnd))
    {
        BITMAP info;
        GetObjectW(m_hBitmap, sizeof(info), &info);
        RECT window;
        GetWindowRect(m_hWnd, &window);
        RECT area{0, 0, window.right - window.left, window.bottom - window.top};
        // White pixels are skipped by the blit below, so this fill is what shows through them.
        FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, m_hBitmap);
        // The whole bitmap is stretched to the window's size: a 16 by 16 image in a 32 by 32
        // control is doubled each way.
        TransparentBlt(dc, 0, 0, area.right, area.bottom, memory, 0, 0, info.bmWidth, info.bmHeight,
                       RGB(255, 255, 255));
        // The bitmap must be out of the memory DC before it can be deleted later by the destructor
        // or the bitmap property.
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    EndPaint(m_hWnd, &paint);
}

LRESULT CNStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_PAINT:
        if (m_hIcon || (m_hBitmap && m_bTransparentBitmap))
        {
            Paint();
            // The grey goes on after Paint has ended, otherwise the image would be drawn over it.
            if (m_bCovered)
            {
                GreyOutWindow(m_hWnd);
            }
            return 0;
        }
        return PaintCovered(message, wParam, lParam);
    case WM_MOUSEMOVE:
    {
        LRESULT result = DefaultProc(message, wParam, lParam);
        // m_bHovering lets this run once per entry; without it every mouse move would repaint the
        // control. No hover starts while the left button is held, as during a drag.
        if (m_bHover && !m_bHovering && !(wParam & MK_LBUTTON))
        {
            m_bHovering = true;
            InvalidateRect(m_hWnd, nullptr, TRUE);
            TRACKMOUSEEVENT track;
            // A leave request is used up by one WM_MOUSELEAVE, so it is made anew on each entry.
            // Without it m_bHovering would stay set after the mouse has gone.
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = m_hWnd;
            TrackMouseEvent(&track);
        }
        return result;
    }
    case WM_MOUSELEAVE:
        m_bHovering = false;
        InvalidateRect(m_hWnd, nullptr, TRUE);
        return 0;
    case WM_SETCURSOR:
        if (m_bHover && m_hCursor)
        {
            platform::ui::SetCursor(m_hCursor);
            // TRUE ends the handling here, so the default procedure doesn't put the class cursor
            // back.
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CWindowedControl::WindowProc(message, wParam, lParam);
}
