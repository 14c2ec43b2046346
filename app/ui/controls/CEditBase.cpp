/*
 * Carries out text-box properties for classes that number them differently. A property id is
 * looked up in the table given at construction, its set or get flag is checked, and its operation
 * selects the edit message or helper to use. Text reads and writes go through virtual methods, so
 * a derived class can change what counts as the text. Colours are only stored by the setters and
 * reach the screen when OnChildNotify answers a colour request.
 */
#include "app/ui/controls/CEditBase.h"

#include "platform/ui/controls/standard.h"

#include <algorithm>

using namespace platform::ui;

namespace
{
// Value layout shared by the selection (start, end) and the line scroll (lines, then characters).
struct Pair
{
    INT first;
    INT second;
};
} // namespace

// The object takes over defaultBrush: the destructor deletes it, so the caller must not.
CEditBase::CEditBase(CResModule* pResModule, std::initializer_list<DWORD> codes,
                     std::vector<EditProperty> properties, HBRUSH defaultBrush)
    : CWindowedControl(pResModule, enumCtrlType_Edit, CtrlErr_Edit, codes),
      m_properties(std::move(properties)), m_hDefaultBrush(defaultBrush)
{
}

CEditBase::~CEditBase()
{
    for (HBRUSH brush : {m_hCustomBrush, m_hDefaultBrush})
    {
        if (brush)
        {
            DeleteObject(brush); // a system colour's brush stays
        }
    }
}

// The first entry with the id wins. The table is const, so the returned pointer stays valid as
// long as the object; null means the class does not know the id.
const EditProperty* CEditBase::Find(INT nId) const
{
    auto found = std::find_if(m_properties.begin(), m_properties.end(),
                              [nId](const EditProperty& p) { return p.nId == nId; });
    return found == m_properties.end() ? nullptr : &*found;
}

HRESULT CEditBase::SetText(const void* pValue)
{
    return SetTextProperty(m_hWnd, pValue, m_hrFailure);
}

HRESULT CEditBase::GetText(void* pValue)
{
    return GetTextProperty(m_hWnd, pValue, m_hrFailure);
}

HRESULT CEditBase::GetTextLength(void* pValue)
{
    return GetTextLengthProperty(m_hWnd, pValue);
}

// Both a missing line and an empty one make EM_GETLINE copy nothing, so both answer the failure
// code.
HRESULT CEditBase::GetLineText(void* pValue)
{
    auto& line = *static_cast<EditLineTextValue*>(pValue);
    if (!line.pBuffer || line.wCapacity == 0)
    {
        return m_hrFailure;
    }
    // EM_GETLINE reads the buffer size in characters from the buffer's first word, so this must be
    // written before the message is sent.
    line.pBuffer[0] = static_cast<WCHAR>(line.wCapacity);
    LRESULT copied = SendMessageW(m_hWnd, EM_GETLINE, static_cast<WPARAM>(line.nLine),
                                  reinterpret_cast<LPARAM>(line.pBuffer));
    if (copied <= 0)
    {
        return m_hrFailure;
    }
    // EM_GETLINE adds no terminator. With capacity 10 and 10 characters copied, the zero goes to
    // index 9 and replaces the last character; with 4 copied it goes to index 4.
    line.pBuffer[std::min<LRESULT>(copied, line.wCapacity - 1)] = 0;
    return S_OK;
}

HRESULT CEditBase::OnSetProperty(INT nId, const void* pValue)
{
    const EditProperty* property = Find(nId);
    if (!property || !property->set)
    {
        return CtrlErr_BadArgument;
    }
    // The value is read only when a case calls this, so operations such as Undo and Clear never
    // touch pValue.
    const auto word = [pValue] { return *static_cast<const DWORD*>(pValue); };
    switch (property->op)
    {
    case EditOp::Text:
        return SetText(pValue);
    case EditOp::Font:
        return SetFontProperty(m_hWnd, m_font, pValue, false, m_hrFailure);
    case EditOp::Rect:
        return SetRectProperty(m_hWnd, pValue, m_hrFailure);
    case EditOp::Pos:
        return SetPosProperty(m_hWnd, pValue, m_hrFailure);
    case EditOp::Size:
        return SetSizeProperty(m_hWnd, pValue, m_hrFailure);
    case EditOp::TextColor:
        m_clrText = word();
        return S_OK;
    case EditOp::BkColor:
        // Each new colour replaces the previous custom brush, which must be deleted here or it
        // would leak. The default brush is kept apart and stays until destruction.
        if (m_hCustomBrush)
        {
            DeleteObject(m_hCustomBrush);
        }
        m_hCustomBrush = CreateSolidBrush(word());
        m_bCustomBk = TRUE;
        return S_OK;
    case EditOp::LimitText:
        SendMessageW(m_hWnd, EM_LIMITTEXT, word(), 0);
        return S_OK;
    case EditOp::ReadOnly:
        // Any nonzero value turns read-only on.
        return SendMessageW(m_hWnd, EM_SETREADONLY, word() != 0, 0) ? S_OK : m_hrFailure;
    case EditOp::Sel:
    {
        const auto& sel = *static_cast<const Pair*>(pValue);
        // The edit takes 0 and -1 as the whole text. The caret is then scrolled into view, which
        // EM_SETSEL does not do.
        SendMessageW(m_hWnd, EM_SETSEL, static_cast<WPARAM>(sel.first), sel.second);
        SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
        return S_OK;
    }
    case EditOp::ReplaceSel:
        // The value is the text itself, not a CtrlText. FALSE means the replacement cannot be
        // undone.
        SendMessageW(m_hWnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pValue));
        return S_OK;
    case EditOp::LineScroll:
    {
        const auto& scroll = *static_cast<const Pair*>(pValue);
        // The message wants characters in wParam and lines in lParam, the reverse of the pair's
        // order: {3, 0} scrolls three lines down and none sideways.
        SendMessageW(m_hWnd, EM_LINESCROLL, static_cast<WPARAM>(scroll.second), scroll.first);
        return S_OK;
    }
    case EditOp::PasswordChar:
        // Setting reads a whole DWORD and keeps its low 16 bits, whereas reading the property back
        // writes only a WORD. Zero removes the mask.
        SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, static_cast<WORD>(word()), 0);
        return S_OK;
    case EditOp::EmptyUndo:
        SendMessageW(m_hWnd, EM_EMPTYUNDOBUFFER, 0, 0);
        return S_OK;
    case EditOp::Undo:
        return SendMessageW(m_hWnd, EM_UNDO, 0, 0) ? S_OK : m_hrFailure;
    case EditOp::Clear:
        SendMessageW(m_hWnd, WM_CLEAR, 0, 0);
        return S_OK;
    default:
        return CtrlErr_BadArgument;
    }
}

