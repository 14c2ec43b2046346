/*
 * Turns the client's last Wi-Fi scan into grid rows and keeps the key field and the buttons in
 * step with the chosen row. Fill copies the client's networks, and a row number then indexes that
 * copy, the selection flags and the client's own list, so it means nothing after the next scan.
 * The owner's row events have to reach SetRowSelected for the look and UpdateKeyControls for the
 * choice, which the key methods rely on. A connect runs as TakeKey, the worker's call, then
 * ForgetKey and, on success, MarkConnected. The controls must be handed over before the grid is
 * set up or filled.
 */
#include "app/windows/fitness/WifiNetworkList.h"

#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/ownerdrawn/IControl.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windowless/VImageCtrl.h"
#include "app/ui/windows/CPopupWnd.h"
#include "app/windows/fitness/QuillonWndBase.h"

namespace
{
// The items of a row, by key.
constexpr INT kItemName = 1;
constexpr INT kItemConnected = 2;
constexpr INT kItemLock = 3;
constexpr INT kItemSignal = 4;

// Icons come in pairs: the even id is for a normal row and the next odd one for the chosen row.
constexpr UINT kImageConnected = 210;
constexpr UINT kImageLock = 212;
constexpr UINT kImageSignal = 214;
constexpr UINT kNameFormat = 0x8024; // one line, centred vertically, ellipsis at the end
constexpr COLORREF kSelectedText = 0xFFFFFF;
constexpr COLORREF kNormalText = 0x000000;

// SetProperty takes an address, so the by-value parameter gives temporaries one for the length of
// the call. T must be exactly the type the property expects, which is why the callers spell out
// DWORD or COLORREF. A null control is skipped.
template <class T>
void Put(CBaseControl* pCtrl, INT nId, T value)
{
    if (pCtrl)
    {
        static_cast<void>(pCtrl->SetProperty(nId, &value, 0));
    }
}
} // namespace

CWifiNetworkList::CWifiNetworkList(CResModule* pResModule, CQuillonWrapper* pClient,
                                   int nTextColumn)
    : m_pResModule(pResModule), m_pClient(pClient), m_nTextColumn(nTextColumn)
{
}

void CWifiNetworkList::SetUpGrid()
{
    CBaseControl* grid = m_ctrls.pGrid;
    if (!grid)
    {
        return;
    }
    static_cast<void>(grid->SetProperty(kDataFont, &g_lfRegular12[g_nFontIndex], 0));
    Put(grid, kHostPropMargins, RECT{1, 1, 1, 1});
    Put(grid, kHostPropMarginColor, COLORREF{0xB0B1AF});
    Put(grid, kGridSelectedColor, DWORD{0xF89C34});
    Put(grid, kGridNormalColor, DWORD{0xFFFFFF});
    Put(grid, kGridAlternate, DWORD{1});
    Put(grid, kGridOddColor, DWORD{0xFFFFFF});
    Put(grid, kGridEvenColor, DWORD{0xF2F2F1});
    // Fill puts its items in column 0, so this has to run before the first Fill.
    Put(grid, kGridInsertColumn, GridCellData{0, 0, static_cast<ULONG_PTR>(m_nTextColumn), 0});
    Put(grid, kGridMouseFilterGroups, DWORD{15});
    Put(grid, kGridMouseFilter, DWORD{1});
}

