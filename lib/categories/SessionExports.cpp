// Sessions: creation, destruction, reloads, parameters and source details.

#include "lib/categories/ExportHelpers.h"
#include "lib/categories/Shelver.h"
#include "lib/categories/model/Category.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/DBFileSys.h"

#include <algorithm>
#include <vector>

void* NShelver_Create(const SourceInfo* info, const WCHAR* scanPath, const WCHAR* rootPath,
                      const WCHAR* filterList, const WCHAR* playlistPath, const WCHAR* playlistExt,
                      INT32 /*reserved1*/, INT32 /*reserved2*/, BYTE flag)
{
    CCategorySession::CreateArguments arguments;
    arguments.pInfo = info;
    arguments.strScanPath = TextOf(scanPath);
    arguments.strRootPath = TextOf(rootPath);
    arguments.strFilterList = TextOf(filterList);
    arguments.strPlaylistPath = TextOf(playlistPath);
    arguments.strPlaylistExt = TextOf(playlistExt);
    arguments.bFlag = flag != 0;
    return CCategorySession::Create(arguments);
}

void NShelver_Destroy(void* session)
{
    delete SessionOf(session);
}

void NShelver_Update(void* session, ItemID node, BYTE force)
{
    if (session != nullptr)
    {
        SessionOf(session)->Update(node, force != 0);
    }
}

HRESULT NShelver_OperateParam(void* session, INT32 id, const void* value)
{
    return session == nullptr ? 2 : SessionOf(session)->OperateParam(id, value);
}

INT32 NShelver_GetSourceInfo(void* session, SourceInfo** out)
{
    if (session == nullptr)
    {
        return 2;
    }
    CCategorySession* pSession = SessionOf(session);
    if (out == nullptr || pSession->IsBusy())
    {
        return 1;
    }
    pSession->SetLastError(1);
    *out = pSession->CallerSourceInfo();
    return *out == nullptr ? 1 : 0;
}

bool NShelver_SetCallback(void* session, void* callback, void* userData)
{
    if (session == nullptr)
    {
        return false;
    }
    SessionOf(session)->SetCallback(callback, userData);
    return true;
}

DWORD NShelver_GetLastError(void* session)
{
    return session == nullptr ? static_cast<DWORD>(E_FAIL) : SessionOf(session)->GetLastError();
}

bool NShelver_CheckDeviceInfo(void* session, ItemID category, UINT64* size, UINT64* freeBytes,
                              UINT64* totalBytes)
{
    if (session == nullptr)
    {
        return false;
    }
    CCategorySession* pSession = SessionOf(session);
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
    // Sessions without a playlist folder report the drive of their scan folder.
    const std::u16string& folder =
        pSession->PlaylistFolder().empty() ? pSession->ScanPath() : pSession->PlaylistFolder();
    return pSession->View()->GetDriveFreeSpace(folder, freeBytes, totalBytes);
}

HRESULT NShelver_ScanNextFolderInCache(void* session, INT32 restart)
{
    if (session == nullptr)
    {
        return 2;
    }
    CCategorySession* pSession = SessionOf(session);
    if (pSession->IsBusy() || pSession->Root() == nullptr)
    {
        return E_FAIL;
    }
    return pSession->Root()->ScanNextFolderInCache(restart != 0);
}

// Paths, when given, hold as many entries as the count says on the way in
// (the count a first call gave); the count out is the number of roots.
HRESULT NShelver_GetMultiRoots(void* session, INT32* count, WCHAR (*paths)[MAX_PATH])
{
    if (session == nullptr)
    {
        return 2;
    }
    CDBFileSys* pCache = SessionOf(session)->CacheView();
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
        const std::size_t length = std::min<std::size_t>(roots[i].size(), MAX_PATH - 1);
        std::copy_n(roots[i].data(), length, paths[i]);
        paths[i][length] = 0;
    }
    *count = found;
    return S_OK;
}
