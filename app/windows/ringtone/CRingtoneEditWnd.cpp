/*
 * Builds the editor's controls, has a worker load and group the songs, and shows the result in a
 * tree and a list. OnInitWnd creates the controls and the model and starts the worker; the worker
 * posts WM_TSY_SONGS_LOADED, and the window's thread answers it with FillTree. Each tree item
 * carries the address of its group in the model, which FillSongList reads back when an item is
 * selected. The model is shared with the worker without a lock, so it must exist before the thread
 * starts and may be released only after the thread is joined.
 */
#include "app/windows/ringtone/CRingtoneEditWnd.h"

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/ownerdrawn/CListCtrlEx.h"
#include "app/ui/ownerdrawn/CTreeCtrlEx.h"
#include "app/ui/ownerdrawn/IControl.h"
#include "app/ui/support/ResModule.h"
#include "platform/ui/controls/tree_view.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <chrono>

namespace
{
using namespace platform::ui;
}
namespace
{
constexpr UINT kTextCaption = 582;
constexpr UINT kTextClose = 487;
// The caption's line above the tables, the Close button's below them.
constexpr int kCaptionHeight = 30;
constexpr int kButtonsHeight = 45;
constexpr int kTableWidth = 300;
constexpr UINT kTextEmptyName = 581;
constexpr int kLabelChars = 260;
constexpr DWORD kTreeFirstItem = 0xFFFF0004;
constexpr UINT kExpand = 2;
constexpr int kSongColumnWidth = kTableWidth;

// Hands the control the address of the caller's variable, so a property that returns something
// writes it there: FillTree reads the new item's handle this way and FillSongList the stored
// group. The result code is dropped.
template <class T>
void Set(CBaseControl* control, INT id, T& value)
{
    static_cast<void>(control->SetProperty(id, &value, 0));
}

// Takes the flag by value because Set needs a variable to point at and callers pass constants.
void SetFlag(CBaseControl* control, INT id, BOOL flag)
{
    Set(control, id, flag);
}

// A label cut to the buffer.
void CopyLabel(WCHAR* label, std::u16string_view text)
{
    // One place is kept for the terminator: a title of 300 characters is cut to 259, and the 0
    // goes to index 259, the last of the buffer.
    const std::size_t length = std::min<std::size_t>(text.size(), kLabelChars - 1);
    std::copy_n(text.begin(), length, label);
    label[length] = 0;
}
} // namespace

// The controls keep their records for the window's life.
struct RingtoneRecords
{
    StaticCreateParams caption{};
    ComplexCtrlCreateParams tree{}, list{};
    ButtonCreateParams close{};
};

CRingtoneEditWnd::CRingtoneEditWnd(CPopupWnd* pParent, CResModule* pResModule)
    : CFeatureWnd(pParent, pResModule, enumWndType_RingtoneEdit),
      m_strCaption(ResText(kTextCaption)), m_pRecords(std::make_unique<RingtoneRecords>())
{
}

CRingtoneEditWnd::~CRingtoneEditWnd()
{
    // A window ended without its close still never leaves the worker running.
    if (m_worker.joinable())
    {
        // Destroying a std::thread that is still joinable ends the program.
        m_worker.join();
    }
}

