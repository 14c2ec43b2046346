/*
 * Translates numbered properties into messages to a native list box and turns its answers into
 * result codes. A property number also fixes what pValue points to: an INT, an index with a
 * number, an index with a text, or the text itself. Operations that pass through Checked report
 * the list's errors as m_hrFailure, while many plain settings and queries return S_OK whatever the
 * list answers, so their callers must look at the value. Painting goes through PaintCovered and
 * other messages go to the base class.
 */
#include "app/ui/controls/CNListBox.h"

#include "platform/ui/controls/standard.h"

using namespace platform::ui;

namespace
{
// Child, visible, horizontal scroll bar, tab stop.
constexpr DWORD kListBoxStyle = 0x50110000;
} // namespace

CNListBox::CNListBox(CResModule* pResModule)
    : CWindowedControl(pResModule, enumCtrlType_ListBox, CtrlErr_ListBox,
                       {1, 2, 3, 4, 5, 0xFFFFFFFE})
{
}

// Needs both the parameters and a resource module, and fails before a window is made if one is
// missing. The caller's style bits are added to the fixed ones and cannot remove them.
BOOL CNListBox::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    const auto* params = static_cast<const ListBoxCreateParams*>(pParams);
    if (!params || !m_pResModule)
    {
        return FALSE;
    }
    if (!CreateEx(0, WC_LISTBOXW, u"", params->dwStyle | kListBoxStyle, params->x, params->y,
                  params->cx, params->cy, hParent, params->dwCtrlId))
    {
        return FALSE;
    }
    ApplyDefaultCtrlFont(*this, enumListBoxProp_Font);
    return TRUE;
}

HRESULT CNListBox::Checked(LRESULT answer) const
{
    // LB_ERR is -1 and LB_ERRSPACE is -2. Other answers count as success, so index 0 for a first
    // added string gives S_OK; the index itself is not handed back.
    return answer == LB_ERR || answer == LB_ERRSPACE ? m_hrFailure : S_OK;
}

HRESULT CNListBox::OnSetProperty(INT nId, const void* pValue)
{
    // Read on demand, since pValue is an INT for some numbers only. ResetContent does not touch
    // it.
    const auto word = [pValue] { return *static_cast<const INT*>(pValue); };
    switch (nId)
    {
    case enumListBoxProp_Value:
        m_dwValue = static_cast<DWORD>(word());
        return S_OK;
    case enumListBoxProp_Font:
        return SetFontProperty(m_hWnd, m_font, pValue, true, m_hrFailure);
    case enumListBoxProp_Rect:
        return SetRectProperty(m_hWnd, pValue, m_hrFailure);
    case enumListBoxProp_Pos:
        return SetPosProperty(m_hWnd, pValue, m_hrFailure);
    case enumListBoxProp_Size:
        return SetSizeProperty(m_hWnd, pValue, m_hrFailure);
    case enumListBoxProp_TopIndex:
        SendMessageW(m_hWnd, LB_SETTOPINDEX, static_cast<WPARAM>(word()), 0);
        return S_OK;
    case enumListBoxProp_CurSel:
        // The answer is not checked: index -1 clears the selection, and the list answers that with
        // LB_ERR although it worked.
        SendMessageW(m_hWnd, LB_SETCURSEL, static_cast<WPARAM>(word()), 0);
        return S_OK;
    case enumListBoxProp_Sel:
    {
        const auto& sel = *static_cast<const ListBoxItemValue*>(pValue);
        // The state travels in wParam and the index in lParam, the reverse of the usual place for
        // an index.
        SendMessageW(m_hWnd, LB_SETSEL, sel.nValue != 0, sel.nIndex);
        return S_OK;
    }
    case enumListBoxProp_AnchorIndex:
        SendMessageW(m_hWnd, LB_SETANCHORINDEX, static_cast<WPARAM>(word()), 0);
        return S_OK;
    case enumListBoxProp_ColumnWidth:
        SendMessageW(m_hWnd, LB_SETCOLUMNWIDTH, static_cast<WPARAM>(word()), 0);
        return S_OK;
    case enumListBoxProp_ItemHeight:
    {
        const auto& height = *static_cast<const ListBoxItemValue*>(pValue);
        // The height is cut to 16 bits, so 65552 would arrive as 16.
        return Checked(SendMessageW(m_hWnd, LB_SETITEMHEIGHT, static_cast<WPARAM>(height.nIndex),
                                    static_cast<WORD>(height.nValue)));
    }
    case enumListBoxProp_AddString:
        // Here pValue is the string itself, not a structure that points to one.
        return Checked(SendMessageW(m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pValue)));
    case enumListBoxProp_DeleteString:
        return Checked(SendMessageW(m_hWnd, LB_DELETESTRING, static_cast<WPARAM>(word()), 0));
    case enumListBoxProp_InsertString:
    {
        const auto& insert = *static_cast<const ListBoxTextValue*>(pValue);
        return Checked(SendMessageW(m_hWnd, LB_INSERTSTRING, static_cast<WPARAM>(insert.nIndex),
                                    reinterpret_cast<LPARAM>(insert.pText)));
    }
    case enumListBoxProp_ResetContent:
        SendMessageW(m_hWnd, LB_RESETCONTENT, 0, 0);
        return S_OK;
    default:
        // Numbers that can only be read, such as Count, SelCount, TextLength and Text, end here.
        return CtrlErr_BadArgument;
    }
}

