// Hosting a playlist plug-in at a session: registering and removing it,
// counting its files, new collections, metadata and information queries,
// and the holder that keeps a plug-in loaded beyond sessions.

#include "lib/categories/CategoryPlugin.h"
#include "lib/categories/ExportHelpers.h"
#include "lib/categories/PluginLibrary.h"
#include "lib/categories/Shelver.h"
#include "lib/categories/model/Category.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/common/TextHelpers.h"
#include "platform/base/case.h"

#include <memory>

namespace
{
// A plug-in kept loaded with one instance; the library and the instance
// go with the holder's last reference.
struct ExternLibraryHolder
{
    std::shared_ptr<CPluginLibrary> pLibrary;
};

// The holders given out and not destroyed yet: a stale or foreign holder
// finds nothing.
platform::base::HandleTable<void*, ExternLibraryHolder>& Holders()
{
    // Built on first use and shared by the create and destroy exports below.
    static platform::base::HandleTable<void*, ExternLibraryHolder> holders;
    return holders;
}

// Gives library names one form, so "foo" and "foo.dll" name the same plug-in. "Foo.DLL" is left as
// it is, because the suffix test ignores case, as does the comparison in IsRegistered.
std::u16string WithDll(std::u16string_view library)
{
    std::u16string name(library);
    if (!EndsWithNoCase(name, u".dll"))
    {
        name += u".dll";
    }
    return name;
}

// A null name matches whatever name was registered with the library. With nothing registered the
// answer is false before any text is compared.
bool IsRegistered(const CCategorySession& session, std::u16string_view library, const WCHAR* name)
{
    return !session.ExternLibrary().empty() &&
           platform::base::EqualsNoCase(WithDll(library), session.ExternLibrary()) &&
           (name == nullptr || platform::base::EqualsNoCase(TextOf(name), session.ExternName()));
}

// Takes the plug-in collections off the root, saving each changed one first.
void DropExternCollections(CCategory& root, bool save)
{
    // Works on a copy of the array, because the loop detaches entries from the root as it goes.
    const std::vector<CCategory*> top = root.GetCategoryArray();
    // Plug-in collections are expected at the end of the array. With 5 collections of which 2 are
    // external, first is 3 and the loop visits index 4, then 3. The external count must not exceed
    // the array's size, or the unsigned subtraction wraps.
    const std::size_t first =
        top.size() - static_cast<std::size_t>(root.GetExternCollectionCount());
    for (std::size_t i = top.size(); i-- > first;)
    {
        if (!top[i]->IsExternCollection())
        {
            continue;
        }
        if (save && top[i]->IsChanged())
        {
            top[i]->SaveChanges();
        }
        // Detached before it is destroyed, so the root does not keep a pointer to a deleted
        // collection.
        root.DetachCategory(top[i]);
        CCategory::Destroy(top[i]);
    }
}

// Adds to count and bytes without resetting them, so the totals build up through the recursion and
// the first caller must start both at zero.
void CountFiles(CComFileSys& view, const CCategory& root, const std::u16string& folder,
                INT32& count, UINT64& bytes)
{
    FileItemInfo record;
    if (CViewScan* pScan = view.StartScan(folder, 0, false))
    {
        while (view.ScanNext(pScan, record) == 0)
        {
            if (root.IsSupportedFile(record.strName))
            {
                ++count;
                bytes += record.ullSize;
            }
            // Cleared between items, so a field that one item does not fill cannot carry over from
            // the one before.
            record = FileItemInfo();
        }
        view.EndScan(pScan);
    }
    // Subfolders are collected first and entered only after EndScan, so no scan of this level
    // stays open while deeper levels are read.
    std::vector<std::u16string> folders;
    if (CViewScan* pScan = view.StartScan(folder, 0, true))
    {
        while (view.ScanNext(pScan, record) == 0)
        {
            folders.push_back(record.strPath);
            record = FileItemInfo();
        }
        view.EndScan(pScan);
    }
    for (const std::u16string& sub : folders)
    {
        CountFiles(view, root, sub, count, bytes);
    }
}
} // namespace

