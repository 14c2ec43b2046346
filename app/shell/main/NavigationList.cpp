// The navigation list of the page controller: its look, its rows by phone
// kind, each with its two pictures, its name, its include check and its
// last-sync text, and the start row.

#include "app/settings/ProfileMgt.h"
#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/PageController.h"
#include "app/ui/controls/CBaseControl.h"
#include "app/ui/controls/CellDescBuilders.h"
#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/ownerdrawn/CVirtualCell.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windowless/VImageCtrl.h"

#include <memory>

namespace
{
// The controls of a row's cell, by key.
constexpr INT kKeyPicture = 1;
// A key names one control within a row's cell and must be unique there. AddCell gives it, and
// ChangeCell and GetRowInclude find the control by it again.
constexpr INT kKeyName = 2;
constexpr INT kKeyInclude = 3;
constexpr INT kKeyLabel = 4;
constexpr INT kKeyLastSync = 5;

constexpr UINT kLastSyncLabel = 260;
constexpr UINT kPodcastsNeedITunes = 3922;
constexpr INT kColumnWidth = 256;
constexpr UINT kOneLine = 0x8024; // one line, centred vertically, ellipsis at the end
// A COLORREF holds blue, green and red from the high byte down, so this is red 0x17, green 0x56,
// blue 0x6D.
constexpr COLORREF kNameColor = 0x6D5617;
constexpr COLORREF kLabelColor = 0x8C8C8C;
// Point also takes this value as the mark for no edge, so it cannot serve as an edge colour.
constexpr COLORREF kNoBack = 0xFFFFFFFF;
constexpr DWORD kAutoCheckBox = 3;
constexpr DWORD kCheckBit = 1;

// 48 by 48; AddNavigationRow takes the icon size from the width, so the rectangle should stay
// square.
constexpr RECT kPictureRect{10, 14, 58, 62};
constexpr RECT kIncludeRect{68, 15, 84, 31};
constexpr RECT kNameRect{90, 10, 250, 36};
// Ends at 146, where the last-sync text begins; a longer label needs both rectangles moved.
constexpr RECT kLabelRect{68, 42, 146, 62};
constexpr RECT kLastSyncRect{146, 42, 252, 62};
// The label and the last sync in one: the podcast row's words without iTunes.
constexpr RECT kNotSyncedRect{68, 42, 252, 62};

// NavigationRowsFor indexes this table by page value and also takes its first kMediaPageCount
// entries. The order must therefore follow the page values, with the contacts row after the media
// pages.
constexpr NavigationRow kAllRows[] = {
    {enumMediaPage_Music, 108, 147, 146},    {enumMediaPage_Photo, 109, 149, 148},
    {enumMediaPage_Video, 110, 151, 150},    {enumMediaPage_Podcast, 111, 153, 152},
    {enumMediaPage_Contacts, 275, 155, 154},
};

struct CellDescDeleter
{
    void operator()(CellDesc* desc) const { FreeCellDesc(desc); }
};
using CellDescPtr = std::unique_ptr<CellDesc, CellDescDeleter>;

// Sets one corner of a cell's outline, in percent of the cell's size. With kNoBack the edge is
// switched off as well as given that colour.
void Point(CellDescPart& part, INT x, INT y, COLORREF edge)
{
    part.point.dwPositionFlags = kCellPositionPercent;
    part.point.nXPercent = x;
    part.point.nYPercent = y;
    part.point.dwEdge = edge != kNoBack ? 1 : 0;
    part.point.clrEdge = edge;
}

// Fills a band of the cell between two heights, both in percent, reaching to the right border.
void Gradient(CellDescPart& part, INT top, INT bottom, COLORREF from, COLORREF to)
{
    part.layer.dwPositionFlags = kCellPositionPercent;
    part.layer.nRight = 100;
    part.layer.nTop = top;
    part.layer.nBottom = bottom;
    part.layer.dwFillKind = 2;
    part.layer.dwColorOrDirection = 1; // top to bottom
    part.layer.clrStart = from;
    part.layer.clrEnd = to;
}

// The selected row: a pointer towards its page, in two gradients.
CellDescPtr SelectedRowLook()
{
    // Seven points come first and two layers after them, so parts 0 to 6 are corners and 7 and 8
    // are gradients. The counts here must match the indexes used below.
    CellDescPtr desc(CreateCellDesc(7, 2));
    if (!desc)
    {
        return desc;
    }
    desc->header.dwBorderWidth = 1;
    desc->header.dwBackgroundSet = 1;
    desc->header.clrBackground = 0xF8EFE9;
    CellDescPart* parts = CellDescParts(desc.get());
    // The corners run clockwise. The tip is at (100, 50), and its base lies on the line at 95
    // percent, between heights 38 and 62.
    constexpr INT kShape[7][2] = {{0, 0},   {95, 0},   {95, 38}, {100, 50},
                                  {95, 62}, {95, 100}, {0, 100}};
    for (int i = 0; i < 7; ++i)
    {
        Point(parts[i], kShape[i][0], kShape[i][1], 0xBEB690);
    }
    // The two bands meet at 50 percent, the height of the tip.
    Gradient(parts[7], 0, 50, 0xEFEBD9, 0xEDDAC1);
    Gradient(parts[8], 50, 100, 0xD4C8A8, 0xBEB690);
    return desc;
}

// The other rows: the list's ground with a line below each row.
CellDescPtr NormalRowLook()
{
    CellDescPtr desc(CreateCellDesc(4, 1));
    if (!desc)
    {
        return desc;
    }
    desc->header.dwBorderWidth = 1;
    desc->header.dwBackgroundSet = 1;
    desc->header.clrBackground = 0xF8EFE9;
    CellDescPart* parts = CellDescParts(desc.get());
    Point(parts[0], 0, 0, kNoBack);
    Point(parts[1], 100, 0, kNoBack);
    // An edge runs from its point to the next one, so this colour draws the side from (100, 100)
    // to (0, 100), the bottom line. The other three sides have none.
    Point(parts[2], 100, 100, 0xDDD3CC);
    Point(parts[3], 0, 100, kNoBack);
    // Equal start and end colours make the gradient a plain fill, the same as the background
    // colour above.
    Gradient(parts[4], 0, 100, 0xF8EFE9, 0xF8EFE9);
    return desc;
}

// Only the pointer to the text goes into the description, so the string behind it must still be
// alive when AddCell is called.
CellCtrlDesc TextCell(const RECT& rect, const WCHAR* text, COLORREF color, const LOGFONTW& font)
{
    CellCtrlDesc desc{};
    desc.dwKind = kVKindText;
    desc.rect = rect;
    desc.text.pszText = text;
    desc.text.clrText = color;
    desc.text.clrBack = kNoBack;
    desc.text.font = font;
    desc.text.uFormat = kOneLine;
    return desc;
}

// Does nothing without a grid, which spares the callers that only add or change cells a check of
// their own.
void Put(CBaseControl* grid, DWORD id, GridCellData data)
{
    if (grid != nullptr)
    {
        static_cast<void>(grid->SetProperty(static_cast<INT>(id), &data, 0));
    }
}

// The description goes in the first value and the key in the second. ChangeCell has them the other
// way round, and since both are cast to integers the compiler would not notice a swap.
void AddCell(CBaseControl* grid, int row, INT key, CellCtrlDesc& desc)
{
    Put(grid, kGridAddControl,
        GridCellData{row, 0, reinterpret_cast<ULONG_PTR>(&desc), static_cast<ULONG_PTR>(key)});
}

void ChangeCell(CBaseControl* grid, int row, INT key, CellCtrlDesc& desc)
{
    Put(grid, kGridChangeControl,
        GridCellData{row, 0, static_cast<ULONG_PTR>(key), reinterpret_cast<ULONG_PTR>(&desc)});
}
} // namespace

