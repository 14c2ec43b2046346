// Building a media manager's tree from its category session: the kind's
// own playlist root, photo albums, the media players' playlists, video
// files and podcast episodes grouped by their metadata.

#include "app/settings/ComMediaMgt.h"
#include "app/settings/ExternLibrary.h"
#include "app/settings/MetadataAccess.h"
#include "app/settings/ProfileMgt.h"
#include "platform/base/case.h"

#include <algorithm>
#include <unordered_map>

namespace
{
constexpr char16_t kOwnPlaylists[] = u"DYRPlaylist";
constexpr char16_t kWmpPlaylists[] = u"Queuesmith.dll+WMPMusic";
constexpr char16_t kITunesPlaylists[] = u"songsheaf.dll+ITune";
constexpr char16_t kITunesPodcasts[] = u"songsheaf.dll+Podcast";
// A collection of the external playlist plug-in on the phone.
bool IsPhonePlaylistType(std::u16string_view type)
{
    // A type ends with the plug-in's name, whatever stands in front of it. The size test has to
    // come first: for a shorter type, such as the 11 characters of kOwnPlaylists against the 12
    // here, the subtraction would wrap and substr would throw.
    constexpr std::u16string_view plugin = u"Reelport.dll";
    return type.size() >= plugin.size() &&
           platform::base::EqualsNoCase(type.substr(type.size() - plugin.size()), plugin);
}

std::u16string LinkLibrary()
{
    return ReadStringSetting(enumConfigurationKind_Profile, u"MusicLinkLibrary");
}

using MediaItems = std::vector<std::unique_ptr<CMediaItemBase>>;

void SortItems(MediaItems& items, bool (*before)(const CMediaItemBase*, const CMediaItemBase*))
{
    // std::sort is not stable, so items that compare equal may change places. The predicate must
    // be a strict ordering, false for two equal items.
    std::sort(
        items.begin(), items.end(),
        [before](const std::unique_ptr<CMediaItemBase>& a, const std::unique_ptr<CMediaItemBase>& b)
        { return before(a.get(), b.get()); });
}

// UTF-16 code units in code point order: surrogates go above the rest of
// the basic plane.
char16_t CodePointOrder(char16_t unit)
{
    // D800-DFFF moves up to F800-FFFF and E000-FFFF moves down to D800-F7FF, so no two units share
    // a place. A lead surrogate 0xD83D becomes 0xF83D and sorts after 0xFF21, which becomes
    // 0xF721; compared raw it would sort before it.
    return unit < 0xD800 ? unit : unit >= 0xE000 ? unit - 0x800 : unit + 0x2000;
}

// The order of CompareItemsByName, with each name folded once rather than
// in every comparison; the items before `from` keep their places.
void SortItemsByName(MediaItems& items, std::size_t from = 0)
{
    // Also keeps the start iterator of the sort within the range when `from` lies past the end.
    if (from >= items.size())
    {
        return;
    }
    std::vector<std::u16string> keys;
    keys.reserve(items.size());
    for (const auto& item : items)
    {
        keys.push_back(platform::base::FoldCase(item->m_strName));
    }
    // Positions are sorted instead of the items, so keys[k] goes on belonging to items[k] during
    // the sort. With `from` 1 and the names "Root", "b", "A" the order goes from 0, 1, 2 to 0, 2,
    // 1.
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        order[i] = i;
    }
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(from), order.end(),
              [&keys](std::size_t a, std::size_t b)
              {
                  return std::lexicographical_compare(
                      keys[a].begin(), keys[a].end(), keys[b].begin(), keys[b].end(),
                      [](char16_t x, char16_t y) { return CodePointOrder(x) < CodePointOrder(y); });
              });
    MediaItems sorted;
    sorted.reserve(items.size());
    // Each position occurs once in the order, so each pointer is moved out once and none is lost.
    // The positions before `from` were not sorted and land where they were.
    for (std::size_t index : order)
    {
        sorted.push_back(std::move(items[index]));
    }
    items.swap(sorted);
}
} // namespace

