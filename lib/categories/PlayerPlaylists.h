#pragma once

// The playlists of an outside media player as a tree, through the
// player's playlist plug-in: the root loads the plug-in as soon as it has
// its source and shows one sub-category per collection (the player's
// playlists), each holding the collection's items as file children. Every
// category of the tree is of the root's kind and shares the root's loaded
// plug-in, so each collection makes its own plug-in calls for the edits on
// it; only the root loads or ends the plug-in. Collections are read once,
// at the first update: later changes reach the tree only through its own
// edits, and a refresh needs a new session. Edits change the plug-in
// first and the tree second. Not thread-safe: the session's call lock
// serialises calls.

#include "lib/categories/model/Category.h"

#include <memory>

class CPluginLibrary;

class CPlayerPlaylists : public CCategory
{
public:
    bool SetSourceInfo(const SourceInfo* pInfo) override;
    void Release() override;
    // Every child, hidden ones too; the changed flag stays.
    int GetNum(bool categories) override;
    void Update(bool force) override;
    bool SetParam(int id, const void* value) override;
    ItemID NewCategory(std::u16string_view name, int* pError) override;
    int RenameCategory(std::u16string_view name) override;
    bool RemoveCategory(ItemID id, bool deleteItems) override;
    ItemID InsertMedia(std::u16string_view path) override;
    int RemoveMedia(ItemID id) override;
    int RenameMedia(ItemID id, std::u16string_view newName, std::u16string* pNewPath) override;
    void LoadFiles() override;
    CCategory* CreateChildCategory(std::u16string_view path) override;
    bool TakePluginFault() override;

protected:
    CPlayerPlaylists(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path,
                     std::u16string_view library, std::u16string_view playlistExt);
    // A new, empty category of the same kind.
    virtual CPlayerPlaylists* MakeSibling(std::u16string_view path) const = 0;
    // The loaded plug-in with an instance, or null.
    CPluginLibrary* Plugin() const;
    // Takes the plug-in and its path from the category that made this one.
    void ShareLibraryOf(const CPlayerPlaylists& other);

private:
    std::u16string m_strLibrary;
    std::u16string m_strPluginPath; // the library's full path
    std::shared_ptr<CPluginLibrary> m_pLibrary;
};

// Windows Media Player playlists (".wmp") through Queuesmith.
class CWmpPls final : public CPlayerPlaylists
{
public:
    CWmpPls(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path);

private:
    CPlayerPlaylists* MakeSibling(std::u16string_view path) const override;
};

// iTunes playlists (".its") through the iTunes plug-in Songsheaf, which
// also writes its changes to a file.
class CItunesPls final : public CPlayerPlaylists
{
public:
    CItunesPls(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path);
    HRESULT SaveUpdateAsFile(std::u16string_view path) override;

private:
    CPlayerPlaylists* MakeSibling(std::u16string_view path) const override;
};
