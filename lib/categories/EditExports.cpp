// Editing categories and media through a session, saving, and moving the
// file cache of a scan folder.

#include "lib/categories/CategoryPlugin.h"
#include "lib/categories/ExportHelpers.h"
#include "lib/categories/PlayerPlaylists.h"
#include "lib/categories/Shelver.h"
#include "lib/categories/model/Category.h"
#include "lib/categories/model/CategoryRecently.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/FlatFolder.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"
#include "platform/config/registry.h"
#include "platform/module/library.h"

#include <algorithm>

namespace
{
// Implements the exported calls that edit a session's category tree, save it and move a scan
// folder's cache file. A call that takes a session handle resolves it through WithSession or
// SessionOf, which keeps the session locked until the body returns and turns an exception into a
// fixed failure answer. Edits then split on IsExternCollection: collections of a plug-in go
// through CCategoryPlugin, the others through the host's own category objects. Successful edits of
// the host's tree generally end by marking the root as modified. The code relies on the order of
// the root's children: library first, plug-in collections last.
constexpr int kRemoveLock = 1;
constexpr DWORD kLastErrorNotFound = 7;

using PFN_NCacheDBMgt_ChangeCDBPath = INT32 (*)(HKEY root, const WCHAR* oldFile,
                                                const WCHAR* newFile);

// The library is recognised by position and kind: it must be the root's first child and answer
// IsLibrary. The empty test has to come before front(), which is undefined on an empty vector.
// Callers must handle null, the answer when there is no root, no child or another kind of category
// in front.
CCategory* Library(CCategorySession& session)
{
    CCategory* pRoot = session.Root();
    if (pRoot == nullptr || pRoot->GetCategoryArray().empty() ||
        !pRoot->GetCategoryArray().front()->IsLibrary())
    {
        return nullptr;
    }
    return pRoot->GetCategoryArray().front();
}

// Whether any node of the path holds a lock of the kind.
bool IsLocked(CCategorySession& session, std::u16string_view path, int kind)
{
    // The same path can belong to several nodes, one for each place that lists it, so a single
    // locked node is enough to lock the path.
    for (CBaseNode* pNode : session.Index().WithPath(path))
    {
        if (pNode->LockValue(kind) != 0)
        {
            return true;
        }
    }
    return false;
}

// Removes every entry of the path from the category; the number removed.
int RemoveEntriesOfPath(CCategory& category, std::u16string_view path)
{
    int removed = 0;
    const std::vector<CFileNode*>& files = category.GetFileArray();
    // files refers to the category's live list, so the walk runs from the back: removing entry i
    // leaves the indexes below it unchanged. With matches at 0 and 2 of three entries, 2 goes
    // first and 0 is still found at 0. The test reads i before lowering it, so an empty list never
    // enters the loop.
    for (std::size_t i = files.size(); i-- > 0;)
    {
        if (category.SamePath(files[i]->GetPath(), path))
        {
            const int answer = category.RemoveMedia(files[i]->GetID());
            // A failed removal answers a negative number; clamping it to 0 keeps it from
            // cancelling removals already counted.
            removed += std::max(answer, 0);
        }
    }
    return removed;
}

std::u16string CacheFile(std::u16string_view folder)
{
    return JoinPath(folder, u"NFileCache.cdb");
}
} // namespace

