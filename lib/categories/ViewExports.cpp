// The session's view, for callers that map paths and ids or check items.

#include "lib/categories/ExportHelpers.h"
#include "lib/categories/Shelver.h"
#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/ComFileSys.h"

namespace
{
// S_OK needs both steps: the lookup succeeded and its text went into the buffer. After a failed
// lookup the && skips PutPath, so out is not written here. text must stay a reference, because
// callers fill that same string while the arguments are being evaluated; a by-value parameter
// could be copied before the lookup ran.
HRESULT Answer(bool done, WCHAR* out, const std::u16string& text)
{
    return done && PutPath(out, text) ? S_OK : E_FAIL;
}

// Runs the body on the session's view, the session held for the call;
// the failure when there is no view.
template <typename Result, typename Body>
Result WithView(const char* name, void* session, Result failure, Body body)
{
    const auto guarded = [&]() -> Result
    {
        // pSession stays in scope until body returns, and pView is borrowed from it, so a body
        // must not keep the view for later.
        auto pSession = SessionOf(session);
        CComFileSys* pView = pSession ? pSession->View() : nullptr;
        // A missing session and a session without a view both arrive here as null, so callers get
        // the same failure for either.
        return pView == nullptr ? failure : body(*pView);
    };
    return GuardExport(name, failure, guarded);
}
} // namespace

// With a null foundPath the result only says whether the check succeeded. With a buffer, false can
// also mean that the item was found but its path did not fit.
bool NShelver_CheckItemInFolder(void* session, const WCHAR* folder, const WCHAR* name, BYTE folders,
                                WCHAR* foundPath)
{
    return WithView(
        "NShelver_CheckItemInFolder", session, false,
        [&](CComFileSys& view)
        {
            std::u16string found;
            // The null tests come first so that TextOf is never given a null pointer.
            if (folder == nullptr || name == nullptr ||
                !view.CheckItemInFolder(TextOf(folder), TextOf(name), folders != 0, &found))
            {
                return false;
            }
            // A path too long for the buffer is not handed out cut.
            return foundPath == nullptr || PutPath(foundPath, found);
        });
}

HRESULT NShelver_GetIDByPath(void* session, const WCHAR* path, WCHAR* out, BYTE folder)
{
    return WithView("NShelver_GetIDByPath", session, E_FAIL,
                    [&](CComFileSys& view)
                    {
                        std::u16string id;
                        return path == nullptr || out == nullptr
                                   ? E_FAIL
                                   : Answer(view.GetIDByPath(TextOf(path), id, folder != 0), out,
                                            id);
                    });
}

HRESULT NShelver_GetPathByID(void* session, const WCHAR* id, WCHAR* out, BYTE folder)
{
    return WithView("NShelver_GetPathByID", session, E_FAIL,
                    [&](CComFileSys& view)
                    {
                        std::u16string path;
                        // A null out fails before the lookup is made.
                        return id == nullptr || out == nullptr
                                   ? E_FAIL
                                   : Answer(view.GetPathByID(TextOf(id), path, folder != 0), out,
                                            path);
                    });
}

HRESULT NShelver_GetPathID(void* session, const WCHAR* path, WCHAR* parent)
{
    return WithView("NShelver_GetPathID", session, E_FAIL,
                    [&](CComFileSys& view)
                    {
                        std::u16string folder;
                        return path == nullptr || parent == nullptr
                                   ? E_FAIL
                                   : Answer(view.GetPathID(TextOf(path), folder), parent, folder);
                    });
}

HRESULT NShelver_CreateFolderByPath(void* session, const WCHAR* path, WCHAR* out)
{
    return WithView("NShelver_CreateFolderByPath", session, E_FAIL,
                    [&](CComFileSys& view)
                    {
                        std::u16string real;
                        // ResolvePath runs before the copy, so E_FAIL from a path that does not
                        // fit undoes nothing it has done.
                        return path == nullptr || out == nullptr
                                   ? E_FAIL
                                   : Answer(ResolvePath(view, TextOf(path), &real), out, real);
                    });
}

// False also covers a null path and a session without a view, not just a missing item.
bool NShelver_IsItemExist(void* session, const WCHAR* path, BYTE folder)
{
    return WithView("NShelver_IsItemExist", session, false,
                    [&](CComFileSys& view)
                    { return path != nullptr && view.IsItemExist(TextOf(path), folder != 0); });
}
