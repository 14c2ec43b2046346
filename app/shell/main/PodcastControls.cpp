// The podcast page of the page controller: the PC's podcasts and their
// episodes in a tree with checks, the automatic episodes (the newest N of
// every or of the chosen podcasts), the master, option and sub-option
// checks and the podcast count; loaded from and stored into the podcast
// provider through the podcast page's choices, which the tree shows.

#include "app/settings/DataProvider.h"
#include "app/settings/SyncMgtLogger.h"
#include "app/shell/main/CountTexts.h"
#include "app/shell/main/PageController.h"
#include "app/shell/main/PageCtrlValues.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/ownerdrawn/CTreeCtrlEx.h"
#include "app/ui/ownerdrawn/IControl.h"
#include "app/ui/support/FormatHelpers.h"
#include "app/ui/support/ResModule.h"

#include <algorithm>

using page_ctrls::Enable;
using page_ctrls::Selection;
using page_ctrls::Set;
using page_ctrls::SetText;

namespace
{
constexpr UINT kPodcastCountText = 416;
constexpr DWORD kPodcastItemHeight = 20;
constexpr DWORD kPodcastIndent = 20;

// The control events that OnPodcastEvent acts on, by the id it is given; it answers false for an
// id that has no case there.
enum PodcastEvent : DWORD
{
    kOptionChecked = 20,
    kScopeChanged = 34,
    kCountChanged = 35,
    kAutoToggled = 36,
    kItemChecked = 67,
    kItemUnchecked = 68,
    kMasterChecked = 72,
};
} // namespace

// Gives the tree's handle of a podcast, or of one of its episodes when episode is 0 or more. For a
// podcast with three episodes, -1 gives the podcast's own handle, 2 that of the last episode, and
// 3 gives 0. 0 stands for no item, and the two check helpers below accept it.
ULONG_PTR CPageController::PodcastTreeItem(std::size_t podcast, int episode) const
{
    if (podcast >= m_podcastItems.size())
    {
        return 0;
    }
    const PodcastItems& items = m_podcastItems[podcast];
    if (episode < 0)
    {
        return items.podcast;
    }
    return static_cast<std::size_t>(episode) < items.episodes.size()
               ? items.episodes[static_cast<std::size_t>(episode)]
               : 0;
}

bool CPageController::IsTreeItemChecked(ULONG_PTR item) const
{
    TreeItemData data{item, 0, 0, 1, 0};
    // Without a tree, for item 0 and after a failed query the item counts as unchecked. Only the
    // lowest bit of the state is looked at.
    return m_ctrls.pPodcastTree != nullptr && item != 0 &&
           SUCCEEDED(m_ctrls.pPodcastTree->GetProperty(kTreeGetCheck, &data, 0)) &&
           (data.dwState & 1) != 0;
}

void CPageController::SetTreeItemChecked(ULONG_PTR item, bool checked)
{
    if (item != 0)
    {
        Set(m_ctrls.pPodcastTree, kTreeSetCheck, TreeItemData{item, 0, 0, 1, checked ? 1u : 0u});
    }
}

// Takes the collected podcasts as the new choices and rebuilds the tree from them. m_podcastItems
// runs parallel to the groups: entry p holds the handles of group p, with the episodes in the
// group's order, so the other methods pair them by index alone.
void CPageController::FillPodcastTree()
{
    const PageData data = m_pPages->Get(enumMediaPage_Podcast);
    m_podcasts.SetGroups(data.podcasts);
    // Kept for StorePodcastPage, which stores the episodes' checks only while the provider is
    // still at this build.
    m_ullPodcastBuild = data.build;
    // Cleared before the tree is looked for, so that handles of old items cannot be paired with
    // the new groups.
    m_podcastItems.clear();
    CBaseControl* tree = m_ctrls.pPodcastTree;
    if (tree == nullptr)
    {
        return;
    }
    Set(tree, kTreeDeleteAll, DWORD{0});
    Set(tree, kTreeShowButtons, BOOL{FALSE});
    Set(tree, kTreeItemHeight, kPodcastItemHeight);
    Set(tree, kTreeIndent, kPodcastIndent);
    Set(tree, kTreePropagateDown, BOOL{FALSE});
    Set(tree, kTreePropagateUp, BOOL{FALSE});
    auto add = [tree](ULONG_PTR parent, const std::u16string& text)
    {
        TreeItemData insert{parent, reinterpret_cast<ULONG_PTR>(platform::ui::TVI_LAST), 0, 0, 0};
        // The insert leaves the new item's handle in value2; the text is set by a second call,
        // which needs that handle.
        static_cast<void>(tree->SetProperty(kTreeInsert, &insert, 0));
        Set(tree, kTreeSetText,
            TreeItemData{insert.value2, reinterpret_cast<ULONG_PTR>(text.c_str()), 0, 0, 0});
        return insert.value2;
    };
    for (const PodcastGroup& group : m_podcasts.Groups())
    {
        PodcastItems items;
        items.podcast = add(reinterpret_cast<ULONG_PTR>(platform::ui::TVI_ROOT), group.name);
        for (const PodcastEpisode& episode : group.episodes)
        {
            items.episodes.push_back(add(items.podcast, episode.title));
        }
        m_podcastItems.push_back(std::move(items));
    }
    // Without expand buttons the episodes show only under open podcasts.
    Set(tree, kTreeExpand, TreeItemData{0, platform::ui::TVE_EXPAND, 1, 0, 0});
    ShowPodcastChecks();
}

