// Sessions: creation, destruction, reloads, parameters and source details.

#include "lib/categories/ExportHelpers.h"
#include "lib/categories/Shelver.h"
#include "lib/categories/model/Category.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/DBFileSys.h"

#include <vector>

// The table is built on first use, and C++ makes that initialization thread-safe. Every caller
// shares this one instance, so a handle added by NShelver_Create is the one NShelver_Destroy looks
// up.
platform::base::HandleTable<void*, CCategorySession>& Sessions()
{
    static platform::base::HandleTable<void*, CCategorySession> sessions;
    return sessions;
}

void* NShelver_Create(const SourceInfo* info, const WCHAR* scanPath, const WCHAR* rootPath,
                      const WCHAR* filterList, const WCHAR* playlistPath, const WCHAR* playlistExt,
                      INT32 /*reserved1*/, INT32 /*reserved2*/, BYTE flag)
{
    const auto body = [&]() -> void*
    {
        CCategorySession::CreateArguments arguments;
        // The info pointer is handed over as it is, while the texts go through TextOf; the two
        // reserved parameters are not used.
        arguments.pInfo = info;
        arguments.strScanPath = TextOf(scanPath);
        arguments.strRootPath = TextOf(rootPath);
        arguments.strFilterList = TextOf(filterList);
        arguments.strPlaylistPath = TextOf(playlistPath);
        arguments.strPlaylistExt = TextOf(playlistExt);
        arguments.bFlag = flag != 0;
        std::shared_ptr<CCategorySession> pSession(CCategorySession::Create(arguments));
        // A session that could not be created is not entered in the table, and the caller gets a
        // null handle.
        return pSession != nullptr ? Sessions().Add(std::move(pSession)) : nullptr;
    };
    return GuardExport("NShelver_Create", static_cast<void*>(nullptr), body);
}

void NShelver_Destroy(void* session)
{
    const auto body = [&]
    {
        // The session leaves the table before the wait below, so that no new call can find it
        // through the handle in the meantime. A null handle skips the lookup.
        std::shared_ptr<CCategorySession> pSession =
            session != nullptr ? Sessions().Take(session) : nullptr;
        // The lock guard sits in this inner block so that it unlocks before pSession goes out of
        // scope. Otherwise the last reference could free the session while its lock is still held.
        if (pSession != nullptr)
        {
            // A call that runs on another thread ends first; one still
            // holding the session frees it when it ends.
            std::lock_guard wait(pSession->CallLock());
        }
    };
    GuardExport("NShelver_Destroy", body);
}

void NShelver_Update(void* session, ItemID node, BYTE force)
{
    const auto body = [&]
    {
        if (auto pSession = SessionOf(session))
        {
            pSession->Update(node, force != 0);
        }
    };
    GuardExport("NShelver_Update", body);
}

HRESULT NShelver_OperateParam(void* session, INT32 id, const void* value)
{
    const auto body = [&](CCategorySession* pSession) -> HRESULT
    { return pSession->OperateParam(id, value); };
    return WithSession("NShelver_OperateParam", session, HRESULT{2}, E_FAIL, body);
}

INT32 NShelver_GetSourceInfo(void* session, SourceInfo** out)
{
    const auto body = [&](CCategorySession* pSession) -> INT32
    {
        // A refused call leaves both *out and the last error unchanged in this body.
        if (out == nullptr || pSession->IsBusy())
        {
            return 1;
        }
        pSession->SetLastError(1);
        *out = pSession->CallerSourceInfo();
        return *out == nullptr ? 1 : 0;
    };
    return WithSession("NShelver_GetSourceInfo", session, INT32{2}, INT32{1}, body);
}

bool NShelver_SetCallback(void* session, void* callback, void* userData)
{
    const auto body = [&](CCategorySession* pSession)
    {
        // Whatever is passed replaces the callback, null included, and the answer does not depend
        // on it.
        pSession->SetCallback(callback, userData);
        return true;
    };
    return WithSession("NShelver_SetCallback", session, false, false, body);
}

DWORD NShelver_GetLastError(void* session)
{
    const auto body = [](CCategorySession* pSession) { return pSession->GetLastError(); };
    return WithSession("NShelver_GetLastError", session, static_cast<DWORD>(E_FAIL),
                       static_cast<DWORD>(E_FAIL), body);
}

bool NShelver_CheckDeviceInfo(void* session, ItemID category, UINT64* size, UINT64* freeBytes,
                              UINT64* totalBytes)
{
    const auto body = [&](CCategorySession* pSession)
    {
        pSession->SetLastError(1);
        CCategory* pCategory = pSession->FindCategory(category);
        if (pSession->View() == nullptr || pCategory == nullptr)
        {
            return false;
        }
        // The size is filled in before the drive is considered, so it is valid even when the call
        // then answers false because neither drive value was asked for.
        if (size != nullptr)
        {
            *size = pCategory->GetTotalSize();
        }
        if (freeBytes == nullptr && totalBytes == nullptr)
        {
            return false;
        }
        // Sessions without a playlist folder report the drive of their scan folder.
        const std::u16string& folder =
            pSession->PlaylistFolder().empty() ? pSession->ScanPath() : pSession->PlaylistFolder();
        return pSession->View()->GetDriveFreeSpace(folder, freeBytes, totalBytes);
    };
    return WithSession("NShelver_CheckDeviceInfo", session, false, false, body);
}

HRESULT NShelver_ScanNextFolderInCache(void* session, INT32 restart)
{
    const auto body = [&](CCategorySession* pSession) -> HRESULT
    {
        if (pSession->IsBusy() || pSession->Root() == nullptr)
        {
            return E_FAIL;
        }
        const HRESULT answer = pSession->Root()->ScanNextFolderInCache(restart != 0);
        // Runs after each step whatever its answer was, so a step that reports failure is followed
        // up as well.
        pSession->AfterRefreshStep();
        return answer;
    };
    return WithSession("NShelver_ScanNextFolderInCache", session, HRESULT{2}, E_FAIL, body);
}

// Paths, when given, hold as many entries as the count says on the way in
// (the count a first call gave); the count out is the number of roots.
HRESULT NShelver_GetMultiRoots(void* session, INT32* count, WCHAR (*paths)[MAX_PATH])
{
    const auto body = [&](CCategorySession* pSession) -> HRESULT
    {
        CDBFileSys* pCache = pSession->CacheView();
        // The count pointer is needed in both uses, with or without a path buffer, since the
        // number of roots comes back through it.
        if (count == nullptr || pCache == nullptr)
        {
            return E_FAIL;
        }
        // *count is read only when a buffer is given, so a first call that just asks for the
        // number may pass it uninitialized.
        const int capacity = paths != nullptr ? *count : 0;
        std::vector<std::u16string> roots;
        int found = 0;
        // The roots are fetched into a local list, so a failure here leaves the caller's count and
        // buffer as they were.
        if (FAILED(pCache->GetRootPaths(&found, &roots)))
        {
            return E_FAIL;
        }
        // With room for 2 paths and 3 roots found, two paths are written, *count becomes 3 and the
        // answer is still S_OK. The caller sees from the larger count that some are missing. A
        // negative count writes none.
        for (int i = 0; i < capacity && i < found; ++i)
        {
            // A root too long for a buffer comes back empty, never cut into
            // another path.
            static_cast<void>(PutPath(paths[i], roots[i]));
        }
        *count = found;
        return S_OK;
    };
    return WithSession("NShelver_GetMultiRoots", session, HRESULT{2}, E_FAIL, body);
}
