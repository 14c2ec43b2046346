/*
 * Wraps the system button as text, icon or bitmap, chosen by a kind number at creation. Create
 * loads the caption or image, makes the window and prepares the default brush; later changes
 * arrive as numbered properties. Painting is left to the system button, with the border and the
 * covered look drawn on top. The tooltip is made on first use and asks this window for its text
 * whenever it needs it, so it depends on both PreTranslateMessage and the WM_NOTIFY handling.
 */
#include "app/ui/controls/CNButton.h"

#include "app/ui/support/ResModule.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <vector>

using namespace platform::ui;

namespace
{
// Button style bits indexed by kind, so a kind must be checked against 9 before it is used here.
// Kinds 7, 8 and 9 repeat the styles of 0, 3 and 4 and add the hand cursor.
constexpr DWORD kKindStyles[10] = {0, 0x9, 0x3, 0x40, 0x80, 0x4, 0x2, 0, 0x40, 0x80};

bool IsIconKind(DWORD kind)
{
    return kind == 3 || kind == 8;
}
bool IsBitmapKind(DWORD kind)
{
    return kind == 4 || kind == 9;
}
// Has no upper limit of its own; Create has already refused kinds above 9.
bool IsHandKind(DWORD kind)
{
    return kind >= 7;
}
} // namespace

CNButton::CNButton(CResModule* pResModule)
    : CWindowedControl(pResModule, enumCtrlType_Button, CtrlErr_Button, {0, 2, 3})
{
}

CNButton::~CNButton()
{
    for (HBRUSH brush : {m_hCustomBrush, m_hDefaultBrush})
    {
        if (brush)
        {
            DeleteObject(brush);
        }
    }
    if (m_hCursor)
    {
        DestroyCursor(m_hCursor);
    }
    if (m_hImage)
    {
        // Icons and bitmaps need different calls to free them, so m_bImageIsIcon must always
        // describe the handle in m_hImage.
        m_bImageIsIcon ? DestroyIcon(static_cast<HICON>(m_hImage))
                       : DeleteObject(static_cast<HGDIOBJ>(m_hImage));
    }
}

// dwResId names an icon, a bitmap or a string depending on the kind. For example, kind 8 loads an
// icon, gets style 0x40 and shows the hand cursor, while kind 0 loads a caption and may have a
// border.
BOOL CNButton::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    const auto* params = static_cast<const ButtonCreateParams*>(pParams);
    if (!params || !m_pResModule || params->dwKind > 9)
    {
        return FALSE;
    }
    m_dwKind = params->dwKind;
    std::u16string text;
    if (IsIconKind(m_dwKind) || IsBitmapKind(m_dwKind))
    {
        m_bImageIsIcon = IsIconKind(m_dwKind);
        m_hImage = m_bImageIsIcon
                       ? static_cast<HANDLE>(m_pResModule->LoadIcon(params->dwResId, 0, 0))
                       : static_cast<HANDLE>(m_pResModule->LoadBitmap(params->dwResId));
        // A missing image makes creation fail before any window exists, whereas a missing string
        // below only leaves the caption empty.
        if (!m_hImage)
        {
            return FALSE;
        }
    }
    else
    {
        text = LoadWholeString(m_pResModule, params->dwResId).value_or(u"");
    }
    if (IsHandKind(m_dwKind))
    {
        m_hCursor = LoadCursorW(nullptr, IDC_HAND);
        if (!m_hCursor)
        {
            return FALSE;
        }
        m_bHandCursor = TRUE;
    }
    // Only kind 0 can have the drawn border, and this is decided once, at creation.
    m_bBorder = m_dwKind == 0 && params->dwBorder;
    DWORD style = static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP) | kKindStyles[m_dwKind];
    BOOL created = CreateEx(0, WC_BUTTONW, text.c_str(), style, params->x, params->y, params->cx,
                            params->cy, hParent, 0);
    if (created && m_hImage)
    {
        // The button only displays the image. The handle stays in m_hImage and is freed by
        // SetImage or the destructor.
        SendMessageW(m_hWnd, BM_SETIMAGE, m_bImageIsIcon ? IMAGE_ICON : IMAGE_BITMAP,
                     reinterpret_cast<LPARAM>(m_hImage));
    }
    if (created)
    {
        ApplyDefaultCtrlFont(*this, enumButtonProp_Font);
    }
    // Background for colour requests until a BkColor property installs a custom brush.
    m_hDefaultBrush = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
    return created;
}