// Contact sync is asked first, so a phone with both traits gets all the rows. A fitness phone
// without it gets two, music as row 0 and podcasts as row 1; any other phone gets the media pages.
std::vector<NavigationRow> NavigationRowsFor(bool contactsSync, bool fitness)
{
    if (contactsSync)
    {
        return {std::begin(kAllRows), std::end(kAllRows)};
    }
    if (fitness)
    {
        return {kAllRows[enumMediaPage_Music], kAllRows[enumMediaPage_Podcast]};
    }
    return {std::begin(kAllRows), std::begin(kAllRows) + kMediaPageCount};
}

void CPageController::StyleNavigationList()
{
    CBaseControl* grid = m_ctrls.pNavigation;
    if (grid == nullptr)
    {
        return;
    }
    // Both looks are owned here and freed on return, after the grid has been given them.
    const CellDescPtr selected = SelectedRowLook();
    const CellDescPtr normal = NormalRowLook();
    if (selected)
    {
        static_cast<void>(grid->SetProperty(kGridSelectedDesc, selected.get(), 0));
    }
    if (normal)
    {
        static_cast<void>(grid->SetProperty(kGridNormalDesc, normal.get(), 0));
    }
    const DWORD groups = 15;
    const DWORD filter = 1;
    static_cast<void>(grid->SetProperty(kGridMouseFilterGroups, &groups, 0));
    static_cast<void>(grid->SetProperty(kGridMouseFilter, &filter, 0));
    // The rows put their controls in column 0, which is made here, so the list must be styled
    // before it is filled.
    Put(grid, kGridInsertColumn, GridCellData{0, 0, kColumnWidth, 0});
}

