// The exports of the metadata service: the NMetadata_ functions on a
// manager handle, and the thread-adapter functions through which the
// outside thread manager runs album-art and CD tasks. Handles are numbers
// of one table for managers and sessions alike: a stale or foreign handle
// is answered as a null one, and a manager destroyed while another thread
// is in a call on it goes once that call ends. Calls on one manager take
// turns (its call lock); only CancelSession goes straight through, to stop
// the batch or task under way. No exception reaches a caller.

#include "lib/metadata/NMetadata.h"
#include "lib/metadata/Tagwell.h"
#include "lib/metadata/TagwellLog.h"
#include "platform/base/export.h"
#include "platform/base/handle_table.h"
#include "platform/com/creation.h"
#include "platform/logging/export_guard.h"

#include <memory>

namespace
{
using platform::logging::GuardExport;
using ManagerTable = platform::base::HandleTable<void*, CTagwell>;

// The table is built on the first call and shared by the exports below. Since both
// NMetadata_Create and CreateSession add to it, a handle from either one is found by any of these
// functions.
ManagerTable& Managers()
{
    static ManagerTable table;
    return table;
}

void LogInfo(const WCHAR* text)
{
    if (Ledgerline::ILogger* logger = TagwellLogger())
    {
        // The text is an argument and not the format, so percent signs in it are printed as they
        // are.
        logger->Info(u"%s", text);
    }
}

// A manager initialised for the folder and given a handle; null when either fails.
void* NewManager(const WCHAR* baseFolder, ThreadAdapterCallback callback = nullptr,
                 DWORD userData = 0)
{
    // Shared ownership lets the table give up a manager while a call on another thread still uses
    // it.
    auto manager = std::make_shared<CTagwell>();
    // On failure the manager ends with this function and never gets into the table, so no handle
    // to a half-initialised one exists.
    if (!manager->Init(baseFolder))
    {
        return nullptr;
    }
    // Set before the manager gets its handle, so no call can reach it while the callback is still
    // missing. NMetadata_Create passes none and leaves the defaults.
    manager->SetCallback(callback, userData);
    return Managers().Add(std::move(manager));
}
} // namespace

// Creates a manager without a thread-adapter callback. The logger reference comes first so that
// both the set-up and the messages here can be logged. Null is the only sign of failure the caller
// gets; the reason is at most in the log. Unlike CreateSession it does not initialise COM, so the
// calling thread has to see to that itself.
CORVANA_EXPORT void* NMetadata_Create(const WCHAR* baseFolder)
{
    return GuardExport("NMetadata_Create", static_cast<void*>(nullptr),
                       [&]() -> void*
                       {
                           AddLoggerReference();
                           void* handle = NewManager(baseFolder);
                           if (handle == nullptr)
                           {
                               if (Ledgerline::ILogger* logger = TagwellLogger())
                               {
                                   logger->Error(u"NMetadata_Create CTagwell::Init failed!");
                               }
                               return nullptr;
                           }
                           LogInfo(u"NMetadata_Create successfully");
                           return handle;
                       });
}

// Takes the manager out of the table, after which its handle is answered like a null one. One
// logger reference is dropped on each call, even for a null or stale handle, so this must be
// called exactly once for each NMetadata_Create.
CORVANA_EXPORT void NMetadata_Destroy(void* handle)
{
    GuardExport("NMetadata_Destroy",
                [&]
                {
                    LogInfo(u"NMetadata_Destroy");
                    // Let go of outside the table's lock; a call under way
                    // keeps the manager until it ends.
                    std::shared_ptr<CTagwell> manager =
                        handle != nullptr ? Managers().Take(handle) : nullptr;
                    // Let go before the logger reference is dropped, so a manager that ends here
                    // can still write to the log.
                    manager.reset();
                    DropLoggerReference();
                });
}

// Follows the pattern of most exports here: Call looks the handle up, and the object it returns is
// held until the body ends, which keeps the manager alive and other calls on it waiting. An
// unknown handle gives E_FAIL without touching the record. The remaining arguments go to the
// manager unchecked, with the file size split into a low and a high half.
CORVANA_EXPORT HRESULT NMetadata_GetMetadata(void* handle, const DeviceFileContext* context,
                                             const WCHAR* path, DATE time, DWORD sizeLow,
                                             DWORD sizeHigh, MetadataRecord* record)
{
    return GuardExport("NMetadata_GetMetadata", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager ? manager->GetMetadata(context, path, time, sizeLow,
                                                                 sizeHigh, record)
                                          : E_FAIL;
                       });
}

// Hands the whole batch to the manager in one call, so the batch holds the manager's turn until it
// returns.
CORVANA_EXPORT HRESULT NMetadata_GetMetadatas(void* handle, const DeviceFileContext* context,
                                              const WCHAR* const* paths, const DATE* times,
                                              const DWORD* sizes, INT count, INT maxExtractions,
                                              MetadataRecord* records, INT* done)
{
    // Done before the handle is looked up, so the caller reads 0 when the handle is unknown or the
    // body fails early.
    if (done != nullptr)
    {
        *done = 0;
    }
    return GuardExport("NMetadata_GetMetadatas", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager
                                      ? manager->GetMetadatas(context, paths, times, sizes, count,
                                                              maxExtractions, records, done)
                                      : E_FAIL;
                       });
}

