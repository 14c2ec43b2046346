#include "app/settings/ChoiceKeys.h"
#include "app/settings/DataProvider.h"
#include "platform/com/bstr.h"

#include <algorithm>

// The stored ticks: what the store keeps of the entries' choices, the
// unticks a sync needs before it takes an album off the phone, and the
// writes of only what changed.

using choice_keys::HasForbiddenCharacter;
using choice_keys::LastComponent;
using choice_keys::OptionKey;

namespace
{
bool SameChoice(const StoredSyncAlbum& a, const StoredSyncAlbum& b)
{
    return a.lType == b.lType && a.lOption == b.lOption && a.strName == b.strName;
}

bool Holds(const std::vector<StoredSyncAlbum>& list, const StoredSyncAlbum& album)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const StoredSyncAlbum& other) { return SameChoice(other, album); });
}
} // namespace

bool CBaseDataProvider::Selects(const StoredSyncAlbum& choice, const ProviderEntry& entry) const
{
    // The rules by which a stored choice ticks an entry when it is read.
    const INT32 type = SelectionTypeOf(entry);
    if (entry.bRoot)
    {
        return choice.lOption == type;
    }
    const std::u16string key = OptionKey(choice.lOption, choice.strName);
    return (!HasForbiddenCharacter(entry.strName) && key == OptionKey(type, entry.strName)) ||
           key == OptionKey(1314, LastComponent(entry.strSecondText)) ||
           key == OptionKey(type, entry.strSecondText);
}

bool CBaseDataProvider::WasUnticked(const ProviderEntry& entry) const
{
    return std::any_of(m_untickedAlbums.begin(), m_untickedAlbums.end(),
                       [&](const StoredSyncAlbum& album) { return Selects(album, entry); });
}

bool CBaseDataProvider::StoreTicks()
{
    std::vector<StoredSyncAlbum> ticked;
    std::vector<StoredSyncAlbum> unticked;
    const auto shown = [this](const StoredSyncAlbum& album)
    {
        return std::any_of(m_albumEntries.begin(), m_albumEntries.end(),
                           [&](const auto& entry) { return Selects(album, *entry); });
    };
    for (const auto& entry : m_albumEntries)
    {
        const StoredSyncAlbum choice = ChoiceOf(*entry);
        if (choice.strName.empty())
        {
            continue;
        }
        // An untick is kept once the entry was ticked: the user's choice to
        // take the album off the phone.
        const auto selects = [&](const StoredSyncAlbum& album) { return Selects(album, *entry); };
        if (entry->bSelected)
        {
            ticked.push_back(choice);
        }
        else if (std::any_of(m_selectedAlbums.begin(), m_selectedAlbums.end(), selects) ||
                 std::any_of(m_untickedAlbums.begin(), m_untickedAlbums.end(), selects) ||
                 FollowsRename(*entry))
        {
            unticked.push_back(choice);
        }
    }
    // A choice of an album no entry shows now (a playlist that could not be
    // read, the other media player's) is nobody's to change here: it stays,
    // unless the playlist's new name took it.
    for (const StoredSyncAlbum& album : m_selectedAlbums)
    {
        if (!shown(album) && !Holds(ticked, album) && !Holds(m_renamedChoices, album))
        {
            ticked.push_back(album);
        }
    }
    for (const StoredSyncAlbum& album : m_untickedAlbums)
    {
        if (!shown(album) && !Holds(unticked, album))
        {
            unticked.push_back(album);
        }
    }
    return WriteChoices(std::move(ticked), std::move(unticked));
}

bool CBaseDataProvider::AddSyncAlbums(const std::vector<StoredSyncAlbum>& albums)
{
    std::vector<StoredSyncAlbum> ticked = m_selectedAlbums;
    for (const StoredSyncAlbum& album : albums)
    {
        if (!Holds(ticked, album))
        {
            ticked.push_back(album);
        }
    }
    return WriteChoices(std::move(ticked), m_untickedAlbums);
}

bool CBaseDataProvider::WriteChoices(std::vector<StoredSyncAlbum> ticked,
                                     std::vector<StoredSyncAlbum> unticked)
{
    if (!m_syncOption)
    {
        return false;
    }
    // The store's rows: the ticks, and the unticks under their option
    // moved by kUntickedOption.
    const auto rowsOf =
        [](const std::vector<StoredSyncAlbum>& ticks, const std::vector<StoredSyncAlbum>& unticks)
    {
        std::vector<StoredSyncAlbum> rows = ticks;
        for (StoredSyncAlbum album : unticks)
        {
            album.lOption += kUntickedOption;
            rows.push_back(std::move(album));
        }
        return rows;
    };
    const std::vector<StoredSyncAlbum> stored = rowsOf(m_selectedAlbums, m_untickedAlbums);
    std::vector<StoredSyncAlbum> wanted;
    for (const StoredSyncAlbum& row : rowsOf(ticked, unticked))
    {
        if (!row.strName.empty() && !Holds(wanted, row))
        {
            wanted.push_back(row);
        }
    }
    const auto add = [this](const StoredSyncAlbum& album)
    {
        platform::com::Bstr name(album.strName);
        tagSyncAlbumItem item{album.lType, name.Get(), album.lOption};
        return SUCCEEDED(m_syncOption->AddSyncAlbum(nullptr, m_lTypeId, &item));
    };
    // Only what changed is written, what is newly chosen first: a write cut
    // short (the program killed) never drops a choice the user kept.
    bool written = true;
    for (const StoredSyncAlbum& row : wanted)
    {
        if (!Holds(stored, row))
        {
            written = add(row) && written;
        }
    }
    std::vector<std::u16string> removed;
    for (const StoredSyncAlbum& row : stored)
    {
        if (Holds(wanted, row) ||
            std::find(removed.begin(), removed.end(), row.strName) != removed.end())
        {
            continue;
        }
        // The store removes by name: the rows kept under it come back.
        platform::com::Bstr name(row.strName);
        written =
            SUCCEEDED(m_syncOption->RemoveSyncAlbum(nullptr, m_lTypeId, name.Get())) && written;
        removed.push_back(row.strName);
        for (const StoredSyncAlbum& kept : wanted)
        {
            if (kept.strName == row.strName)
            {
                written = add(kept) && written;
            }
        }
    }
    m_selectedAlbums = std::move(ticked);
    m_untickedAlbums = std::move(unticked);
    return written;
}