// Makes one item per child group of the root and sorts them by playlist type into the root section
// or a waiting list of external groups. The order of the pushes matters, because the sort methods
// address sections by position: for photos the albums go in before the root section, for music the
// players' section follows it.
void CComMediaMgt::BuildGroupTree()
{
    TakeLinkedLibraryIntoTree();
    ResetSections();
    auto root = std::make_unique<MediaSection>();
    root->m_strName = m_strLibraryName;
    std::vector<std::unique_ptr<CMediaGroupItem>> external;
    const std::u16string link = LinkLibrary();
    const ItemID rootId = GetRootID();
    // The last argument chooses what is counted or fetched: 1 stands for child groups, 0 for
    // files.
    const INT32 count = GetNum(rootId, 1);
    for (INT32 i = 0; i < count; ++i)
    {
        const ItemID id = GetItemID(rootId, i, 1);
        CMediaGroupProperty property;
        GetItemAttribute(id, &property);
        auto group = std::make_unique<CMediaGroupItem>();
        group->m_strName = property.m_strName;
        group->m_id = id;
        group->m_strPath = property.m_strLocation;
        const std::u16string type = GetExternPlaylistType(id);
        const INT32 files = GetNum(id, 0);
        // A nameless group gets no count here. The own root sets its count again below, because
        // its name is replaced and may have been empty at this point.
        if (!group->m_strName.empty())
        {
            group->SetCount(files);
        }
        if (type == kOwnPlaylists)
        {
            if (i != 0)
            {
                continue; // only the first own root is shown
            }
            group->m_lSourceKind = 2;
            group->m_bRootGroup = true;
            group->m_lOrder = 100;
            group->m_strName = m_strRootName;
            group->SetCount(files);
            root->m_items.push_back(std::move(group));
            // The albums are pushed during the loop and the root section only after it.
            // SortFilesByName works on section 0, so it must run after the albums are pushed.
            if (m_lMediaKind == enumMediaKind_Photo)
            {
                auto albums = std::make_unique<MediaSection>();
                BuildPhotoAlbums(id, albums.get());
                m_sections.push_back(std::move(albums));
                SortFilesByName();
            }
        }
        else if (type == kWmpPlaylists)
        {
            group->m_lSourceKind = 1;
            group->m_lOrder = 10;
            external.push_back(std::move(group));
        }
        else if (type == kITunesPlaylists)
        {
            group->m_lSourceKind = 0;
            group->m_lOrder = 20;
            group->m_bITunes = group->m_bThirdFlag;
            external.push_back(std::move(group));
        }
        else if (IsPhonePlaylistType(type))
        {
            // A phone collection takes the kind and order of the player the profile links to. With
            // any other link it keeps the defaults and still joins the external groups, which then
            // get no section.
            if (platform::base::EqualsNoCase(link, kLinkWindowsMediaPlayer))
            {
                group->m_lSourceKind = 1;
                group->m_lOrder = 10;
            }
            else if (platform::base::EqualsNoCase(link, kLinkITunes))
            {
                group->m_lSourceKind = 0;
                group->m_lOrder = 20;
            }
            external.push_back(std::move(group));
        }
    }
    m_sections.push_back(std::move(root));
    // For the other kinds the external groups collected above are freed on this return.
    if (m_lMediaKind != enumMediaKind_Music)
    {
        return;
    }
    // Null when the link names neither player; the external groups are then dropped at the end of
    // the method.
    const char16_t* section = platform::base::EqualsNoCase(link, kLinkWindowsMediaPlayer)
                                  ? u"Windows Media Player"
                              : platform::base::EqualsNoCase(link, kLinkITunes) ? u"iTunes"
                                                                                : nullptr;
    if (section != nullptr)
    {
        // A linked player gets its section even when no external group was found, so the section
        // can be empty.
        auto players = std::make_unique<MediaSection>();
        players->m_strName = section;
        for (auto& group : external)
        {
            players->m_items.push_back(std::move(group));
        }
        m_sections.push_back(std::move(players));
    }
}

void CComMediaMgt::BuildPhotoAlbums(ItemID ownRoot, MediaSection* albums)
{
    // Held across the albums, so each read below re-enters it cheaply.
    std::lock_guard guard(m_lock);
    const INT32 count = GetNum(ownRoot, 1);
    // A negative count is raised to 0 before the cast; -1 would otherwise become a huge size and
    // reserve would throw.
    albums->m_items.reserve(albums->m_items.size() + static_cast<std::size_t>(std::max(count, 0)));
    for (INT32 j = 0; j < count; ++j)
    {
        const ItemID albumId = GetItemID(ownRoot, j, 1);
        auto album = std::make_unique<CMediaGroupItem>();
        // Of the album's property only its name is kept (its path comes
        // with its date), so the name is all that is read here.
        ReadName(albumId, &album->m_strName);
        album->m_id = albumId;
        album->SetCount(GetNum(albumId, 0));
        album->m_lGroupType = 1;
        ReadGroupDate(albumId, album.get());
        // A nameless album is still listed, with order 104 in place of the default.
        if (album->m_strName.empty())
        {
            album->m_lOrder = 104;
        }
        albums->m_items.push_back(std::move(album));
    }
}