// Runs the batch loop here, one cache query per file, under a single turn on the manager. S_OK
// says only that the batch was run, not that any file was answered; callers have to look at the
// records. A count of zero or less does nothing and also gives S_OK.
CORVANA_EXPORT HRESULT NMetadata_GetMetadatasFromCache(void* handle,
                                                       const DeviceFileContext* context,
                                                       const WCHAR* const* paths, const DATE* times,
                                                       const DWORD* sizes, INT count,
                                                       MetadataRecord* records)
{
    return GuardExport("NMetadata_GetMetadatasFromCache", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           // An unknown handle is reported as E_INVALIDARG here, like a missing
                           // array, and not as E_FAIL. times and sizes may be null; zeros are then
                           // passed for each file.
                           if (!manager || paths == nullptr || records == nullptr)
                           {
                               return E_INVALIDARG;
                           }
                           // sizes holds two values per file, the low half first: file 3 uses
                           // sizes[6] and sizes[7]. The array therefore needs twice count entries,
                           // while paths, times and records need count.
                           for (INT i = 0; i < count; ++i)
                           {
                               // An item that cannot be answered keeps its
                               // record as the call left it; the batch goes on.
                               [[maybe_unused]] const HRESULT item = manager->GetMetadataFromCache(
                                   context, paths[i], times != nullptr ? times[i] : 0.0,
                                   sizes != nullptr ? sizes[2 * i] : 0,
                                   sizes != nullptr ? sizes[2 * i + 1] : 0, &records[i]);
                           }
                           return S_OK;
                       });
}

// Works like NMetadata_GetMetadata but fills a stream record; an unknown handle gives E_FAIL and
// leaves the record alone.
CORVANA_EXPORT HRESULT NMetadata_GetStreamInfo(void* handle, const DeviceFileContext* context,
                                               const WCHAR* path, DATE time, DWORD sizeLow,
                                               DWORD sizeHigh, StreamInfoRecord* record)
{
    return GuardExport("NMetadata_GetStreamInfo", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager ? manager->GetStreamInfo(context, path, time, sizeLow,
                                                                   sizeHigh, record)
                                          : E_FAIL;
                       });
}

// FALSE is also the answer for an unknown handle, so it does not prove that the file is free of
// protection.
CORVANA_EXPORT BOOL NMetadata_IsDRM(void* handle, const DeviceFileContext* context,
                                    const WCHAR* path, DATE time, DWORD sizeLow, DWORD sizeHigh)
{
    return GuardExport("NMetadata_IsDRM", FALSE,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager ? manager->IsDRM(context, path, time, sizeLow, sizeHigh)
                                          : FALSE;
                       });
}

// Reads the full metadata into a scratch record and keeps only the title flag, so it costs as much
// as NMetadata_GetMetadata. FALSE can mean no title, a failed read or an unknown handle. Note that
// path comes last here, unlike in the neighbouring exports.
CORVANA_EXPORT BOOL NMetadata_IsHasTitle(void* handle, const DeviceFileContext* context, DATE time,
                                         DWORD sizeLow, DWORD sizeHigh, const WCHAR* path)
{
    return GuardExport("NMetadata_IsHasTitle", FALSE,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           MetadataRecord scratch{};
                           return manager &&
                                          SUCCEEDED(manager->GetMetadata(
                                              context, path, time, sizeLow, sizeHigh, &scratch)) &&
                                          scratch.hasTitle != 0
                                      ? TRUE
                                      : FALSE;
                       });
}

// There is no error code: an unknown handle gives 0.0, so callers cannot tell it from a duration
// of zero.
CORVANA_EXPORT double NMetadata_GetDuration(void* handle, const DeviceFileContext* context,
                                            const WCHAR* path)
{
    return GuardExport("NMetadata_GetDuration", 0.0,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager ? manager->GetDuration(context, path) : 0.0;
                       });
}

// As with the duration, 0 stands for an unknown handle as well as for an empty file.
CORVANA_EXPORT UINT64 NMetadata_GetFileSize(void* handle, const DeviceFileContext* context,
                                            const WCHAR* path)
{
    return GuardExport("NMetadata_GetFileSize", UINT64{0},
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager ? manager->GetFileSize(context, path) : UINT64{0};
                       });
}

// The buffer is left untouched when the handle is unknown, so its content counts only after a
// success code.
CORVANA_EXPORT HRESULT NMetadata_GetGenreList(void* handle, WCHAR* buffer, INT size)
{
    return GuardExport("NMetadata_GetGenreList", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager ? manager->GetGenreList(buffer, size) : E_FAIL;
                       });
}

