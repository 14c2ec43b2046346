#include "helper/updater/listctrl/ListCtrl.h"

#include "platform/base/time.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/font.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace listctrl
{
namespace ui = platform::ui;

namespace
{
constexpr int kDividerLeft = 5;
constexpr int kDividerRight = 4;
constexpr int kDragThreshold = 4;
constexpr DWORD kTypeAheadMs = 800;
constexpr UINT kDeleteEditor = 0x8000 + 0x51; // WM_APP + n: an ended editor goes
constexpr UINT kCancelMode = 0x001F;          // WM_CANCELMODE

POINT PointOf(LPARAM lParam)
{
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

double NumberOf(const std::u16string& text, bool bDecimal)
{
    std::string narrow(text.begin(), text.end());
    return bDecimal ? std::strtod(narrow.c_str(), nullptr)
                    : static_cast<double>(std::strtol(narrow.c_str(), nullptr, 10));
}

std::u16string Widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix)
{
    if (text.size() < prefix.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        auto upper = [](char16_t c)
        { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
        if (upper(text[i]) != upper(prefix[i]))
        {
            return false;
        }
    }
    return true;
}
} // namespace

UINT NormaliseFlags(UINT flags)
{
    if (flags & enumCellFlag_AlignCentre)
    {
        flags &= ~(enumCellFlag_AlignLeft | enumCellFlag_AlignRight);
    }
    if (flags & enumCellFlag_AlignRight)
    {
        flags &= ~enumCellFlag_AlignLeft;
    }
    if (flags & enumCellFlag_DateOnly)
    {
        flags &= ~enumCellFlag_TimeOnly;
    }
    if (flags & (enumCellFlag_Integer | enumCellFlag_Decimal))
    {
        flags &= ~enumCellFlag_UpperCase;
    }
    else
    {
        flags &= ~(enumCellFlag_AllowNegative | enumCellFlag_AllowCompare);
    }
    if (flags & enumCellFlag_EditableCombo)
    {
        flags &= ~(enumCellFlag_DateOnly | enumCellFlag_TimeOnly | enumCellFlag_AllowNone);
    }
    return flags;
}

bool NumericFilter(char16_t c, std::u16string& text, int& start, int& end, UINT flags)
{
    const bool bDecimal = (flags & enumCellFlag_Decimal) != 0;
    if (c == 8)
    {
        return true;
    }
    if (c == u'-' && (flags & enumCellFlag_AllowNegative))
    {
        const double value = NumberOf(text, bDecimal);
        char szText[64] = {};
        if (bDecimal)
        {
            std::snprintf(szText, sizeof szText, "%lf", -value);
        }
        else
        {
            std::snprintf(szText, sizeof szText, "%ld", -static_cast<long>(value));
        }
        text = Widen(szText);
        const int move = value < 0 ? -1 : 1;
        start = std::clamp(start + move, 0, static_cast<int>(text.size()));
        end = std::clamp(end + move, 0, static_cast<int>(text.size()));
        return false;
    }
    const std::u16string candidate =
        text.substr(0, static_cast<std::size_t>(start)) + c +
        text.substr(std::min(text.size(), static_cast<std::size_t>(end)));
    bool bDigit = false;
    int dots = 0;
    int lt = -1;
    int eq = -1;
    int gt = -1;
    for (std::size_t i = 0; i < candidate.size(); ++i)
    {
        const char16_t ch = candidate[i];
        const int at = static_cast<int>(i);
        if (ch >= u'0' && ch <= u'9')
        {
            bDigit = true;
        }
        else if (ch == u'.' && bDecimal && dots == 0)
        {
            ++dots;
        }
        else if ((ch == u'<' || ch == u'=' || ch == u'>') && (flags & enumCellFlag_AllowCompare) &&
                 !bDigit)
        {
            int& seen = ch == u'<' ? lt : ch == u'=' ? eq : gt;
            if (seen >= 0)
            {
                return false;
            }
            seen = at;
        }
        else if (ch == u'-' && !bDigit)
        {
        }
        else
        {
            return false;
        }
    }
    if (eq >= 0 && ((gt >= 0 && gt > eq) || (lt >= 0 && lt > eq)))
    {
        return false;
    }
    return true;
}

int ProgressValue(const std::u16string& text)
{
    return std::clamp(static_cast<int>(NumberOf(text, true)), 0, 100);
}

// The in-place edit box over a cell: it filters what is typed and ends
// the edit when it loses the focus.
class CListImpl::Editor : public ui::WindowObject
{
public:
    Editor(CListImpl& list, int item, int position, UINT flags)
        : m_list(list), m_item(item), m_position(position), m_flags(flags)
    {
    }

    int Item() const { return m_item; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message)
        {
        case WM_GETDLGCODE:
            return ui::DLGC_WANTALLKEYS;
        case WM_CHAR:
        {
            const auto c = static_cast<char16_t>(wParam);
            if (c == 9 || c == 13 || c == 27)
            {
                m_key = static_cast<WORD>(c);
                ui::SetFocus(m_list.m_hWnd);
                return 0;
            }
            if (m_flags & (enumCellFlag_Integer | enumCellFlag_Decimal))
            {
                if (c < 32 && c != 8)
                {
                    return 0;
                }
                std::u16string text = Text();
                DWORD start = 0;
                DWORD end = 0;
                ui::SendMessageW(m_hWnd, ui::EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                                 reinterpret_cast<LPARAM>(&end));
                int selStart = static_cast<int>(start);
                int selEnd = static_cast<int>(end);
                const std::u16string before = text;
                if (!NumericFilter(c, text, selStart, selEnd, m_flags))
                {
                    if (text != before)
                    {
                        ui::SetWindowTextW(m_hWnd, text.c_str());
                        ui::SendMessageW(m_hWnd, ui::EM_SETSEL, static_cast<WPARAM>(selStart),
                                         selEnd);
                    }
                    return 0;
                }
            }
            break;
        }
        case WM_KILLFOCUS:
            if (!m_bEnded)
            {
                m_bEnded = true;
                LISTNOTIFY notify;
                notify.hdr.hwndFrom = m_hWnd;
                notify.hdr.code = LISTN_ENDEDIT;
                notify.item = m_item;
                notify.column = m_position;
                notify.key = m_key;
                const std::u16string text = Text();
                notify.text = &text;
                ui::SendMessageW(m_list.m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
            }
            break;
        default:
            break;
        }
        return DefaultProc(message, wParam, lParam);
    }

private:
    std::u16string Text() const
    {
        char16_t szText[1024] = {};
        ui::GetWindowTextW(m_hWnd, szText, 1024);
        return szText;
    }

    CListImpl& m_list;
    int m_item;
    int m_position;
    UINT m_flags;
    WORD m_key = 0;
    bool m_bEnded = false;
};

bool CListImpl::RegisterClass()
{
    ui::WNDCLASSEXW existing;
    if (ui::GetClassInfoExW(nullptr, ClassName(), &existing))
    {
        return true;
    }
    ui::WNDCLASSEXW info;
    info.style = ui::CS_DBLCLKS | ui::CS_HREDRAW | ui::CS_VREDRAW;
    info.lpfnWndProc = &ui::DefWindowProcW;
    info.hbrBackground = ui::GetSysColorBrush(ui::COLOR_WINDOW);
    info.lpszClassName = ClassName();
    return ui::RegisterClassExW(&info) != 0;
}

CListImpl::CListImpl() = default;

CListImpl::~CListImpl()
{
    delete m_editor;
    m_editor = nullptr;
}

BOOL CListImpl::Create(HWND parent, const RECT& rect, UINT id)
{
    RegisterClass();
    if (!CreateEx(0, ClassName(), u"",
                  ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN |
                      ui::WS_TABSTOP | ui::WS_VSCROLL | ui::WS_HSCROLL,
                  rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, id))
    {
        return FALSE;
    }
    return Initialise();
}

bool CListImpl::Initialise()
{
    m_font = static_cast<HFONT>(ui::GetStockObject(DEFAULT_GUI_FONT));
    HDC dc = ui::GetDC(m_hWnd);
    HGDIOBJ old = ui::SelectObject(dc, m_font);
    SIZE extent{};
    ui::GetTextExtentPoint32W(dc, u"Ag", 2, &extent);
    ui::SelectObject(dc, old);
    ui::ReleaseDC(m_hWnd, dc);
    m_rowHeight = std::max<int>(extent.cy + 6, 16);
    ResetScrollBars();
    return true;
}

void CListImpl::Normalise(int& position) const
{
    if (position < 0 || position >= GetColumnCount())
    {
        position = -1;
    }
}

void CListImpl::Notify(UINT code, int item, int column, WORD key, const std::u16string* text)
{
    HWND parent = ui::GetParent(m_hWnd);
    if (!parent)
    {
        return;
    }
    LISTNOTIFY notify;
    notify.hdr.hwndFrom = m_hWnd;
    notify.hdr.idFrom = static_cast<UINT_PTR>(ui::GetDlgCtrlID(m_hWnd));
    notify.hdr.code = code;
    notify.item = item;
    notify.column = column;
    notify.key = key;
    notify.text = text;
    ui::SendMessageW(parent, WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify));
}

int CListImpl::AddColumn(const std::u16string& title, int width, int image, bool fixed, UINT format,
                         UINT flags)
{
    ListColumn column;
    column.title = title;
    column.width = width;
    column.image = image;
    column.fixed = fixed;
    column.format = format;
    column.flags = NormaliseFlags(flags);
    if (title.empty() && image >= 0)
    {
        column.width = 16 + 5;
        column.flags = NormaliseFlags(column.flags | enumCellFlag_AlignCentre);
    }
    column.id = GetColumnCount();
    m_columns.push_back(std::move(column));
    ResetScrollBars();
    if (m_hWnd)
    {
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return GetColumnCount() - 1;
}

int CListImpl::AddItem(const std::u16string& text, int image, UINT format, UINT flags)
{
    flags = NormaliseFlags(flags);
    ListItem item;
    const COLORREF background = ui::GetSysColor(ui::COLOR_WINDOW);
    const COLORREF textColour = ui::GetSysColor(ui::COLOR_WINDOWTEXT);
    item.cells.resize(m_columns.size(),
                      ListCell{{}, -1, format, flags, {}, background, textColour});
    if (!item.cells.empty())
    {
        item.cells[0].text = text;
        item.cells[0].image = image;
    }
    m_items.push_back(std::move(item));
    m_selected.push_back(false);
    ResetScrollBars();
    return GetItemCount() - 1;
}

void CListImpl::DeleteAllItems()
{
    m_items.clear();
    m_selected.clear();
    m_selectedCount = 0;
    m_anchor = m_focusItem = m_focusColumn = -1;
    m_scrollY = 0;
    ResetScrollBars();
}

bool CListImpl::GetColumn(int position, ListColumn& column) const
{
    if (position < 0 || position >= GetColumnCount())
    {
        return false;
    }
    column = m_columns[static_cast<std::size_t>(position)];
    return true;
}

int CListImpl::GetColumnWidth(int position) const
{
    return position >= 0 && position < GetColumnCount()
               ? m_columns[static_cast<std::size_t>(position)].width
               : 0;
}

int CListImpl::GetColumnId(int position) const
{
    return position >= 0 && position < GetColumnCount()
               ? m_columns[static_cast<std::size_t>(position)].id
               : 0;
}

int CListImpl::FindColumn(int column) const
{
    for (int i = 0; i < GetColumnCount(); ++i)
    {
        if (m_columns[static_cast<std::size_t>(i)].id == column)
        {
            return i;
        }
    }
    return -1;
}

bool CListImpl::SetColumnWidth(int position, int width)
{
    if (position < 0 || position >= GetColumnCount())
    {
        return false;
    }
    ListColumn& column = m_columns[static_cast<std::size_t>(position)];
    if (!column.fixed)
    {
        column.width = std::max(0, width);
        ResetScrollBars();
        if (m_hWnd)
        {
            ui::InvalidateRect(m_hWnd, nullptr, FALSE);
        }
    }
    return true;
}

bool CListImpl::AutoSizeColumn(int position)
{
    if (position < 0 || position >= GetColumnCount() || !m_hWnd)
    {
        return false;
    }
    const ListColumn& column = m_columns[static_cast<std::size_t>(position)];
    if (column.fixed)
    {
        return true;
    }
    HDC dc = ui::GetDC(m_hWnd);
    HGDIOBJ old = ui::SelectObject(dc, m_font);
    auto extent = [dc](const std::u16string& text)
    {
        SIZE size{};
        ui::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
    };
    int width = extent(column.title);
    for (const ListItem& item : m_items)
    {
        if (static_cast<std::size_t>(column.id) < item.cells.size())
        {
            const ListCell& cell = item.cells[static_cast<std::size_t>(column.id)];
            width = std::max(width, extent(cell.text) + (cell.image >= 0 && m_imageList ? 16 : 0));
        }
    }
    ui::SelectObject(dc, old);
    ui::ReleaseDC(m_hWnd, dc);
    return SetColumnWidth(position, width + 20);
}

int CListImpl::GetTotalWidth() const
{
    int total = 0;
    for (const ListColumn& column : m_columns)
    {
        total += column.width;
    }
    return total - 1;
}

bool CListImpl::GetColumnRect(int position, RECT& rect) const
{
    if (position < 0 || position >= GetColumnCount())
    {
        return false;
    }
    int left = -m_scrollX;
    for (int i = 0; i < position; ++i)
    {
        left += m_columns[static_cast<std::size_t>(i)].width;
    }
    rect = RECT{left, 0, left + m_columns[static_cast<std::size_t>(position)].width, m_rowHeight};
    return true;
}

ListCell* CListImpl::Cell(int item, int column)
{
    if (item < 0 || item >= GetItemCount() || column < 0 ||
        column >= static_cast<int>(m_items[static_cast<std::size_t>(item)].cells.size()))
    {
        return nullptr;
    }
    return &m_items[static_cast<std::size_t>(item)].cells[static_cast<std::size_t>(column)];
}

std::u16string CListImpl::GetItemText(int item, int column) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    return cell ? cell->text : std::u16string();
}

bool CListImpl::SetItemText(int item, int column, const std::u16string& text)
{
    ListCell* cell = Cell(item, column);
    if (!cell)
    {
        return false;
    }
    cell->text = text;
    return true;
}

UINT CListImpl::GetItemFormat(int item, int column) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    const int position = FindColumn(column);
    if (!cell || position < 0)
    {
        return 0;
    }
    return cell->format ? cell->format : m_columns[static_cast<std::size_t>(position)].format;
}

