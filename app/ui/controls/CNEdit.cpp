/*
 * Puts a cue text into an empty native edit window and keeps it from being taken for the user's
 * input. Create loads the cue; after that, gaining the focus clears it, while losing the focus
 * with an empty box, or being given an empty text without the focus, brings it back. m_bCueShown
 * is the shared switch: ShowCue and HideCue change it together with the text colour and password
 * character, and the text getters consult it before they ask CEditBase.
 */
#include "app/ui/controls/CNEdit.h"

#include "app/ui/support/ResModule.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"

#include <vector>

using namespace platform::ui;

namespace
{
constexpr DWORD kEditStyle = 0x50810080; // child, visible, border, tab stop, auto-scroll
constexpr COLORREF kDefaultBk = 0xF0F0F0;

// The first number in a row is the value of its enumEditProp entry, so the two lists must change
// together. Numbers 14 and 15 share one operation, and 22 to 24 have no row.
std::vector<EditProperty> EditProperties()
{
    using O = EditOp;
    return {{1, O::TextLength, false, true},   {2, O::Text, true, true},
            {3, O::Font, true, true},          {4, O::Rect, true, true},
            {5, O::Pos, true, false},          {6, O::Size, true, false},
            {7, O::TextColor, true, false},    {8, O::BkColor, true, false},
            {9, O::LimitText, true, true},     {10, O::ReadOnly, true, false},
            {11, O::Sel, true, true},          {12, O::ReplaceSel, true, false},
            {13, O::LineCount, false, true},   {14, O::LineIndex, false, true},
            {15, O::LineIndex, false, true},   {16, O::LineScroll, true, false},
            {17, O::PasswordChar, true, true}, {18, O::EmptyUndo, true, false},
            {19, O::CanUndo, false, true},     {20, O::Undo, true, false},
            {21, O::Clear, true, false},       {25, O::LineText, false, true},
            {26, O::CueShown, false, true}};
}
} // namespace

CNEdit::CNEdit(CResModule* pResModule)
    : CEditBase(pResModule, {0x100, 0x200, 0x300, 0x400, 0x500, 0x501, 0x601, 0x602},
                EditProperties(), CreateSolidBrush(kDefaultBk))
{
}

BOOL CNEdit::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    const auto* params = static_cast<const EditCreateParams*>(pParams);
    if (!params)
    {
        return FALSE;
    }
    m_bCue = params->dwCue != 0;
    DWORD style = params->dwStyle | kEditStyle;
    if (m_bCue && (style & ES_PASSWORD))
    {
        // The cue shows in plain letters; the password character comes with the focus.
        style &= ~static_cast<DWORD>(ES_PASSWORD);
        // Set just for a box with both a cue and ES_PASSWORD. Without a cue the style bit stays on
        // the window and does the masking itself.
        m_bPassword = TRUE;
    }
    if (!CreateEx(0, WC_EDITW, u"", style, params->x, params->y, params->cx, params->cy, hParent,
                  0))
    {
        return FALSE;
    }
    ApplyDefaultCtrlFont(*this, enumEditProp_Font);
    if (m_bCue)
    {
        const std::optional<std::u16string> cue =
            LoadWholeString(m_pResModule, params->dwCueTextId);
        // An empty cue string fails the creation just as a missing one does.
        if (!cue || cue->empty())
        {
            return FALSE;
        }
        m_strCue = *cue;
        ShowCue();
    }
    return TRUE;
}

void CNEdit::ShowCue()
{
    m_clrText = kCueTextColor;
    if (m_bPassword)
    {
        SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, 0, 0);
    }
    // The flag is set before the text because SetWindowTextW sends its message at once: a handler
    // it reaches already finds the cue state in place.
    m_bCueShown = true;
    SetWindowTextW(m_hWnd, m_strCue.c_str());
    // Keeps an undo from stepping back across the swap of texts.
    SendMessageW(m_hWnd, EM_EMPTYUNDOBUFFER, 0, 0);
}

void CNEdit::HideCue()
{
    m_clrText = 0;
    if (m_bPassword)
    {
        SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, kPasswordChar, 0);
    }
    m_bCueShown = false;
    SetWindowTextW(m_hWnd, u"");
}

HRESULT CNEdit::SetText(const void* pValue)
{
    const auto& text = *static_cast<const CtrlText*>(pValue);
    if (!text.pText)
    {
        return m_hrFailure;
    }
    // The cue goes first so that the new text is drawn in black and, in a password box, masked.
    if (m_bCue && text.pText[0] != 0 && m_bCueShown)
    {
        HideCue();
    }
    HRESULT hr = CEditBase::SetText(pValue);
    // An empty text in a box without the focus brings the cue back.
    if (hr == S_OK && m_bCue && text.pText[0] == 0 && GetFocus() != m_hWnd)
    {
        ShowCue();
    }
    return hr;
}

HRESULT CNEdit::GetText(void* pValue)
{
    auto& buffer = *static_cast<CtrlText*>(pValue);
    if (m_bCueShown && buffer.pText)
    {
        // With a length of 0 there is no room even for the terminator, so nothing is written.
        if (buffer.nLength > 0)
        {
            buffer.pText[0] = 0;
        }
        return S_OK;
    }
    return CEditBase::GetText(pValue);
}

HRESULT CNEdit::GetTextLength(void* pValue)
{
    if (m_bCueShown)
    {
        *static_cast<INT*>(pValue) = 0;
        return S_OK;
    }
    return CEditBase::GetTextLength(pValue);
}

HRESULT CNEdit::GetLineText(void* pValue)
{
    return m_bCueShown ? m_hrFailure : CEditBase::GetLineText(pValue);
}

LRESULT CNEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_SETFOCUS:
        if (m_bCue)
        {
            EnableWindow(m_hWnd, TRUE);
            if (m_bCueShown)
            {
                HideCue();
            }
        }
        break;
    case WM_KILLFOCUS:
        // A box that holds text keeps it and its colour; the cue returns at length 0.
        if (m_bCue && GetWindowTextLengthW(m_hWnd) == 0)
        {
            ShowCue();
        }
        break;
    case WM_KEYDOWN:
    {
        // The key is handled first so that the repaint shows its result. FALSE leaves the
        // background unerased.
        LRESULT result = CEditBase::WindowProc(message, wParam, lParam);
        if (KeyChangesText(wParam))
        {
            InvalidateRect(m_hWnd, nullptr, FALSE);
        }
        return result;
    }
    case WM_PAINT:
        return PaintCovered(message, wParam, lParam);
    default:
        break;
    }
    return CEditBase::WindowProc(message, wParam, lParam);
}