// The unnamed number is ignored. S_OK means that a picture for the file is in the cache, either
// from this call or from an earlier one; the picture itself is not returned.
CORVANA_EXPORT HRESULT NMetadata_GetAlbumArt(void* handle, INT, const WCHAR* path)
{
    return GuardExport("NMetadata_GetAlbumArt", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager ? manager->GetAlbumArt(path) : E_FAIL;
                       });
}

// The record is only read, but options works both ways: the manager may set keepAlbumArt in it
// when the cover turns out to be the one already recorded.
CORVANA_EXPORT HRESULT NMetadata_EditMetadata(void* handle, const DeviceFileContext* context,
                                              const WCHAR* path, MetadataRecord* record,
                                              EditOptions* options)
{
    return GuardExport("NMetadata_EditMetadata", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager ? manager->EditMetadata(context, path, record, options)
                                          : E_FAIL;
                       });
}

// The last argument is ignored and no buffer size is passed on, so xmlPath must have room for
// MAX_PATH characters. The call keeps its turn on the manager while all listed drives are read,
// and other calls on the same handle wait that long.
CORVANA_EXPORT HRESULT NMetadata_GetCDMetadata(void* handle, const WCHAR* driveNames,
                                               WCHAR* xmlPath, INT)
{
    return GuardExport("NMetadata_GetCDMetadata", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           return manager ? manager->GetCDMetadata(driveNames, xmlPath) : E_FAIL;
                       });
}

// The third argument names the value asked for ("ALBUM", "ARTIST",
// "TITLE" or "NUMBER"); null asks for the first one found.
CORVANA_EXPORT HRESULT NMetadata_GetFileMetadata(void* handle, const WCHAR* path, const WCHAR* name,
                                                 WCHAR* buffer, INT size)
{
    return GuardExport("NMetadata_GetFileMetadata", E_FAIL,
                       [&]
                       {
                           const auto manager = Managers().Call(handle);
                           // The handle is tested before the path, so an unknown handle gives
                           // E_FAIL even when the path is null as well.
                           if (!manager)
                           {
                               return E_FAIL;
                           }
                           return path == nullptr
                                      ? E_INVALIDARG
                                      : manager->GetFileMetadata(path, name, buffer, size);
                       });
}

// Creates a manager for the thread adapter, with the callback and its user data attached. COM is
// initialised for the calling thread first, because the manager's work creates components. That
// happens even when null is returned, so each call needs its DestroySession on the same thread,
// with null if need be. No logger reference is taken here, and DestroySession drops none.
CORVANA_EXPORT void* CreateSession(const WCHAR* baseFolder, ThreadAdapterCallback callback,
                                   DWORD userData)
{
    return GuardExport("CreateSession", static_cast<void*>(nullptr),
                       [&]() -> void*
                       {
                           platform::com::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
                           return baseFolder != nullptr ? NewManager(baseFolder, callback, userData)
                                                        : nullptr;
                       });
}

// Ends the session in two steps: the manager, which can hold COM objects such as the cover
// extractor, is let go first, and COM is closed after it. Call it once for each CreateSession, on
// the same thread.
CORVANA_EXPORT void DestroySession(void* session)
{
    GuardExport("DestroySession",
                [&]
                {
                    std::shared_ptr<CTagwell> manager =
                        session != nullptr ? Managers().Take(session) : nullptr;
                    manager.reset();
                });
    // Placed after the guarded part and not inside it, so it also runs when the handle is null or
    // the body fails, and balances the initialisation in CreateSession.
    platform::com::CoUninitialize();
}

// Runs one task to its end on the calling thread. The call holds the manager's turn, so a second
// task for the same session waits for the first. FALSE covers an unknown session as well as a task
// that the manager answers with FALSE; the item is passed on unchecked.
CORVANA_EXPORT BOOL RunThread(void* session, const MetadataTaskItem* item)
{
    return GuardExport("RunThread", FALSE,
                       [&]
                       {
                           const auto manager = Managers().Call(session);
                           return manager ? manager->RunTask(item) : FALSE;
                       });
}

// Stops the task under way at its next item and refuses later ones; the
// session must still be destroyed by its creator.
CORVANA_EXPORT BOOL CancelSession(void* session)
{
    return GuardExport("CancelSession", FALSE,
                       [&]
                       {
                           // Uses Find where the other exports use Call: Call would wait for its
                           // turn behind the very task that is to be stopped. The shared pointer
                           // keeps the manager alive until Cancel returns, even if another thread
                           // destroys the session meanwhile.
                           const std::shared_ptr<CTagwell> manager =
                               session != nullptr ? Managers().Find(session) : nullptr;
                           if (manager == nullptr)
                           {
                               return FALSE;
                           }
                           manager->Cancel();
                           // TRUE says that the request was passed on, not that the task has
                           // ended. Loops such as those in CacheImage and ReadDiscInfo look at the
                           // cancel flag only between two blocks or two tracks, so a task can run
                           // on for a moment.
                           return TRUE;
                       });
}
