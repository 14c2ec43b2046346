#include "helper/updater/listctrl/ListCtrl.h"

#include "helper/updater/listctrl/HeaderDrag.h"
#include "helper/updater/listctrl/ListEditors.h"
#include "platform/base/time.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/controls/date_time.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/controls/tooltip.h"
#include "platform/ui/dc.h"
#include "platform/ui/font.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image.h"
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
constexpr int kBandThreshold = 3;
constexpr DWORD kTypeAheadMs = 800;
constexpr UINT kCancelMode = 0x001F;    // WM_CANCELMODE
constexpr UINT kSettingChange = 0x001A; // WM_SETTINGCHANGE
constexpr UINT kFontChange = 0x001D;    // WM_FONTCHANGE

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

bool ParseCellDate(const std::u16string& text, SYSTEMTIME& date)
{
    if (text.empty())
    {
        return false;
    }
    auto part = [&](std::size_t at, std::size_t length)
    {
        int value = 0;
        for (std::size_t i = at; i < at + length && i < text.size(); ++i)
        {
            value = text[i] >= u'0' && text[i] <= u'9' ? value * 10 + (text[i] - u'0') : value;
        }
        return static_cast<WORD>(value);
    };
    date = SYSTEMTIME{};
    date.wYear = part(0, 4);
    date.wMonth = part(4, 2);
    date.wDay = part(6, 2);
    date.wHour = part(8, 2);
    date.wMinute = part(10, 2);
    date.wSecond = part(12, 2);
    return true;
}

std::u16string CellDateText(const SYSTEMTIME& date)
{
    char szText[32] = {};
    std::snprintf(szText, sizeof szText, "%04d%02d%02d%02d%02d%02d", date.wYear % 10000,
                  date.wMonth % 100, date.wDay % 100, date.wHour % 100, date.wMinute % 100,
                  date.wSecond % 100);
    return Widen(szText);
}

std::u16string DisplayDate(const std::u16string& text, UINT flags)
{
    SYSTEMTIME date{};
    if (!ParseCellDate(text, date))
    {
        return {};
    }
    if (flags & enumCellFlag_DateOnly)
    {
        return date.wYear == 0 ? std::u16string()
                               : ui::FormatDateTimePicture(ui::LocaleShortDatePicture(), date);
    }
    if (flags & enumCellFlag_TimeOnly)
    {
        return ui::FormatDateTimePicture(ui::LocaleTimePicture(), date);
    }
    return ui::FormatDateTimePicture(ui::LocaleShortDatePicture(), date) + u" " +
           ui::FormatDateTimePicture(ui::LocaleTimePicture(), date);
}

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

CListImpl::CListImpl()
    : m_headerFormat(
          static_cast<ui::CLIPFORMAT>(ui::RegisterClipboardFormatW(u"HEADERCLIPBOARDFORMAT")))
{
}

CListImpl::~CListImpl()
{
    StopAnimation();
    m_dropArrows.reset();
    if (m_toolTip)
    {
        ui::DestroyWindow(m_toolTip);
    }
    m_titleTip.reset();
    m_edit.reset();
    m_combo.reset();
    m_date.reset();
    FreeSettings();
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
    if (!LoadSettings())
    {
        return false;
    }
    const LONG style = ui::GetWindowLongW(m_hWnd, GWL_STYLE);
    ui::SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~ui::WS_BORDER) | ui::WS_CLIPCHILDREN);
    const LONG exStyle = ui::GetWindowLongW(m_hWnd, GWL_EXSTYLE);
    ui::SetWindowLongW(m_hWnd, GWL_EXSTYLE,
                       (exStyle & ~ui::WS_EX_CLIENTEDGE) | ui::WS_EX_STATICEDGE);
    ui::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                     ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_FRAMECHANGED);
    // Without the registration the columns stay where they are; the rest works.
    (void)RegisterDragDrop(*this, m_hWnd, m_headerFormat);
    if (!m_toolTip)
    {
        m_toolTip = ui::CreateWindowExW(ui::WS_EX_TOPMOST, ui::TOOLTIPS_CLASSW, u"",
                                        ui::WS_POPUP | ui::TTS_ALWAYSTIP, 0, 0, 0, 0, m_hWnd,
                                        nullptr, nullptr, nullptr);
        if (!m_toolTip)
        {
            return false;
        }
        ui::SendMessageW(m_toolTip, ui::TTM_SETMAXTIPWIDTH, 0, 0x7FFF);
    }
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
        column.width = kImageSize + 5;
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
    ListCell cell;
    cell.format = format;
    cell.flags = flags;
    cell.background = background;
    cell.textColour = textColour;
    item.cells.resize(m_columns.size(), cell);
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

