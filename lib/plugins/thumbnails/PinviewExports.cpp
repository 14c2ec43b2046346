// The exports of Pinview.dll over the manager behind each handle. Handles
// are numbers of one table: a stale or foreign handle is answered as a null
// one, and a manager destroyed while another thread is in a call on it goes
// once that call ends. Calls on one manager take turns (its call lock). No
// exception reaches a caller.

#include "lib/plugins/thumbnails/NPinview.h"
#include "lib/plugins/thumbnails/Pinview.h"
#include "lib/plugins/thumbnails/PinviewLog.h"
#include "platform/base/handle_table.h"
#include "platform/logging/export_guard.h"

#include <memory>

namespace
{
using platform::logging::GuardExport;
using ManagerTable = platform::base::HandleTable<void*, CPinview>;

// The one table behind all handles, built on first use; C++ makes that first construction happen
// once even when threads race for it.
ManagerTable& Managers()
{
    static ManagerTable table;
    return table;
}

// Ids 1 to 5 are accepted; with 0 or 6 the property exports answer E_INVALIDARG before any maker
// is reached.
bool IsPropertyId(INT id)
{
    return id >= 1 && id <= 5;
}
} // namespace

// Binds the logger before Init, which already logs its failures. Each handle given out keeps one
// binding, which NPinview_Destroy returns; a failed creation returns it here.
CORVANA_EXPORT void* NPinview_Create(const WCHAR* baseFolder, void*)
{
    return GuardExport(
        "NPinview_Create", static_cast<void*>(nullptr),
        [&]() -> void*
        {
            BindLogger();
            auto manager = std::make_shared<CPinview>();
            // A table that gives no handle counts as a failed creation, just like a failed Init.
            void* handle = manager->Init(baseFolder) ? Managers().Add(manager) : nullptr;
            if (handle == nullptr)
            {
                // The manager is torn down while the logger is still bound; unbinding first would
                // leave its teardown without one.
                manager.reset();
                if (PinviewLogger() != nullptr)
                {
                    PinviewLogger()->Error(u"NPinview_Create CPinview::Init failed!");
                }
                UnbindLogger();
                return nullptr;
            }
            if (PinviewLogger() != nullptr)
            {
                PinviewLogger()->Info(u"NPinview_Create successfully");
            }
            return handle;
        });
}

// Take removes the handle from the table, so a second call with the same handle finds no manager
// and does not unbind the logger twice. Null and unknown handles still answer 0.
CORVANA_EXPORT INT NPinview_Destroy(void* handle)
{
    return GuardExport("NPinview_Destroy", 0,
                       [&]
                       {
                           if (PinviewLogger() != nullptr)
                           {
                               PinviewLogger()->Info(u"NPinview_Destroy");
                           }
                           // A call under way keeps the manager until it ends.
                           std::shared_ptr<CPinview> manager =
                               handle != nullptr ? Managers().Take(handle) : nullptr;
                           if (manager != nullptr)
                           {
                               // Drops this function's share only. If another thread is inside a
                               // call, its share keeps the manager alive and the last one to let
                               // go runs the destructor.
                               manager.reset();
                               UnbindLogger();
                           }
                           return 0;
                       });
}

CORVANA_EXPORT HRESULT NPinview_SetProperty(void* handle, INT id, INT value)
{
    return GuardExport("NPinview_SetProperty", E_FAIL,
                       [&]
                       {
                           // Held in a local until the answer is computed, so the hold on the
                           // manager covers the whole call; the other exports follow the same
                           // pattern. It is tested before use, since an unknown handle gives an
                           // empty result.
                           const auto manager = Managers().Call(handle);
                           return manager && IsPropertyId(id) ? manager->SetProperty(id, value)
                                                              : E_INVALIDARG;
                       });
}

CORVANA_EXPORT HRESULT NPinview_GetProperty(void* handle, INT id, INT*)
{
    return GuardExport("NPinview_GetProperty", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager && IsPropertyId(id) ? S_OK : E_INVALIDARG;
                       });
}

// The answer 0 covers a miss, an unknown handle, a null argument and an exception alike, so a
// caller cannot tell them apart.
CORVANA_EXPORT BYTE NPinview_CheckCache(void* handle, const SourceInfo* source,
                                        const ThumbRequest* request, WCHAR* thumbPath,
                                        INT* sourceCode)
{
    return GuardExport(
        "NPinview_CheckCache", BYTE{0},
        [&]
        {
            const auto manager = Managers().Call(handle);
            return manager && manager->CheckCache(source, request, thumbPath, sourceCode) ? BYTE{1}
                                                                                          : BYTE{0};
        });
}

CORVANA_EXPORT HRESULT NPinview_LoadThumb(void* handle, const SourceInfo* source, const WCHAR* path,
                                          IStream** stream)
{
    return GuardExport("NPinview_LoadThumb", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           // The stream pointer is tested here because the manager passes it on to
                           // the maker untested. A null path is caught further in and answers
                           // E_FAIL instead.
                           return manager && stream != nullptr
                                      ? manager->LoadThumb(source, path, stream)
                                      : E_INVALIDARG;
                       });
}

// With an unknown handle thumbPath is not touched, while the manager empties it before working.
// The path therefore means something only when the result is 0.
CORVANA_EXPORT HRESULT NPinview_GetThumbFile(void* handle, const SourceInfo* source,
                                             const ThumbRequest* request, WCHAR* thumbPath,
                                             INT* sourceCode, void*, void*)
{
    return GuardExport("NPinview_GetThumbFile", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager ? manager->GetThumbFile(source, request, thumbPath,
                                                                  sourceCode)
                                          : E_INVALIDARG;
                       });
}

// An unknown handle answers E_INVALIDARG and a maker that did not start answers -1; otherwise the
// maker's own result comes back unchanged.
CORVANA_EXPORT HRESULT NPinview_GetOriginThumbAsIStream(void* handle, const SourceInfo* source,
                                                        const WCHAR* path, IStream** stream)
{
    return GuardExport("NPinview_GetOriginThumbAsIStream", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager ? manager->GetOriginThumbAsIStream(source, path, stream)
                                          : E_INVALIDARG;
                       });
}

CORVANA_EXPORT HRESULT NPinview_RemoveThumbCache(void* handle, void*, void*)
{
    // Nothing is removed through this call: the cache keeps itself.
    return GuardExport("NPinview_RemoveThumbCache", E_FAIL,
                       [&]
                       {
                           // The handle is still looked up, so a live one answers -1 and an
                           // unknown one E_INVALIDARG; no input leads to S_OK.
                           const auto manager = Managers().Call(handle);
                           return manager ? static_cast<HRESULT>(-1) : E_INVALIDARG;
                       });
}

// E_INVALIDARG can mean an unknown handle or, from the manager, a null request, source path,
// artwork path or output buffer. A null source is accepted and stands for a file of the PC.
CORVANA_EXPORT HRESULT NPinview_GetThumbnailFileFromItc2(void* handle, const SourceInfo* source,
                                                         const ThumbRequest* request,
                                                         const WCHAR* artworkPath, WCHAR* thumbPath)
{
    return GuardExport("NPinview_GetThumbnailFileFromItc2", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager ? manager->GetThumbnailFileFromItc2(
                                                source, request, artworkPath, thumbPath)
                                          : E_INVALIDARG;
                       });
}