// The first call creates the tooltip window and registers the button as its tool; later calls only
// change the text.
HRESULT CNButton::SetToolTip(const WCHAR* text)
{
    if (!m_bToolTipCreated)
    {
        if (!m_toolTip.CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                static_cast<DWORD>(WS_POPUP | TTS_ALWAYSTIP), 0, 0, 0, 0, m_hWnd,
                                0))
        {
            return m_hrFailure;
        }
        TOOLINFOW tool;
        tool.uFlags = TTF_IDISHWND;
        tool.hwnd = m_hWnd;
        tool.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
        // With the callback value the tooltip stores no text and sends TTN_GETDISPINFOW instead,
        // which WindowProc answers from m_strToolTip.
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        if (!SendMessageW(m_toolTip.m_hWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)))
        {
            // The flag is still FALSE here, so the next call starts again with a new tooltip
            // window.
            m_toolTip.DestroyWindow();
            return m_hrFailure;
        }
        m_bToolTipCreated = TRUE;
    }
    // Must be stored before the update message, since the tooltip may ask for the text from then
    // on.
    m_strToolTip = text;
    TOOLINFOW tool;
    tool.hwnd = m_hWnd;
    tool.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(m_toolTip.m_hWnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(m_toolTip.m_hWnd, TTM_ACTIVATE, TRUE, 0);
    return S_OK;
}

// The new image is loaded first, so an unknown id leaves the present image in place.
HRESULT CNButton::SetImage(UINT id, bool icon)
{
    HANDLE image = icon ? static_cast<HANDLE>(m_pResModule->LoadIcon(id, 0, 0))
                        : static_cast<HANDLE>(m_pResModule->LoadBitmap(id));
    if (!image)
    {
        return m_hrFailure;
    }
    SendMessageW(m_hWnd, BM_SETIMAGE, icon ? IMAGE_ICON : IMAGE_BITMAP,
                 reinterpret_cast<LPARAM>(image));
    // The old image goes only after the button has been given the new one, so the button never
    // refers to a freed handle. The icon flag still describes the old image here and changes
    // afterwards.
    if (m_hImage)
    {
        m_bImageIsIcon ? DestroyIcon(static_cast<HICON>(m_hImage))
                       : DeleteObject(static_cast<HGDIOBJ>(m_hImage));
    }
    m_hImage = image;
    m_bImageIsIcon = icon;
    return S_OK;
}