UINT CListImpl::GetColumnFormat(int position) const
{
    return position >= 0 && position < GetColumnCount()
               ? m_columns[static_cast<std::size_t>(position)].format
               : 0;
}

UINT CListImpl::GetColumnFlags(int position) const
{
    return position >= 0 && position < GetColumnCount()
               ? m_columns[static_cast<std::size_t>(position)].flags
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
            int imageWidth = 0;
            int imageHeight = 0;
            if (cell.image >= 0 && m_imageList)
            {
                ui::ImageList_GetIconSize(m_imageList, &imageWidth, &imageHeight);
            }
            width = std::max(width, extent(cell.text) + imageWidth);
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

bool CListImpl::GetItem(int item, int column, ListCell& cell) const
{
    const ListCell* found = const_cast<CListImpl*>(this)->Cell(item, column);
    if (!found)
    {
        return false;
    }
    cell = *found;
    return true;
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
    if (!cell)
    {
        return 0;
    }
    return cell->format ? cell->format : GetColumnFormat(FindColumn(column));
}

UINT CListImpl::GetItemFlags(int item, int column) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    if (!cell)
    {
        return 0;
    }
    return cell->flags ? cell->flags : GetColumnFlags(FindColumn(column));
}

int CListImpl::GetItemImage(int item, int column) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    return cell ? cell->image : -1;
}

HFONT CListImpl::GetItemFont(int item, int column) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    if (!cell)
    {
        return nullptr;
    }
    return cell->font ? cell->font : m_font;
}

bool CListImpl::GetItemColours(int item, int column, COLORREF& background, COLORREF& text) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    if (!cell)
    {
        return false;
    }
    background = cell->background;
    text = cell->textColour;
    return true;
}

bool CListImpl::GetItemDate(int item, int column, SYSTEMTIME& date) const
{
    return ParseCellDate(GetItemText(item, column), date);
}

bool CListImpl::SetItemDate(int item, int column, const SYSTEMTIME& date)
{
    return SetItemText(item, column, CellDateText(date));
}

bool CListImpl::GetColumnComboList(int position, std::vector<std::u16string>& list) const
{
    if (position < 0 || position >= GetColumnCount())
    {
        return false;
    }
    list = m_columns[static_cast<std::size_t>(position)].comboList;
    return !list.empty();
}

bool CListImpl::GetItemComboList(int item, int column, std::vector<std::u16string>& list) const
{
    const ListCell* cell = const_cast<CListImpl*>(this)->Cell(item, column);
    if (!cell)
    {
        return false;
    }
    if (!cell->comboList.empty())
    {
        list = cell->comboList;
        return true;
    }
    return GetColumnComboList(FindColumn(column), list);
}

std::u16string CListImpl::GetItemToolTip(int item) const
{
    return item >= 0 && item < GetItemCount() ? m_items[static_cast<std::size_t>(item)].toolTip
                                              : std::u16string();
}

bool CListImpl::SetItemToolTip(int item, const std::u16string& text)
{
    if (item < 0 || item >= GetItemCount())
    {
        return false;
    }
    m_items[static_cast<std::size_t>(item)].toolTip = text;
    return true;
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
    if (!m_hWnd)
    {
        return;
    }
    // A row that was not wholly in view scrolls first: its editor follows
    // once the view settled.
    if (IsItemVisible(item, m_selectedCount <= 1 ? position : -1, false))
    {
        if (m_focusItem >= 0 && m_focusColumn >= 0)
        {
            (void)EditItem(m_focusItem, m_focusColumn);
        }
    }
    else
    {
        ui::SetTimer(m_hWnd, kEditTimer, 250, nullptr);
    }
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
}

