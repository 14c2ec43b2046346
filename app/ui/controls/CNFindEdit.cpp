/*
 * Reserves a strip at the right of a native edit window for an icon and keeps icon, flag and text
 * in step. NarrowFormatRect computes the strip in m_rcIcon, which places the icon window and
 * serves as the hit area for clicks. Key releases compare the text length with m_bTextPresent and
 * swap the icon on a change, while a click in the strip may empty the box and sends the search
 * code through OnParentMessage.
 */
#include "app/ui/controls/CNFindEdit.h"

#include "app/ui/support/ResModule.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/image.h"
#include "platform/ui/metrics.h"

using namespace platform::ui;

namespace
{
// Child, visible, border, tab stop, multi-line, auto-scroll.
constexpr DWORD kFindEditStyle = 0x50810084;

// Numbers up to 15 match those of CNEdit. There is no LineScroll here, so the later ones sit one
// lower: PasswordChar is 16 instead of 17, LineText 24 instead of 25.
std::vector<EditProperty> FindEditProperties()
{
    using O = EditOp;
    return {{1, O::TextLength, false, true}, {2, O::Text, true, true},
            {3, O::Font, true, true},        {4, O::Rect, true, true},
            {5, O::Pos, true, false},        {6, O::Size, true, false},
            {7, O::TextColor, true, false},  {8, O::BkColor, true, false},
            {9, O::LimitText, true, true},   {10, O::ReadOnly, true, false},
            {11, O::Sel, true, true},        {12, O::ReplaceSel, true, false},
            {13, O::LineCount, false, true}, {14, O::LineIndex, false, true},
            {15, O::LineIndex, false, true}, {16, O::PasswordChar, true, true},
            {17, O::EmptyUndo, true, false}, {18, O::CanUndo, false, true},
            {19, O::Undo, true, false},      {20, O::Clear, true, false},
            {24, O::LineText, false, true}};
}
} // namespace

CNFindEdit::CNFindEdit(CResModule* pResModule)
    : CEditBase(pResModule,
                {0x100, 0x200, 0x300, 0x400, 0x500, 0x501, 0x601, 0x602, kFindEditSearchCode},
                FindEditProperties(), GetSysColorBrush(COLOR_BTNFACE))
{
}

CNFindEdit::~CNFindEdit()
{
    // Both icons belong to this object. Create may have stopped before loading one or both, hence
    // the null test.
    for (HICON icon : {m_hSearchIcon, m_hClearIcon})
    {
        if (icon)
        {
            DestroyIcon(icon);
        }
    }
}

void CNFindEdit::NarrowFormatRect()
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    RECT format = client;
    // With a 16 pixel small icon and a client width of 200, the text ends at 174 and the icon gets
    // the 26 pixels up to 200.
    format.right -= GetSystemMetrics(SM_CXSMICON) + 10;
    // A single-line edit ignores EM_SETRECT, which is why kFindEditStyle includes the multi-line
    // bit.
    SendMessageW(m_hWnd, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&format));
    m_rcIcon = RECT{format.right, client.top, client.right, client.bottom};
    // The first layout runs before the icon window exists; Create then passes m_rcIcon to it.
    if (m_iconWnd.m_hWnd)
    {
        MoveWindow(m_iconWnd.m_hWnd, m_rcIcon.left, m_rcIcon.top, m_rcIcon.right - m_rcIcon.left,
                   m_rcIcon.bottom - m_rcIcon.top, TRUE);
    }
}

void CNFindEdit::ShowIcon(HICON icon)
{
    m_iconWnd.SetIcon(icon);
    if (m_iconWnd.m_hWnd)
    {
        RedrawWindow(m_iconWnd.m_hWnd, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

BOOL CNFindEdit::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    const auto* params = static_cast<const FindEditCreateParams*>(pParams);
    if (!params || !m_pResModule)
    {
        return FALSE;
    }
    if (!CreateEx(0, WC_EDITW, u"", params->dwStyle | kFindEditStyle, params->x, params->y,
                  params->cx, params->cy, hParent, params->dwCtrlId))
    {
        return FALSE;
    }
    NarrowFormatRect();
    m_iconWnd.Create(m_hWnd, m_rcIcon);
    m_hSearchIcon = m_pResModule->LoadIcon(kSearchIconId, 0, 0);
    if (!m_hSearchIcon)
    {
        return FALSE;
    }
    ShowIcon(m_hSearchIcon);
    m_hClearIcon = m_pResModule->LoadIcon(kClearIconId, 0, 0);
    if (!m_hClearIcon)
    {
        return FALSE;
    }
    ApplyDefaultCtrlFont(*this, enumFindEditProp_Font);
    return TRUE;
}

LRESULT CNFindEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_SIZE:
    case WM_SETFONT:
    {
        // The edit control resets its text rectangle on a new size or font, so the strip is cut
        // again after the base has handled the message.
        LRESULT result = CEditBase::WindowProc(message, wParam, lParam);
        NarrowFormatRect();
        return result;
    }
    case WM_KEYUP:
    {
        const bool empty = GetWindowTextLengthW(m_hWnd) == 0;
        // The icon is redrawn at the change between empty and filled, not on each key.
        if (!empty && !m_bTextPresent)
        {
            ShowIcon(m_hClearIcon);
            m_bTextPresent = TRUE;
        }
        else if (empty && m_bTextPresent)
        {
            ShowIcon(m_hSearchIcon);
            m_bTextPresent = FALSE;
        }
        break;
    }
    case WM_LBUTTONUP:
    {
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const bool onIcon = point.x >= m_rcIcon.left && point.x < m_rcIcon.right &&
                            point.y >= m_rcIcon.top && point.y < m_rcIcon.bottom;
        if (onIcon && GetWindowTextLengthW(m_hWnd) > 0)
        {
            // With the clear icon up, the text goes before the search code is sent. Text set by
            // the program with no key released since still has the search icon, and a click then
            // keeps it and just sends the code.
            if (m_bTextPresent)
            {
                SetWindowTextW(m_hWnd, u"");
                ShowIcon(m_hSearchIcon);
                m_bTextPresent = FALSE;
            }
            if (GetParent(m_hWnd))
            {
                // The code sits in the high word and the id in the low word is 0, which gives a
                // wParam of 0x06030000.
                OnParentMessage(WM_COMMAND, MAKEWPARAM(0, kFindEditSearchCode), 0);
            }
        }
        break;
    }
    case WM_PAINT:
        return PaintCovered(message, wParam, lParam);
    default:
        break;
    }
    return CEditBase::WindowProc(message, wParam, lParam);
}
