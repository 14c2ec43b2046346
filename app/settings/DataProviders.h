/*
 * Four providers, each handing its data kind to the CBaseDataProvider constructor and overriding
 * the same set of calls, so that code holding the base type can treat them alike. The kinds differ
 * in which builders have work to do: group albums and collections are built by all four, photo
 * albums by the photo provider alone, and file entries by video and podcast. A builder that does
 * not apply to a kind is overridden with an empty body, so calling it adds nothing.
 */
#pragma once

// The per-kind data providers: what each kind stores when its choices are
// confirmed, its default options, its last sync time and folders in the
// profile, and the builders that pair the media library's PC items with
// their phone counterparts.

#include "app/settings/DataProvider.h"

#include <string>
#include <vector>

// Besides the shared calls, this provider keeps a list of imported album names that outlives a
// single call, which the other three have no counterpart for.
class CPhotoDataProvider : public CBaseDataProvider
{
public:
    CPhotoDataProvider() : CBaseDataProvider(enumDataProviderType_Photo) {}
    bool SetSourceFolders() override;
    StoredSyncAlbum ChoiceOf(const ProviderEntry& entry) const override;
    bool Query() override;
    void GetLastSyncTime() override;
    bool SetLastSyncTime() override;
    void BuildGroupAlbumEntries(const MediaItemList& pcGroups,
                                const MediaItemList& phoneGroups) override;
    void BuildPhotoAlbumEntries(const MediaItemList& pcGroups,
                                const MediaItemList& phoneGroups) override;
    // Photos are offered by album and not by single file, so the file lists are ignored.
    void BuildFileAlbumEntries(const MediaItemList&, const MediaItemList&) override {}
    void BuildCollectionEntries(const MediaItemList& pcGroups,
                                const MediaItemList& phoneGroups) override;

    // Returns a reference to the provider's own list: it must not be used after the provider is
    // gone, and it shows later changes to the list.
    const std::vector<std::u16string>& ImportedAlbums() const { return m_importedAlbums; }

private:
    std::vector<std::u16string> m_importedAlbums;
};

// Music is chosen by group and collection only; both the photo album and the file builder are
// empty here.
class CMusicDataProvider : public CBaseDataProvider
{
public:
    CMusicDataProvider() : CBaseDataProvider(enumDataProviderType_Music) {}
    bool SetSourceFolders() override;
    StoredSyncAlbum ChoiceOf(const ProviderEntry& entry) const override;
    bool Query() override;
    void GetLastSyncTime() override;
    bool SetLastSyncTime() override;
    void BuildGroupAlbumEntries(const MediaItemList& pcGroups,
                                const MediaItemList& phoneGroups) override;
    void BuildPhotoAlbumEntries(const MediaItemList&, const MediaItemList&) override {}
    void BuildFileAlbumEntries(const MediaItemList&, const MediaItemList&) override {}
    void BuildCollectionEntries(const MediaItemList& pcGroups,
                                const MediaItemList& phoneGroups) override;

private:
    // Both flags start false, so a provider that has not yet looked at the link counts as not
    // linked to iTunes.
    bool m_bLinkedToITunes = false;
    bool m_bFirstLinkToITunes = false;
};

// Unlike photo and music, video has a working file builder, so single PC files can be paired with
// phone files.
class CVideoDataProvider : public CBaseDataProvider
{
public:
    CVideoDataProvider() : CBaseDataProvider(enumDataProviderType_Video) {}
    bool SetSourceFolders() override;
    StoredSyncAlbum ChoiceOf(const ProviderEntry& entry) const override;
    bool Query() override;
    void GetLastSyncTime() override;
    bool SetLastSyncTime() override;
    void BuildGroupAlbumEntries(const MediaItemList& pcGroups,
                                const MediaItemList& phoneGroups) override;
    void BuildPhotoAlbumEntries(const MediaItemList&, const MediaItemList&) override {}
    void BuildFileAlbumEntries(const MediaItemList& pcFiles,
                               const MediaItemList& phoneFiles) override;
    void BuildCollectionEntries(const MediaItemList& pcGroups,
                                const MediaItemList& phoneGroups) override;
};

// Overrides the same builders as the video provider, with group, file and collection entries, and
// leaves photo albums empty.
class CPodCastDataProvider : public CBaseDataProvider
{
public:
    CPodCastDataProvider() : CBaseDataProvider(enumDataProviderType_Podcast) {}
    bool SetSourceFolders() override;
    StoredSyncAlbum ChoiceOf(const ProviderEntry& entry) const override;
    bool Query() override;
    void GetLastSyncTime() override;
    bool SetLastSyncTime() override;
    void BuildGroupAlbumEntries(const MediaItemList& pcGroups,
                                const MediaItemList& phoneGroups) override;
    void BuildPhotoAlbumEntries(const MediaItemList&, const MediaItemList&) override {}
    void BuildFileAlbumEntries(const MediaItemList& pcFiles,
                               const MediaItemList& phoneFiles) override;
    void BuildCollectionEntries(const MediaItemList& pcGroups,
                                const MediaItemList& phoneGroups) override;
};