bool CListImpl::GetFocusItem(int& item, int& position) const
{
    item = IsSelected(m_focusItem) ? m_focusItem : -1;
    // Every row painted asks: an empty selection must not cost a search.
    if (item < 0 && m_selectedCount > 0)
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
        HideTitleTip();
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
    for (const ui::WindowObject* editor : {static_cast<const ui::WindowObject*>(m_edit.get()),
                                           static_cast<const ui::WindowObject*>(m_combo.get()),
                                           static_cast<const ui::WindowObject*>(m_date.get())})
    {
        if (editor && editor->m_hWnd && ui::IsWindowVisible(editor->m_hWnd))
        {
            return editor->m_hWnd;
        }
    }
    return nullptr;
}

bool CListImpl::EditItem(int item, int position)
{
    EnsureItemVisible(item, position);
    RECT rect{};
    if (!m_hWnd || ui::GetFocus() != m_hWnd || !GetItemRect(item, position, rect))
    {
        return true;
    }
    if (position < 0)
    {
        position = FindColumn(0);
    }
    const int column = GetColumnId(position);
    const UINT flags = GetItemFlags(item, column);
    const UINT format = GetItemFormat(item, column);
    if ((flags & enumCellFlag_ReadOnly) ||
        (format != enumCellFormat_Edit && format != enumCellFormat_DateTime &&
         format != enumCellFormat_Combo))
    {
        return true;
    }
    std::vector<std::u16string> list;
    if (format == enumCellFormat_Combo && !GetItemComboList(item, column, list))
    {
        return true;
    }
    m_bEditing = true;
    HideTitleTip();
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    ui::UpdateWindow(m_hWnd);
    bool bShown = false;
    if (format == enumCellFormat_Edit)
    {
        if (!m_edit)
        {
            m_edit = std::make_unique<CListEdit>(*this);
        }
        bShown = m_edit->Show(m_hWnd, item, position, rect, flags, GetItemText(item, column));
    }
    else if (format == enumCellFormat_DateTime)
    {
        if (!m_date)
        {
            m_date = std::make_unique<CListDate>(*this);
        }
        SYSTEMTIME date{};
        GetItemDate(item, column, date);
        bShown = m_date->Show(m_hWnd, item, position, rect, flags, date);
    }
    else
    {
        if (!m_combo)
        {
            m_combo = std::make_unique<CListCombo>(*this);
        }
        bShown = m_combo->Show(m_hWnd, item, position, rect, flags, GetItemText(item, column),
                               IsThemed(), list);
    }
    if (!bShown)
    {
        // Nothing opened over the cell, so nothing will end an edit.
        m_bEditing = false;
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return bShown;
}

void CListImpl::OnEndEdit(const LISTNOTIFY& notify)
{
    m_bEditing = false;
    const int item = notify.item;
    const int column = GetColumnId(notify.column);
    if (notify.key != 27)
    {
        if (notify.date)
        {
            const bool bDate = notify.text && NumberOf(*notify.text, false) != 0;
            bDate ? (void)SetItemDate(item, column, *notify.date)
                  : (void)SetItemText(item, column, u"");
        }
        else if (notify.text)
        {
            SetItemText(item, column, *notify.text);
        }
        if (notify.key == 9)
        {
            ui::PostMessageW(m_hWnd, WM_KEYDOWN, static_cast<WPARAM>(ui::VK_TAB), 0);
        }
        const std::u16string text = GetItemText(item, column);
        Notify(LISTN_MODIFIED, item, column, notify.key, &text);
    }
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
    const HCURSOR previous = ui::SetCursor(ui::LoadCursorW(nullptr, ui::IDC_WAIT));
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
    ui::SetCursor(previous);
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
        m_bVerticalBar = bVertical;
        m_bHorizontalBar = bHorizontal;
    }
    // Narrower columns leave no view beyond their end.
    const int maxX = std::max(0, GetTotalWidth() + 1 - ClientWidth());
    if (m_scrollX > maxX)
    {
        m_scrollX = maxX;
        ui::SetScrollPos(m_hWnd, ui::SB_HORZ, m_scrollX, TRUE);
    }
}