// The copy, the flags and the selection are reset before the grid is tested, so they agree with
// each other even without a grid.
void CWifiNetworkList::Fill()
{
    CBaseControl* grid = m_ctrls.pGrid;
    m_networks = m_pClient->WifiNetworks();
    m_rowSelected.assign(m_networks.size(), false);
    m_nSelected = -1;
    if (!grid)
    {
        return;
    }
    // Row -1 stands for all rows; without this a second scan would add its rows to the old ones.
    Put(grid, kGridDeleteRow, GridCellData{-1, 0, 0, 0});
    // Builds an image item holding two icons: the first pass creates it with the normal icon as
    // index 0, the second appends the chosen icon as index 1. SetRowSelected depends on that
    // order. Mind the fields: adding a control takes the descriptor third and the key fourth,
    // changing one takes them the other way round.
    auto addImage = [&](int row, INT key, RECT rect, UINT normal, UINT chosen)
    {
        CellCtrlDesc image{};
        image.dwKind = 2;
        image.rect = rect;
        image.image.dwHandleKind = kImageHandleIcon;
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        bool first = true;
        for (UINT id : {normal, chosen})
        {
            image.image.hImage = m_pResModule ? m_pResModule->LoadIcon(id, width, height) : nullptr;
            if (first)
            {
                image.image.dwOperation = kImageAdd;
                Put(grid, kGridAddControl,
                    GridCellData{row, 0, reinterpret_cast<ULONG_PTR>(&image),
                                 static_cast<ULONG_PTR>(key)});
                first = false;
            }
            else
            {
                image.dwMask = kCellChangeText;
                image.image.dwOperation = kImageAdd;
                Put(grid, kGridChangeControl,
                    GridCellData{row, 0, static_cast<ULONG_PTR>(key),
                                 reinterpret_cast<ULONG_PTR>(&image)});
            }
        }
        SelectImage(row, key, 0);
    };
    for (std::size_t i = 0; i < m_networks.size(); ++i)
    {
        const int row = static_cast<int>(i);
        const WifiNetworkInfo& network = m_networks[i];
        Put(grid, kGridInsertRow, GridCellData{row, 0, 0, 0});
        CellCtrlDesc name{};
        name.dwKind = 1;
        name.rect = RECT{20, 0, 200, 20};
        // Points into m_networks, not at a temporary, so the text stays valid until the next Fill
        // replaces the list.
        name.text.pszText = network.ssid.c_str();
        name.text.clrText = kNormalText;
        name.text.clrBack = 0xFFFFFFFF;
        name.text.font = g_lfRegular12[g_nFontIndex];
        name.text.uFormat = kNameFormat;
        Put(grid, kGridAddControl,
            GridCellData{row, 0, reinterpret_cast<ULONG_PTR>(&name),
                         static_cast<ULONG_PTR>(kItemName)});
        addImage(row, kItemConnected, RECT{5, 0, 15, 16}, kImageConnected, kImageConnected + 1);
        // The lock and the signal keep to the right end of the column (326
        // and 341 in the Wi-Fi window's 378 pixels).
        const LONG lock = m_nTextColumn - 52;
        // An open network gets no lock item at all, so later changes to the lock must test
        // bSecured first.
        if (network.bSecured)
        {
            addImage(row, kItemLock, RECT{lock, 0, lock + 11, 16}, kImageLock, kImageLock + 1);
        }
        // Each signal class has its own pair: class 2 gives 214 + 4 = 218 for the normal row and
        // 219 for the chosen one.
        const UINT signal = kImageSignal + 2 * static_cast<UINT>(network.signalClass);
        addImage(row, kItemSignal, RECT{lock + 15, 0, lock + 32, 14}, signal, signal + 1);
    }
    // addImage left every mark on index 0, which would show all networks as connected. Index -1
    // blanks the mark but keeps the item, so MarkConnected can show it later.
    for (std::size_t i = 0; i < m_networks.size(); ++i)
    {
        SelectImage(static_cast<int>(i), kItemConnected, m_networks[i].bSaved ? 0 : -1);
    }
    if (!m_networks.empty())
    {
        // Asks only the grid to select; m_nSelected stays -1 until UpdateKeyControls is called for
        // the row.
        Put(grid, kGridSelectRow, GridCellData{0, 0, 0, 0});
    }
}

void CWifiNetworkList::SelectImage(int nRow, INT nKey, int nIndex)
{
    CellCtrlDesc change{};
    change.dwMask = kCellChangeText;
    change.dwKind = 2;
    change.image.dwOperation = kImageSelect;
    change.image.nIndex = nIndex;
    Put(m_ctrls.pGrid, kGridChangeControl,
        GridCellData{nRow, 0, static_cast<ULONG_PTR>(nKey), reinterpret_cast<ULONG_PTR>(&change)});
}