void CPageController::FillNavigationList()
{
    const bool contacts = CProfileMgt::GetInstance()->IsSupportPIMSync();
    m_bFitness = CDeviceMgt::GetInstance()->IsQuillonPhone();
    // The rows follow what the PC has: the podcast row needs iTunes.
    ReadMusicLinks();
    m_bContactsAvailable = contacts;
    m_rows = NavigationRowsFor(contacts, m_bFitness);
    // The old index would point into the previous set of rows, where the same number may have
    // meant another page.
    m_nSelectedRow = -1;
    // All tabs are hidden, not just those with a row, because the page shown before may have no
    // row in the new list.
    for (INT32 page = 0; page < kPageCount; ++page)
    {
        if (CBaseControl* tab = Tab(page))
        {
            tab->Show(FALSE);
        }
    }
    // The old rows go first, since the loop below inserts from row 0 again.
    Put(m_ctrls.pNavigation, kGridDeleteRow, GridCellData{-1, 0, 0, 0});
    for (std::size_t row = 0; row < m_rows.size(); ++row)
    {
        AddNavigationRow(static_cast<int>(row), m_rows[row]);
    }
}

void CPageController::AddNavigationRow(int row, const NavigationRow& desc)
{
    CBaseControl* grid = m_ctrls.pNavigation;
    if (grid == nullptr)
    {
        return;
    }
    // The row must exist before controls can be added to it.
    Put(grid, kGridInsertRow, GridCellData{row, 0, 0, 0});
    CellCtrlDesc picture{};
    picture.dwKind = kVKindImage;
    picture.rect = kPictureRect;
    picture.image.dwHandleKind = kImageHandleIcon;
    picture.image.dwOperation = kImageAdd;
    const int side = kPictureRect.right - kPictureRect.left;
    picture.image.hImage =
        m_pResModule ? m_pResModule->LoadIcon(desc.pictureId, side, side) : nullptr;
    AddCell(grid, row, kKeyPicture, picture);
    // The same description is used again, still with kImageAdd, so this adds a second picture to
    // the control and does not replace the first.
    picture.dwMask = kCellChangeText;
    picture.image.hImage =
        m_pResModule ? m_pResModule->LoadIcon(desc.selectedPictureId, side, side) : nullptr;
    ChangeCell(grid, row, kKeyPicture, picture);
    // Shows picture 0, the normal one, after both were added. HighlightRow relies on this order: 0
    // is normal, 1 is selected.
    CellCtrlDesc select{};
    select.dwKind = kVKindImage;
    select.dwMask = kCellChangeText;
    select.image.dwOperation = kImageSelect;
    select.image.nIndex = 0;
    ChangeCell(grid, row, kKeyPicture, select);

    const std::u16string name = LoadWholeString(m_pResModule, desc.textId).value_or(u"");
    CellCtrlDesc nameCell =
        TextCell(kNameRect, name.c_str(), kNameColor, g_lfRegular13[g_nFontIndex]);
    AddCell(grid, row, kKeyName, nameCell);
    if (desc.page == enumMediaPage_Podcast)
    {
        m_bPodcastRowIncludable = IsPodcastPageUsable();
    }
    if (desc.page == enumMediaPage_Podcast && !m_bPodcastRowIncludable)
    {
        // Nothing to include, so nothing to sync or to show as synced.
        const std::u16string words =
            LoadWholeString(m_pResModule, kPodcastsNeedITunes).value_or(u"");
        // The words use the label's key but the wider rectangle, from 68 to 252. The row ends here
        // without an include check or a last-sync control.
        CellCtrlDesc wordsCell =
            TextCell(kNotSyncedRect, words.c_str(), kLabelColor, g_lfRegular10[g_nFontIndex]);
        AddCell(grid, row, kKeyLabel, wordsCell);
        return;
    }
    CellCtrlDesc include{};
    include.dwKind = kVKindCheckBox;
    include.rect = kIncludeRect;
    include.check.dwStyle = kAutoCheckBox;
    include.check.dwStateMask = kCheckBit;
    include.check.bShared = TRUE;
    AddCell(grid, row, kKeyInclude, include);
    const std::u16string label = LoadWholeString(m_pResModule, kLastSyncLabel).value_or(u"");
    CellCtrlDesc labelCell =
        TextCell(kLabelRect, label.c_str(), kLabelColor, g_lfRegular10[g_nFontIndex]);
    AddCell(grid, row, kKeyLabel, labelCell);
    // Kept by page and not by row, so the text survives a refill that moves the page to another
    // row.
    const std::u16string& lastSync = m_lastSync[desc.page];
    CellCtrlDesc lastSyncCell =
        TextCell(kLastSyncRect, lastSync.c_str(), kLabelColor, g_lfRegular10[g_nFontIndex]);
    AddCell(grid, row, kKeyLastSync, lastSyncCell);
}

