#pragma once

// The bridge between a category tree and a playlist plug-in: the plug-in
// loaded for the root with its instance and parameters, one sub-category
// per plug-in collection with its items as file children, and the edits
// of those collections carried to the plug-in. The root holds the object
// (as its hosted plug-in); its collections reach it through the root. Not
// thread-safe: the session's call lock serialises calls.

#include "lib/categories/PluginLibrary.h"
#include "lib/categories/model/HostedPlugin.h"
#include "lib/categories/model/ShelverTypes.h"

#include <memory>
#include <string>
#include <string_view>

class CBaseNode;
class CCategory;

class CCategoryPlugin final : public IHostedPlugin
{
public:
    // Loads the plug-in for the root (ending the one it had), makes its
    // instance and sets its parameters; false when any of that fails.
    static bool Load(CCategory& root, std::u16string_view library, std::u16string_view name);
    // Loads the plug-in and shows its collections as the root's last sub-categories.
    static bool AddCollections(CCategory& root, std::u16string_view library,
                               std::u16string_view name);
    // The loaded plug-in of the root, or of a collection's root; null when none.
    static CCategoryPlugin* Of(const CCategory& category);

    // A new collection of the plug-in at the root; 0 with the plug-in's
    // code in *pError when it refuses.
    ItemID CreateCollection(CCategory& root, std::u16string_view name, int* pError);
    [[nodiscard]] HRESULT RenameCollection(CCategory& collection, std::u16string_view name);
    bool RemoveCollection(CCategory& root, ItemID id);
    ItemID InsertItem(CCategory& collection, std::u16string_view path);
    [[nodiscard]] int RenameItem(CCategory& collection, ItemID id, std::u16string_view name);
    [[nodiscard]] int RemoveItem(CCategory& collection, ItemID id);
    [[nodiscard]] HRESULT GetMediaMetadata(const CBaseNode& node, const void* key, void* out);
    [[nodiscard]] HRESULT GetInfos(std::u16string_view library, WCHAR (*keys)[MAX_PATH], int count,
                                   WCHAR (*outputs)[MAX_PATH]);
    // Hands the plug-in's changes to the file when the root has collections
    // and the plug-in can save them; false when it could and failed.
    bool SaveChanges(const CCategory& root, std::u16string_view file);

    void Unload() override;
    bool TakeFault() override { return m_pLibrary->TakeFault(); }
    bool SetFlag(bool on) override;
    bool UpdateItem(std::u16string_view oldPath, std::u16string_view newPath) override;

private:
    explicit CCategoryPlugin(std::shared_ptr<CPluginLibrary> library);
    bool ReadCollections(CCategory& root, bool isReelport);
    bool IsLive() const { return m_pLibrary->IsLoaded() && m_pLibrary->Instance() != 0; }

    std::shared_ptr<CPluginLibrary> m_pLibrary;
    std::u16string m_strName; // the name it was registered under
    std::u16string m_strPath; // the library's full path
    int m_nIDMaxLength = MAX_PATH;
};