// Put copies the GridCellData, but the pointer inside it still leads to the local descriptor, so
// the grid's answer lands there. Starting at -1 makes a missing grid read as no image.
int CWifiNetworkList::ReadImage(int nRow, INT nKey) const
{
    CellCtrlDesc read{};
    read.dwMask = kCellChangeText;
    read.dwKind = 2;
    read.image.dwOperation = kImageReadCurrent;
    read.image.nIndex = -1;
    Put(m_ctrls.pGrid, kGridReadControl,
        GridCellData{nRow, 0, static_cast<ULONG_PTR>(nKey), reinterpret_cast<ULONG_PTR>(&read)});
    return read.image.nIndex;
}

// Changes only how the row looks; m_nSelected is left to UpdateKeyControls.
void CWifiNetworkList::SetRowSelected(int nRow, bool bSelected)
{
    if (nRow < 0 || nRow >= static_cast<int>(m_networks.size()))
    {
        return;
    }
    m_rowSelected[static_cast<std::size_t>(nRow)] = bSelected;
    const WifiNetworkInfo& network = m_networks[static_cast<std::size_t>(nRow)];
    CellCtrlDesc color{};
    color.dwMask = kCellChangeTextColor;
    color.dwKind = 1;
    color.text.clrText = bSelected ? kSelectedText : kNormalText;
    Put(m_ctrls.pGrid, kGridChangeControl,
        GridCellData{nRow, 0, static_cast<ULONG_PTR>(kItemName),
                     reinterpret_cast<ULONG_PTR>(&color)});
    const int index = bSelected ? 1 : 0;
    // The mark of an unsaved network must stay at -1, or choosing the row would make it look
    // connected.
    if (network.bSaved)
    {
        SelectImage(nRow, kItemConnected, index);
    }
    if (network.bSecured)
    {
        SelectImage(nRow, kItemLock, index);
    }
    SelectImage(nRow, kItemSignal, index);
}

// A key of spaces alone counts as none, and so does a missing field or a failed read.
bool CWifiNetworkList::KeyTyped() const
{
    WCHAR buffer[260] = {};
    ::CtrlText value{buffer, 260};
    if (!m_ctrls.pKey || FAILED(m_ctrls.pKey->GetProperty(enumEditProp_Text, &value, 0)))
    {
        return false;
    }
    std::u16string key(buffer);
    return key.find_last_not_of(u' ') != std::u16string::npos;
}

// Connect is for networks not yet saved, Delete for saved ones, and the key field for secured
// ones. A secured, unsaved network also needs a typed key before Connect comes on, so that test
// comes last and overrides the first setting.
void CWifiNetworkList::UpdateKeyControls(int nRow)
{
    if (nRow < 0 || nRow >= static_cast<int>(m_networks.size()))
    {
        return;
    }
    m_nSelected = nRow;
    const WifiNetworkInfo& network = m_networks[static_cast<std::size_t>(nRow)];
    CPopupWnd::EnableCtrl(m_ctrls.pConnect, network.bSaved ? FALSE : TRUE);
    CPopupWnd::EnableCtrl(m_ctrls.pDelete, network.bSaved ? TRUE : FALSE);
    CPopupWnd::EnableCtrl(m_ctrls.pKeyLabel, network.bSecured ? TRUE : FALSE);
    CPopupWnd::EnableCtrl(m_ctrls.pKey, network.bSecured ? TRUE : FALSE);
    if (network.bSecured && !network.bSaved)
    {
        CPopupWnd::EnableCtrl(m_ctrls.pConnect, KeyTyped() ? TRUE : FALSE);
    }
}

// A saved network is left alone, since typing must not turn its Connect button back on.
void CWifiNetworkList::OnKeyChanged()
{
    if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_networks.size()) ||
        m_networks[static_cast<std::size_t>(m_nSelected)].bSaved)
    {
        return;
    }
    CPopupWnd::EnableCtrl(m_ctrls.pConnect, KeyTyped() ? TRUE : FALSE);
}