void CPageController::ReadPodcastTree(ULONG_PTR clicked, bool clickedState)
{
    // The clicked box is answered from the event, the others from the tree. With clicked 0 every
    // box is read from the tree.
    auto checkOf = [&](ULONG_PTR item)
    { return item == clicked && clicked != 0 ? clickedState : IsTreeItemChecked(item); };
    // Works on a copy, from which TakeChecks takes only the checks. Without a tree m_podcastItems
    // is empty, and the groups keep the checks they have.
    std::vector<PodcastGroup> shown = m_podcasts.Groups();
    for (std::size_t p = 0; p < shown.size() && p < m_podcastItems.size(); ++p)
    {
        shown[p].checked = checkOf(m_podcastItems[p].podcast);
        for (std::size_t e = 0; e < shown[p].episodes.size(); ++e)
        {
            shown[p].episodes[e].checked = checkOf(PodcastTreeItem(p, static_cast<int>(e)));
        }
    }
    m_podcasts.TakeChecks(shown);
}

// Writes the checks of m_podcasts into the tree. The item in except is left out, because the tree
// still turns that box itself once the click has been handled.
void CPageController::ShowPodcastChecks(ULONG_PTR except)
{
    const std::vector<PodcastGroup>& groups = m_podcasts.Groups();
    for (std::size_t p = 0; p < groups.size() && p < m_podcastItems.size(); ++p)
    {
        if (m_podcastItems[p].podcast != except)
        {
            SetTreeItemChecked(m_podcastItems[p].podcast, groups[p].checked);
        }
        for (std::size_t e = 0; e < groups[p].episodes.size(); ++e)
        {
            const ULONG_PTR item = PodcastTreeItem(p, static_cast<int>(e));
            if (item != except)
            {
                SetTreeItemChecked(item, groups[p].episodes[e].checked);
            }
        }
    }
}

// Brings the controls in line with m_podcasts. This rewrites the checks in the tree, so boxes
// ticked by hand must have been read into m_podcasts before.
void CPageController::ShowAutoEpisodes()
{
    const bool on = m_podcasts.AutoEpisodes();
    SetChecked(m_ctrls.pAutoEpisodes, on);
    Set(m_ctrls.pPodcastScope, enumComboBoxProp_CurSel, DWORD(m_podcasts.Scope()));
    Set(m_ctrls.pEpisodeCount, enumComboBoxProp_CurSel, DWORD(m_podcasts.CountSelection()));
    for (CBaseControl* control :
         {m_ctrls.pPodcastScope, m_ctrls.pEpisodeCount, m_ctrls.pEpisodesLabel})
    {
        Enable(control, on);
    }
    // By hand a podcast's check goes to its episodes and theirs back up;
    // the automatic episodes check each one themselves.
    Set(m_ctrls.pPodcastTree, kTreePropagateDown, BOOL{on ? FALSE : TRUE});
    Set(m_ctrls.pPodcastTree, kTreePropagateUp, BOOL{on ? FALSE : TRUE});
    Enable(m_ctrls.pPodcastTree, m_podcasts.TreeEnabled());
    ShowPodcastChecks();
}

void CPageController::LoadPodcastPage()
{
    // Load works on the checks in m_podcasts, so those on the screen are fetched first.
    ReadPodcastTree();
    // Without a provider the page shows the choices m_podcasts already has.
    if (const CBaseDataProvider* provider = GetDataProviderOfPage(enumMediaPage_Podcast))
    {
        m_podcasts.Load(*provider);
    }
    ShowAutoEpisodes();
    SetChecked(m_ctrls.pPodcastMaster, m_podcasts.Master());
    SetChecked(m_ctrls.pPodcastOption, m_podcasts.Option());
    SetChecked(m_ctrls.pPodcastSubOption, m_podcasts.SubOption());
    SetRowInclude(enumMediaPage_Podcast, GetPageSyncState(enumMediaPage_Podcast).included);
    Enable(m_ctrls.pPodcastSubOption, IsChecked(m_ctrls.pPodcastOption));
    // The number picks the text as well as filling it in; where the text cannot be loaded, the
    // format is empty.
    const auto podcasts = static_cast<long long>(m_podcasts.Groups().size());
    const std::u16string format =
        LoadWholeString(m_pResModule, CountTextId(kPodcastCountText, podcasts)).value_or(u"");
    SetText(m_ctrls.pPodcastCount, enumStaticProp_Text, FormatString(format.c_str(), podcasts));
}