HRESULT CEditBase::OnGetProperty(INT nId, void* pValue)
{
    const EditProperty* property = Find(nId);
    // An id that exists but is not readable gets the same answer as an unknown one.
    if (!property || !property->get)
    {
        return CtrlErr_BadArgument;
    }
    switch (property->op)
    {
    case EditOp::TextLength:
        return GetTextLength(pValue);
    case EditOp::Text:
        return GetText(pValue);
    case EditOp::Font:
        return GetFontProperty(m_hWnd, pValue, m_hrFailure);
    case EditOp::Rect:
        return GetRectProperty(m_hWnd, pValue, m_hrFailure);
    case EditOp::LimitText:
        *static_cast<INT*>(pValue) = static_cast<INT>(SendMessageW(m_hWnd, EM_GETLIMITTEXT, 0, 0));
        return S_OK;
    case EditOp::Sel:
    {
        DWORD start = 0;
        DWORD end = 0;
        // The positions are fetched through pointers because the message's return value has only
        // 16 bits for each.
        SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        *static_cast<Pair*>(pValue) = Pair{static_cast<INT>(start), static_cast<INT>(end)};
        return S_OK;
    }
    case EditOp::LineCount:
        *static_cast<INT*>(pValue) = static_cast<INT>(SendMessageW(m_hWnd, EM_GETLINECOUNT, 0, 0));
        return S_OK;
    case EditOp::LineIndex:
    {
        // The structure is both input and output: nLine is read and nIndex written. Line -1 means
        // the line with the caret, and a line past the end gives index -1.
        auto& line = *static_cast<EditLineIndexValue*>(pValue);
        line.nIndex = static_cast<INT>(
            SendMessageW(m_hWnd, EM_LINEINDEX, static_cast<WPARAM>(line.nLine), 0));
        return S_OK;
    }
    case EditOp::PasswordChar:
        *static_cast<WORD*>(pValue) =
            static_cast<WORD>(SendMessageW(m_hWnd, EM_GETPASSWORDCHAR, 0, 0));
        return S_OK;
    case EditOp::CanUndo:
        *static_cast<INT*>(pValue) = SendMessageW(m_hWnd, EM_CANUNDO, 0, 0) ? 1 : 0;
        return S_OK;
    case EditOp::LineText:
        return GetLineText(pValue);
    case EditOp::CueShown:
        *static_cast<INT*>(pValue) = CueShown() ? 1 : 0;
        return S_OK;
    default:
        return CtrlErr_BadArgument;
    }
}

bool CEditBase::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    // An edit that is read-only or disabled asks for its colours with WM_CTLCOLORSTATIC, so both
    // messages are answered.
    if (message != WM_CTLCOLOREDIT && message != WM_CTLCOLORSTATIC)
    {
        return false;
    }
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, m_clrText);
    // Lets the returned brush show behind the characters. The brush remains this object's
    // property, so the receiver must not delete it.
    SetBkMode(dc, TRANSPARENT);
    *result = reinterpret_cast<LRESULT>(m_bCustomBk ? m_hCustomBrush : m_hDefaultBrush);
    return true;
}

// Takes virtual-key codes, not characters, so a letter key counts whatever the Shift state. A key
// outside the ranges, such as the left arrow 0x25, answers false.
bool KeyChangesText(WPARAM key)
{
    const auto k = static_cast<int>(key);
    return k == 0x08 || k == 0x2E || k == 0x20 || (k >= 0x30 && k <= 0x39) ||
           (k >= 0x41 && k <= 0x5A) || (k >= 0x60 && k <= 0x6F) || (k >= 0x61 && k <= 0x7A) ||
           (k >= 0xBA && k <= 0xC0) || (k >= 0xDB && k <= 0xDE);
}