BOOL CRingtoneEditWnd::OnInitWnd()
{
    CFeatureWnd::OnInitWnd();
    if (!m_strCaption.empty())
    {
        SetWindowTextW(m_hWnd, m_strCaption.c_str());
    }
    // Its own caption and Close, so that it has both with or without a
    // window manager's frame.
    const int W = ClientWidth();
    const int H = ClientHeight();
    // With a client height of 400 the tables get 400 - 30 - 45 = 325; with 60 the difference is
    // -15 and the height becomes 0.
    const int tableHeight = std::max(H - kCaptionHeight - kButtonsHeight, 0);
    // Each control is made only while its pointer is null, so running this again does not create a
    // second set.
    if (m_pCaption == nullptr)
    {
        m_pRecords->caption = {kTextCaption, 0, 10, 6, W - 20, 20, 0};
        m_pCaption = CreateControl(enumCtrlType_Static, &m_pRecords->caption, nullptr, 0, 0, 0,
                                   m_pResModule, nullptr);
    }
    if (m_pArtistTree == nullptr)
    {
        m_pRecords->tree = {0, kCaptionHeight, W - kTableWidth, tableHeight, 0, 0};
        static const NotifyBinding bindings[] = {
            {3, IDC_RINGTONE_ITEM_SELECTED}, {4, IDC_RINGTONE_ITEM_UNSELECTED}, {0, 0}};
        m_pArtistTree = CreateControl(enumCtrlType_TreeEx, &m_pRecords->tree, bindings, 0, 0, 0,
                                      m_pResModule, nullptr);
    }
    if (m_pSongList == nullptr)
    {
        // The list takes a fixed 300 at the right edge and the tree the rest: a client width of
        // 800 gives the tree 500 and starts the list at x = 500.
        m_pRecords->list = {W - kTableWidth, kCaptionHeight, kTableWidth, tableHeight, 0, 20};
        m_pSongList = CreateControl(enumCtrlType_ListEx, &m_pRecords->list, nullptr, 0, 0, 0,
                                    m_pResModule, nullptr);
    }
    if (m_pClose == nullptr)
    {
        m_pRecords->close = {kTextClose, 0, W - 98, H - 35, 88, 25, 0};
        static const NotifyBinding bindings[] = {{0, IDC_RINGTONE_CLOSE}, {0, 0}};
        m_pClose = CreateControl(enumCtrlType_Button, &m_pRecords->close, bindings, 0, 0, 0,
                                 m_pResModule, nullptr);
        // Return closes it, its only button.
        static_cast<void>(MakeDefaultButton(m_pClose));
    }
    m_pModel = std::make_unique<CCompositeWrapperBusiness>();
    m_pModel->Init();
    m_pPlayBusiness = std::make_unique<CPlayBusiness>();
    m_pPlayBusiness->Init();
    if (!m_worker.joinable())
    {
        // Started last, since the thread uses m_pModel without testing it.
        m_worker = std::thread(&CRingtoneEditWnd::LoadSongsThreadProc, this);
    }
    // Holds up the window's thread for 300 ms while the worker runs. The tree does not depend on
    // this being long enough, as it is filled when the worker's message is handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return TRUE;
}

void CRingtoneEditWnd::OnUninitWnd()
{
    // The worker reads and writes the model through a plain pointer, so it must have ended before
    // the model is reset below.
    if (m_worker.joinable())
    {
        m_worker.join();
    }
    if (m_pModel)
    {
        m_pModel->Uninit();
        m_pModel.reset();
    }
    if (m_pPlayBusiness)
    {
        // The playback object keeps the raw address of m_pPlayBusiness; Leave takes it out before
        // the object is deleted.
        m_pPlayBusiness->Leave();
        m_pPlayBusiness.reset();
    }
    CFeatureWnd::OnUninitWnd();
}

// Runs on the worker and touches no control. The finish is posted, not sent: a sent message would
// wait for the window's thread, which may itself be waiting in OnUninitWnd for this worker.
DWORD CRingtoneEditWnd::LoadSongsThreadProc(CRingtoneEditWnd* pWnd)
{
    if (pWnd == nullptr)
    {
        return static_cast<DWORD>(-1);
    }
    if (ISongItem* loader = pWnd->m_pModel->SongLoader())
    {
        loader->Load(&pWnd->m_pModel->Songs());
    }
    // Runs without a loader too, and the message follows either way, so the tree is then still set
    // up from whatever the model holds.
    pWnd->m_pModel->Compose();
    PostMessageW(pWnd->m_hWnd, WM_TSY_SONGS_LOADED, 0, 0);
    return 0;
}

bool CRingtoneEditWnd::OnUserMessage(UINT message, WPARAM, LPARAM)
{
    if (message == WM_TSY_SONGS_LOADED)
    {
        FillTree();
    }
    return false;
}

// Leaves an empty string when there is no resource module; after a failed load the last place is
// set to 0 so that the buffer is terminated.
void CRingtoneEditWnd::EmptyName(WCHAR* label) const
{
    label[0] = 0;
    if (m_pResModule != nullptr && !m_pResModule->LoadString(kTextEmptyName, label, kLabelChars))
    {
        label[kLabelChars - 1] = 0;
    }
}