// Answers 0 when the plug-in was taken on, and 1 when the call was refused or the plug-in faulted.
INT32 NShelver_AddExternPlaylist(void* session, const WCHAR* library, const WCHAR* name)
{
    const auto body = [&](CCategorySession* pSession) -> INT32
    {
        CCategory* pRoot = pSession->Root();
        // A session hosts one plug-in at a time: the registered one has to be removed before
        // another is accepted.
        if (pSession->IsBusy() || TextOf(library).empty() || !pSession->ExternLibrary().empty() ||
            pRoot == nullptr)
        {
            return 1;
        }
        CCategorySession::CBusy busy(*pSession);
        const std::u16string file = WithDll(TextOf(library));
        // Recorded before the plug-in is reached, which is why the fault path below has to clear
        // it again.
        pSession->SetExternPlaylist(file, TextOf(name));
        // A root that is not loaded yet is loaded together with the plug-in; a loaded one keeps
        // its collections and only gains those of the plug-in.
        if (!pRoot->IsLoaded())
        {
            CCategoryPlugin::Load(*pRoot, file, TextOf(name));
        }
        else
        {
            CCategoryPlugin::AddCollections(*pRoot, file, TextOf(name));
        }
        if (pSession->NotePluginFault())
        {
            // A plug-in that threw is not kept: what it showed goes with it,
            // and the caller may register again.
            DropExternCollections(*pRoot, false);
            pRoot->EndHostedPlugin();
            pSession->SetExternPlaylist(u"", u"");
            return 1;
        }
        return 0;
    };
    return WithSession("NShelver_AddExternPlaylist", session, E_FAIL, INT32{1}, body);
}

INT32 NShelver_RemoveExternPlaylist(void* session, const WCHAR* library, const WCHAR* name)
{
    const auto body = [&](CCategorySession* pSession) -> INT32
    {
        CCategory* pRoot = pSession->Root();
        if (pSession->IsBusy() || TextOf(library).empty() || pRoot == nullptr ||
            !IsRegistered(*pSession, TextOf(library), name))
        {
            return 1;
        }
        CCategorySession::CBusy busy(*pSession);
        // The registration is cleared first, then the collections are saved and destroyed, and
        // hosting ends last, so changes are saved before the plug-in is let go.
        pSession->SetExternPlaylist(u"", u"");
        DropExternCollections(*pRoot, true);
        pRoot->EndHostedPlugin();
        return 0;
    };
    return WithSession("NShelver_RemoveExternPlaylist", session, E_FAIL, INT32{1}, body);
}

// Answers the number of supported files below the plug-in's folder and puts their total size in
// totalBytes. A refused call answers 0, the same as an empty folder.
INT32 NShelver_GetTotalFileNumOfExternPlaylist(void* session, const WCHAR* library,
                                               const WCHAR* name, UINT64* totalBytes)
{
    const auto body = [&]() -> INT32
    {
        auto pSession = SessionOf(session);
        if (totalBytes == nullptr)
        {
            return 0;
        }
        *totalBytes = 0;
        // The size was zeroed before these checks, so a caller that passed totalBytes reads 0
        // after a refusal and not its own old value.
        if (!pSession || pSession->IsBusy() || pSession->Root() == nullptr ||
            pSession->View() == nullptr || TextOf(library).empty() ||
            !IsRegistered(*pSession, TextOf(library), name))
        {
            return 0;
        }
        std::u16string folder;
        // The registered playlist name also serves as the path that is resolved to the folder
        // where counting starts.
        if (!pSession->View()->GetIDByPath(pSession->ExternName(), folder, true))
        {
            return 0;
        }
        INT32 count = 0;
        CountFiles(*pSession->View(), *pSession->Root(), folder, count, *totalBytes);
        return count;
    };
    return GuardExport("NShelver_GetTotalFileNumOfExternPlaylist", INT32{0}, body);
}

// Answers the new collection's id, or 0 when there is no session, no name, a negative index or no
// hosted plug-in.
ItemID NShelver_CreateExtrenPlaylist(void* session, INT32 index, const WCHAR* name)
{
    const auto body = [&]() -> ItemID
    {
        auto pSession = SessionOf(session);
        if (!pSession || index < 0 || TextOf(name).empty())
        {
            return 0;
        }
        CCategory* pRoot = pSession->Root();
        CCategoryPlugin* pPlugin = pRoot != nullptr ? CCategoryPlugin::Of(*pRoot) : nullptr;
        if (pPlugin == nullptr)
        {
            return 0;
        }
        int error = 0;
        const ItemID made = pPlugin->CreateCollection(*pRoot, TextOf(name), &error);
        // Stored after success as well, so the session's last error always belongs to the latest
        // creation that reached the plug-in.
        pSession->SetLastError(static_cast<DWORD>(error));
        pSession->NotePluginFault();
        return made;
    };
    return GuardExport("NShelver_CreateExtrenPlaylist", ItemID{0}, body);
}