void CPageController::SelectStartRow()
{
    // A fitness phone has no photo page; its tab control stays hidden.
    if (m_bFitness && m_ctrls.pPhotoTab != nullptr)
    {
        m_ctrls.pPhotoTab->Show(FALSE);
    }
    // Row 1 is chosen only when no music link is usable, the phone is not a fitness phone and a
    // second row exists; with the usual rows that is the photo page. On a fitness phone row 1
    // could be podcasts, so it starts at row 0. The links and rows come from FillNavigationList,
    // which must have run before.
    const int row = !m_links.AnyUsable() && !m_bFitness && RowCount() > 1 ? 1 : 0;
    SelectPage(PageOfRow(row));
}

void CPageController::HighlightRow(int row, bool selected)
{
    CellCtrlDesc font{};
    font.dwKind = kVKindText;
    // The mask limits the change to the font, so the name itself need not be given again.
    font.dwMask = kCellChangeFont;
    font.text.font = selected ? g_lfBold13[g_nFontIndex] : g_lfRegular13[g_nFontIndex];
    ChangeCell(m_ctrls.pNavigation, row, kKeyName, font);
    CellCtrlDesc picture{};
    picture.dwKind = kVKindImage;
    picture.dwMask = kCellChangeText;
    picture.image.dwOperation = kImageSelect;
    picture.image.nIndex = selected ? 1 : 0;
    ChangeCell(m_ctrls.pNavigation, row, kKeyPicture, picture);
}

bool CPageController::GetRowInclude(INT32 page) const
{
    const int row = RowOfPage(page);
    if (row < 0 || m_ctrls.pNavigation == nullptr)
    {
        return false;
    }
    // Zeroed first, so the answer is false if the grid writes nothing back, as for a row without a
    // check.
    CellCtrlDesc check{};
    check.dwKind = kVKindCheckBox;
    check.dwMask = kCellChangeBack;
    check.check.dwStateMask = kCheckBit;
    GridCellData data{row, 0, static_cast<ULONG_PTR>(kKeyInclude),
                      reinterpret_cast<ULONG_PTR>(&check)};
    // Despite its name, this call reads: the grid fills in check through the pointer carried in
    // data.
    static_cast<void>(m_ctrls.pNavigation->SetProperty(kGridReadControl, &data, 0));
    return (check.check.dwValue & kCheckBit) != 0;
}

void CPageController::SetRowInclude(INT32 page, bool on)
{
    const int row = RowOfPage(page);
    if (row < 0)
    {
        return;
    }
    CellCtrlDesc check{};
    check.dwKind = kVKindCheckBox;
    // For a check box this mask stands for the checked state; GetRowInclude reads with the same
    // one.
    check.dwMask = kCellChangeBack;
    check.check.dwStateMask = kCheckBit;
    check.check.dwValue = on ? kCheckBit : 0;
    ChangeCell(m_ctrls.pNavigation, row, kKeyInclude, check);
}

void CPageController::SetRowLastSyncText(INT32 page, const std::u16string& text)
{
    // The page is an index into m_lastSync, so it is checked before anything is stored.
    if (page < 0 || page >= kPageCount)
    {
        return;
    }
    // Stored even when the page has no row now; AddNavigationRow shows it once the page gets one.
    m_lastSync[page] = text;
    const int row = RowOfPage(page);
    if (row < 0)
    {
        return;
    }
    CellCtrlDesc cell{};
    cell.dwKind = kVKindText;
    cell.dwMask = kCellChangeText;
    // Points to the stored copy, which stays valid after the caller's text is gone.
    cell.text.pszText = m_lastSync[page].c_str();
    ChangeCell(m_ctrls.pNavigation, row, kKeyLastSync, cell);
}

bool CPageController::OnNavigationCheck(DWORD_PTR event)
{
    const auto* cell = reinterpret_cast<const GridCellEvent*>(event);
    // Events from other controls of the row are turned down with false. The pointers are tested
    // before what they lead to is read.
    if (cell == nullptr || cell->nKey != kKeyInclude || cell->pRecord == nullptr ||
        cell->pRecord->dwKind != kVKindCheckBox)
    {
        return false;
    }
    // Row and page numbers can differ: on a fitness phone without contact sync, row 1 is the
    // podcast page. The row is therefore translated before use.
    FollowRowInclude(PageOfRow(cell->nRow));
    // The page of the row just ticked is the one the person means next.
    SelectPage(PageOfRow(cell->nRow));
    return true;
}
