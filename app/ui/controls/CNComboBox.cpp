/*
 * Wraps a Win32 combo box and keeps its dropped list as wide as its widest item. Property calls
 * become window messages; those that add, insert, delete or clear items also update two records of
 * item widths, and FitDroppedWidth then sends the largest to the control. m_widths holds the
 * widths by item index and m_byWidth holds the same values sorted, so both must change together. A
 * new font sends the whole list through MeasureAll. Colour requests from the combo's parts are
 * answered with one brush that the object owns.
 */
#include "app/ui/controls/CNComboBox.h"

#include "platform/ui/controls/standard.h"
#include "platform/ui/metrics.h"

#include <vector>

using namespace platform::ui;

namespace
{
// Child, visible, vertical scroll bar, tab stop, has strings.
constexpr DWORD kComboBoxStyle = 0x50210200;
} // namespace

CNComboBox::CNComboBox(CResModule* pResModule)
    : CWindowedControl(pResModule, enumCtrlType_ComboBox, CtrlErr_ComboBox,
                       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFFFFFFFF})
{
}

CNComboBox::~CNComboBox()
{
    // The brush stays null until Create gets as far as making it.
    if (m_hBkBrush)
    {
        DeleteObject(m_hBkBrush);
    }
}

BOOL CNComboBox::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    const auto* params = static_cast<const ComboBoxCreateParams*>(pParams);
    if (!params)
    {
        return FALSE;
    }
    m_bAutoWidth = TRUE;
    // The caller's style is ORed with the fixed bits, so a caller can add styles such as sorting
    // but cannot take the fixed ones away.
    if (!CreateEx(0, WC_COMBOBOXW, u"", params->dwStyle | kComboBoxStyle, params->x, params->y,
                  params->cx, params->cy, hParent, 0))
    {
        return FALSE;
    }
    ApplyDefaultCtrlFont(*this, enumComboBoxProp_Font);
    m_hBkBrush = CreateSolidBrush(kComboBk);
    return TRUE;
}

// Returns the pixels one item needs: its text extent in the control's font plus one average
// character as slack. A text 90 pixels wide with an average character of 6 gives 96. An index the
// list does not know gives 0.
int CNComboBox::Measure(INT index)
{
    const auto length = SendMessageW(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0)
    {
        return 0;
    }
    // CB_GETLBTEXT writes a terminating null that the length leaves out, hence the extra element;
    // an empty text still gets a valid buffer of one.
    std::vector<WCHAR> text(static_cast<std::size_t>(length) + 1, 0);
    SendMessageW(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
    HDC dc = GetDC(m_hWnd);
    // A DC from GetDC does not have the control's font selected, so without this the extents would
    // be those of another font. The old object goes back in before the DC is released.
    HGDIOBJ old = SelectObject(dc, GetCtrlFontObject(m_hWnd));
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    SIZE size;
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(length), &size);
    SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
    ++m_nMeasured;
    return size.cx + metrics.tmAveCharWidth;
}

// Records the width of an item the list already holds, at the index the list reported. Negative
// results (CB_ERR, CB_ERRSPACE) are dropped, while an index equal to the size is valid and means
// an append.
void CNComboBox::ItemAdded(LRESULT index)
{
    if (index < 0 || static_cast<std::size_t>(index) > m_widths.size())
    {
        return;
    }
    const int width = Measure(static_cast<INT>(index));
    // Inserting shifts the later widths up by one, just as the list shifted its items.
    m_widths.insert(m_widths.begin() + index, width);
    m_byWidth.insert(width);
}

void CNComboBox::ItemDeleted(INT index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_widths.size())
    {
        return;
    }
    // Erasing by iterator removes a single entry. Erasing by value would drop all equal widths:
    // with 40, 60 and 60, deleting one 60 must leave the other as the widest.
    m_byWidth.erase(m_byWidth.find(m_widths[static_cast<std::size_t>(index)]));
    m_widths.erase(m_widths.begin() + index);
}

void CNComboBox::MeasureAll()
{
    // Both records are emptied first so that each ItemAdded call below is an append: index 0 meets
    // size 0, index 1 meets size 1, and so on.
    m_widths.clear();
    m_byWidth.clear();
    const auto count = SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
    {
        ItemAdded(i);
    }
}