// On entry count is the number of elements in files and out; on return it is the number of
// non-zero ids. Values stay at the index of their file: ids {7, 0, 9} with a count of 3 give a
// count of 2, with results in out[0] and out[2].
HRESULT NShelver_GetMediaStringValue(void* session, const ItemID* files, const WCHAR* key,
                                     WCHAR (*out)[MAX_PATH], INT32* count)
{
    const auto body = [&]() -> HRESULT
    {
        auto pSession = SessionOf(session);
        if (count == nullptr)
        {
            return E_FAIL;
        }
        // The element count has to be read before the same variable is zeroed for the result.
        const INT32 total = *count;
        *count = 0;
        if (!pSession || total <= 0 || files == nullptr || key == nullptr || out == nullptr)
        {
            return E_FAIL;
        }
        CCategory* pRoot = pSession->Root();
        for (INT32 i = 0; i < total; ++i)
        {
            if (files[i] == 0)
            {
                continue;
            }
            // Counted before the lookup, so an id that matches no node, or a file without a value,
            // still counts.
            ++*count;
            CBaseNode* pNode = pSession->FindNode(files[i]);
            CCategoryPlugin* pPlugin = pRoot != nullptr ? CCategoryPlugin::Of(*pRoot) : nullptr;
            // A value the plug-in does not give leaves the caller's element as it was.
            if (pPlugin != nullptr && pNode != nullptr)
            {
                static_cast<void>(pPlugin->GetMediaMetadata(*pNode, key, out[i]));
            }
        }
        // Noted once after the loop. A fault on one item does not change the S_OK answer.
        pSession->NotePluginFault();
        return S_OK;
    };
    return GuardExport("NShelver_GetMediaStringValue", E_FAIL, body);
}

// Needs no session: the plug-in is loaded for this one query, no instance is created, and the
// local reference is dropped on return. The results pointer is handed on unchecked and may be
// null, as NShelver_GetExternPlaylistInfosEx passes it.
HRESULT NShelver_GetExternPlaylistInfos(const WCHAR* library, WCHAR (*keys)[MAX_PATH],
                                        WCHAR (*values)[MAX_PATH], INT32 count, INT32* results)
{
    const auto body = [&]() -> HRESULT
    {
        if (library == nullptr || keys == nullptr || values == nullptr || count < 1)
        {
            return E_FAIL;
        }
        const std::shared_ptr<CPluginLibrary> plugin = CPluginLibrary::Load(TextOf(library));
        if (plugin == nullptr)
        {
            return E_FAIL;
        }
        // E_FAIL stands in when the plug-in lacks the function or threw in it; otherwise its own
        // answer is returned.
        return PLUGIN_CALL(*plugin, GetGeneralInfos, count, keys, values, results).value_or(E_FAIL);
    };
    return GuardExport("NShelver_GetExternPlaylistInfos", E_FAIL, body);
}

HRESULT NShelver_GetExternPlaylistInfosEx(void* session, const WCHAR* library, INT32 count,
                                          WCHAR (*keys)[MAX_PATH], WCHAR (*values)[MAX_PATH])
{
    const auto body = [&](CCategorySession* pSession) -> HRESULT
    {
        if (pSession->Root() == nullptr)
        {
            return E_FAIL;
        }
        // Asks the plug-in object attached to the session's root. A root that hosts none gives
        // E_FAIL.
        CCategoryPlugin* pPlugin = CCategoryPlugin::Of(*pSession->Root());
        const HRESULT answer =
            pPlugin != nullptr ? pPlugin->GetInfos(TextOf(library), keys, count, values) : E_FAIL;
        pSession->NotePluginFault();
        return answer;
    };
    return WithSession(
        "NShelver_GetExternPlaylistInfosEx", session,
        HRESULT{NShelver_GetExternPlaylistInfos(library, keys, values, count, nullptr)}, E_FAIL,
        body);
}

void* NShelver_CreateExternLibraryHolder(const WCHAR* library)
{
    const auto body = [&]() -> void*
    {
        if (TextOf(library).empty())
        {
            return nullptr;
        }
        // Until the holder is added to the table, this local reference is the only one, so each
        // early return below also frees the library.
        auto pHolder = std::make_shared<ExternLibraryHolder>();
        pHolder->pLibrary = CPluginLibrary::Load(TextOf(library));
        if (pHolder->pLibrary == nullptr)
        {
            return nullptr;
        }
        WCHAR name[MAX_PATH] = {};
        const UINT64 instance =
            PLUGIN_CALL(*pHolder->pLibrary, Create, 0, 0, 0, static_cast<const WCHAR*>(name))
                .value_or(0);
        // Zero covers three cases: the plug-in lacks Create, threw in it, or answered zero itself.
        if (instance == 0)
        {
            return nullptr;
        }
        // The library object must know the instance, because its Unload destroys only the one
        // stored here before it frees the module.
        pHolder->pLibrary->SetInstance(instance);
        // The table takes over the reference. The caller gets the table's key and has to give it
        // back to NShelver_DestroyExternLibraryHolder.
        return Holders().Add(std::move(pHolder));
    };
    return GuardExport("NShelver_CreateExternLibraryHolder", static_cast<void*>(nullptr), body);
}

void NShelver_DestroyExternLibraryHolder(void* holder)
{
    const auto body = [&]
    {
        if (holder != nullptr)
        {
            // The returned reference is discarded at once. When it is the last one, the library's
            // destructor destroys the instance and frees the module.
            Holders().Take(holder);
        }
    };
    GuardExport("NShelver_DestroyExternLibraryHolder", body);
}