// Answers the new category's id, or 0 on failure. A parent that is itself a plug-in collection is
// not nested into: the plug-in is asked to create the new collection under that collection's
// parent.
ItemID NShelver_NewCategory(void* session, ItemID parent, const WCHAR* name)
{
    const auto body = [&](CCategorySession* pSession) -> ItemID
    {
        CCategory* pParent = pSession->IsBusy() ? nullptr : pSession->FindCategory(parent);
        if (pParent == nullptr)
        {
            return 0;
        }
        CCategorySession::CBusy busy(*pSession);
        int error = 0;
        // A collection of a plug-in stands beside its kin: the new one is the host's.
        ItemID made = 0;
        if (!pParent->IsExternCollection())
        {
            made = pParent->NewCategory(TextOf(name), &error);
        }
        else if (CCategoryPlugin* pPlugin = CCategoryPlugin::Of(*pParent))
        {
            made = pPlugin->CreateCollection(*pParent->GetParentCategory(), TextOf(name), &error);
        }
        pSession->NotePluginFault();
        // A failure must not leave 0 as the last error. An id gives 0, a failure with error 5
        // gives 5, and a failure that reported nothing, such as a collection whose plug-in was not
        // found, gives 1.
        pSession->SetLastError(static_cast<DWORD>(made != 0 ? 0 : (error != 0 ? error : 1)));
        if (made != 0)
        {
            pSession->Root()->SetRootModified();
            pSession->FindCategory(made)->SetAutoSave(pSession->AutoSave());
        }
        return made;
    };
    return WithSession("NShelver_NewCategory", session, ItemID{0}, ItemID{0}, body);
}

bool NShelver_RenameCategory(void* session, ItemID category, const WCHAR* name)
{
    const auto body = [&](CCategorySession* pSession) -> bool
    {
        // Set ahead of the lookup, so a busy session or an unknown category leaves 1; once a
        // rename was tried, its own result replaces this.
        pSession->SetLastError(1);
        CCategory* pCategory =
            pSession->IsBusy() ? nullptr : pSession->FindCategoryBelowRoot(category);
        if (pCategory == nullptr)
        {
            return false;
        }
        CCategorySession::CBusy busy(*pSession);
        CCategoryPlugin* pPlugin =
            pCategory->IsExternCollection() ? CCategoryPlugin::Of(*pCategory) : nullptr;
        // All three branches yield a code where 0 means success, so one test below serves them. A
        // collection without a plug-in gets E_FAIL rather than the host's rename.
        const int result =
            !pCategory->IsExternCollection() ? pCategory->RenameCategory(TextOf(name))
            : pPlugin != nullptr             ? pPlugin->RenameCollection(*pCategory, TextOf(name))
                                             : E_FAIL;
        pSession->NotePluginFault();
        pSession->SetLastError(static_cast<DWORD>(result));
        if (result != 0)
        {
            return false;
        }
        pSession->Root()->SetRootModified();
        return true;
    };
    return WithSession("NShelver_RenameCategory", session, false, false, body);
}

// Removal goes through the parent, so a category that has none cannot be removed. A null handle
// and a busy session both answer false before the last error is touched.
bool NShelver_RemoveCategory(void* session, ItemID category)
{
    const auto body = [&]() -> bool
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->IsBusy())
        {
            return false;
        }
        pSession->SetLastError(kLastErrorNotFound);
        CCategory* pCategory = pSession->FindCategory(category);
        CCategory* pParent = pCategory != nullptr ? pCategory->GetParentCategory() : nullptr;
        if (pParent == nullptr || pCategory->LockValue(kRemoveLock) != 0)
        {
            return false;
        }
        CCategorySession::CBusy busy(*pSession);
        // The not-found code set above stands for an unknown id, a missing parent or a remove
        // lock; it is cleared once the removal is really attempted.
        pSession->SetLastError(0);
        CCategoryPlugin* pPlugin =
            pCategory->IsExternCollection() ? CCategoryPlugin::Of(*pParent) : nullptr;
        // The parent does the work and is given the id. pCategory must not be used after this
        // point, since a successful removal may have ended the node.
        const bool removed =
            !pCategory->IsExternCollection()
                ? pParent->RemoveCategory(category, true)
                : pPlugin != nullptr && pPlugin->RemoveCollection(*pParent, category);
        pSession->NotePluginFault();
        if (!removed)
        {
            return false;
        }
        pSession->Root()->SetRootModified();
        return true;
    };
    return GuardExport("NShelver_RemoveCategory", false, body);
}

