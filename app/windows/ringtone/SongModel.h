#pragma once

// The ringtone editor's song model: the PC music library's songs, their
// missing tags completed from the files' metadata, grouped by artist and,
// within each artist, by album. The window's worker fills it (Load, then
// Compose); the UI thread reads the artist nodes only after the worker's
// message, so nothing here takes a lock.

#include "app/settings/MediaItems.h"

#include <memory>
#include <vector>

constexpr int kGroupNameChars = 260;

// One song of the model's list; the list owns the entry and its record.
struct SongEntry
{
    std::unique_ptr<SongTags> tags;
};
using SongList = std::vector<std::unique_ptr<SongEntry>>;
using SongRefs = std::vector<SongEntry*>;

class CAssembledDataBase
{
public:
    virtual ~CAssembledDataBase() = default;
    virtual void CopyName(WCHAR*) const {}
    virtual void AddSong(SongEntry*) {}
    virtual void ClearSongs() {}
    virtual void Reset() {}
    virtual void Reserved() {}

    const SongRefs& Songs() const { return m_songs; }
    const WCHAR* Name() const { return m_szName; }

protected:
    CAssembledDataBase() = default;
    explicit CAssembledDataBase(std::u16string_view name);

    SongRefs m_songs;
    WCHAR m_szName[kGroupNameChars] = {};
};

// The group records differ only in their class.
template <int Kind>
class CGroupInfo : public CAssembledDataBase
{
public:
    CGroupInfo() = default;
    explicit CGroupInfo(std::u16string_view name) : CAssembledDataBase(name) {}
    void CopyName(WCHAR* buffer) const override;
    void AddSong(SongEntry* song) override { m_songs.push_back(song); }
    void ClearSongs() override { m_songs.clear(); }
    void Reset() override
    {
        ClearSongs();
        m_szName[0] = 0;
    }
};
using CAlbumInfo = CGroupInfo<0>;
using CArtistInfo = CGroupInfo<1>;

struct ArtistNode
{
    CArtistInfo artist;
    std::vector<CAlbumInfo> albums;
};

class ISongItem
{
public:
    virtual ~ISongItem() = default;
    virtual void Load(SongList* songs) = 0;
};

class CSongItem : public ISongItem
{
public:
    // Fills the list in the library's order; writes back the tags it
    // completed from the files.
    void Load(SongList* songs) override;
};

class IArtist
{
public:
    virtual ~IArtist() = default;
    virtual void Compose(std::vector<CArtistInfo>* out, const SongRefs& songs) = 0;
};

class IAlbum
{
public:
    virtual ~IAlbum() = default;
    virtual void Compose(std::vector<CAlbumInfo>* out, const SongRefs& songs) = 0;
};

class CArtist : public IArtist
{
public:
    void Compose(std::vector<CArtistInfo>* out, const SongRefs& songs) override;
};

class CAlbum : public IAlbum
{
public:
    void Compose(std::vector<CAlbumInfo>* out, const SongRefs& songs) override;
};

class CAlbumBusiness : public IAlbum
{
public:
    explicit CAlbumBusiness(IAlbum* album) : m_pAlbum(album) {}
    void Compose(std::vector<CAlbumInfo>* out, const SongRefs& songs) override;

private:
    IAlbum* m_pAlbum;
};

class ICompositeStrategy
{
public:
    virtual ~ICompositeStrategy() = default;
    virtual void Compose(const SongRefs& songs) = 0;
};

class CArtistCompositeWrapper : public ICompositeStrategy
{
public:
    CArtistCompositeWrapper(IArtist* artist, IAlbum* album) : m_pArtist(artist), m_pAlbum(album) {}
    void Compose(const SongRefs& songs) override;
    const std::vector<ArtistNode>& Nodes() const { return m_nodes; }

private:
    std::vector<ArtistNode> m_nodes;
    IArtist* m_pArtist;
    IAlbum* m_pAlbum;
};

class ICompositeWrapper
{
public:
    virtual ~ICompositeWrapper() = default;
    virtual void Compose() = 0;
};

class CWrapper : public ICompositeWrapper
{
public:
    void Compose() override {}
};

class CCompositeWrapperBusiness : public ICompositeWrapper
{
public:
    CCompositeWrapperBusiness();
    ~CCompositeWrapperBusiness() override;
    CCompositeWrapperBusiness(const CCompositeWrapperBusiness&) = delete;
    CCompositeWrapperBusiness& operator=(const CCompositeWrapperBusiness&) = delete;

    void Init();
    void Uninit();
    void Compose() override;

    ISongItem* SongLoader() const { return m_pSongItem; }
    SongList& Songs() { return m_songs; }
    // Empty before Compose and without a strategy.
    const std::vector<ArtistNode>& ArtistNodes() const;

private:
    std::unique_ptr<CArtistCompositeWrapper> m_pStrategy;
    ICompositeWrapper* m_pWrapper = nullptr;
    ISongItem* m_pSongItem = nullptr;
    IArtist* m_pArtist = nullptr;
    std::unique_ptr<CAlbumBusiness> m_pAlbumBusiness;
    SongList m_songs;
};
