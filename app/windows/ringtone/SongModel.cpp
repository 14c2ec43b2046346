/*
 * Builds the ringtone editor's song tree in two steps. CSongItem::Load fetches the library's
 * songs, completes tags from the files and hands over the entries;
 * CCompositeWrapperBusiness::Compose then passes borrowed pointers to those entries to the
 * strategy, which groups them by artist and each artist's songs by album. Both groupings run
 * through GroupBy. Init has to come before Load and Compose, because it makes the loader and the
 * strategy, and Uninit drops them along with the songs and nodes.
 */
#include "app/windows/ringtone/SongModel.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/MetadataAccess.h"
#include "platform/base/case.h"

#include <algorithm>
#include <map>
#include <set>

namespace
{
// Leaves one of the 260 units for the terminating zero.
constexpr std::size_t kNameChars = kGroupNameChars - 1;

// The process-wide instances live from a model's Init to its Uninit.
CSongItem* g_pSongItem = nullptr;
CArtist* g_pArtist = nullptr;
CAlbum* g_pAlbum = nullptr;
// Unlike the three above, made by the model's constructor and deleted by its destructor.
CWrapper* g_pWrapper = nullptr;

std::u16string_view Cut(const std::u16string& text)
{
    // The view points into the text, which must outlive it. Names that agree in their first 259
    // units fall into one group.
    return std::u16string_view(text).substr(0, std::min(text.size(), kNameChars));
}

std::u16string FieldText(const WCHAR* field, std::size_t capacity)
{
    // Stops at the first zero or at the capacity, so a field filled to its end without a
    // terminator is not read past its array.
    return std::u16string(field, std::find(field, field + capacity, u'\0'));
}

// Groups are named by the distinct exact texts in code-unit order; a song
// belongs to every group whose name equals its text ignoring case. Songs
// are bucketed by their folded text once, so a library of n songs costs
// n log n however many spellings a name has.
template <class Group>
void GroupBy(std::vector<Group>* out, const SongRefs& songs, std::u16string SongTags::*field)
{
    out->clear();
    std::set<std::u16string> names;
    std::map<std::u16string, SongRefs> buckets;
    for (SongEntry* song : songs)
    {
        const std::u16string_view name = Cut((*song->tags).*field);
        // With songs tagged "Abba", "ABBA" and "Abba", the set holds two names and one bucket
        // holds three songs; the result is the group "ABBA", then "Abba", each with all three
        // songs.
        names.emplace(name);
        buckets[platform::base::FoldCase(name)].push_back(song);
    }
    out->reserve(names.size());
    for (const std::u16string& name : names)
    {
        Group group(name);
        // Every name was folded into a bucket above, so the lookup finds one and adds none. Songs
        // keep their list order within a group.
        for (SongEntry* song : buckets[platform::base::FoldCase(name)])
        {
            group.AddSong(song);
        }
        out->push_back(std::move(group));
    }
}

// Writes back the completed songs only. A tag the file gave no text for
// keeps the library's own, so a save never blanks a tag; a song whose
// library tags cannot be read is left as the library has it.
void SaveCompleted(const std::vector<const SongTags*>& completed)
{
    CComMediaMgt* music = GetMediaMgt(enumMediaSide_PC, enumMediaKind_Music);
    if (music == nullptr)
    {
        return;
    }
    // In the order of the block the library stores.
    std::u16string SongTags::*const fields[] = {&SongTags::m_strTitle, &SongTags::m_strAlbum,
                                                &SongTags::m_strArtist, &SongTags::m_strGenre};
    std::vector<std::unique_ptr<SongTags>> saved;
    for (const SongTags* song : completed)
    {
        // Gaps are filled in a copy, so the model's own record stays as Load left it.
        auto copy = std::make_unique<SongTags>(*song);
        bool known = true;
        for (INT32 f = 0; f < 4 && known; ++f)
        {
            std::u16string& text = (*copy).*fields[f];
            // The index picks both the member and the library's attribute, so the two orders must
            // match. The library is asked only for an empty text, and the first failed read ends
            // the loop.
            known = !text.empty() || music->GetItemExtText(copy->m_id, f, &text);
        }
        if (known)
        {
            saved.push_back(std::move(copy));
        }
    }
    if (!saved.empty())
    {
        SaveSongAttributes(std::move(saved));
    }
}
} // namespace

CAssembledDataBase::CAssembledDataBase(std::u16string_view name)
{
    const std::size_t length = std::min(name.size(), kNameChars);
    std::copy_n(name.begin(), length, m_szName);
    m_szName[length] = 0;
}

template <int Kind>
void CGroupInfo<Kind>::CopyName(WCHAR* buffer) const
{
    // The whole array is copied, so the buffer needs room for kGroupNameChars units however short
    // the name is.
    if (buffer != nullptr)
    {
        std::copy_n(m_szName, kGroupNameChars, buffer);
    }
}
// CopyName is defined here and not in the header, so a further Kind needs its own instantiation
// here.
template class CGroupInfo<0>;
template class CGroupInfo<1>;