ItemID NShelver_InsertMedia(void* session, ItemID category, const WCHAR* path)
{
    const auto body = [&](CCategorySession* pSession) -> ItemID
    {
        CCategory* pCategory =
            pSession->IsBusy() ? nullptr : pSession->FindCategoryBelowRoot(category);
        if (pCategory == nullptr || path == nullptr)
        {
            return 0;
        }
        // A collection without its plug-in answers a failure, not an id.
        constexpr ItemID kNoPlugin = static_cast<ItemID>(static_cast<INT64>(E_FAIL));
        if (pCategory->IsExternCollection())
        {
            CCategoryPlugin* pPlugin = CCategoryPlugin::Of(*pCategory);
            const ItemID item =
                pPlugin != nullptr ? pPlugin->InsertItem(*pCategory, TextOf(path)) : kNoPlugin;
            pSession->NotePluginFault();
            // The plug-in may have taken the file even when the tree did not.
            pSession->Root()->SetRootModified();
            // E_FAIL is 0x80004005 and is widened by sign extension to 0xFFFFFFFF80004005, which
            // is not 0 and would pass for an id. Mapping it to 0 leaves callers a single failure
            // value to test.
            return item == kNoPlugin ? 0 : item;
        }
        if (!pCategory->CanHoldPath(TextOf(path)))
        {
            // The playlist's file format cannot carry the name.
            pSession->SetLastError(ERROR_INVALID_NAME);
            return 0;
        }
        CCategory* pLibrary = Library(*pSession);
        // The library's size before the insertion shows afterwards whether the file was new to it.
        // Going from 120 to 121 entries means it was, and the new node is taken from the back of
        // the list; staying at 120 means the library already had it. This relies on the library
        // appending new files.
        const std::size_t before = pLibrary != nullptr ? pLibrary->GetFileArray().size() : 0;
        const ItemID inserted = pCategory->InsertMedia(TextOf(path));
        pSession->NotePluginFault();
        if (inserted == 0 || inserted == kNoPlugin)
        {
            return 0;
        }
        pSession->Root()->SetRootModified();
        // A file new to the library is a recently used one. The recent
        // category is looked for only then: a phone's root holds thousands
        // of albums, and most insertions add nothing to a library.
        if (pLibrary != nullptr && pLibrary->GetFileArray().size() > before)
        {
            if (CCategoryRecently* pRecent = pSession->FindRecent())
            {
                pRecent->AttachChild(pLibrary->GetFileArray().back(), false);
            }
        }
        return inserted;
    };
    return WithSession("NShelver_InsertMedia", session, ItemID{0}, ItemID{0}, body);
}

// Answers how many paths were inserted. A path that fails is skipped and does not stop the run.
INT32 NShelver_InsertMedias(void* session, ItemID category, const WCHAR (*paths)[MAX_PATH],
                            INT32 count, ItemID* ids)
{
    const auto body = [&]() -> INT32
    {
        // The session is held for the whole run, so no other thread's call
        // comes between two of the insertions.
        auto pSession = SessionOf(session);
        if (!pSession || paths == nullptr || count <= 0)
        {
            return 0;
        }
        INT32 inserted = 0;
        for (INT32 i = 0; i < count; ++i)
        {
            // This takes the same session again while the outer hold is still in place, so it
            // depends on the call lock letting its own thread in a second time.
            const ItemID id = NShelver_InsertMedia(session, category, paths[i]);
            if (id == 0)
            {
                continue;
            }
            ++inserted;
            if (ids != nullptr)
            {
                // ids runs parallel to paths, not packed. If the second of three paths fails, the
                // answer is 2, ids[0] and ids[2] are written and ids[1] keeps what the caller had
                // there, so callers should clear the array first.
                ids[i] = id;
            }
        }
        return inserted;
    };
    return GuardExport("NShelver_InsertMedias", INT32{0}, body);
}

