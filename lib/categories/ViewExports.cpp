// The session's view, for callers that map paths and ids or check items.

#include "lib/categories/ExportHelpers.h"
#include "lib/categories/Shelver.h"
#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/ComFileSys.h"

namespace
{
CComFileSys* ViewOf(void* session)
{
    return session == nullptr ? nullptr : SessionOf(session)->View();
}

HRESULT Answer(bool done, WCHAR* out, const std::u16string& text)
{
    return done && PutPath(out, text) ? S_OK : E_FAIL;
}
} // namespace

bool NShelver_CheckItemInFolder(void* session, const WCHAR* folder, const WCHAR* name, BYTE folders,
                                WCHAR* foundPath)
{
    CComFileSys* pView = ViewOf(session);
    if (pView == nullptr || folder == nullptr || name == nullptr)
    {
        return false;
    }
    std::u16string found;
    if (!pView->CheckItemInFolder(TextOf(folder), TextOf(name), folders != 0, &found))
    {
        return false;
    }
    if (foundPath != nullptr)
    {
        PutPath(foundPath, found);
    }
    return true;
}

HRESULT NShelver_GetIDByPath(void* session, const WCHAR* path, WCHAR* out, BYTE folder)
{
    CComFileSys* pView = ViewOf(session);
    std::u16string id;
    return pView == nullptr || path == nullptr || out == nullptr
               ? E_FAIL
               : Answer(pView->GetIDByPath(TextOf(path), id, folder != 0), out, id);
}

HRESULT NShelver_GetPathByID(void* session, const WCHAR* id, WCHAR* out, BYTE folder)
{
    CComFileSys* pView = ViewOf(session);
    std::u16string path;
    return pView == nullptr || id == nullptr || out == nullptr
               ? E_FAIL
               : Answer(pView->GetPathByID(TextOf(id), path, folder != 0), out, path);
}

HRESULT NShelver_GetPathID(void* session, const WCHAR* path, WCHAR* parent)
{
    CComFileSys* pView = ViewOf(session);
    std::u16string folder;
    return pView == nullptr || path == nullptr || parent == nullptr
               ? E_FAIL
               : Answer(pView->GetPathID(TextOf(path), folder), parent, folder);
}

HRESULT NShelver_CreateFolderByPath(void* session, const WCHAR* path, WCHAR* out)
{
    CComFileSys* pView = ViewOf(session);
    std::u16string real;
    return pView == nullptr || path == nullptr || out == nullptr
               ? E_FAIL
               : Answer(ResolvePath(*pView, TextOf(path), &real), out, real);
}

bool NShelver_IsItemExist(void* session, const WCHAR* path, BYTE folder)
{
    CComFileSys* pView = ViewOf(session);
    return pView != nullptr && path != nullptr && pView->IsItemExist(TextOf(path), folder != 0);
}