void CPageController::StorePodcastPage()
{
    CBaseDataProvider* provider = GetDataProviderOfPage(enumMediaPage_Podcast);
    if (provider == nullptr)
    {
        return;
    }
    ReadPodcastTree();
    m_podcasts.SetChecks(IsChecked(m_ctrls.pPodcastMaster), IsChecked(m_ctrls.pPodcastOption),
                         IsChecked(m_ctrls.pPodcastSubOption));
    // If the tree was filled from build 4 and the provider is at build 5 by now, the comparison is
    // false: the options are still stored, but the episodes' checks are not.
    if (!m_podcasts.Store(*provider, GetRowInclude(enumMediaPage_Podcast),
                          m_ullPodcastBuild == provider->Build()))
    {
        SyncMgtError(u"The choices of page %d could not be stored",
                     static_cast<long long>(enumMediaPage_Podcast));
    }
}

void CPageController::OnPodcastTreeCheck(DWORD_PTR event, bool checked)
{
    const auto* item = reinterpret_cast<const CtrlItemEvent*>(event);
    if (item == nullptr)
    {
        return;
    }
    // The tree turns the clicked box only after telling it, so that one is
    // taken from the event and left to the tree.
    ReadPodcastTree(item->item, checked);
    // Only a click on a podcast finds a match here, and only with automatic episodes is there more
    // to do: SetPodcastChecked then ticks the podcast's newest episodes or clears the ones ticked
    // that way. A click on an episode is already covered by the reading above.
    for (std::size_t p = 0; p < m_podcastItems.size(); ++p)
    {
        if (m_podcastItems[p].podcast == item->item && m_podcasts.AutoEpisodes())
        {
            static_cast<void>(m_podcasts.SetPodcastChecked(p, checked));
        }
    }
    ShowPodcastChecks(item->item);
}

bool CPageController::OnPodcastEvent(DWORD id, DWORD_PTR value)
{
    switch (id)
    {
    case kItemChecked:
    case kItemUnchecked:
        OnPodcastTreeCheck(value, id == kItemChecked);
        return true;
    case kAutoToggled:
        // The tree is read before the setting changes, because m_podcasts applies the change to
        // its own checks and ShowAutoEpisodes then writes them back. The next two cases keep the
        // same order.
        ReadPodcastTree();
        m_podcasts.SetAutoEpisodes(IsChecked(m_ctrls.pAutoEpisodes));
        ShowAutoEpisodes();
        return true;
    case kScopeChanged:
        ReadPodcastTree();
        // A negative selection becomes 0, the scope that takes every podcast.
        m_podcasts.SetScope(std::max(0, Selection(m_ctrls.pPodcastScope)));
        ShowAutoEpisodes();
        return true;
    case kCountChanged:
        ReadPodcastTree();
        // No lower bound is needed here: EpisodeCountOfSelection turns a number outside its table
        // into 0, which means all episodes.
        m_podcasts.SetCountSelection(Selection(m_ctrls.pEpisodeCount));
        ShowAutoEpisodes();
        return true;
    case kOptionChecked:
        UpdatePodcastOptionEnabling(false);
        return true;
    case kMasterChecked:
        UpdatePodcastEnabling(false);
        return true;
    default:
        return false;
    }
}

// With fromRow false only the master's check counts. With fromRow true the page's row counts as
// well: if the row is not included, the master box is disabled and the controls under it are
// treated as off, even while the master stays checked.
void CPageController::UpdatePodcastEnabling(bool fromRow)
{
    bool on = IsChecked(m_ctrls.pPodcastMaster);
    if (fromRow)
    {
        const bool included = GetRowInclude(enumMediaPage_Podcast);
        Enable(m_ctrls.pPodcastMaster, included);
        on = included && on;
    }
    // Every podcast taken: the tree stays as the automatic episodes left it.
    if (m_podcasts.TreeEnabled())
    {
        Enable(m_ctrls.pPodcastTree, on);
    }
    // With the automatic episodes off, ShowAutoEpisodes has disabled these three, and checking the
    // master must not bring them back.
    if (m_podcasts.AutoEpisodes())
    {
        for (CBaseControl* control :
             {m_ctrls.pEpisodesLabel, m_ctrls.pPodcastScope, m_ctrls.pEpisodeCount})
        {
            Enable(control, on);
        }
    }
    Enable(m_ctrls.pAutoEpisodes, on);
    Enable(m_ctrls.pPodcastCount, on);
}

// Follows the same rule as UpdatePodcastEnabling, with the option box in the master's place and
// the sub-option as the one control that depends on it.
void CPageController::UpdatePodcastOptionEnabling(bool fromRow)
{
    bool on = IsChecked(m_ctrls.pPodcastOption);
    if (fromRow)
    {
        const bool included = GetRowInclude(enumMediaPage_Podcast);
        Enable(m_ctrls.pPodcastOption, included);
        on = included && on;
    }
    Enable(m_ctrls.pPodcastSubOption, on);
}