HRESULT CNListBox::OnGetProperty(INT nId, void* pValue)
{
    // Stores the list's answer unchanged and reports success, so an LB_ERR reaches the caller as
    // -1 with S_OK. CurSel without a selection in a single-selection list is such a case.
    auto answer = [pValue](LRESULT value)
    {
        *static_cast<INT*>(pValue) = static_cast<INT>(value);
        return S_OK;
    };
    switch (nId)
    {
    case enumListBoxProp_Value:
        return answer(static_cast<INT>(m_dwValue));
    case enumListBoxProp_Font:
        return GetFontProperty(m_hWnd, pValue, m_hrFailure);
    case enumListBoxProp_Rect:
        return GetRectProperty(m_hWnd, pValue, m_hrFailure);
    case enumListBoxProp_Count:
        return answer(SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0));
    case enumListBoxProp_TopIndex:
        return answer(SendMessageW(m_hWnd, LB_GETTOPINDEX, 0, 0));
    case enumListBoxProp_CurSel:
        return answer(SendMessageW(m_hWnd, LB_GETCURSEL, 0, 0));
    case enumListBoxProp_Sel:
    {
        // The caller fills in nIndex and gets the state in nValue; a bad index shows as -1 there,
        // again with S_OK.
        auto& sel = *static_cast<ListBoxItemValue*>(pValue);
        sel.nValue =
            static_cast<INT>(SendMessageW(m_hWnd, LB_GETSEL, static_cast<WPARAM>(sel.nIndex), 0));
        return S_OK;
    }
    case enumListBoxProp_SelCount:
        return answer(SendMessageW(m_hWnd, LB_GETSELCOUNT, 0, 0));
    case enumListBoxProp_AnchorIndex:
        return answer(SendMessageW(m_hWnd, LB_GETANCHORINDEX, 0, 0));
    case enumListBoxProp_TextLength:
    {
        auto& item = *static_cast<ListBoxItemValue*>(pValue);
        const LRESULT length =
            SendMessageW(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(item.nIndex), 0);
        // On failure nValue keeps what the caller had in it.
        if (length == LB_ERR)
        {
            return m_hrFailure;
        }
        item.nValue = static_cast<INT>(length);
        return S_OK;
    }
    case enumListBoxProp_Text:
    {
        auto& item = *static_cast<ListBoxTextValue*>(pValue);
        // LB_GETTEXT is given no buffer size, so the caller must provide enough room: read
        // TextLength first and add one for the terminator, as in 6 characters for a text of 5.
        return Checked(SendMessageW(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(item.nIndex),
                                    reinterpret_cast<LPARAM>(item.pText)));
    }
    case enumListBoxProp_ItemHeight:
    {
        auto& height = *static_cast<ListBoxItemValue*>(pValue);
        const LRESULT value =
            SendMessageW(m_hWnd, LB_GETITEMHEIGHT, static_cast<WPARAM>(height.nIndex), 0);
        if (value == LB_ERR)
        {
            return m_hrFailure;
        }
        height.nValue = static_cast<INT>(value);
        return S_OK;
    }
    default:
        return CtrlErr_BadArgument;
    }
}

LRESULT CNListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
    {
        return PaintCovered(message, wParam, lParam);
    }
    return CWindowedControl::WindowProc(message, wParam, lParam);
}