HRESULT CNButton::OnSetProperty(INT nId, const void* pValue)
{
    const auto word = [pValue] { return *static_cast<const DWORD*>(pValue); };
    switch (nId)
    {
    // Accepted without any effect.
    case enumButtonProp_Flag:
        return S_OK;
    case enumButtonProp_Text:
    {
        HRESULT hr = SetTextProperty(m_hWnd, pValue, m_hrFailure);
        if (hr == S_OK)
        {
            // The parent is repainted too, not just the button.
            InvalidateRect(GetParent(m_hWnd), nullptr, TRUE);
            InvalidateRect(m_hWnd, nullptr, TRUE);
        }
        return hr;
    }
    case enumButtonProp_Font:
    {
        HRESULT hr = SetFontProperty(m_hWnd, m_font, pValue, false, m_hrFailure);
        if (hr == S_OK)
        {
            InvalidateRect(GetParent(m_hWnd), nullptr, TRUE);
            InvalidateRect(m_hWnd, nullptr, TRUE);
        }
        return hr;
    }
    case enumButtonProp_TextColor:
        // Only stored; the colour is applied when the button next asks for its colours.
        m_clrText = word();
        return S_OK;
    case enumButtonProp_BkColor:
        // Frees the earlier custom brush before its handle is overwritten.
        if (m_hCustomBrush)
        {
            DeleteObject(m_hCustomBrush);
        }
        m_clrCustomBk = word();
        m_hCustomBrush = CreateSolidBrush(m_clrCustomBk);
        m_bCustomBk = TRUE;
        return S_OK;
    case enumButtonProp_Rect:
        return SetRectProperty(m_hWnd, pValue, m_hrFailure);
    case enumButtonProp_Pos:
        return SetPosProperty(m_hWnd, pValue, m_hrFailure);
    case enumButtonProp_Size:
        return SetSizeProperty(m_hWnd, pValue, m_hrFailure);
    case enumButtonProp_Style:
        if (!IsWindow(m_hWnd))
        {
            return m_hrFailure;
        }
        // Bits are added and never cleared: a kind 0 button given 0x1 becomes a default push
        // button, but setting 0 afterwards does not turn it back.
        SetWindowLongW(m_hWnd, GWL_STYLE,
                       GetWindowLongW(m_hWnd, GWL_STYLE) | static_cast<LONG>(word()));
        InvalidateRect(m_hWnd, nullptr, TRUE);
        return S_OK;
    case enumButtonProp_Check:
        // Only the value 1 checks the button; 0, 2 or anything else unchecks it.
        SendMessageW(m_hWnd, BM_SETCHECK, word() == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
        return S_OK;
    case enumButtonProp_ToolTip:
        // The value is the text itself, not a CtrlText.
        return SetToolTip(static_cast<const WCHAR*>(pValue));
    case enumButtonProp_Icon:
    case enumButtonProp_Bitmap:
        // The value is a resource id, not an image handle.
        return SetImage(word(), nId == enumButtonProp_Icon);
    // A known id that always fails, so it answers the class's failure code, not
    // CtrlErr_BadArgument.
    case enumButtonProp_Unsupported:
        return m_hrFailure;
    case enumButtonProp_ImageList:
        // The caller's structure goes to the button as it is, so it must have the layout the
        // message expects; the same holds for the text margin.
        return SendMessageW(m_hWnd, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(pValue))
                   ? S_OK
                   : m_hrFailure;
    case enumButtonProp_TextMargin:
        return SendMessageW(m_hWnd, BCM_SETTEXTMARGIN, 0, reinterpret_cast<LPARAM>(pValue))
                   ? S_OK
                   : m_hrFailure;
    case enumButtonProp_BorderColor:
        // Has a visible effect only on a button created with a border, and only from its next
        // paint.
        m_clrBorder = word();
        return S_OK;
    default:
        return CtrlErr_BadArgument;
    }
}

HRESULT CNButton::OnGetProperty(INT nId, void* pValue)
{
    switch (nId)
    {
    case enumButtonProp_TextLength:
        return GetTextLengthProperty(m_hWnd, pValue);
    case enumButtonProp_Text:
        return GetTextProperty(m_hWnd, pValue, m_hrFailure);
    case enumButtonProp_Font:
        return GetFontProperty(m_hWnd, pValue, m_hrFailure);
    case enumButtonProp_Rect:
        return GetRectProperty(m_hWnd, pValue, m_hrFailure);
    case enumButtonProp_Check:
    {
        LRESULT check = SendMessageW(m_hWnd, BM_GETCHECK, 0, 0);
        // The property has just two values, so the third state is reported as failure and pValue
        // stays unwritten.
        if (check == static_cast<LRESULT>(BST_INDETERMINATE))
        {
            return m_hrFailure;
        }
        *static_cast<DWORD*>(pValue) = check == static_cast<LRESULT>(BST_CHECKED) ? 1 : 0;
        return S_OK;
    }
    case enumButtonProp_ImageList:
        return SendMessageW(m_hWnd, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(pValue))
                   ? S_OK
                   : m_hrFailure;
    case enumButtonProp_TextMargin:
        return SendMessageW(m_hWnd, BCM_GETTEXTMARGIN, 0, reinterpret_cast<LPARAM>(pValue))
                   ? S_OK
                   : m_hrFailure;
    default:
        return CtrlErr_BadArgument;
    }
}

bool CNButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    if (message != WM_CTLCOLORBTN && message != WM_CTLCOLORSTATIC)
    {
        return false;
    }
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, m_clrText);
    *result = reinterpret_cast<LRESULT>(m_bCustomBk ? m_hCustomBrush : m_hDefaultBrush);
    return true;
}