void CListImpl::OnVScroll(WORD code)
{
    if (m_bEditing)
    {
        ui::SetFocus(m_hWnd);
    }
    HideTitleTip();
    const int page = std::max(0, ClientHeight() - m_rowHeight);
    const int before = m_scrollY;
    bool bSlide = false;
    switch (code)
    {
    case ui::SB_LINEUP:
        ScrollTo(m_scrollY - m_rowHeight);
        bSlide = true;
        break;
    case ui::SB_LINEDOWN:
        ScrollTo(m_scrollY + m_rowHeight);
        bSlide = true;
        break;
    case ui::SB_PAGEUP:
        ScrollTo(m_scrollY - page);
        bSlide = true;
        break;
    case ui::SB_PAGEDOWN:
        ScrollTo(m_scrollY + page);
        bSlide = true;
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
        if (info.nTrackPos != m_scrollY)
        {
            ScrollTo(info.nTrackPos);
        }
        break;
    }
    case ui::SB_ENDSCROLL:
        m_bAnimationStarted = false;
        return;
    default:
        return;
    }
    // One slide per press of the bar: a held bar repeats its moves at once.
    if (bSlide && m_bSmoothScroll && !m_bAnimationStarted && before != m_scrollY)
    {
        StartAnimation(before / m_rowHeight, m_scrollY / m_rowHeight);
    }
    else
    {
        StopAnimation();
    }
}