// The file's first owner decides the route: plug-in collections, player playlists and flat folders
// rename through that owner, everything else through the library, followed by a rewrite of the
// playlists that list the file.
bool NShelver_RenameMedia(void* session, ItemID file, const WCHAR* newName)
{
    const auto body = [&](CCategorySession* pSession) -> bool
    {
        CFileNode* pFile = pSession->IsBusy() ? nullptr : pSession->FindFile(file);
        CCategory* pOwner =
            pFile != nullptr && !pFile->Owners().empty() ? pFile->Owners().front() : nullptr;
        // Plug-in items are renamed by their plug-in; the kinds without a
        // library list rename through the category that holds the file.
        const bool player = dynamic_cast<CPlayerPlaylists*>(pOwner) != nullptr ||
                            dynamic_cast<CFlatFolder*>(pOwner) != nullptr;
        if (pOwner != nullptr && (player || pOwner->IsExternCollection()))
        {
            CCategoryPlugin* pPlugin = player ? nullptr : CCategoryPlugin::Of(*pOwner);
            const int renamed = player ? pOwner->RenameMedia(file, TextOf(newName), nullptr)
                                : pPlugin != nullptr
                                    ? pPlugin->RenameItem(*pOwner, file, TextOf(newName))
                                    : E_FAIL;
            pSession->SetLastError(static_cast<DWORD>(renamed));
            pSession->NotePluginFault();
            return renamed == S_OK;
        }
        CCategory* pLibrary = Library(*pSession);
        // An unknown file and a busy session both arrive here with a null pFile, because a null
        // file has no owner and so skips the branch above.
        if (pFile == nullptr || TextOf(newName).empty() || pLibrary == nullptr)
        {
            return false;
        }
        // A playlist that lists the file must still be able to write it.
        for (CCategory* pHolder : pFile->Owners())
        {
            // The owner list may contain null entries. Every holder is asked before anything is
            // renamed, so a refusal leaves the file and all its lists as they were.
            if (pHolder != nullptr && !pHolder->CanHoldPath(TextOf(newName)))
            {
                pSession->SetLastError(ERROR_INVALID_NAME);
                return false;
            }
        }
        const int result = pLibrary->RenameMedia(file, TextOf(newName), nullptr);
        pSession->SetLastError(static_cast<DWORD>(result));
        if (result != 0)
        {
            return false;
        }
        pSession->Root()->SetRootModified();
        // The playlists that list the file are written again with its new path.
        const std::vector<CCategory*>& top = pSession->Root()->GetCategoryArray();
        // Starts at 1 because entry 0 is the library, as the successful Library call established.
        // pFile is used again here, so the library's rename has to keep the same node alive.
        for (std::size_t i = 1; i < top.size(); ++i)
        {
            if (pFile->IsOwnedBy(top[i]))
            {
                top[i]->SetChanged(true);
                top[i]->SetModified(true);
            }
        }
        return true;
    };
    return WithSession("NShelver_RenameMedia", session, false, false, body);
}