int CWifiNetworkList::TakeKey()
{
    if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_networks.size()))
    {
        return -1;
    }
    // Zeroed first, so a missing key field gives the client an empty key.
    WCHAR buffer[260] = {};
    ::CtrlText value{buffer, 260};
    if (m_ctrls.pKey)
    {
        static_cast<void>(m_ctrls.pKey->GetProperty(enumEditProp_Text, &value, 0));
    }
    buffer[259] = 0;
    static_cast<void>(m_pClient->SetWifiKey(static_cast<std::size_t>(m_nSelected), buffer));
    std::fill(std::begin(buffer), std::end(buffer), 0);
    WCHAR empty[1] = {0};
    ::CtrlText none{empty, 0};
    if (m_ctrls.pKey)
    {
        static_cast<void>(m_ctrls.pKey->SetProperty(enumEditProp_Text, &none, 0));
    }
    return m_nSelected;
}

void CWifiNetworkList::ForgetKey(int nRow)
{
    if (nRow >= 0)
    {
        static_cast<void>(m_pClient->SetWifiKey(static_cast<std::size_t>(nRow), u""));
    }
}

// bSaved has to change first because the two calls after it read it. The mark is set last: for a
// lost connection SetRowSelected skips the mark, and only this call blanks it.
void CWifiNetworkList::MarkConnected(int nRow, bool bConnected)
{
    if (nRow < 0 || nRow >= static_cast<int>(m_networks.size()))
    {
        return;
    }
    m_networks[static_cast<std::size_t>(nRow)].bSaved = bConnected;
    static_cast<void>(m_pClient->SetWifiConnected(static_cast<std::size_t>(nRow), bConnected));
    SetRowSelected(nRow, true);
    UpdateKeyControls(nRow);
    SelectImage(nRow, kItemConnected, bConnected ? 1 : -1);
}

UINT CWifiNetworkList::ConnectedImage(int nRow) const
{
    const int index = ReadImage(nRow, kItemConnected);
    return index < 0 ? 0 : kImageConnected + static_cast<UINT>(index);
}

// Adds the index the grid shows to the pair of the network's class: class 2 in a chosen row gives
// 214 + 4 + 1 = 219.
UINT CWifiNetworkList::SignalImage(int nRow) const
{
    if (nRow < 0 || nRow >= static_cast<int>(m_networks.size()))
    {
        return 0;
    }
    const int index = ReadImage(nRow, kItemSignal);
    return index < 0
               ? 0
               : kImageSignal +
                     2 * static_cast<UINT>(m_networks[static_cast<std::size_t>(nRow)].signalClass) +
                     static_cast<UINT>(index);
}

COLORREF CWifiNetworkList::RowTextColor(int nRow) const
{
    return nRow >= 0 && nRow < static_cast<int>(m_rowSelected.size()) &&
                   m_rowSelected[static_cast<std::size_t>(nRow)]
               ? kSelectedText
               : kNormalText;
}

// Runs on a worker, so it touches neither the grid nor the list object; Fill picks up the networks
// from the client afterwards.
WorkerResult CWifiNetworkList::Scan(CQuillonWrapper* pClient)
{
    pClient->WifiScan();
    return {WM_QUILLON_WIFI_SCAN_RESULT, 0, 0};
}

// A negative row gives -1 without calling the client. The sign survives the trip through WPARAM as
// long as the receiver casts back to a 32-bit integer.
WorkerResult CWifiNetworkList::Connect(CQuillonWrapper* pClient, int nRow)
{
    const std::int32_t result =
        nRow < 0 ? -1 : pClient->WifiConnect(static_cast<std::size_t>(nRow));
    return {WM_QUILLON_WIFI_CONNECT_RESULT, static_cast<WPARAM>(result), 0};
}

WorkerResult CWifiNetworkList::Delete(CQuillonWrapper* pClient, int nRow)
{
    const std::int32_t result = nRow < 0 ? -1 : pClient->WifiDelete(static_cast<std::size_t>(nRow));
    return {WM_QUILLON_WIFI_DELETE_RESULT, static_cast<WPARAM>(result), 0};
}
