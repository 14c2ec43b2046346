/*
 * Holds the podcasts, their checks and the automatic choice of episodes apart from the controls.
 * An episode has two flags: checked is the tick that gets stored, and marked says that the
 * automatic choice covers it, so that this choice can be taken back without touching the ticks of
 * other episodes. The groups must be filled or set before Load, which applies the stored scope and
 * count to the groups present. Store hands ticks and options back to the provider.
 * CollectPodcastPage runs a temporary page through the filling and loading to make the rows of the
 * PC.
 */
#include "app/shell/main/PodcastPage.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/DataProvider.h"
#include "platform/base/text.h"

#include <algorithm>

namespace
{
// Put before an episode's title in the phone's rows, which are plain text; the PC's rows carry a
// level instead.
constexpr const char16_t* kEpisodeIndent = u"      ";

// The podcasts of a manager: the sections of episodes (the playlist roots
// before them hold no episodes).
template <class Each>
void ForEachPodcast(const CComMediaMgt* manager, Each each)
{
    if (manager == nullptr)
    {
        return;
    }
    for (const auto& section : manager->GetSections())
    {
        // The first item stands for the whole section. The callbacks cast each item to
        // CMediaFileItem, so a section that starts with a file must hold files only.
        if (!section->m_items.empty() && section->m_items.front()->m_bIsFile)
        {
            each(*section);
        }
    }
}

// "Show (3 episodes)", "Show (1 episode)".
std::u16string CountedEpisodes(std::u16string name, std::size_t count)
{
    return name + u" (" + platform::base::Utf8ToUtf16(std::to_string(count)) +
           (count == 1 ? u" episode)" : u" episodes)");
}
} // namespace

// Selection 3 gives 5 episodes and selection 4 gives 10. Selection 0 and numbers outside the table
// give 0, which MarkLatest and SetPodcastChecked take as all episodes.
int EpisodeCountOfSelection(int selection)
{
    static constexpr int kCounts[] = {0, 1, 3, 5, 10};
    return selection >= 0 && selection < 5 ? kCounts[selection] : 0;
}

void CPodcastPage::FillTree(const CComMediaMgt* manager, const CBaseDataProvider* provider,
                            const std::u16string& unnamed)
{
    m_groups.clear();
    // No automatic choice has been applied to the new groups yet, so ApplyEpisodeCount must find
    // none to take back.
    m_nLastCount = -1;
    ForEachPodcast(manager,
                   [&](const MediaSection& section)
                   {
                       PodcastGroup group;
                       group.name = section.m_strName.empty() ? unnamed : section.m_strName;
                       for (const auto& item : section.m_items)
                       {
                           const auto* file = static_cast<const CMediaFileItem*>(item.get());
                           PodcastEpisode episode;
                           episode.id = file->m_id;
                           episode.title = file->m_strSecondText.empty() ? file->m_strName
                                                                         : file->m_strSecondText;
                           bool selected = false;
                           if (provider != nullptr &&
                               provider->GetItemState(file->m_id, nullptr, &selected, nullptr))
                           {
                               episode.checked = selected;
                           }
                           group.episodes.push_back(std::move(episode));
                       }
                       m_groups.push_back(std::move(group));
                   });
}

// The new groups bring their own checks. Scope, count and options stay as they are, and the next
// Load applies the automatic choice to these groups.
void CPodcastPage::SetGroups(std::vector<PodcastGroup> groups)
{
    m_groups = std::move(groups);
    m_nLastCount = -1;
}

// Pairs by position, so shown must list the same podcasts and episodes in the same order; surplus
// entries on either side are ignored. Marks are not touched: a marked episode unticked by hand is
// ticked again when the automatic choice is next applied and still covers it.
void CPodcastPage::TakeChecks(const std::vector<PodcastGroup>& shown)
{
    for (std::size_t p = 0; p < std::min(shown.size(), m_groups.size()); ++p)
    {
        PodcastGroup& group = m_groups[p];
        group.checked = shown[p].checked;
        for (std::size_t e = 0; e < std::min(shown[p].episodes.size(), group.episodes.size()); ++e)
        {
            group.episodes[e].checked = shown[p].episodes[e].checked;
        }
    }
}

void CPodcastPage::SetChecks(bool master, bool option, bool subOption)
{
    m_bMaster = master;
    m_bOption = option;
    m_bSubOption = subOption;
}

void CPodcastPage::Load(const CBaseDataProvider& provider)
{
    SyncOptionsView view{};
    // Options that cannot be read leave the page as it was.
    if (!provider.GetSyncOptions(&view))
    {
        return;
    }
    m_bMaster = view.bSyncToPhone != 0;
    m_bOption = view.bImport != 0;
    m_bSubOption = view.bDeleteAfterImport != 0;
    // Both numbers must be in place before SetAutoEpisodes, which uses them at once to choose the
    // episodes.
    m_nCountSelection = view.alFurther[0];
    m_nScope = view.alFurther[1];
    SetAutoEpisodes(view.abFurther[0] != 0);
}