// Has two meanings. On an ordinary category it only takes the entry out of that list; on the
// library it removes the file itself and then its entries elsewhere. Failures answer -1.
INT32 NShelver_RemoveMedia(void* session, ItemID category, ItemID file)
{
    const auto body = [&](CCategorySession* pSession) -> INT32
    {
        pSession->SetLastError(kLastErrorNotFound);
        CCategory* pCategory = pSession->IsBusy() ? nullptr : pSession->FindCategory(category);
        CFileNode* pFile = pSession->FindFile(file);
        if (pCategory == nullptr || pFile == nullptr)
        {
            return -1;
        }
        CCategory* pLibrary = Library(*pSession);
        if (pCategory != pLibrary || pLibrary == nullptr)
        {
            if (!pCategory->IsExternCollection())
            {
                return pCategory->RemoveMedia(file);
            }
            CCategoryPlugin* pPlugin = CCategoryPlugin::Of(*pCategory);
            const int answer = pPlugin != nullptr ? pPlugin->RemoveItem(*pCategory, file) : E_FAIL;
            pSession->NotePluginFault();
            // The plug-in reports success as 1; any other answer, E_FAIL included, becomes -1 so
            // callers see one failure value.
            return answer == 1 ? 1 : -1;
        }
        // Out of the library means out of the source: the file goes first, and
        // only when it went do the playlists let go of it.
        const std::u16string path = pFile->GetPath();
        // Checked before anything is touched: a lock on any entry of the path stops the whole
        // removal.
        if (IsLocked(*pSession, path, kRemoveLock))
        {
            return -1;
        }
        // From here on only the copied path is used, since removing the media may end pFile.
        if (pLibrary->RemoveMedia(file) < 0)
        {
            return -1;
        }
        // Counts the library's own entry. Entries taken out of the library's folders are not
        // added, while those in playlists are: a file in one folder and twice in one playlist
        // gives 3.
        int removed = 1;
        // A copy of the list, because DetachCategory below changes the library's own list during
        // the loop.
        const std::vector<CCategory*> folders = pLibrary->GetCategoryArray();
        for (std::size_t i = 0; i < folders.size(); ++i)
        {
            RemoveEntriesOfPath(*folders[i], path);
            // Folders left without files are dropped, except the one at index 0, which stays even
            // when empty.
            if (i > 0 && folders[i]->GetFileArray().empty())
            {
                // Detach comes before Destroy so that the library is not left pointing at a
                // destroyed folder.
                pLibrary->DetachCategory(folders[i]);
                CCategory::Destroy(folders[i]);
            }
        }
        const std::vector<CCategory*>& top = pSession->Root()->GetCategoryArray();
        const std::size_t end =
            top.size() - static_cast<std::size_t>(pSession->Root()->GetExternCollectionCount());
        // Skips the library at 0 and the plug-in collections at the tail. With seven top
        // categories, two of them external, end is 5 and entries 1 to 4 are visited.
        for (std::size_t i = 1; i < end; ++i)
        {
            removed += RemoveEntriesOfPath(*top[i], path);
        }
        pSession->Root()->SetRootModified();
        return removed;
    };
    return WithSession("NShelver_RemoveMedia", session, INT32{-1}, INT32{-1}, body);
}

bool NShelver_ReplaceItem(void* session, const WCHAR* oldPath, const WCHAR* newPath)
{
    const auto body = [&](CCategorySession* pSession) -> bool
    {
        pSession->SetLastError(1);
        return pSession->ReplaceItem(TextOf(oldPath), TextOf(newPath));
    };
    return WithSession("NShelver_ReplaceItem", session, false, false, body);
}

ItemID NShelver_FindItemInFolder(void* session, ItemID folder, const WCHAR* text, INT32 mode,
                                 BYTE /*unused*/)
{
    const auto body = [&](CCategorySession* pSession) -> ItemID
    {
        pSession->SetLastError(1);
        if (pSession->IsBusy() || text == nullptr || pSession->Root() == nullptr)
        {
            return 0;
        }
        if (folder != 0)
        {
            CCategory* pCategory = pSession->FindCategory(folder);
            return pCategory == nullptr ? 0 : pCategory->FindItem(TextOf(text), mode, false);
        }
        // Folder 0 searches the top categories in order and answers the first hit. The loop runs
        // over a copy, so a change to the root's list during a search cannot invalidate it.
        for (CCategory* pCategory : std::vector<CCategory*>(pSession->Root()->GetCategoryArray()))
        {
            if (const ItemID found = pCategory->FindItem(TextOf(text), mode, false))
            {
                return found;
            }
        }
        return 0;
    };
    return WithSession("NShelver_FindItemInFolder", session, ItemID{0}, ItemID{0}, body);
}

HRESULT NShelver_AddHideFolder(void* session, INT32 kind, const WCHAR* folder)
{
    const auto body = [&](CCategorySession* pSession) -> HRESULT
    { return folder == nullptr ? E_FAIL : pSession->AddHideFolder(kind, TextOf(folder)); };
    // The two fallbacks differ: a handle without a session answers 0, while an exception answers
    // E_FAIL, as a null folder does.
    return WithSession("NShelver_AddHideFolder", session, HRESULT{0}, E_FAIL, body);
}