// Adds a section of files for a video manager whose first child group is the own playlist root; in
// any other case the new section is discarded. The final sort works on section 1, so the root
// section from BuildGroupTree is expected to be at 0 and the files right behind it.
void CComMediaMgt::BuildFileItems()
{
    auto files = std::make_unique<MediaSection>();
    const ItemID first = GetItemID(GetRootID(), 0, 1);
    if (GetExternPlaylistType(first) == kOwnPlaylists && m_lMediaKind == enumMediaKind_Video)
    {
        const INT32 count = GetNum(first, 0);
        for (INT32 j = 0; j < count; ++j)
        {
            const ItemID id = GetItemID(first, j, 0);
            CMediaGroupProperty property;
            GetItemAttribute(id, &property);
            auto file = std::make_unique<CMediaFileItem>();
            file->m_strName = property.m_strName;
            file->m_id = id;
            file->m_strPath = property.m_strFullPath;
            files->m_items.push_back(std::move(file));
        }
        m_sections.push_back(std::move(files));
    }
    SortGroupsByName();
}

// Adds a section that holds just the source's group item, and appends the episodes to the caller's
// list instead. GroupPodcastFiles later puts them into sections of their own.
void CComMediaMgt::AddPodcastSource(INT32 count, ItemID id, std::vector<CMediaFileItem*>* files)
{
    auto section = std::make_unique<MediaSection>();
    section->m_strName = m_strRootName;
    auto group = std::make_unique<CMediaGroupItem>();
    group->m_id = id;
    group->m_bRootGroup = true;
    group->m_lSourceKind = 2;
    group->m_lOrder = 100;
    section->m_items.push_back(std::move(group));
    m_sections.push_back(std::move(section));
    for (INT32 j = 0; j < count; ++j)
    {
        // Ownership goes to the caller through a plain pointer, and BuildPodcastTree wraps it once
        // all sources are read. The path and the texts are not set here.
        auto* file = new CMediaFileItem;
        file->m_parentId = id;
        file->m_id = GetItemID(id, j, 0);
        file->m_lMediaKind = m_lMediaKind;
        files->push_back(file);
    }
}

// Works in two passes: first the sources give their sections and a flat list of episodes, then the
// whole list is filled, tagged and grouped. Tagging matches by path and grouping reads the album
// text that tagging stores, so the last three calls must keep their order.
void CComMediaMgt::BuildPodcastTree()
{
    std::vector<CMediaFileItem*> raw;
    const ItemID rootId = GetRootID();
    const INT32 count = GetNum(rootId, 1);
    for (INT32 i = 0; i < count; ++i)
    {
        const ItemID id = GetItemID(rootId, i, 1);
        const INT32 files = GetNum(id, 0);
        const std::u16string type = GetExternPlaylistType(id);
        // The own root gets a section with its group item, but its files are not added to the
        // episode list.
        if (type == kOwnPlaylists && i == 0)
        {
            auto section = std::make_unique<MediaSection>();
            auto group = std::make_unique<CMediaGroupItem>();
            group->m_id = id;
            group->m_bRootGroup = true;
            group->m_bThirdFlag = false;
            group->m_lOrder = 100;
            group->m_lSourceKind = 2;
            section->m_items.push_back(std::move(group));
            m_sections.push_back(std::move(section));
        }
        else if (type == kITunesPodcasts || IsPhonePlaylistType(type))
        {
            AddPodcastSource(files, id, &raw);
        }
    }
    // From here the unique pointers own the episodes, while `raw` stays a plain view of the same
    // objects. The view is valid until the end, as moving a unique pointer does not move its
    // object.
    std::vector<std::unique_ptr<CMediaFileItem>> files;
    for (CMediaFileItem* file : raw)
    {
        files.emplace_back(file);
    }
    FillFileItems(raw);
    ReadPodcastMetadata(raw);
    GroupPodcastFiles(&files);
}