bool CPodcastPage::Store(CBaseDataProvider& provider, bool included, bool episodesOfBuild) const
{
    // Each episode sets its own entry's tick, and only episodes of the
    // provider's build name its entries (as the media pages' rows do).
    for (const PodcastGroup& group : episodesOfBuild ? m_groups : std::vector<PodcastGroup>())
    {
        for (const PodcastEpisode& episode : group.episodes)
        {
            provider.SetItemChecked(episode.id, episode.checked);
        }
    }
    // SetSyncOptions is given a whole new view, so the root path, which this page does not hold,
    // is carried over from the options in force.
    SyncOptionsView kept{};
    static_cast<void>(provider.GetSyncOptions(&kept));
    SyncOptionsView view{};
    view.abFurther[0] = m_bAuto;
    view.bImport = m_bOption;
    view.bDeleteAfterImport = m_bSubOption;
    view.alFurther[0] = m_nCountSelection;
    view.alFurther[1] = m_nScope;
    view.bSyncToPhone = m_bMaster;
    view.bSyncThisKind = included;
    std::copy(std::begin(kept.wszRootPath), std::end(kept.wszRootPath), view.wszRootPath);
    provider.SetSyncOptions(&view);
    // The result is that of this last step alone.
    return provider.SetSourceFolders();
}

void CPodcastPage::SetAutoEpisodes(bool on)
{
    m_bAuto = on;
    // Scope 0 takes every podcast. The podcasts are checked before the marks change, because
    // MarkLatest passes over unchecked ones; this matters for switching off too, where the marks
    // are removed.
    if (m_nScope == 0)
    {
        CheckAllPodcasts(true);
    }
    if (on)
    {
        ApplyEpisodeCount();
    }
    else
    {
        ClearAutoEpisodes();
    }
}

// A change from 0 to another scope unchecks nothing, so choosing single podcasts begins with all
// of them checked.
void CPodcastPage::SetScope(int scope)
{
    m_nScope = scope;
    if (scope == 0)
    {
        CheckAllPodcasts(true);
    }
    if (m_bAuto)
    {
        ApplyEpisodeCount();
    }
}

void CPodcastPage::SetCountSelection(int selection)
{
    m_nCountSelection = selection;
    if (m_bAuto)
    {
        ApplyEpisodeCount();
    }
}

bool CPodcastPage::SetPodcastChecked(std::size_t podcast, bool checked)
{
    if (podcast >= m_groups.size() || !TreeEnabled())
    {
        return false;
    }
    PodcastGroup& group = m_groups[podcast];
    // By hand only the podcast's own check is set here; its episodes get theirs through TakeChecks
    // or SetEpisodeChecked.
    if (!m_bAuto)
    {
        group.checked = checked;
        return true;
    }
    const int count = EpisodeCountOfSelection(m_nCountSelection);
    if (checked)
    {
        group.checked = true;
        // With count 3, a podcast of ten episodes gives the first 3 and one of two gives both;
        // count 0 gives all. The episodes must be listed newest first for these to be the newest.
        const std::size_t n = count > 0 && static_cast<std::size_t>(count) <= group.episodes.size()
                                  ? static_cast<std::size_t>(count)
                                  : group.episodes.size();
        for (std::size_t i = 0; i < n; ++i)
        {
            group.episodes[i].marked = true;
            group.episodes[i].checked = true;
        }
    }
    else
    {
        // Only marked episodes are cleared; an unmarked one ticked by hand stays ticked.
        for (PodcastEpisode& episode : group.episodes)
        {
            if (episode.marked)
            {
                episode.checked = false;
                episode.marked = false;
            }
        }
        group.checked = false;
    }
    return true;
}

// Leaves the mark alone, so a tick on an unmarked episode is not cleared together with the
// automatic ones.
bool CPodcastPage::SetEpisodeChecked(std::size_t podcast, std::size_t episode, bool checked)
{
    if (podcast >= m_groups.size() || episode >= m_groups[podcast].episodes.size() ||
        !TreeEnabled())
    {
        return false;
    }
    m_groups[podcast].episodes[episode].checked = checked;
    return true;
}

// Takes the previous automatic choice back and applies the current one. Going from 5 to 3, the
// marked episodes are unticked, the first 5 lose their marks, the first 3 are marked and then
// ticked, so the fourth and fifth end unticked. The unticking must come before the marks go, since
// CheckMarked finds its episodes by them.
void CPodcastPage::ApplyEpisodeCount()
{
    if (m_nLastCount != -1)
    {
        CheckMarked(false);
        MarkLatest(m_nLastCount, false);
    }
    const int count = EpisodeCountOfSelection(m_nCountSelection);
    MarkLatest(count, true);
    CheckMarked(true);
    m_nLastCount = count;
}