void CNComboBox::FitDroppedWidth()
{
    if (!m_bAutoWidth)
    {
        return;
    }
    // The multiset is sorted in ascending order, so its last element is the widest. With 120 as
    // the widest and an edge of 2 pixels the list gets 124; an empty list asks for the edges
    // alone, and Windows keeps the list at least as wide as the combo box.
    const int widest = m_byWidth.empty() ? 0 : *m_byWidth.rbegin();
    SendMessageW(m_hWnd, CB_SETDROPPEDWIDTH,
                 static_cast<WPARAM>(widest + 2 * GetSystemMetrics(SM_CXEDGE)), 0);
}

HRESULT CNComboBox::OnSetProperty(INT nId, const void* pValue)
{
    // Reads the value only when called, so defining it is harmless for the ids whose value is a
    // string, a struct or nothing.
    const auto word = [pValue] { return *static_cast<const INT*>(pValue); };
    switch (nId)
    {
    case enumComboBoxProp_Font:
        if (!SetCtrlFont(static_cast<const LOGFONTW*>(pValue), m_font))
        {
            return m_hrFailure;
        }
        // The window must have the new font before MeasureAll runs, because Measure asks the
        // window for its font.
        SendSetFont(m_font, m_hWnd);
        MeasureAll();
        FitDroppedWidth();
        return S_OK;
    case enumComboBoxProp_CurSel:
        SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(word()), 0);
        return S_OK;
    case enumComboBoxProp_TopIndex:
        SendMessageW(m_hWnd, CB_SETTOPINDEX, static_cast<WPARAM>(word()), 0);
        return S_OK;
    case enumComboBoxProp_HorzExtent:
        SendMessageW(m_hWnd, CB_SETHORIZONTALEXTENT, static_cast<WPARAM>(word()), 0);
        return S_OK;
    case enumComboBoxProp_DroppedWidth:
        // This width lasts until the next change of items or font, when FitDroppedWidth replaces
        // it.
        SendMessageW(m_hWnd, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(word()), 0);
        return S_OK;
    case enumComboBoxProp_EditSel:
    {
        // Start and end travel in the low and high word of one LPARAM, so each keeps only 16 bits;
        // -1 arrives as 0xFFFF.
        const auto* sel = static_cast<const INT*>(pValue);
        return SendMessageW(m_hWnd, CB_SETEDITSEL, 0,
                            MAKELPARAM(static_cast<WORD>(sel[0]), static_cast<WORD>(sel[1]))) ==
                       CB_ERR
                   ? m_hrFailure
                   : S_OK;
    }
    case enumComboBoxProp_ItemHeight:
    {
        const auto& height = *static_cast<const ComboItemHeightValue*>(pValue);
        SendMessageW(m_hWnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(height.nIndex),
                     static_cast<WORD>(height.nHeight));
        return S_OK;
    }
    case enumComboBoxProp_AddItem:
        // CB_ADDSTRING returns where the item landed, which in a sorted list need not be the end,
        // so the width goes in at that index.
        ItemAdded(SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pValue)));
        FitDroppedWidth();
        return S_OK;
    case enumComboBoxProp_DeleteItem:
        // The message returns the number of items left, not an index, so the width to remove is
        // found by the requested index, and only if the deletion succeeded.
        if (SendMessageW(m_hWnd, CB_DELETESTRING, static_cast<WPARAM>(word()), 0) != CB_ERR)
        {
            ItemDeleted(word());
        }
        FitDroppedWidth();
        return S_OK;
    case enumComboBoxProp_InsertItem:
    {
        const auto& insert = *static_cast<const ComboInsertValue*>(pValue);
        // For index -1 the list appends and returns the real position, which is what ItemAdded
        // needs.
        ItemAdded(SendMessageW(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(insert.nIndex),
                               reinterpret_cast<LPARAM>(insert.pText)));
        FitDroppedWidth();
        return S_OK;
    }
    case enumComboBoxProp_ResetContent:
        SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0);
        m_widths.clear();
        m_byWidth.clear();
        FitDroppedWidth();
        return S_OK;
    case enumComboBoxProp_Clear:
        SendMessageW(m_hWnd, WM_CLEAR, 0, 0);
        return S_OK;
    case enumComboBoxProp_Copy:
        SendMessageW(m_hWnd, WM_COPY, 0, 0);
        return S_OK;
    case enumComboBoxProp_Cut:
        SendMessageW(m_hWnd, WM_CUT, 0, 0);
        return S_OK;
    case enumComboBoxProp_Paste:
        SendMessageW(m_hWnd, WM_PASTE, 0, 0);
        return S_OK;
    default:
        return CtrlErr_BadArgument;
    }
}