// Asks in rounds until each path is answered or a round brings nothing. With 45 distinct paths and
// 20 answers a round, the list shrinks from 45 to 25, to 5 and to none. Files left unanswered keep
// the texts they had, and GroupPodcastFiles groups them by those.
void CComMediaMgt::ReadPodcastMetadata(const std::vector<CMediaFileItem*>& files)
{
    CMetadataAccess* access = CMetadataAccess::GetInstance();
    if (access == nullptr || files.empty())
    {
        return;
    }
    // The service answers a batch only in part (it stops after 20
    // extractions or about three seconds): the records are matched to the
    // files by their paths, and the files left go in the next batch.
    std::unordered_map<std::u16string, std::vector<CMediaFileItem*>> byPath;
    std::vector<std::u16string> remaining;
    for (CMediaFileItem* file : files)
    {
        // Files that share a path are asked for once, and the answer is copied to all of them.
        auto& same = byPath[file->m_strPath];
        if (same.empty())
        {
            remaining.push_back(file->m_strPath);
        }
        same.push_back(file);
    }
    while (!remaining.empty())
    {
        std::vector<DATE> times;
        std::vector<INT64> sizes;
        for (const std::u16string& path : remaining)
        {
            // Every remaining path still has its entry in the map, so this lookup inserts nothing
            // and the list is not empty. The first file of a path supplies date and size for its
            // duplicates.
            const CMediaFileItem* file = byPath[path].front();
            times.push_back(file->m_fileDate);
            sizes.push_back(file->m_llSize);
        }
        std::vector<std::unique_ptr<SongTags>> songs;
        if (!access->GetMetadatas(remaining, m_llSourceInfo, times, sizes, &songs) || songs.empty())
        {
            break;
        }
        std::size_t answered = 0;
        for (const auto& song : songs)
        {
            auto found = byPath.find(song->m_strFullPath);
            // Either a path that was not asked for or one already answered; it does not count as
            // progress.
            if (found == byPath.end())
            {
                continue;
            }
            for (CMediaFileItem* file : found->second)
            {
                file->m_strFirstText = song->m_strAlbum;
                file->m_strSecondText = song->m_strTitle;
                file->m_date = song->m_secondDate;
                file->m_lNumber = song->m_lLastNumber;
            }
            byPath.erase(found);
            ++answered;
        }
        // Each further round must have removed at least one path. Without this exit a batch of
        // unknown paths would be asked for again without end.
        if (answered == 0)
        {
            break;
        }
        std::erase_if(remaining, [&](const std::u16string& path)
                      { return byPath.find(path) == byPath.end(); });
    }
}

// Sections appear in the order in which their text first occurs: the albums A, B, A give section A
// with two files, then B with one. Files without an album text share one section with an empty
// name.
void CComMediaMgt::GroupPodcastFiles(std::vector<std::unique_ptr<CMediaFileItem>>* files)
{
    std::vector<MediaSection*> order;
    std::unordered_map<std::u16string, MediaSection*> byText;
    for (auto& file : *files)
    {
        // The reference points into the map: a new text yields a null pointer, and the assignment
        // below stores the section for the next file. The stored pointers stay valid while
        // m_sections grows, since only the owning pointers move.
        MediaSection*& section = byText[file->m_strFirstText];
        if (section == nullptr)
        {
            auto made = std::make_unique<MediaSection>();
            made->m_strName = file->m_strFirstText;
            section = made.get();
            m_sections.push_back(std::move(made));
        }
        section->m_items.push_back(std::move(file));
    }
    files->clear();
    SortGroupsByTime();
}

void CComMediaMgt::SortFilesByName()
{
    // The first item keeps its place.
    if (!m_sections.empty())
    {
        SortItemsByName(m_sections[0]->m_items, 1);
    }
}

void CComMediaMgt::SortGroupsByName()
{
    // Section 1 alone is sorted; with fewer sections there is nothing to do.
    if (m_sections.size() >= 2)
    {
        SortItemsByName(m_sections[1]->m_items);
    }
}

void CComMediaMgt::SortGroupsByTime()
{
    // The first and the last sections keep their order.
    for (std::size_t i = 1; i + 1 < m_sections.size(); ++i)
    {
        SortItems(m_sections[i]->m_items, &CompareItemsByTimeDesc);
    }
}

// The own root gives its files just for photos and videos, and just as the first child. The
// players' playlists and podcasts are collected for any kind, while the phone plug-in's
// collections match neither branch and are left out.
void CComMediaMgt::CollectPlaylistItems(std::vector<std::u16string>* paths)
{
    const ItemID rootId = GetRootID();
    const INT32 count = GetNum(rootId, 1);
    for (INT32 i = 0; i < count; ++i)
    {
        const ItemID id = GetItemID(rootId, i, 1);
        const std::u16string type = GetExternPlaylistType(id);
        if (type == kOwnPlaylists)
        {
            if (i == 0 &&
                (m_lMediaKind == enumMediaKind_Photo || m_lMediaKind == enumMediaKind_Video))
            {
                CollectGroupFilePaths(id, paths);
            }
        }
        else if (type == kWmpPlaylists || type == kITunesPlaylists || type == kITunesPodcasts)
        {
            CollectGroupFilePaths(id, paths);
        }
    }
}

INT32 CComMediaMgt::GetLinkedLibraryFileTotal(INT32 which, INT64* total)
{
    if (total != nullptr)
    {
        *total = 0;
    }
    // The total is already cleared, so an unknown selector yields zero for both results.
    if (which != 0 && which != 1)
    {
        return 0;
    }
    const std::u16string folder = ReadStringSetting(
        enumConfigurationKind_Device, which == 0 ? u"WMPPlaylistFolder" : u"iTunesPlyalistFolder");
    return GetTotalFileNumOfExternPlaylist(folder.c_str(), total);
}