// The tool is registered without subclassing, so the tooltip learns of mouse movement only from
// messages relayed here. The message loop must call this before dispatching; FALSE lets the
// message go on to the button as usual.
BOOL CNButton::PreTranslateMessage(MSG* msg)
{
    if (m_bToolTipCreated && msg && msg->hwnd == m_hWnd)
    {
        SendMessageW(m_toolTip.m_hWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
    }
    return FALSE;
}

// Draws through GetDC because it runs after the system button has finished its own paint cycle.
void CNButton::DrawBorder()
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int r = client.right;
    const int b = client.bottom;
    HDC dc = GetDC(m_hWnd);
    HPEN pen = CreatePen(PS_SOLID, 1, m_clrBorder);
    HGDIOBJ old = SelectObject(dc, pen);
    // LineTo leaves out its end point, but each corner is the start of the next line. An 80 by 24
    // button gets lines through (0,0), (0,23), (79,23) and (79,0).
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 0, b - 1);
    LineTo(dc, r - 1, b - 1);
    LineTo(dc, r - 1, 0);
    LineTo(dc, 0, 0);
    // One extra pixel inside each corner, (1,1) or (78,22) in an 80 by 24 button, makes the frame
    // look slightly rounded.
    for (POINT corner : {POINT{1, 1}, POINT{1, b - 2}, POINT{r - 2, b - 2}, POINT{r - 2, 1}})
    {
        SetPixel(dc, corner.x, corner.y, m_clrBorder);
    }
    // A pen still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(m_hWnd, dc);
}

LRESULT CNButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_PAINT:
    {
        // The system button paints first, because it would otherwise cover the border. Greying
        // comes last so that it takes in the border as well.
        LRESULT result = DefaultProc(message, wParam, lParam);
        if (m_bBorder)
        {
            DrawBorder();
        }
        if (m_bCovered)
        {
            GreyOutWindow(m_hWnd);
        }
        return result;
    }
    case WM_SETCURSOR:
        if (m_bHandCursor && m_hCursor)
        {
            platform::ui::SetCursor(m_hCursor);
            // TRUE ends the handling; passing the message on would let the default code set the
            // cursor again.
            return TRUE;
        }
        break;
    case WM_NOTIFY:
    {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        // Requests from other windows fall through to the base class. The tooltip receives a
        // pointer into m_strToolTip, not a copy made here.
        if (info && info->hdr.code == TTN_GETDISPINFOW && info->hdr.hwndFrom == m_toolTip.m_hWnd)
        {
            info->lpszText = m_strToolTip.data();
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return CWindowedControl::WindowProc(message, wParam, lParam);
}

// Property numbers belong to each control class, so the caller must pass a button. The style is
// added to the existing bits, and a null pointer answers false.
bool MakeDefaultButton(CBaseControl* pButton)
{
    const DWORD style = BS_DEFPUSHBUTTON;
    return pButton && SUCCEEDED(pButton->SetProperty(enumButtonProp_Style, &style, 0));
}
