#pragma once

// The podcast page: the PC's podcasts (one section of episodes per
// podcast in the PC podcast manager, newest episode first) in a tree with
// checks, and the choices of the podcast provider. With automatic episodes
// on, the newest N episodes of every podcast (scope 0) or of the ticked
// podcasts (scope 1) are marked and ticked; a new N first undoes the marks
// of the last one. Built on the load-data thread from the managers, then
// changed and stored on the UI thread.

#include "app/shell/main/PageStore.h"

#include <cstdint>
#include <string>
#include <vector>

class CBaseDataProvider;
class CComMediaMgt;

// The episode count of a selection of the count combo (every episode for 0
// and for no selection).
int EpisodeCountOfSelection(int selection);

class CPodcastPage
{
public:
    // The podcasts of the manager's sections, episodes ticked as the
    // provider says, a podcast without a name under unnamed; no manager
    // leaves the tree empty.
    void FillTree(const CComMediaMgt* manager, const CBaseDataProvider* provider,
                  const std::u16string& unnamed = {});
    // The podcasts as the page store collected them.
    void SetGroups(std::vector<PodcastGroup> groups);
    // The choices from the provider's options, then the automatic episodes
    // applied as the options say.
    void Load(const CBaseDataProvider& provider);
    // The ticked episodes and the choices into the provider; false when
    // the provider refused to store them.
    // `episodesOfBuild`: the tree's episodes are of the provider's build;
    // when not, the stored ticks stay as they are.
    [[nodiscard]] bool Store(CBaseDataProvider& provider, bool included,
                             bool episodesOfBuild) const;

    void SetAutoEpisodes(bool on);
    void SetScope(int scope);
    void SetCountSelection(int selection);
    // A podcast or an episode ticked or unticked by hand; false for an
    // index out of range.
    bool SetPodcastChecked(std::size_t podcast, bool checked);
    bool SetEpisodeChecked(std::size_t podcast, std::size_t episode, bool checked);
    // The checks as a tree shows them, podcast by podcast and episode by
    // episode (the tree may have passed a podcast's check on to its
    // episodes, or theirs up to it); the marks stay.
    void TakeChecks(const std::vector<PodcastGroup>& shown);
    // The master, option and sub-option checks the page stores.
    void SetChecks(bool master, bool option, bool subOption);

    const std::vector<PodcastGroup>& Groups() const { return m_groups; }
    bool AutoEpisodes() const { return m_bAuto; }
    int Scope() const { return m_nScope; }
    int CountSelection() const { return m_nCountSelection; }
    bool Master() const { return m_bMaster; }
    bool Option() const { return m_bOption; }
    bool SubOption() const { return m_bSubOption; }
    // Whether the tree takes the user's checks (not with every podcast taken).
    bool TreeEnabled() const { return !(m_bAuto && m_nScope == 0); }

    // The rows the page shows: each podcast, then its episodes one level in.
    std::vector<PageRow> Rows() const;

private:
    void ApplyEpisodeCount();
    void ClearAutoEpisodes();
    void MarkLatest(int count, bool flag);
    void CheckMarked(bool check);
    void CheckAllPodcasts(bool check);

    std::vector<PodcastGroup> m_groups;
    bool m_bAuto = false;
    int m_nScope = 0;
    int m_nCountSelection = 0;
    int m_nLastCount = -1;
    bool m_bMaster = false;
    bool m_bOption = false;
    bool m_bSubOption = false;
};

// The page as the window shows it: the PC's podcasts with their episodes,
// and the phone's podcasts with their episode counts; a podcast without a
// name shows unnamed.
PageData CollectPodcastPage(const CComMediaMgt* pc, const CComMediaMgt* phone,
                            const CBaseDataProvider& provider, const std::u16string& unnamed);
