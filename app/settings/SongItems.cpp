// The song list of the ringtone editor from the PC music library.

#include "app/settings/ComMediaMgt.h"
#include "app/settings/ExternLibrary.h"
#include "app/settings/MetadataAccess.h"
#include "platform/base/case.h"
#include "platform/base/format.h"

#include <unordered_set>

// Appends to the caller's list and leaves what it already holds in place. The music link setting
// picks the route: 0 lists the files of one group and then asks for their tags by id, 1 collects
// the songs of every group in a section and has their records filled together. False means there
// is no manager, no list, or another setting.
bool LoadSongItems(std::vector<std::unique_ptr<SongTags>>* songs)
{
    CComMediaMgt* music = GetMediaMgt(enumMediaSide_PC, enumMediaKind_Music);
    if (music == nullptr || songs == nullptr)
    {
        return false;
    }
    const MediaSections& sections = music->GetSections();
    switch (GetMusicLinkLibrary())
    {
    case 0:
    {
        // Section 1 is indexed below, so there must be at least two. A library with nothing to
        // list is a success that adds no songs.
        if (sections.size() < 2 || sections[1]->m_items.empty())
        {
            return true;
        }
        std::vector<std::u16string> paths;
        std::vector<ItemID> ids;
        music->GetGroupFiles(sections[1]->m_items[0]->m_id, &paths, &ids);
        for (std::size_t i = 0; i < ids.size(); ++i)
        {
            auto song = std::make_unique<SongTags>();
            song->m_lFirstNumber = 1;
            song->m_id = ids[i];
            song->m_strFullPath = paths[i];
            songs->push_back(std::move(song));
        }
        // Each call fills one list parallel to ids, so a tag finds its song by position alone.
        std::vector<std::u16string> titles, albums, artists, genres;
        music->GetMediaStringValue(ids, u"Title", &titles);
        music->GetMediaStringValue(ids, u"Album", &albums);
        music->GetMediaStringValue(ids, u"Artist", &artists);
        music->GetMediaStringValue(ids, u"Genre", &genres);
        // The new songs are the last ids.size() entries. With 3 songs already listed and 4 added,
        // the size is 7 and first is 3, so the tags go to entries 3 to 6.
        const std::size_t first = songs->size() - ids.size();
        for (std::size_t i = 0; i < ids.size(); ++i)
        {
            SongTags& song = *(*songs)[first + i];
            // A tag list shorter than ids leaves the remaining songs with an empty text instead of
            // reading past its end.
            song.m_strTitle = i < titles.size() ? titles[i] : u"";
            song.m_strAlbum = i < albums.size() ? albums[i] : u"";
            song.m_strArtist = i < artists.size() ? artists[i] : u"";
            song.m_strGenre = i < genres.size() ? genres[i] : u"";
        }
        return true;
    }
    case 1:
    {
        // A song in several playlists is listed once (paths without case).
        std::unordered_set<std::u16string> known;
        // Songs the caller already had count as known, so they are not added a second time.
        for (const auto& listed : *songs)
        {
            known.insert(platform::base::FoldCase(listed->m_strFullPath));
        }
        // The bound is at most 2, so only section 1 is read, and nothing at all when there are
        // fewer than two sections.
        for (std::size_t s = 1; s < std::min<std::size_t>(sections.size(), 2); ++s)
        {
            for (const auto& group : sections[s]->m_items)
            {
                std::vector<std::unique_ptr<SongTags>> found;
                music->GetGroupSongs(group->m_id, &found);
                for (auto& song : found)
                {
                    // The insert reports false for a path already in the set; that song stays in
                    // found and is freed with it.
                    if (known.insert(platform::base::FoldCase(song->m_strFullPath)).second)
                    {
                        songs->push_back(std::move(song));
                    }
                }
            }
        }
        // These pointers are borrowed from the list, which must keep its songs until
        // FillSongRecords returns. Songs listed before the call are filled again too.
        std::vector<SongTags*> records;
        for (const auto& song : *songs)
        {
            records.push_back(song.get());
        }
        music->FillSongRecords(records);
        return true;
    }
    default:
        return false;
    }
}

// Takes over the songs: the caller has to move the list in, and they are freed on return, even
// when there is no manager to write to.
void SaveSongAttributes(std::vector<std::unique_ptr<SongTags>> songs)
{
    CComMediaMgt* music = GetMediaMgt(enumMediaSide_PC, enumMediaKind_Music);
    if (music == nullptr)
    {
        return;
    }
    for (const auto& song : songs)
    {
        // Made anew and zeroed for each song, so no text of the previous song is left behind a
        // shorter tag. The rows go in the order title, album, artist, genre.
        WCHAR block[4][MAX_PATH] = {};
        // Tags are cut to the field; they name nothing.
        platform::base::CopyToBuffer(block[0], MAX_PATH, song->m_strTitle);
        platform::base::CopyToBuffer(block[1], MAX_PATH, song->m_strAlbum);
        platform::base::CopyToBuffer(block[2], MAX_PATH, song->m_strArtist);
        platform::base::CopyToBuffer(block[3], MAX_PATH, song->m_strGenre);
        music->SetItemExtAttributes(song->m_id, block);
    }
}