void CSongItem::Load(SongList* songs)
{
    if (songs == nullptr)
    {
        return;
    }
    songs->clear();
    std::vector<std::unique_ptr<SongTags>> loaded;
    // Without a music library nothing is delivered.
    static_cast<void>(LoadSongItems(&loaded));
    std::vector<const SongTags*> completed;
    CMetadataAccess* metadata = nullptr;
    auto record = std::make_unique<MetadataRecord>();
    for (const auto& song : loaded)
    {
        // Only songs whose number is 0 have their files read; the others keep the tags as listed.
        if (song->m_lFirstNumber != 0)
        {
            continue;
        }
        metadata = metadata != nullptr ? metadata : CMetadataAccess::GetInstance();
        // Without the metadata service the completion ends, but the songs are still delivered
        // below.
        if (metadata == nullptr)
        {
            break;
        }
        *record = MetadataRecord{};
        // The record is shared by all songs and cleared before each read, so no text carries over
        // from the previous file.
        if (metadata->GetMetadata(song->m_strFullPath.c_str(), record.get()))
        {
            song->m_strTitle = FieldText(record->title, std::size(record->title));
            song->m_strArtist = FieldText(record->artist, std::size(record->artist));
            song->m_strAlbum = FieldText(record->album, std::size(record->album));
            // Borrowed pointers: the records must stay alive until SaveCompleted returns.
            completed.push_back(song.get());
        }
    }
    if (!completed.empty())
    {
        SaveCompleted(completed);
    }
    songs->reserve(loaded.size());
    for (auto& song : loaded)
    {
        auto entry = std::make_unique<SongEntry>();
        entry->tags = std::move(song);
        songs->push_back(std::move(entry));
    }
}

void CArtist::Compose(std::vector<CArtistInfo>* out, const SongRefs& songs)
{
    if (out != nullptr)
    {
        GroupBy(out, songs, &SongTags::m_strArtist);
    }
}

void CAlbum::Compose(std::vector<CAlbumInfo>* out, const SongRefs& songs)
{
    if (out != nullptr)
    {
        GroupBy(out, songs, &SongTags::m_strAlbum);
    }
}

void CAlbumBusiness::Compose(std::vector<CAlbumInfo>* out, const SongRefs& songs)
{
    if (m_pAlbum != nullptr)
    {
        m_pAlbum->Compose(out, songs);
    }
}

void CArtistCompositeWrapper::Compose(const SongRefs& songs)
{
    // Cleared before the check, so a missing grouper leaves no nodes from an earlier call.
    m_nodes.clear();
    if (m_pArtist == nullptr || m_pAlbum == nullptr)
    {
        return;
    }
    std::vector<CArtistInfo> artists;
    m_pArtist->Compose(&artists, songs);
    m_nodes.reserve(artists.size());
    for (CArtistInfo& artist : artists)
    {
        ArtistNode node;
        // The albums are taken from the artist's songs before the artist is moved into the node.
        m_pAlbum->Compose(&node.albums, artist.Songs());
        node.artist = std::move(artist);
        m_nodes.push_back(std::move(node));
    }
}

CCompositeWrapperBusiness::CCompositeWrapperBusiness()
{
    if (g_pWrapper == nullptr)
    {
        g_pWrapper = new CWrapper;
    }
    m_pWrapper = g_pWrapper;
}

CCompositeWrapperBusiness::~CCompositeWrapperBusiness()
{
    delete g_pWrapper;
    g_pWrapper = nullptr;
    m_pWrapper = nullptr;
}

// A repeated call keeps the objects already made and only empties the song list.
void CCompositeWrapperBusiness::Init()
{
    if (g_pSongItem == nullptr)
    {
        g_pSongItem = new CSongItem;
    }
    m_pSongItem = g_pSongItem;
    if (g_pArtist == nullptr)
    {
        g_pArtist = new CArtist;
    }
    m_pArtist = g_pArtist;
    if (g_pAlbum == nullptr)
    {
        g_pAlbum = new CAlbum;
    }
    if (!m_pAlbumBusiness)
    {
        m_pAlbumBusiness = std::make_unique<CAlbumBusiness>(g_pAlbum);
    }
    if (!m_pStrategy && m_pArtist != nullptr && m_pAlbumBusiness)
    {
        // The strategy borrows both objects, so Uninit releases it before the album business.
        m_pStrategy = std::make_unique<CArtistCompositeWrapper>(m_pArtist, m_pAlbumBusiness.get());
    }
    m_songs.clear();
}

void CCompositeWrapperBusiness::Uninit()
{
    // The nodes still point at these entries until the strategy is reset below; a reference from
    // ArtistNodes must not be used past this call.
    m_songs.clear();
    delete g_pSongItem;
    g_pSongItem = nullptr;
    m_pSongItem = nullptr;
    delete g_pArtist;
    g_pArtist = nullptr;
    m_pArtist = nullptr;
    m_pStrategy.reset();
    m_pAlbumBusiness.reset();
    delete g_pAlbum;
    g_pAlbum = nullptr;
}

void CCompositeWrapperBusiness::Compose()
{
    if (m_pWrapper == nullptr || !m_pStrategy)
    {
        return;
    }
    SongRefs songs;
    songs.reserve(m_songs.size());
    for (const auto& song : m_songs)
    {
        // The groups keep these raw pointers, so after a change to the song list the nodes are
        // valid again only once Compose has run.
        songs.push_back(song.get());
    }
    m_pStrategy->Compose(songs);
}

const std::vector<ArtistNode>& CCompositeWrapperBusiness::ArtistNodes() const
{
    // Static, so the returned reference stays valid when there is no strategy.
    static const std::vector<ArtistNode> none;
    return m_pStrategy ? m_pStrategy->Nodes() : none;
}