// Unticks by the marks first, then removes the marks for both the selected and the last applied
// count, as the two can differ. The podcasts are unchecked last, because MarkLatest would pass
// over them otherwise.
void CPodcastPage::ClearAutoEpisodes()
{
    CheckMarked(false);
    MarkLatest(EpisodeCountOfSelection(m_nCountSelection), false);
    if (m_nLastCount != -1)
    {
        MarkLatest(m_nLastCount, false);
    }
    CheckAllPodcasts(false);
}

// Sets or clears marks on the first episodes of the checked podcasts and leaves the ticks to
// CheckMarked. A count of 0, or one above the number of episodes, covers the whole podcast.
void CPodcastPage::MarkLatest(int count, bool flag)
{
    for (PodcastGroup& group : m_groups)
    {
        if (!group.checked)
        {
            continue;
        }
        const std::size_t n = count > 0 && static_cast<std::size_t>(count) <= group.episodes.size()
                                  ? static_cast<std::size_t>(count)
                                  : group.episodes.size();
        for (std::size_t i = 0; i < n; ++i)
        {
            group.episodes[i].marked = flag;
        }
    }
}

// Unlike MarkLatest this also reaches unchecked podcasts, so an episode still marked there follows
// as well.
void CPodcastPage::CheckMarked(bool check)
{
    for (PodcastGroup& group : m_groups)
    {
        for (PodcastEpisode& episode : group.episodes)
        {
            if (episode.marked)
            {
                episode.checked = check;
            }
        }
    }
}

// Changes the podcasts' own checks only; their episodes keep theirs.
void CPodcastPage::CheckAllPodcasts(bool check)
{
    for (PodcastGroup& group : m_groups)
    {
        group.checked = check;
    }
}

// Flattens the tree: a podcast's row is followed directly by its episodes at level 1. Only the
// episodes' rows are given a pcId, and the number in the podcast's name counts its episodes
// whether checked or not.
std::vector<PageRow> CPodcastPage::Rows() const
{
    std::vector<PageRow> rows;
    for (const PodcastGroup& group : m_groups)
    {
        PageRow podcast;
        podcast.name = CountedEpisodes(group.name, group.episodes.size());
        podcast.selected = group.checked;
        rows.push_back(std::move(podcast));
        for (const PodcastEpisode& episode : group.episodes)
        {
            PageRow row;
            row.name = episode.title;
            row.pcId = episode.id;
            row.selected = episode.checked;
            row.level = 1;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

PageData CollectPodcastPage(const CComMediaMgt* pc, const CComMediaMgt* phone,
                            const CBaseDataProvider& provider, const std::u16string& unnamed)
{
    CPodcastPage page;
    page.FillTree(pc, &provider, unnamed);
    PageData data;
    data.loaded = true;
    data.build = provider.Build();
    // Copied before Load, so these groups carry the provider's ticks without the automatic choice,
    // which the page applies when it loads them itself. The rows below are made after Load and do
    // show that choice.
    data.podcasts = page.Groups();
    page.Load(provider);
    data.pcRows = page.Rows();
    ForEachPodcast(
        phone,
        [&](const MediaSection& section)
        {
            // A file both in a podcast playlist and in the scanned folder is one episode.
            std::vector<std::u16string> paths;
            std::vector<std::u16string> titles;
            for (const auto& item : section.m_items)
            {
                // The path decides what is the same episode; the first item with it is kept and
                // later ones are dropped.
                if (std::find(paths.begin(), paths.end(), item->m_strPath) != paths.end())
                {
                    continue;
                }
                paths.push_back(item->m_strPath);
                const auto* file = static_cast<const CMediaFileItem*>(item.get());
                std::u16string title = file->m_strSecondText;
                if (title.empty())
                {
                    // An episode without a title is shown by its file name: /Podcasts/Show/one.mp3
                    // gives one.mp3, and a path without a slash is used whole.
                    const std::size_t slash = file->m_strPath.find_last_of(u'/');
                    title = slash == std::u16string::npos ? file->m_strPath
                                                          : file->m_strPath.substr(slash + 1);
                }
                titles.push_back(kEpisodeIndent + title);
            }
            // The podcast's row goes before its titles, but its number is known only now: four
            // items of which two share a path count as 3 episodes. That is why the titles were
            // gathered apart.
            data.phoneRows.push_back(CountedEpisodes(
                section.m_strName.empty() ? unnamed : section.m_strName, paths.size()));
            data.phoneRows.insert(data.phoneRows.end(), titles.begin(), titles.end());
        });
    return data;
}