void CRingtoneEditWnd::FillTree()
{
    CBaseControl* tree = m_pArtistTree;
    // The model is gone once OnUninitWnd has run, so a finish message handled after that does
    // nothing.
    if (tree == nullptr || !m_pModel)
    {
        return;
    }
    static_cast<void>(tree->SetProperty(kTreeDeleteAll, nullptr, 1));
    SetFlag(tree, kTreeShowChecks, FALSE);
    SetFlag(tree, kTreeShowButtons, FALSE);
    DWORD height = 20;
    Set(tree, kTreeItemHeight, height);
    DWORD indent = 20;
    Set(tree, kTreeIndent, indent);
    WCHAR label[kLabelChars];
    const auto insert = [&](ULONG_PTR parent, const CAssembledDataBase& group)
    {
        TreeItemData item{parent, reinterpret_cast<ULONG_PTR>(TVI_LAST), 0, 0, 0};
        Set(tree, kTreeInsert, item);
        // The control has put the new item's handle into value2; the text, the value and any child
        // items are attached through it.
        const ULONG_PTR made = item.value2;
        if (group.Name()[0] == 0)
        {
            EmptyName(label);
        }
        else
        {
            CopyLabel(label, group.Name());
        }
        TreeItemData text{made, reinterpret_cast<ULONG_PTR>(label), 0, 0, 0};
        Set(tree, kTreeSetText, text);
        // Stores the address as a CAssembledDataBase pointer, the same type FillSongList casts it
        // back to. It points at the model's own node, which is why the loops below go by
        // reference: the address of a loop copy would dangle.
        TreeItemData data{made, reinterpret_cast<ULONG_PTR>(&group), 0, 0, 0};
        Set(tree, kTreeSetValue, data);
        return made;
    };
    for (const ArtistNode& node : m_pModel->ArtistNodes())
    {
        const ULONG_PTR artist = insert(reinterpret_cast<ULONG_PTR>(TVI_ROOT), node.artist);
        for (const CAlbumInfo& album : node.albums)
        {
            insert(artist, album);
        }
    }
    TreeItemData expand{0, kExpand, 0, 0, 0};
    Set(tree, kTreeExpand, expand);
    DWORD first = kTreeFirstItem;
    Set(tree, kTreeEnsureVisible, first);
}

void CRingtoneEditWnd::FillSongList(ULONG_PTR hItem)
{
    CBaseControl* list = m_pSongList;
    if (m_pArtistTree == nullptr || list == nullptr)
    {
        return;
    }
    // The value starts at 0, so an item without a stored group gives a null pointer, and the list
    // is emptied and left empty.
    TreeItemData item{hItem, 0, 0, 0, 0};
    Set(m_pArtistTree, kTreeGetValue, item);
    const auto* group = reinterpret_cast<const CAssembledDataBase*>(item.value);
    SetFlag(list, kListShowChecks, FALSE);
    ListItemData all{0, 0, 0, 0, 0, 0};
    Set(list, kListDeleteAll, all);
    // The single column is added on the first fill and kept for later ones; the flag is set only
    // on success, so a failed insert is tried again at the next selection.
    if (!m_bListHasColumn)
    {
        ListItemData column{0, 0, kSongColumnWidth, 0, 0, 0};
        m_bListHasColumn = SUCCEEDED(list->SetProperty(kListInsertColumn, &column, 0));
    }
    if (group == nullptr)
    {
        return;
    }
    WCHAR label[kLabelChars];
    int row = 0;
    for (const SongEntry* song : group->Songs())
    {
        ListItemData insert{row, 0, 0, 0, 0, 0};
        Set(list, kListInsertItem, insert);
        CopyLabel(label, song->tags->m_strTitle);
        ListItemData text{row, 0, reinterpret_cast<ULONG_PTR>(label), 0, 0, 0};
        Set(list, kListSetText, text);
        ++row;
    }
}

bool CRingtoneEditWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    switch (dwEventId)
    {
    case IDC_RINGTONE_ITEM_SELECTED:
        if (const auto* event = reinterpret_cast<const CtrlItemEvent*>(dwValue))
        {
            FillSongList(event->item);
        }
        return true;
    // Handled without touching the list, which keeps the last group's titles until another item is
    // selected.
    case IDC_RINGTONE_ITEM_UNSELECTED:
        return true;
    case IDC_RINGTONE_CLOSE:
        EndDialog(0);
        return true;
    default:
        return CFeatureWnd::OnCtrlEvent(dwEventId, dwValue);
    }
}
