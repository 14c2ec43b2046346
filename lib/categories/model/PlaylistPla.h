#pragma once

// The playlists a portable device keeps itself, as playlist objects of its
// storage, reached through the device facade of the session's source
// (".pla" sessions over the phone's view): the root lists them, each
// playlist's items are the device objects it names, in order. Editing is
// the PLS kind's; nothing is read from or written to playlist files.
// Saving hands the device the whole new item list in one request, so the
// device's playlist is either the old one or the new one, never emptied
// on the way; a playlist the device cannot take stays modified. On a view
// without a facade (or a device reached as mass storage) there are no
// playlists.

#include "lib/categories/model/DeviceFacade.h"
#include "lib/categories/model/Playlists.h"

class CPlaylistPla final : public CPlaylists
{
public:
    CPlaylistPla(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path);

    void Release() override;
    bool SetParam(int id, const void* value) override;
    ItemID NewCategory(std::u16string_view name, int* pError) override;
    int RenameCategory(std::u16string_view name) override;
    bool RemoveCategory(ItemID id, bool deleteItems) override;
    void LoadCategories() override;
    void LoadFiles() override;
    bool SaveChanges() override;
    // The device keeps the items itself, by object.
    bool CanHoldPath(std::u16string_view /*path*/) const override { return true; }
    int SetNeedUpdatePlaylistFile() override { return ++m_nDevicePendingUpdates; }
    bool IsNeedUpdatePlaylistFile() const override { return m_nDevicePendingUpdates > 0; }

protected:
    CPlaylists* NewChild(std::u16string_view path) override;
    bool ChildTakesExtension() const override { return false; }

private:
    const SourceInfo* Source() const;
    // Clears the operation-state bits the device denies this playlist.
    bool LoadDeviceAttributes();

    INT32 m_nPlaylistType = 1;
    std::u16string m_szPlaylistPlugin;
    INT32 m_nDevicePendingUpdates = 0;
    CFacadeFunctions m_facade;
};