HRESULT CNComboBox::OnGetProperty(INT nId, void* pValue)
{
    // Stores a message result as an INT and reports success. CB_ERR therefore reaches the caller
    // as the value -1 with S_OK, for example when nothing is selected.
    auto answer = [pValue](LRESULT value)
    {
        *static_cast<INT*>(pValue) = static_cast<INT>(value);
        return S_OK;
    };
    switch (nId)
    {
    case enumComboBoxProp_Font:
        return GetFontProperty(m_hWnd, pValue, m_hrFailure);
    case enumComboBoxProp_Count:
        return answer(SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0));
    case enumComboBoxProp_CurSel:
        return answer(SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0));
    case enumComboBoxProp_TopIndex:
        return answer(SendMessageW(m_hWnd, CB_GETTOPINDEX, 0, 0));
    case enumComboBoxProp_HorzExtent:
        return answer(SendMessageW(m_hWnd, CB_GETHORIZONTALEXTENT, 0, 0));
    case enumComboBoxProp_DroppedWidth:
        return answer(SendMessageW(m_hWnd, CB_GETDROPPEDWIDTH, 0, 0));
    case enumComboBoxProp_EditSel:
    {
        // The positions are fetched through pointers because the message's return value has room
        // for only 16 bits of each.
        DWORD start = 0;
        DWORD end = 0;
        SendMessageW(m_hWnd, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        auto* sel = static_cast<INT*>(pValue);
        sel[0] = static_cast<INT>(start);
        sel[1] = static_cast<INT>(end);
        return S_OK;
    }
    case enumComboBoxProp_ItemTextLength:
    {
        auto& item = *static_cast<ComboItemTextValue*>(pValue);
        item.nLength = static_cast<INT>(
            SendMessageW(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(item.nIndex), 0));
        return S_OK;
    }
    case enumComboBoxProp_ItemText:
    {
        // The buffer belongs to the caller and its size is not passed on, so it needs room for the
        // item's text length plus the terminating null.
        auto& item = *static_cast<ComboItemTextValue*>(pValue);
        SendMessageW(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(item.nIndex),
                     reinterpret_cast<LPARAM>(item.pBuffer));
        return S_OK;
    }
    case enumComboBoxProp_ItemHeight:
    {
        auto& height = *static_cast<ComboItemHeightValue*>(pValue);
        height.nHeight = static_cast<INT>(
            SendMessageW(m_hWnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(height.nIndex), 0));
        return S_OK;
    }
    case enumComboBoxProp_DroppedState:
        return answer(SendMessageW(m_hWnd, CB_GETDROPPEDSTATE, 0, 0) ? 1 : 0);
    default:
        return CtrlErr_BadArgument;
    }
}

bool CNComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    // A disabled or read-only edit field asks with WM_CTLCOLORSTATIC, so that message is answered
    // too.
    if (message != WM_CTLCOLOREDIT && message != WM_CTLCOLORLISTBOX && message != WM_CTLCOLORSTATIC)
    {
        return false;
    }
    // Transparent text lets the brush show behind the letters. The brush is only lent: it stays
    // owned by this object and is reused for each request.
    SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
    *result = reinterpret_cast<LRESULT>(m_hBkBrush);
    return true;
}

LRESULT CNComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
    {
        return PaintCovered(message, wParam, lParam);
    }
    return CWindowedControl::WindowProc(message, wParam, lParam);
}
