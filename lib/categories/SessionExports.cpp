// Sessions: creation, destruction, reloads, parameters and source details.

#include "lib/categories/ExportHelpers.h"
#include "lib/categories/Shelver.h"
#include "lib/categories/model/Category.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/DBFileSys.h"

#include <vector>

platform::base::HandleTable<void*, CCategorySession>& Sessions()
{
    static platform::base::HandleTable<void*, CCategorySession> sessions;
    return sessions;
}

void* NShelver_Create(const SourceInfo* info, const WCHAR* scanPath, const WCHAR* rootPath,
                      const WCHAR* filterList, const WCHAR* playlistPath, const WCHAR* playlistExt,
                      INT32 /*reserved1*/, INT32 /*reserved2*/, BYTE flag)
{
    return GuardExport(
        "NShelver_Create", static_cast<void*>(nullptr),
        [&]() -> void*
        {
            CCategorySession::CreateArguments arguments;
            arguments.pInfo = info;
            arguments.strScanPath = TextOf(scanPath);
            arguments.strRootPath = TextOf(rootPath);
            arguments.strFilterList = TextOf(filterList);
            arguments.strPlaylistPath = TextOf(playlistPath);
            arguments.strPlaylistExt = TextOf(playlistExt);
            arguments.bFlag = flag != 0;
            std::shared_ptr<CCategorySession> pSession(CCategorySession::Create(arguments));
            return pSession != nullptr ? Sessions().Add(std::move(pSession)) : nullptr;
        });
}

void NShelver_Destroy(void* session)
{
    GuardExport("NShelver_Destroy",
                [&]
                {
                    std::shared_ptr<CCategorySession> pSession =
                        session != nullptr ? Sessions().Take(session) : nullptr;
                    if (pSession != nullptr)
                    {
                        // A call that runs on another thread ends first; one
                        // still holding the session frees it when it ends.
                        std::lock_guard wait(pSession->CallLock());
                    }
                });
}

void NShelver_Update(void* session, ItemID node, BYTE force)
{
    GuardExport("NShelver_Update",
                [&]
                {
                    if (auto pSession = SessionOf(session))
                    {
                        pSession->Update(node, force != 0);
                    }
                });
}

HRESULT NShelver_OperateParam(void* session, INT32 id, const void* value)
{
    return GuardExport("NShelver_OperateParam", E_FAIL,
                       [&]() -> HRESULT
                       {
                           auto pSession = SessionOf(session);
                           return !pSession ? 2 : pSession->OperateParam(id, value);
                       });
}

INT32 NShelver_GetSourceInfo(void* session, SourceInfo** out)
{
    return GuardExport("NShelver_GetSourceInfo", INT32{1},
                       [&]() -> INT32
                       {
                           auto pSession = SessionOf(session);
                           if (!pSession)
                           {
                               return 2;
                           }
                           if (out == nullptr || pSession->IsBusy())
                           {
                               return 1;
                           }
                           pSession->SetLastError(1);
                           *out = pSession->CallerSourceInfo();
                           return *out == nullptr ? 1 : 0;
                       });
}

bool NShelver_SetCallback(void* session, void* callback, void* userData)
{
    return GuardExport("NShelver_SetCallback", false,
                       [&]
                       {
                           auto pSession = SessionOf(session);
                           if (!pSession)
                           {
                               return false;
                           }
                           pSession->SetCallback(callback, userData);
                           return true;
                       });
}

DWORD NShelver_GetLastError(void* session)
{
    return GuardExport("NShelver_GetLastError", static_cast<DWORD>(E_FAIL),
                       [&]
                       {
                           auto pSession = SessionOf(session);
                           return !pSession ? static_cast<DWORD>(E_FAIL) : pSession->GetLastError();
                       });
}

bool NShelver_CheckDeviceInfo(void* session, ItemID category, UINT64* size, UINT64* freeBytes,
                              UINT64* totalBytes)
{
    return GuardExport("NShelver_CheckDeviceInfo", false,
                       [&]
                       {
                           auto pSession = SessionOf(session);
                           if (!pSession)
                           {
                               return false;
                           }
                           pSession->SetLastError(1);
                           CCategory* pCategory = pSession->FindCategory(category);
                           if (pSession->View() == nullptr || pCategory == nullptr)
                           {
                               return false;
                           }
                           if (size != nullptr)
                           {
                               *size = pCategory->GetTotalSize();
                           }
                           if (freeBytes == nullptr && totalBytes == nullptr)
                           {
                               return false;
                           }
                           // Sessions without a playlist folder report the drive of their scan
                           // folder.
                           const std::u16string& folder = pSession->PlaylistFolder().empty()
                                                              ? pSession->ScanPath()
                                                              : pSession->PlaylistFolder();
                           return pSession->View()->GetDriveFreeSpace(folder, freeBytes,
                                                                      totalBytes);
                       });
}

HRESULT NShelver_ScanNextFolderInCache(void* session, INT32 restart)
{
    return GuardExport("NShelver_ScanNextFolderInCache", E_FAIL,
                       [&]() -> HRESULT
                       {
                           auto pSession = SessionOf(session);
                           if (!pSession)
                           {
                               return 2;
                           }
                           if (pSession->IsBusy() || pSession->Root() == nullptr)
                           {
                               return E_FAIL;
                           }
                           return pSession->Root()->ScanNextFolderInCache(restart != 0);
                       });
}

// Paths, when given, hold as many entries as the count says on the way in
// (the count a first call gave); the count out is the number of roots.
HRESULT NShelver_GetMultiRoots(void* session, INT32* count, WCHAR (*paths)[MAX_PATH])
{
    return GuardExport("NShelver_GetMultiRoots", E_FAIL,
                       [&]() -> HRESULT
                       {
                           auto pSession = SessionOf(session);
                           if (!pSession)
                           {
                               return 2;
                           }
                           CDBFileSys* pCache = pSession->CacheView();
                           if (count == nullptr || pCache == nullptr)
                           {
                               return E_FAIL;
                           }
                           const int capacity = paths != nullptr ? *count : 0;
                           std::vector<std::u16string> roots;
                           int found = 0;
                           if (FAILED(pCache->GetRootPaths(&found, &roots)))
                           {
                               return E_FAIL;
                           }
                           for (int i = 0; i < capacity && i < found; ++i)
                           {
                               // A root too long for a buffer comes back
                               // empty, never cut into another path.
                               static_cast<void>(PutPath(paths[i], roots[i]));
                           }
                           *count = found;
                           return S_OK;
                       });
}