UINT CListImpl::GetItemFlags(int item, int column) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    const int position = FindColumn(column);
    if (!cell || position < 0)
    {
        return 0;
    }
    return cell->flags ? cell->flags : m_columns[static_cast<std::size_t>(position)].flags;
}

DWORD CListImpl::GetItemData(int item) const
{
    return item >= 0 && item < GetItemCount() ? m_items[static_cast<std::size_t>(item)].data : 0;
}

bool CListImpl::IsSelected(int item) const
{
    return item >= 0 && item < GetItemCount() && m_selected[static_cast<std::size_t>(item)];
}

std::vector<int> CListImpl::GetSelected() const
{
    std::vector<int> selected;
    for (int i = 0; i < GetItemCount(); ++i)
    {
        if (m_selected[static_cast<std::size_t>(i)])
        {
            selected.push_back(i);
        }
    }
    return selected;
}

void CListImpl::ResetSelected()
{
    std::fill(m_selected.begin(), m_selected.end(), false);
    m_selectedCount = 0;
    m_anchor = m_focusItem = m_focusColumn = -1;
    if (m_hWnd)
    {
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CListImpl::SelectItem(int item, int position, WPARAM keys)
{
    if (item < 0 || item >= GetItemCount())
    {
        return;
    }
    const bool bShift = (keys & ui::MK_SHIFT) != 0;
    const bool bControl = (keys & ui::MK_CONTROL) != 0;
    auto index = static_cast<std::size_t>(item);
    if (bControl && !bShift)
    {
        m_selected[index] = !m_selected[index];
        m_selectedCount += m_selected[index] ? 1 : -1;
        m_anchor = m_focusItem = item;
        if (m_selectedCount <= 1)
        {
            m_focusColumn = position;
        }
        if (m_selected[index])
        {
            Notify(LISTN_SELCHANGED, item, m_focusColumn);
        }
    }
    else if (m_selectedCount == 1 && m_selected[index])
    {
        m_anchor = m_focusItem = item;
        m_focusColumn = position;
    }
    else
    {
        std::fill(m_selected.begin(), m_selected.end(), false);
        if (bShift)
        {
            if (m_anchor < 0 || m_anchor >= GetItemCount())
            {
                m_anchor = item;
            }
            const int from = std::min(m_anchor, item);
            const int to = std::max(m_anchor, item);
            std::fill(m_selected.begin() + from, m_selected.begin() + to + 1, true);
            m_selectedCount = to - from + 1;
        }
        else
        {
            m_selected[index] = true;
            m_selectedCount = 1;
            m_anchor = item;
        }
        m_focusItem = item;
        m_focusColumn = m_selectedCount <= 1 ? position : -1;
        Notify(LISTN_SELCHANGED, item, m_focusColumn);
    }
    if (m_hWnd)
    {
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

bool CListImpl::GetFocusItem(int& item, int& position) const
{
    item = IsSelected(m_focusItem) ? m_focusItem : -1;
    if (item < 0)
    {
        for (int i = 0; i < GetItemCount() && item < 0; ++i)
        {
            if (m_selected[static_cast<std::size_t>(i)])
            {
                item = i;
            }
        }
    }
    position = m_bCellFocus && item >= 0 ? m_focusColumn : -1;
    return item >= 0;
}

void CListImpl::SetFocusItem(int item, int position)
{
    m_focusItem = item;
    m_focusColumn = position;
    EnsureItemVisible(item, position);
}

int CListImpl::ClientWidth() const
{
    RECT client{};
    if (m_hWnd)
    {
        ui::GetClientRect(m_hWnd, &client);
    }
    return client.right - client.left;
}

int CListImpl::ClientHeight() const
{
    RECT client{};
    if (m_hWnd)
    {
        ui::GetClientRect(m_hWnd, &client);
    }
    return client.bottom - client.top;
}

int CListImpl::GetVisibleCount(bool bPartial) const
{
    const int space = ClientHeight() - m_rowHeight;
    int count = space / m_rowHeight;
    if (bPartial && space % m_rowHeight)
    {
        ++count;
    }
    return std::max(count, 1);
}

bool CListImpl::IsItemVisible(int item, int position, bool bPartial) const
{
    const int top = GetTopRow();
    if (item < top || item >= GetItemCount() || item >= top + GetVisibleCount(bPartial))
    {
        return false;
    }
    RECT rect{};
    if (m_bCellFocus && position >= 0 && GetColumnRect(position, rect))
    {
        return rect.left >= 0 && rect.right <= ClientWidth();
    }
    return true;
}

void CListImpl::ScrollTo(int y)
{
    // Whole rows only, so the top row never shows cut off; the last row may
    // then end below a partial row's worth of space.
    const int rows = std::max(0, GetItemCount() - GetVisibleCount(false));
    m_scrollY = std::clamp(y, 0, rows * m_rowHeight);
    m_scrollY -= m_scrollY % m_rowHeight;
    ResetScrollBars();
    if (m_hWnd)
    {
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CListImpl::ScrollHorizontally(int x)
{
    m_scrollX = std::clamp(x, 0, std::max(0, GetTotalWidth() + 1 - ClientWidth()));
    ResetScrollBars();
    if (m_hWnd)
    {
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CListImpl::EnsureItemVisible(int item, int position)
{
    if (item < 0 || item >= GetItemCount())
    {
        return;
    }
    if (!IsItemVisible(item, position, false))
    {
        const int top = GetTopRow();
        const int visible = GetVisibleCount(false);
        if (item < top)
        {
            ScrollTo(item * m_rowHeight);
        }
        else if (item >= top + visible)
        {
            ScrollTo((item + 1 - visible) * m_rowHeight);
        }
        RECT rect{};
        if (m_bCellFocus && position >= 0 && GetColumnRect(position, rect))
        {
            if (rect.right - rect.left > ClientWidth() || rect.left < 0)
            {
                ScrollHorizontally(m_scrollX + rect.left);
            }
            else if (rect.right > ClientWidth())
            {
                ScrollHorizontally(m_scrollX + rect.right - ClientWidth());
            }
        }
    }
    if (m_hWnd)
    {
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

bool CListImpl::GetItemRect(int item, int position, RECT& rect) const
{
    const int top = GetTopRow();
    if (item < top || item >= GetItemCount() || item >= top + GetVisibleCount(true))
    {
        return false;
    }
    rect.left = 0;
    rect.right = std::min(ClientWidth(), GetTotalWidth() - 1 - m_scrollX + 1);
    rect.top = m_rowHeight + (item - top) * m_rowHeight;
    rect.bottom = rect.top + m_rowHeight;
    RECT column{};
    if (position >= 0 && GetColumnRect(position, column))
    {
        rect.left = column.left;
        rect.right = column.right;
    }
    return true;
}

void CListImpl::InvalidateItem(int item, int position)
{
    RECT rect{};
    if (m_hWnd && GetItemRect(item, position, rect))
    {
        ui::InvalidateRect(m_hWnd, &rect, FALSE);
    }
}

HWND CListImpl::GetEditor() const
{
    return m_editor ? m_editor->m_hWnd : nullptr;
}

bool CListImpl::EditItem(int item, int position)
{
    EnsureItemVisible(item, position);
    if (position < 0)
    {
        position = FindColumn(0);
    }
    RECT rect{};
    if (!m_hWnd || ui::GetFocus() != m_hWnd || !GetItemRect(item, position, rect))
    {
        return true;
    }
    const int column = GetColumnId(position);
    const UINT flags = GetItemFlags(item, column);
    if ((flags & enumCellFlag_ReadOnly) || GetItemFormat(item, column) != enumCellFormat_Edit)
    {
        return true;
    }
    delete m_editor;
    m_editor = new Editor(*this, item, position, flags);
    LONG style = ui::WS_CHILD | ui::WS_VISIBLE | ui::ES_AUTOHSCROLL;
    if (flags & (enumCellFlag_Integer | enumCellFlag_Decimal))
    {
        style |= ui::ES_RIGHT;
    }
    if (flags & enumCellFlag_UpperCase)
    {
        style |= ui::ES_UPPERCASE;
    }
    if (!m_editor->CreateEx(0, ui::WC_EDITW, GetItemText(item, column).c_str(),
                            static_cast<DWORD>(style), rect.left + 2, rect.top + 3,
                            rect.right - rect.left - 5, rect.bottom - rect.top - 5, m_hWnd, 0))
    {
        delete m_editor;
        m_editor = nullptr;
        return false;
    }
    ui::SendMessageW(m_editor->m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), 0);
    ui::SendMessageW(m_editor->m_hWnd, ui::EM_SETSEL, 0, -1);
    ui::SetFocus(m_editor->m_hWnd);
    return true;
}

void CListImpl::OnEndEdit(const LISTNOTIFY& notify)
{
    const int item = notify.item;
    const int column = GetColumnId(notify.column);
    if (notify.key != 27 && notify.text)
    {
        SetItemText(item, column, *notify.text);
    }
    if (notify.key == 9)
    {
        ui::PostMessageW(m_hWnd, WM_KEYDOWN, static_cast<WPARAM>(ui::VK_TAB), 0);
    }
    if (notify.key != 27)
    {
        Notify(LISTN_MODIFIED, item, column, notify.key, notify.text);
    }
    // The editor is still inside its own message: it goes once that is over.
    ui::PostMessageW(m_hWnd, kDeleteEditor, 0, reinterpret_cast<LPARAM>(m_editor));
    m_editor = nullptr;
    InvalidateItem(item);
}

bool CListImpl::HitTestHeader(POINT point, int& position, bool& bDivider) const
{
    if (point.y < 0 || point.y >= m_rowHeight)
    {
        return false;
    }
    int right = -m_scrollX;
    for (int i = 0; i < GetColumnCount(); ++i)
    {
        const int left = right;
        right += m_columns[static_cast<std::size_t>(i)].width;
        if (point.x >= right - kDividerLeft && point.x <= right + kDividerRight &&
            !m_columns[static_cast<std::size_t>(i)].fixed)
        {
            position = i;
            bDivider = true;
            // Right of the edge: the last hidden column that follows, so it
            // can be dragged open again.
            if (point.x > right && i < GetColumnCount() - 2)
            {
                while (position + 1 < GetColumnCount() &&
                       m_columns[static_cast<std::size_t>(position + 1)].width == 0)
                {
                    ++position;
                }
            }
            return true;
        }
        if (point.x > left && point.x < right)
        {
            position = i;
            bDivider = false;
            return true;
        }
    }
    return false;
}

bool CListImpl::HitTestItem(POINT point, int& item, int& position) const
{
    if (point.y < m_rowHeight)
    {
        return false;
    }
    item = (point.y - m_rowHeight) / m_rowHeight + GetTopRow();
    if (item < 0 || item >= GetItemCount())
    {
        return false;
    }
    position = -1;
    int right = -m_scrollX;
    for (int i = 0; i < GetColumnCount(); ++i)
    {
        const int left = right;
        right += m_columns[static_cast<std::size_t>(i)].width;
        if (left < point.x && point.x < right)
        {
            position = i;
            break;
        }
    }
    return true;
}

void CListImpl::SortColumn(int position)
{
    if (position < 0 || position >= GetColumnCount())
    {
        return;
    }
    const int column = GetColumnId(position);
    if (column == m_sortColumn)
    {
        m_bAscending = !m_bAscending;
        std::reverse(m_items.begin(), m_items.end());
    }
    else
    {
        m_sortColumn = column;
        m_bAscending = true;
        const auto key = static_cast<std::size_t>(column);
        std::stable_sort(m_items.begin(), m_items.end(),
                         [key](const ListItem& a, const ListItem& b)
                         {
                             const std::u16string empty;
                             const std::u16string& left =
                                 key < a.cells.size() ? a.cells[key].text : empty;
                             const std::u16string& right =
                                 key < b.cells.size() ? b.cells[key].text : empty;
                             return left < right;
                         });
    }
    ResetSelected();
}

void CListImpl::DropColumn(int from, int to)
{
    if (from < 0 || from >= GetColumnCount() || to < 0 || to > GetColumnCount() || to == from ||
        to == from + 1)
    {
        return;
    }
    ListColumn column = std::move(m_columns[static_cast<std::size_t>(from)]);
    m_columns.erase(m_columns.begin() + from);
    const int at = from < to && to != 0 ? to - 1 : to;
    m_columns.insert(m_columns.begin() + at, std::move(column));
    if (m_hWnd)
    {
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

int CListImpl::DropPosition(POINT point) const
{
    int position = -1;
    bool bDivider = false;
    if (!HitTestHeader(point, position, bDivider))
    {
        return -1;
    }
    RECT rect{};
    GetColumnRect(position, rect);
    if (point.x >= (rect.left + rect.right) / 2)
    {
        ++position;
    }
    return position == m_draggedColumn || position == m_draggedColumn + 1 ? -1 : position;
}

void CListImpl::ResetScrollBars()
{
    if (!m_hWnd)
    {
        return;
    }
    // A bar shows only while its range exceeds its page; the horizontal
    // bar takes height from the rows, so the vertical one is looked at again.
    for (int pass = 0; pass < 2; ++pass)
    {
        ui::SCROLLINFO vertical;
        vertical.fMask = ui::SIF_RANGE | ui::SIF_PAGE | ui::SIF_POS;
        const int page = std::max(0, ClientHeight() - m_rowHeight);
        const int range = GetItemCount() * m_rowHeight;
        const bool bVertical = page < range;
        vertical.nMax = bVertical ? range - 1 : 0;
        vertical.nPage = bVertical ? static_cast<UINT>(page) : 0;
        vertical.nPos = m_scrollY;
        ui::SetScrollInfo(m_hWnd, ui::SB_VERT, &vertical, TRUE);
        ui::ShowScrollBar(m_hWnd, ui::SB_VERT, bVertical);
        ui::SCROLLINFO horizontal;
        horizontal.fMask = ui::SIF_RANGE | ui::SIF_PAGE | ui::SIF_POS;
        const int width = ClientWidth();
        const bool bHorizontal = width <= GetTotalWidth();
        horizontal.nMax = bHorizontal ? GetTotalWidth() : 0;
        horizontal.nPage = bHorizontal ? static_cast<UINT>(width) : 0;
        horizontal.nPos = m_scrollX;
        ui::SetScrollInfo(m_hWnd, ui::SB_HORZ, &horizontal, TRUE);
        ui::ShowScrollBar(m_hWnd, ui::SB_HORZ, bHorizontal);
    }
}

void CListImpl::PaintHeader(HDC dc, const RECT& client)
{
    RECT band{client.left, 0, client.right, m_rowHeight};
    ui::FillRect(dc, &band, ui::GetSysColorBrush(ui::COLOR_BTNFACE));
    for (int i = 0; i < GetColumnCount(); ++i)
    {
        RECT rect{};
        GetColumnRect(i, rect);
        if (rect.right <= client.left || rect.left >= client.right || rect.right == rect.left)
        {
            continue;
        }
        const ListColumn& column = m_columns[static_cast<std::size_t>(i)];
        if (i == m_pressedColumn && m_draggedColumn < 0)
        {
            ui::FillRect(dc, &rect, ui::GetSysColorBrush(ui::COLOR_3DSHADOW));
        }
        ui::DrawEdge(dc, &rect, EDGE_RAISED, BF_RECT);
        RECT text{rect.left + 6, rect.top, rect.right - 14, rect.bottom};
        ui::DrawTextW(dc, column.title.c_str(), static_cast<int>(column.title.size()), &text,
                      DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        if (column.id == m_sortColumn && !column.fixed && rect.right - rect.left > 20)
        {
            const int x = rect.right - 10;
            const int y = (rect.top + rect.bottom) / 2;
            const POINT up[3] = {{x - 4, y + 2}, {x + 4, y + 2}, {x, y - 2}};
            const POINT down[3] = {{x - 4, y - 2}, {x + 4, y - 2}, {x, y + 2}};
            HGDIOBJ brush = ui::SelectObject(dc, ui::GetSysColorBrush(ui::COLOR_3DSHADOW));
            ui::Polygon(dc, m_bAscending ? up : down, 3);
            ui::SelectObject(dc, brush);
        }
    }
    if (m_draggedColumn >= 0 && m_dropPosition >= 0)
    {
        RECT rect{};
        if (m_dropPosition < GetColumnCount())
        {
            GetColumnRect(m_dropPosition, rect);
        }
        else
        {
            GetColumnRect(GetColumnCount() - 1, rect);
            rect.left = rect.right;
        }
        RECT line{rect.left - 1, 0, rect.left + 1, m_rowHeight};
        ui::FillRect(dc, &line, ui::GetSysColorBrush(ui::COLOR_HIGHLIGHT));
    }
}

void CListImpl::PaintCell(HDC dc, const RECT& rect, const ListCell& cell, UINT format, UINT flags,
                          bool bSelected)
{
    if (format == enumCellFormat_Progress)
    {
        RECT bar{rect.left + 2, rect.top + 3, rect.right - 2, rect.bottom - 3};
        ui::FillRect(dc, &bar, ui::GetSysColorBrush(ui::COLOR_WINDOW));
        ui::FrameRect(dc, &bar, ui::GetSysColorBrush(ui::COLOR_3DSHADOW));
        RECT done{bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1};
        done.right = done.left + (done.right - done.left) * ProgressValue(cell.text) / 100;
        if (done.right > done.left)
        {
            ui::FillRect(dc, &done, ui::GetSysColorBrush(ui::COLOR_HIGHLIGHT));
        }
        return;
    }
    if (format == enumCellFormat_Check || format == enumCellFormat_TriState)
    {
        const int size = std::min(13, static_cast<int>(rect.bottom - rect.top - 4));
        const int x = (rect.left + rect.right - size) / 2;
        const int y = (rect.top + rect.bottom - size) / 2;
        RECT box{x, y, x + size, y + size};
        const double value = NumberOf(cell.text, false);
        UINT state = DFCS_BUTTONCHECK;
        if (value > 0)
        {
            state |= DFCS_CHECKED;
        }
        ui::DrawFrameControl(dc, &box, DFC_BUTTON, state);
        return;
    }
    UINT align = DT_LEFT;
    if (flags & enumCellFlag_AlignRight)
    {
        align = DT_RIGHT;
    }
    else if (flags & enumCellFlag_AlignCentre)
    {
        align = DT_CENTER;
    }
    ui::SetTextColor(dc, bSelected ? ui::GetSysColor(ui::COLOR_HIGHLIGHTTEXT) : cell.textColour);
    RECT text{rect.left + 5, rect.top, rect.right - 5, rect.bottom};
    ui::DrawTextW(dc, cell.text.c_str(), static_cast<int>(cell.text.size()), &text,
                  align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void CListImpl::Paint(HDC dc, const RECT& client)
{
    ui::FillRect(dc, &client, ui::GetSysColorBrush(ui::COLOR_WINDOW));
    HGDIOBJ oldFont = ui::SelectObject(dc, m_font);
    ui::SetBkMode(dc, TRANSPARENT);
    const int top = GetTopRow();
    const int last = std::min(GetItemCount(), top + GetVisibleCount(true));
    const bool bFocused = ui::GetFocus() == m_hWnd;
    for (int item = top; item < last; ++item)
    {
        const ListItem& row = m_items[static_cast<std::size_t>(item)];
        const bool bSelected = m_selected[static_cast<std::size_t>(item)];
        RECT rowRect{};
        GetItemRect(item, -1, rowRect);
        for (int position = 0; position < GetColumnCount(); ++position)
        {
            const int column = GetColumnId(position);
            RECT rect{};
            GetColumnRect(position, rect);
            rect.top = rowRect.top;
            rect.bottom = rowRect.bottom;
            if (rect.right <= client.left || rect.left >= client.right ||
                static_cast<std::size_t>(column) >= row.cells.size())
            {
                continue;
            }
            const ListCell& cell = row.cells[static_cast<std::size_t>(column)];
            const UINT format = GetItemFormat(item, column);
            if (format == enumCellFormat_Cut)
            {
                break;
            }
            const bool bCellSelected =
                bSelected && (!m_bCellFocus || m_selectedCount > 1 || position == m_focusColumn ||
                              m_focusColumn < 0);
            if (bCellSelected && format != enumCellFormat_Progress)
            {
                ui::FillRect(dc, &rect, ui::GetSysColorBrush(ui::COLOR_HIGHLIGHT));
            }
            else
            {
                HBRUSH brush = ui::CreateSolidBrush(cell.background);
                ui::FillRect(dc, &rect, brush);
                ui::DeleteObject(brush);
            }
            PaintCell(dc, rect, cell, format, GetItemFlags(item, column), bCellSelected);
        }
        if (bFocused && item == m_focusItem)
        {
            RECT focus = rowRect;
            if (m_bCellFocus && m_focusColumn >= 0)
            {
                GetItemRect(item, m_focusColumn, focus);
            }
            ui::DrawFocusRect(dc, &focus);
        }
    }
    PaintHeader(dc, client);
    ui::SelectObject(dc, oldFont);
}

void CListImpl::OnVScroll(WORD code)
{
    if (m_editor)
    {
        ui::SetFocus(m_hWnd);
    }
    const int page = std::max(0, ClientHeight() - m_rowHeight);
    switch (code)
    {
    case ui::SB_LINEUP:
        ScrollTo(m_scrollY - m_rowHeight);
        break;
    case ui::SB_LINEDOWN:
        ScrollTo(m_scrollY + m_rowHeight);
        break;
    case ui::SB_PAGEUP:
        ScrollTo(m_scrollY - page);
        break;
    case ui::SB_PAGEDOWN:
        ScrollTo(m_scrollY + page);
        break;
    case ui::SB_TOP:
        ScrollTo(0);
        break;
    case ui::SB_BOTTOM:
        ScrollTo(GetItemCount() * m_rowHeight);
        break;
    case ui::SB_THUMBTRACK:
    case ui::SB_THUMBPOSITION:
    {
        ui::SCROLLINFO info;
        info.fMask = ui::SIF_TRACKPOS;
        ui::GetScrollInfo(m_hWnd, ui::SB_VERT, &info);
        ScrollTo(info.nTrackPos);
        break;
    }
    default:
        break;
    }
}

void CListImpl::OnHScroll(WORD code)
{
    if (m_editor)
    {
        ui::SetFocus(m_hWnd);
    }
    switch (code)
    {
    case ui::SB_LINELEFT:
        ScrollHorizontally(m_scrollX - 5);
        break;
    case ui::SB_LINERIGHT:
        ScrollHorizontally(m_scrollX + 5);
        break;
    case ui::SB_PAGELEFT:
        ScrollHorizontally(m_scrollX - ClientWidth());
        break;
    case ui::SB_PAGERIGHT:
        ScrollHorizontally(m_scrollX + ClientWidth());
        break;
    case ui::SB_TOP:
        ScrollHorizontally(0);
        break;
    case ui::SB_BOTTOM:
        ScrollHorizontally(GetTotalWidth());
        break;
    case ui::SB_THUMBTRACK:
    case ui::SB_THUMBPOSITION:
    {
        ui::SCROLLINFO info;
        info.fMask = ui::SIF_TRACKPOS;
        ui::GetScrollInfo(m_hWnd, ui::SB_HORZ, &info);
        ScrollHorizontally(info.nTrackPos);
        break;
    }
    default:
        break;
    }
}

void CListImpl::OnTypeAhead(char16_t letter)
{
    const int column = m_sortColumn >= 0 ? m_sortColumn : 0;
    int focus = -1;
    int position = -1;
    GetFocusItem(focus, position);
    const DWORD now = platform::base::GetTickCount();
    int start = focus + 1;
    if (now - m_typeAheadTick >= kTypeAheadMs || m_typeAhead.empty())
    {
        if (!m_typeAhead.empty() && m_typeAhead[0] != letter)
        {
            start = 0;
        }
        m_typeAhead = std::u16string(1, letter);
    }
    else if (letter != m_typeAhead[0])
    {
        m_typeAhead += letter;
        if (m_typeAhead.size() >= 2 && StartsWithNoCase(GetItemText(focus, column), m_typeAhead))
        {
            m_typeAheadTick = now;
            return;
        }
    }
    m_typeAheadTick = now;
    for (int n = 0; n < GetItemCount(); ++n)
    {
        const int item = (start + n) % GetItemCount();
        if (StartsWithNoCase(GetItemText(item, column), m_typeAhead))
        {
            SelectItem(item, position, 0);
            SetFocusItem(item, position);
            return;
        }
    }
}

void CListImpl::OnKeyDown(WPARAM key)
{
    const bool bControl = ui::GetKeyState(ui::VK_CONTROL) < 0;
    const bool bShift = ui::GetKeyState(ui::VK_SHIFT) < 0;
    int item = -1;
    int position = -1;
    GetFocusItem(item, position);
    if (!m_bCellFocus)
    {
        position = -1;
    }
    const int count = GetItemCount();
    const int visible = GetVisibleCount(false);
    bool bMoved = true;
    switch (key)
    {
    case ui::VK_TAB:
        if (bControl || !m_bCellFocus || GetColumnCount() == 0)
        {
            return;
        }
        position = std::clamp(position + (bShift ? -1 : 1), 0, GetColumnCount() - 1);
        break;
    case ui::VK_PRIOR:
        item = item >= std::max(visible, 1) ? item - (visible - 1) : 0;
        break;
    case ui::VK_HOME:
        item = 0;
        break;
    case ui::VK_NEXT:
        item = item + std::max(visible - 1, 0) < count - 1 ? item + visible - 1 : count - 1;
        break;
    case ui::VK_END:
        item = count - 1;
        break;
    case ui::VK_UP:
        item = std::max(item - 1, 0);
        break;
    case ui::VK_DOWN:
        item = std::min(item + 1, count - 1);
        break;
    case ui::VK_LEFT:
    case ui::VK_RIGHT:
        if (m_bCellFocus)
        {
            position = std::clamp(position + (key == ui::VK_LEFT ? -1 : 1), 0,
                                  std::max(0, GetColumnCount() - 1));
        }
        else
        {
            ScrollHorizontally(m_scrollX + (key == ui::VK_LEFT ? -1 : 1) * (bControl ? 50 : 5));
            return;
        }
        break;
    default:
        bMoved = false;
        break;
    }
    if (bMoved)
    {
        if (count == 0)
        {
            return;
        }
        item = std::clamp(item, 0, count - 1);
        SetFocusItem(item, position);
        if (!bControl)
        {
            SelectItem(item, position, bShift ? ui::MK_SHIFT : 0);
        }
        return;
    }
    if (key == ui::VK_SPACE && item >= 0)
    {
        const int column = GetColumnId(position >= 0 ? position : FindColumn(0));
        const UINT format = GetItemFormat(item, column);
        if ((format == enumCellFormat_Check || format == enumCellFormat_TriState) &&
            !(GetItemFlags(item, column) & enumCellFlag_ReadOnly))
        {
            const int value = static_cast<int>(NumberOf(GetItemText(item, column), false));
            const int next = format == enumCellFormat_Check ? (value > 0 ? 0 : 1)
                                                            : (value < 0    ? 0
                                                               : value == 0 ? 1
                                                                            : -1);
            SetItemText(item, column, Widen(std::to_string(next)));
            Notify(LISTN_MODIFIED, item, column);
            InvalidateItem(item);
        }
        return;
    }
    if (key == 'A' && bControl)
    {
        std::fill(m_selected.begin(), m_selected.end(), true);
        m_selectedCount = count;
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    if (!bControl && ((key >= 'A' && key <= 'Z') || (key >= 0xC0 && key <= 0xDE && key != 0xD7)))
    {
        OnTypeAhead(static_cast<char16_t>(key));
    }
}

void CListImpl::OnLButtonDown(POINT point, WPARAM keys)
{
    ui::SetFocus(m_hWnd);
    int position = -1;
    bool bDivider = false;
    if (HitTestHeader(point, position, bDivider))
    {
        ui::SetCapture(m_hWnd);
        m_bButtonDown = true;
        m_pressPoint = point;
        if (bDivider)
        {
            m_resizingColumn = position;
            m_resizeStartWidth = GetColumnWidth(position);
            m_resizeStartX = point.x;
        }
        else
        {
            m_pressedColumn = position;
        }
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    int item = -1;
    if (HitTestItem(point, item, position))
    {
        // A press on one of several selected rows keeps them; the release
        // narrows the selection to it.
        if (!(IsSelected(item) && m_selectedCount > 1 && !(keys & (ui::MK_SHIFT | ui::MK_CONTROL))))
        {
            SelectItem(item, position, keys);
        }
        m_focusItem = item;
        m_focusColumn = position;
        const int column = GetColumnId(position);
        const UINT format = GetItemFormat(item, column);
        if ((format == enumCellFormat_Check || format == enumCellFormat_TriState) &&
            !(GetItemFlags(item, column) & enumCellFlag_ReadOnly) &&
            !(keys & (ui::MK_SHIFT | ui::MK_CONTROL)))
        {
            const int value = static_cast<int>(NumberOf(GetItemText(item, column), false));
            const int next = format == enumCellFormat_Check ? (value > 0 ? 0 : 1)
                                                            : (value < 0    ? 0
                                                               : value == 0 ? 1
                                                                            : -1);
            SetItemText(item, column, Widen(std::to_string(next)));
            Notify(LISTN_MODIFIED, item, column);
        }
        else if (format == enumCellFormat_Link &&
                 !(GetItemFlags(item, column) & enumCellFlag_ReadOnly))
        {
            Notify(LISTN_LINK, item, column);
        }
        else if (m_selectedCount == 1 && IsSelected(item))
        {
            (void)EditItem(item, position);
        }
    }
    else
    {
        if (!(keys & (ui::MK_SHIFT | ui::MK_CONTROL)))
        {
            ResetSelected();
        }
        // A press beside the rows starts a rubber band.
        ui::SetCapture(m_hWnd);
        m_bButtonDown = true;
        m_bBand = true;
        m_bandStart = POINT{point.x + m_scrollX, point.y + m_scrollY};
    }
}

void CListImpl::UpdateBand(POINT point)
{
    const POINT end{point.x + m_scrollX, point.y + m_scrollY};
    const int top = std::min(m_bandStart.y, end.y);
    const int bottom = std::max(m_bandStart.y, end.y);
    std::fill(m_selected.begin(), m_selected.end(), false);
    m_selectedCount = 0;
    m_anchor = -1;
    if (std::min(m_bandStart.x, end.x) < GetTotalWidth() + 1 && bottom > top)
    {
        // Row r covers scrolled y from header + r rows to one row further.
        const int first = std::max(0, (top - m_rowHeight) / m_rowHeight);
        const int last = std::min(GetItemCount() - 1, (bottom - m_rowHeight) / m_rowHeight);
        for (int row = first; row <= last && bottom >= m_rowHeight; ++row)
        {
            m_selected[static_cast<std::size_t>(row)] = true;
            ++m_selectedCount;
            if (m_anchor < 0)
            {
                m_anchor = row;
            }
            m_focusItem = row;
        }
        m_focusColumn = -1;
    }
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CListImpl::OnMouseMove(POINT point, WPARAM keys)
{
    if (!m_bButtonDown || !(keys & ui::MK_LBUTTON))
    {
        return;
    }
    if (m_bBand)
    {
        UpdateBand(point);
        return;
    }
    if (m_resizingColumn >= 0)
    {
        SetColumnWidth(m_resizingColumn, m_resizeStartWidth + point.x - m_resizeStartX);
        return;
    }
    if (m_pressedColumn >= 0 && m_draggedColumn < 0 &&
        (std::abs(point.x - m_pressPoint.x) > kDragThreshold ||
         std::abs(point.y - m_pressPoint.y) > kDragThreshold))
    {
        m_draggedColumn = m_pressedColumn;
    }
    if (m_draggedColumn >= 0)
    {
        m_dropPosition = DropPosition(point);
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CListImpl::OnLButtonUp(POINT point, WPARAM keys)
{
    const bool bWasDown = m_bButtonDown;
    m_bButtonDown = false;
    ui::ReleaseCapture();
    if (m_bBand)
    {
        // A band ends without a click.
        m_bBand = false;
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    if (m_draggedColumn >= 0)
    {
        const int to = DropPosition(point);
        if (to >= 0)
        {
            DropColumn(m_draggedColumn, to);
        }
    }
    else if (m_pressedColumn >= 0 && bWasDown)
    {
        SortColumn(m_pressedColumn);
    }
    const bool bHeader = m_pressedColumn >= 0 || m_resizingColumn >= 0;
    m_pressedColumn = m_draggedColumn = m_dropPosition = m_resizingColumn = -1;
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    if (bHeader)
    {
        return;
    }
    int item = -1;
    int position = -1;
    const bool bOnItem = HitTestItem(point, item, position);
    if (bOnItem && IsSelected(item) && m_selectedCount > 1 &&
        !(keys & (ui::MK_SHIFT | ui::MK_CONTROL)))
    {
        SelectItem(item, position, 0);
    }
    Notify(LISTN_CLICK, bOnItem ? item : -1, bOnItem && position >= 0 ? GetColumnId(position) : -1);
}

LRESULT CListImpl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_PAINT:
    {
        ui::PAINTSTRUCT paint;
        HDC dc = ui::BeginPaint(m_hWnd, &paint);
        RECT client{};
        ui::GetClientRect(m_hWnd, &client);
        Paint(dc, client);
        ui::EndPaint(m_hWnd, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        ScrollTo(m_scrollY);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
    case WM_GETDLGCODE:
        return ui::DLGC_WANTARROWS | ui::DLGC_WANTTAB | ui::DLGC_WANTCHARS;
    case WM_KEYDOWN:
        OnKeyDown(wParam);
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(PointOf(lParam), wParam);
        return 0;
    case WM_LBUTTONDBLCLK:
    {
        OnLButtonDown(PointOf(lParam), wParam);
        int position = -1;
        bool bDivider = false;
        if (HitTestHeader(PointOf(lParam), position, bDivider) && bDivider)
        {
            m_resizingColumn = -1;
            m_bButtonDown = false;
            ui::ReleaseCapture();
            (void)AutoSizeColumn(position);
        }
        int item = -1;
        const bool bOnItem = HitTestItem(PointOf(lParam), item, position);
        Notify(LISTN_DBLCLK, bOnItem ? item : -1,
               bOnItem && position >= 0 ? GetColumnId(position) : -1);
        return 0;
    }
    case WM_MOUSEMOVE:
        OnMouseMove(PointOf(lParam), wParam);
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(PointOf(lParam), wParam);
        return 0;
    case WM_RBUTTONDOWN:
    {
        ui::SetFocus(m_hWnd);
        int item = -1;
        int position = -1;
        if (HitTestItem(PointOf(lParam), item, position) && !IsSelected(item))
        {
            SelectItem(item, position, wParam);
        }
        return 0;
    }
    case WM_RBUTTONUP:
    {
        int item = -1;
        int position = -1;
        const bool bOnItem = HitTestItem(PointOf(lParam), item, position);
        if (!bOnItem)
        {
            ResetSelected();
        }
        Notify(LISTN_RCLICK, bOnItem ? item : -1,
               bOnItem && position >= 0 ? GetColumnId(position) : -1);
        return 0;
    }
    case WM_MOUSEWHEEL:
    {
        if (m_editor)
        {
            ui::SetFocus(m_hWnd);
        }
        const int delta = static_cast<short>(HIWORD(wParam));
        const int lines = delta * m_wheelLines / 120;
        ScrollTo(m_scrollY - lines * m_rowHeight);
        return 0;
    }
    case WM_VSCROLL:
        OnVScroll(LOWORD(wParam));
        return 0;
    case WM_HSCROLL:
        OnHScroll(LOWORD(wParam));
        return 0;
    case kCancelMode:
        if (m_bButtonDown)
        {
            ui::ReleaseCapture();
        }
        m_bButtonDown = false;
        m_bBand = false;
        m_pressedColumn = m_draggedColumn = m_dropPosition = m_resizingColumn = -1;
        return 0;
    case WM_NOTIFY:
    {
        const auto* notify = reinterpret_cast<const LISTNOTIFY*>(lParam);
        if (notify && notify->hdr.code == LISTN_ENDEDIT && m_editor &&
            notify->hdr.hwndFrom == m_editor->m_hWnd)
        {
            OnEndEdit(*notify);
            return 0;
        }
        break;
    }
    case kDeleteEditor:
        delete reinterpret_cast<Editor*>(lParam);
        return 0;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
} // namespace listctrl
