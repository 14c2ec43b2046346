#include "app/settings/ChoiceKeys.h"
#include "app/settings/DataProvider.h"
#include "platform/base/case.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

// A playlist renamed on the PC: the phone keeps it under the old name, and
// no PC playlist of that name pairs with it any longer. Taken as gone, its
// songs and its file would leave the phone though nobody unticked it; it
// is found again by the songs it holds.

namespace
{
std::vector<std::u16string> SongsOf(CComMediaMgt* manager, ItemID group)
{
    // A list nobody opened yet holds no songs until it is read.
    manager->Update(group, 0);
    std::vector<std::u16string> songs;
    manager->CollectGroupFilePaths(group, &songs);
    return songs;
}

// A phone playlist's songs by every tail of their paths ("road/one.mp3",
// "one.mp3"): a song keeps its path below the PC's library on the phone,
// below whatever folder the phone puts the playlist's songs in.
class CPhoneSongs
{
public:
    explicit CPhoneSongs(const std::vector<std::u16string>& paths) : m_count(paths.size())
    {
        for (const std::u16string& path : paths)
        {
            const std::u16string folded = platform::base::FoldCase(path);
            for (std::size_t slash = folded.find_first_of(u"/\\"); slash != std::u16string::npos;
                 slash = folded.find_first_of(u"/\\", slash + 1))
            {
                m_tails.insert(folded.substr(slash + 1));
            }
        }
    }
    std::size_t Count() const { return m_count; }
    bool Holds(const std::u16string& tail) const
    {
        return m_tails.count(platform::base::FoldCase(tail)) != 0;
    }

private:
    std::size_t m_count;
    std::unordered_set<std::u16string> m_tails;
};
} // namespace

void CBaseDataProvider::FollowRenamedPlaylists()
{
    m_renames.clear();
    m_renamedChoices.clear();
    if (m_pPCManager == nullptr || m_pPhoneManager == nullptr)
    {
        return;
    }
    // The phone playlists without a PC namesake that a sync put there, by
    // the file a synced album names on the phone (the phone's own are
    // nobody's to follow).
    std::vector<ProviderEntry*> orphans;
    for (const auto& collection : m_collectionEntries)
    {
        const auto synced = [&](const SyncedAlbum& record)
        {
            const std::u16string file = choice_keys::LastComponent(record.strPathOnDevice);
            return platform::base::EqualsNoCase(file.substr(0, file.rfind(u'.')),
                                                collection->strName);
        };
        if (!collection->bRoot && collection->pcId == 0 &&
            std::any_of(m_syncedAlbums.begin(), m_syncedAlbums.end(), synced))
        {
            orphans.push_back(collection.get());
        }
    }
    const auto root = std::find_if(m_albumEntries.begin(), m_albumEntries.end(),
                                   [](const auto& entry) { return entry->bRoot; });
    if (orphans.empty() || root == m_albumEntries.end())
    {
        return;
    }
    // The PC playlists without a phone counterpart that the person has not
    // unticked, save the player's list of every song (a rename never makes
    // one), each song by its path below the library.
    const INT32 everySong = m_pPCManager->GetNum((*root)->pcId, 0);
    const std::u16string library = m_strRootFolder + u"/";
    std::vector<std::pair<ProviderEntry*, std::vector<std::u16string>>> fresh;
    for (const auto& entry : m_albumEntries)
    {
        if (entry->bRoot || entry->lGroupType != 0 || entry->pcId == 0 || entry->phoneId != 0 ||
            WasUnticked(*entry) ||
            (everySong > 0 && m_pPCManager->GetNum(entry->pcId, 0) >= everySong))
        {
            continue;
        }
        std::vector<std::u16string> songs = SongsOf(m_pPCManager, entry->pcId);
        for (std::u16string& song : songs)
        {
            const bool below = song.size() > library.size() &&
                               platform::base::FoldCase(song.substr(0, library.size())) ==
                                   platform::base::FoldCase(library);
            const std::size_t slash = song.find_last_of(u"/\\");
            song = below                           ? song.substr(library.size())
                   : slash == std::u16string::npos ? song
                                                   : song.substr(slash + 1);
        }
        fresh.emplace_back(entry.get(), std::move(songs));
    }
    struct Found
    {
        ProviderEntry* phone;
        std::vector<ProviderEntry*> same; // its very songs
        std::vector<ProviderEntry*> some; // some of them
    };
    std::vector<Found> found;
    std::unordered_map<const ProviderEntry*, int> claims;
    for (ProviderEntry* orphan : orphans)
    {
        const CPhoneSongs phoneSongs(SongsOf(m_pPhoneManager, orphan->phoneId));
        Found likes{orphan, {}, {}};
        for (const auto& [entry, songs] : fresh)
        {
            const std::size_t held = static_cast<std::size_t>(
                std::count_if(songs.begin(), songs.end(),
                              [&](const std::u16string& song) { return phoneSongs.Holds(song); }));
            if (entry->lSourceKind != orphan->lSourceKind || held == 0)
            {
                continue;
            }
            if (held == songs.size() && held == phoneSongs.Count())
            {
                likes.same.push_back(entry);
                ++claims[entry];
            }
            else
            {
                likes.some.push_back(entry);
            }
        }
        if (!likes.same.empty() || !likes.some.empty())
        {
            found.push_back(std::move(likes));
        }
    }
    for (const Found& likes : found)
    {
        ProviderEntry& phone = *likes.phone;
        if (likes.same.size() == 1 && likes.some.empty() && claims[likes.same.front()] == 1)
        {
            ProviderEntry& pc = *likes.same.front();
            pc.phoneId = phone.phoneId;
            pc.bOnPhone = true;
            pc.bOnPhoneCopy = false;
            phone.pcId = pc.pcId;
            for (const StoredSyncAlbum& choice : m_selectedAlbums)
            {
                if (Selects(choice, phone))
                {
                    m_renamedChoices.push_back(choice);
                    pc.bSelected = true;
                }
            }
            m_renames.push_back({phone.phoneId, pc.pcId, phone.strName, pc.strName});
            continue;
        }
        std::u16string names;
        for (const auto* list : {&likes.same, &likes.some})
        {
            for (const ProviderEntry* entry : *list)
            {
                names += (names.empty() ? u"" : u", ") + entry->strName;
            }
        }
        m_renames.push_back({phone.phoneId, 0, phone.strName, names});
    }
}

bool CBaseDataProvider::FollowsRename(const ProviderEntry& entry) const
{
    return entry.pcId != 0 &&
           std::any_of(m_renames.begin(), m_renames.end(),
                       [&](const PlaylistRename& rename) { return rename.pcId == entry.pcId; });
}