void CListImpl::OnHScroll(WORD code)
{
    StopAnimation();
    if (m_bEditing)
    {
        ui::SetFocus(m_hWnd);
    }
    HideTitleTip();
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
        if (info.nTrackPos != m_scrollX)
        {
            ScrollHorizontally(info.nTrackPos);
        }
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
        // A new search starts at the top, unless it repeats the last one's
        // letter (a first search repeats nothing).
        if (m_typeAhead.empty() || m_typeAhead[0] != letter)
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
    StopAnimation();
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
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
    // Whether the key is one of navigation, and whether it moves the focus
    // to another item or only to another cell (or nowhere).
    bool bNavigation = true;
    bool bItemMoves = true;
    switch (key)
    {
    case ui::VK_TAB:
        if (bControl)
        {
            return;
        }
        if (m_bCellFocus && GetColumnCount() > 0)
        {
            position = std::clamp(position + (bShift ? -1 : 1), 0, GetColumnCount() - 1);
        }
        bItemMoves = false;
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
        }
        bItemMoves = false;
        break;
    default:
        bNavigation = false;
        break;
    }
    if (bNavigation)
    {
        if (count == 0)
        {
            return;
        }
        if (bItemMoves)
        {
            item = std::clamp(item, 0, count - 1);
        }
        if (bItemMoves || m_bCellFocus)
        {
            SetFocusItem(item, position);
        }
        // Without Control the focus item is selected again, also when only
        // the view or the focus cell moved.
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
    HideTitleTip();
    m_bButtonDown = true;
    m_pressPoint = point;
    m_bandPoint = point;
    StopAnimation();
    ui::SetFocus(m_hWnd);
    ui::SetCapture(m_hWnd);
    int position = -1;
    bool bDivider = false;
    if (HitTestHeader(point, position, bDivider))
    {
        if (bDivider && !m_columns[static_cast<std::size_t>(position)].fixed)
        {
            ui::SetCursor(m_resizeCursor);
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
    if (!HitTestItem(point, item, position))
    {
        // The selection stays: a move on from here makes a rubber band, a
        // release is a click beside the rows.
        m_anchor = -1;
        return;
    }
    // A press on one of several selected rows keeps them; the release
    // narrows the selection to it.
    if (!(IsSelected(item) && m_selectedCount > 1 && !(keys & (ui::MK_SHIFT | ui::MK_CONTROL))))
    {
        SelectItem(item, position, keys);
    }
    const int column = GetColumnId(position);
    const UINT format = GetItemFormat(item, column);
    if (position < 0 || (GetItemFlags(item, column) & enumCellFlag_ReadOnly))
    {
        return;
    }
    if (format == enumCellFormat_Check || format == enumCellFormat_TriState)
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
    else if (format == enumCellFormat_Link)
    {
        ui::SetCursor(m_linkCursor);
        Notify(LISTN_LINK, item, column);
    }
}

void CListImpl::RebuildBand()
{
    const POINT end{m_bandPoint.x + m_scrollX, m_bandPoint.y + m_scrollY};
    m_bandRect = RECT{std::min(m_bandStart.x, end.x), std::min(m_bandStart.y, end.y),
                      std::max(m_bandStart.x, end.x), std::max(m_bandStart.y, end.y)};
    const int top = m_bandRect.top;
    const int bottom = m_bandRect.bottom;
    if (bottom <= top && m_bandRect.right <= m_bandRect.left)
    {
        return;
    }
    std::fill(m_selected.begin(), m_selected.end(), false);
    m_selectedCount = 0;
    m_anchor = -1;
    if (m_bandRect.left < GetTotalWidth() + 1 && bottom > top)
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

void CListImpl::AutoScrollBand()
{
    m_bandScrollTick = platform::base::GetTickCount();
    if (m_bandPoint.y < m_rowHeight)
    {
        ScrollTo(m_scrollY - m_rowHeight);
    }
    else if (m_bandPoint.y > ClientHeight())
    {
        ScrollTo(m_scrollY + m_rowHeight);
    }
    if (m_bandPoint.x < 0)
    {
        ScrollHorizontally(m_scrollX - 5);
    }
    else if (m_bandPoint.x > ClientWidth())
    {
        ScrollHorizontally(m_scrollX + 5);
    }
}

void CListImpl::UpdateBand(POINT point)
{
    m_bandPoint = point;
    ui::SetTimer(m_hWnd, kBandTimer, 20, nullptr);
    if (platform::base::GetTickCount() - m_bandScrollTick > 10)
    {
        AutoScrollBand();
    }
    RebuildBand();
}

void CListImpl::OnShrinkTimer()
{
    const int maxX = std::max(0, GetTotalWidth() + 1 - ClientWidth());
    if (m_resizingColumn < 0 || !m_bHorizontalBar || m_bandPoint.x >= m_shrinkX ||
        m_bandPoint.x >= m_resizeStartX || m_scrollX < maxX)
    {
        ui::KillTimer(m_hWnd, kShrinkTimer);
        m_bShrinking = false;
        return;
    }
    const int width = std::max(0, GetColumnWidth(m_resizingColumn) - (m_shrinkX - m_bandPoint.x));
    m_resizeStartWidth = width;
    SetColumnWidth(m_resizingColumn, width);
}

void CListImpl::UpdateItemToolTip(int item)
{
    const std::u16string text = GetItemToolTip(item).substr(0, 0x7FFF);
    ui::TOOLINFOW info;
    info.hwnd = m_hWnd;
    info.uId = 1000;
    if (text.empty())
    {
        ui::SendMessageW(m_toolTip, ui::TTM_ACTIVATE, FALSE, 0);
        ui::SendMessageW(m_toolTip, ui::TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        m_toolTipItem = -1;
        return;
    }
    if (item == m_toolTipItem)
    {
        return;
    }
    ui::SendMessageW(m_toolTip, ui::TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    GetItemRect(item, -1, info.rect);
    std::u16string copy = text;
    info.lpszText = copy.data();
    ui::SendMessageW(m_toolTip, ui::TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    ui::SendMessageW(m_toolTip, ui::TTM_ACTIVATE, TRUE, 0);
    m_toolTipItem = item;
}

HWND CListImpl::GetTitleTip() const
{
    return m_titleTip ? m_titleTip->m_hWnd : nullptr;
}

bool CListImpl::IsTitleTipShown() const
{
    return m_titleTip && m_titleTip->IsShown();
}

void CListImpl::HideTitleTip(bool bForget)
{
    if (m_titleTip)
    {
        m_titleTip->Hide();
    }
    if (bForget)
    {
        m_tipItem = m_tipPosition = -1;
    }
}

void CListImpl::OfferTitleTip(int item, int position, POINT point)
{
    if (m_bEditing || !m_titleTip || (item == m_tipItem && position == m_tipPosition))
    {
        return;
    }
    RECT rect{};
    if (position < 0 || !GetItemRect(item, position, rect))
    {
        HideTitleTip();
        return;
    }
    const int column = GetColumnId(position);
    rect.left += (position == 0 ? 4 : 3) + 4;
    rect.right -= 4;
    int imageWidth = 0;
    int imageHeight = 0;
    if (m_imageList && GetItemImage(item, column) >= 0 &&
        ui::ImageList_GetIconSize(m_imageList, &imageWidth, &imageHeight))
    {
        rect.left += imageWidth + 4;
    }
    std::u16string text;
    if (point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
        point.y < rect.bottom)
    {
        const UINT format = GetItemFormat(item, column);
        if (format == enumCellFormat_DateTime)
        {
            text = DisplayDate(GetItemText(item, column), GetItemFlags(item, column));
        }
        else if (format != enumCellFormat_Check && format != enumCellFormat_TriState &&
                 format != enumCellFormat_Progress)
        {
            text = GetItemText(item, column);
        }
    }
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ui::ClientToScreen(m_hWnd, &corners[0]);
    ui::ClientToScreen(m_hWnd, &corners[1]);
    const RECT screen{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    if (!text.empty() && m_titleTip->Show(screen, text, GetItemToolTip(item)))
    {
        m_tipItem = item;
        m_tipPosition = position;
        return;
    }
    HideTitleTip();
}

void CListImpl::OnMouseMove(POINT point, WPARAM keys)
{
    const bool bHeld = (keys & ui::MK_LBUTTON) != 0;
    if (!bHeld && m_bButtonDown)
    {
        m_bButtonDown = false;
        if (ui::GetCapture() == m_hWnd)
        {
            ui::ReleaseCapture();
        }
    }
    if (!m_bTrackingLeave)
    {
        ui::TRACKMOUSEEVENT track;
        track.dwFlags = ui::TME_LEAVE;
        track.hwndTrack = m_hWnd;
        m_bTrackingLeave = ui::TrackMouseEvent(&track) != FALSE;
    }
    if (bHeld && m_bButtonDown)
    {
        if (m_resizingColumn >= 0)
        {
            m_bandPoint = point;
            if (m_bShrinking)
            {
                return;
            }
            const int width = std::max(0, m_resizeStartWidth + point.x - m_resizeStartX);
            const int maxX = std::max(0, GetTotalWidth() + 1 - ClientWidth());
            if (m_bHorizontalBar && m_scrollX >= maxX && m_scrollX > 0 &&
                width < GetColumnWidth(m_resizingColumn))
            {
                // The view cannot follow a narrower column any more: the
                // column keeps shrinking while the pointer stays left.
                m_shrinkX = point.x;
                m_bShrinking = true;
                ui::SetTimer(m_hWnd, kShrinkTimer, 20, nullptr);
                return;
            }
            SetColumnWidth(m_resizingColumn, width);
            return;
        }
        if (m_bBand)
        {
            UpdateBand(point);
            return;
        }
        if (m_pressedColumn >= 0 && (std::abs(point.x - m_pressPoint.x) > kDragThreshold ||
                                     std::abs(point.y - m_pressPoint.y) > kDragThreshold))
        {
            BeginColumnDrag();
            return;
        }
        if (!m_bEditing && m_pressedColumn < 0 &&
            (std::abs(point.x - m_pressPoint.x) > kBandThreshold ||
             std::abs(point.y - m_pressPoint.y) > kBandThreshold))
        {
            m_bBand = true;
            m_bandStart = POINT{m_pressPoint.x + m_scrollX, m_pressPoint.y + m_scrollY};
            UpdateBand(point);
        }
        return;
    }
    int position = -1;
    bool bDivider = false;
    if (HitTestHeader(point, position, bDivider))
    {
        if (IsThemed() && position != m_hotColumn)
        {
            m_hotColumn = position;
            RECT header{0, 0, ClientWidth(), m_rowHeight};
            ui::InvalidateRect(m_hWnd, &header, FALSE);
        }
        HideTitleTip();
        if (bDivider && !m_columns[static_cast<std::size_t>(position)].fixed)
        {
            ui::SetCursor(m_resizeCursor);
        }
        return;
    }
    if (m_hotColumn >= 0)
    {
        m_hotColumn = -1;
        RECT header{0, 0, ClientWidth(), m_rowHeight};
        ui::InvalidateRect(m_hWnd, &header, FALSE);
    }
    int item = -1;
    if (HitTestItem(point, item, position))
    {
        if (item != m_hotItem || position != m_hotPosition)
        {
            const int oldItem = m_hotItem;
            m_hotItem = item;
            m_hotPosition = position;
            if (oldItem >= 0)
            {
                InvalidateItem(oldItem);
            }
            const int column = GetColumnId(position);
            if (position >= 0 && GetItemFormat(item, column) == enumCellFormat_Link &&
                !(GetItemFlags(item, column) & enumCellFlag_ReadOnly))
            {
                InvalidateItem(item);
                ui::SetCursor(m_linkCursor);
            }
        }
        UpdateItemToolTip(item);
        OfferTitleTip(item, position, point);
        return;
    }
    if (m_hotItem >= 0)
    {
        InvalidateItem(m_hotItem);
    }
    UpdateItemToolTip(-1);
    m_hotItem = m_hotPosition = -1;
    HideTitleTip();
}

void CListImpl::OnLeave()
{
    m_bTrackingLeave = false;
    if (m_hotColumn >= 0)
    {
        m_hotColumn = -1;
        RECT header{0, 0, ClientWidth(), m_rowHeight};
        ui::InvalidateRect(m_hWnd, &header, FALSE);
    }
    if (m_hotItem >= 0)
    {
        m_hotItem = m_hotPosition = -1;
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CListImpl::OnLButtonUp(POINT point, WPARAM keys)
{
    const bool bWasDown = m_bButtonDown;
    m_bButtonDown = false;
    if (bWasDown && ui::GetCapture() == m_hWnd)
    {
        ui::ReleaseCapture();
    }
    if (m_bShrinking)
    {
        ui::KillTimer(m_hWnd, kShrinkTimer);
        m_bShrinking = false;
    }
    if (m_pressedColumn >= 0 && m_resizingColumn < 0 && bWasDown)
    {
        SortColumn(m_pressedColumn);
    }
    m_pressedColumn = m_resizingColumn = -1;
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    if (m_bBand)
    {
        // A band ends without a click.
        m_bBand = false;
        ui::KillTimer(m_hWnd, kBandTimer);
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
    Notify(LISTN_CLICK, bOnItem ? item : -1, bOnItem && position >= 0 ? GetColumnId(position) : 0);
}

void CListImpl::RelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_toolTip)
    {
        return;
    }
    MSG relayed{};
    relayed.hwnd = m_hWnd;
    relayed.message = message;
    relayed.wParam = wParam;
    relayed.lParam = lParam;
    ui::SendMessageW(m_toolTip, ui::TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

LRESULT CListImpl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_MOUSEMOVE && message <= 0x020D)
    {
        RelayToToolTip(message, wParam, lParam);
    }
    switch (message)
    {
    case WM_PAINT:
        if (wParam)
        {
            // A child (the combo editor) wants the list under it in its buffer.
            HDC dc = reinterpret_cast<HDC>(wParam);
            RECT clip{};
            ui::GetClipBox(dc, &clip);
            Paint(dc, clip);
            return 0;
        }
        [[fallthrough]];
    case WM_PRINTCLIENT:
        PaintMessage(m_hWnd, message, wParam,
                     [this](HDC dc, const RECT& area) { Paint(dc, area); });
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        StopAnimation();
        if (m_bEditing)
        {
            ui::SetFocus(m_hWnd);
        }
        ScrollTo(m_scrollY);
        ScrollHorizontally(m_scrollX);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
    case WM_GETDLGCODE:
        return ui::DLGC_WANTARROWS | ui::DLGC_WANTTAB | ui::DLGC_WANTCHARS;
    case WM_SYSCOLORCHANGE:
    case kSettingChange:
    case kFontChange:
    case WM_THEMECHANGED:
        (void)LoadSettings();
        ResetScrollBars();
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(wParam);
        return 0;
    case WM_SYSKEYDOWN:
        HideTitleTip();
        break;
    case WM_TIMER:
        switch (wParam)
        {
        case kShrinkTimer:
            OnShrinkTimer();
            return 0;
        case kEditTimer:
        {
            ui::KillTimer(m_hWnd, kEditTimer);
            int item = -1;
            int position = -1;
            if (GetFocusItem(item, position))
            {
                (void)EditItem(item, position);
            }
            return 0;
        }
        case kBandTimer:
            if (m_bBand)
            {
                AutoScrollBand();
                RebuildBand();
            }
            else
            {
                ui::KillTimer(m_hWnd, kBandTimer);
            }
            return 0;
        case kAnimationTimer:
            AnimationTick();
            return 0;
        default:
            break;
        }
        break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        return DefaultProc(message, wParam, lParam);
    case WM_LBUTTONDOWN:
        OnLButtonDown(PointOf(lParam), wParam);
        return 0;
    case WM_LBUTTONDBLCLK:
    {
        HideTitleTip();
        const POINT point = PointOf(lParam);
        OnLButtonDown(point, 0);
        int position = -1;
        bool bDivider = false;
        if (HitTestHeader(point, position, bDivider) && bDivider)
        {
            m_resizingColumn = -1;
            (void)AutoSizeColumn(position);
        }
        int item = -1;
        const bool bOnItem = HitTestItem(point, item, position);
        Notify(LISTN_DBLCLK, bOnItem ? item : -1,
               bOnItem && position >= 0 ? GetColumnId(position) : 0);
        return 0;
    }
    case WM_MOUSEMOVE:
        OnMouseMove(PointOf(lParam), wParam);
        return 0;
    case WM_MOUSELEAVE:
        OnLeave();
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(PointOf(lParam), wParam);
        return 0;
    case WM_RBUTTONDOWN:
    {
        StopAnimation();
        ui::SetFocus(m_hWnd);
        HideTitleTip();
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
               bOnItem && position >= 0 ? GetColumnId(position) : 0);
        return 0;
    }
    case WM_MOUSEWHEEL:
    {
        HideTitleTip();
        if (m_bEditing)
        {
            ui::SetFocus(m_hWnd);
        }
        const int delta = static_cast<short>(HIWORD(wParam));
        const int lines = delta * m_wheelLines / 120;
        const int y = m_scrollY - lines * m_rowHeight;
        ScrollTo(y <= 0 && delta > 0 ? 0 : y);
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
        HideTitleTip();
        if (m_dropArrows)
        {
            m_dropArrows->Hide();
        }
        m_pressedColumn = m_draggedColumn = m_resizingColumn = -1;
        return 0;
    case WM_DESTROY:
        StopAnimation();
        RevokeDragDrop();
        m_dropArrows.reset();
        m_titleTip.reset();
        m_edit.reset();
        m_combo.reset();
        m_date.reset();
        if (m_toolTip)
        {
            ui::DestroyWindow(m_toolTip);
            m_toolTip = nullptr;
        }
        break;
    case WM_NOTIFY:
    {
        const auto* notify = reinterpret_cast<const LISTNOTIFY*>(lParam);
        if (notify && notify->hdr.code == LISTN_ENDEDIT)
        {
            OnEndEdit(*notify);
            return 0;
        }
        LRESULT result = 0;
        if (ReflectChildNotify(message, wParam, lParam, &result))
        {
            return result;
        }
        break;
    }
    case WM_COMMAND:
    {
        LRESULT result = 0;
        if (ReflectChildNotify(message, wParam, lParam, &result))
        {
            return result;
        }
        break;
    }
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
} // namespace listctrl