HRESULT NShelver_SaveChanges(void* session, const WCHAR* file)
{
    const auto body = [&]() -> HRESULT
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->Root() == nullptr)
        {
            return E_FAIL;
        }
        CCategory* pRoot = pSession->Root();
        const std::vector<CCategory*>& top = pRoot->GetCategoryArray();
        // Plug-in collections sit at the end of the root's list and are left out here; the plug-in
        // is asked to save them further down.
        const std::size_t count =
            top.size() - static_cast<std::size_t>(pRoot->GetExternCollectionCount());
        bool saved = true;
        for (std::size_t i = 0; i < count; ++i)
        {
            // SaveChanges stands left of the && so that it runs even after an earlier failure. If
            // the first category fails, the rest are still written, and the call as a whole
            // answers E_FAIL.
            saved = top[i]->SaveChanges() && saved;
        }
        saved = SUCCEEDED(pRoot->SaveUpdateAsFile(TextOf(file))) && saved;
        // Having no plug-in is not a failure; the result so far simply stands.
        if (CCategoryPlugin* pPlugin = CCategoryPlugin::Of(*pRoot))
        {
            saved = pPlugin->SaveChanges(*pRoot, TextOf(file)) && saved;
        }
        pSession->NotePluginFault();
        return saved ? S_OK : E_FAIL;
    };
    return GuardExport("NShelver_SaveChanges", E_FAIL, body);
}

bool NShelver_IsNeedUpdatePlaylistFile(void* session, ItemID category)
{
    const auto body = [&]() -> bool
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->IsBusy())
        {
            return false;
        }
        CCategory* pCategory = pSession->FindCategoryBelowRoot(category);
        return pCategory != nullptr && pCategory->IsNeedUpdatePlaylistFile();
    };
    return GuardExport("NShelver_IsNeedUpdatePlaylistFile", false, body);
}

// Three answers: -1 when the handle names no session, 1 when the playlist was saved, and 0 when
// the session is busy, the category is unknown, the save failed or an exception was caught.
INT32 NShelver_UpdatePlaylistFile(void* session, ItemID category)
{
    const auto body = [&](CCategorySession* pSession) -> INT32
    {
        CCategory* pCategory =
            pSession->IsBusy() ? nullptr : pSession->FindCategoryBelowRoot(category);
        return pCategory != nullptr && pCategory->SaveChanges() ? 1 : 0;
    };
    return WithSession("NShelver_UpdatePlaylistFile", session, INT32{-1}, INT32{0}, body);
}

// Needs no session. It asks the cache library to change the cache file's path from the old folder
// to the new one, and answers true only when that function was found and returned 0.
bool NShelver_ChangeScanPath(const WCHAR* oldFolder, const WCHAR* newFolder)
{
    const auto body = [&]() -> bool
    {
        if (TextOf(oldFolder).empty() || TextOf(newFolder).empty())
        {
            return false;
        }
        HMODULE cachery = LoadPinnedProgramLibrary(u"Cachery.dll");
        if (cachery == nullptr)
        {
            return false;
        }
        const auto change = platform::module::GetProc<PFN_NCacheDBMgt_ChangeCDBPath>(
            cachery, "NCacheDBMgt_ChangeCDBPath");
        // The path strings are temporaries that live until the end of this full expression, so the
        // pointers from c_str() stay valid during the call but must not be kept beyond it.
        const bool moved =
            change != nullptr && change(HKEY_CURRENT_USER, CacheFile(TextOf(oldFolder)).c_str(),
                                        CacheFile(TextOf(newFolder)).c_str()) == 0;
        // Released only after the call, because change points into this module; the result is
        // already held in moved.
        platform::module::FreeLibrary(cachery);
        return moved;
    };
    return GuardExport("NShelver_ChangeScanPath", false, body);
}
