// The exports of the metadata service: the NMetadata_ functions on a
// manager handle, and the thread-adapter functions through which the
// outside thread manager runs album-art and CD tasks. No export lets an
// exception reach its caller.

#include "lib/metadata/NMetadata.h"
#include "lib/metadata/Tagwell.h"
#include "lib/metadata/TagwellLog.h"
#include "platform/base/export.h"
#include "platform/com/creation.h"

#include <new>

namespace
{
// Runs the call; any exception gives the fallback instead.
template <typename Result, typename Call>
Result Guarded(Result fallback, Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return fallback;
    }
}

CTagwell* ManagerOf(void* handle)
{
    return static_cast<CTagwell*>(handle);
}

void LogInfo(const WCHAR* text)
{
    if (Ledgerline::ILogger* logger = TagwellLogger())
    {
        logger->Info(u"%s", text);
    }
}

CTagwell* NewManager(const WCHAR* baseFolder)
{
    auto* manager = new (std::nothrow) CTagwell();
    if (manager != nullptr && !manager->Init(baseFolder))
    {
        delete manager;
        return nullptr;
    }
    return manager;
}
} // namespace

CORVANA_EXPORT void* NMetadata_Create(const WCHAR* baseFolder)
{
    return Guarded<void*>(nullptr,
                          [&]() -> void*
                          {
                              AddLoggerReference();
                              CTagwell* manager = NewManager(baseFolder);
                              if (manager == nullptr)
                              {
                                  if (Ledgerline::ILogger* logger = TagwellLogger())
                                  {
                                      logger->Error(u"NMetadata_Create CTagwell::Init failed!");
                                  }
                                  return nullptr;
                              }
                              LogInfo(u"NMetadata_Create successfully");
                              return manager;
                          });
}

CORVANA_EXPORT void NMetadata_Destroy(void* handle)
{
    Guarded(0,
            [&]
            {
                LogInfo(u"NMetadata_Destroy");
                delete ManagerOf(handle);
                return 0;
            });
    DropLoggerReference();
}

CORVANA_EXPORT HRESULT NMetadata_GetMetadata(void* handle, const DeviceFileContext* context,
                                             const WCHAR* path, DATE time, DWORD sizeLow,
                                             DWORD sizeHigh, MetadataRecord* record)
{
    return handle == nullptr ? E_FAIL
                             : Guarded(E_FAIL,
                                       [&] {
                                           return ManagerOf(handle)->GetMetadata(
                                               context, path, time, sizeLow, sizeHigh, record);
                                       });
}

CORVANA_EXPORT HRESULT NMetadata_GetMetadatas(void* handle, const DeviceFileContext* context,
                                              const WCHAR* const* paths, const DATE* times,
                                              const DWORD* sizes, INT count, INT maxExtractions,
                                              MetadataRecord* records, INT* done)
{
    if (done != nullptr)
    {
        *done = 0;
    }
    return handle == nullptr
               ? E_FAIL
               : Guarded(E_FAIL,
                         [&]
                         {
                             return ManagerOf(handle)->GetMetadatas(context, paths, times, sizes,
                                                                    count, maxExtractions, records,
                                                                    done);
                         });
}

CORVANA_EXPORT HRESULT NMetadata_GetMetadatasFromCache(void* handle,
                                                       const DeviceFileContext* context,
                                                       const WCHAR* const* paths, const DATE* times,
                                                       const DWORD* sizes, INT count,
                                                       MetadataRecord* records)
{
    if (handle == nullptr || paths == nullptr || records == nullptr)
    {
        return E_INVALIDARG;
    }
    return Guarded(E_FAIL,
                   [&]
                   {
                       for (INT i = 0; i < count; ++i)
                       {
                           ManagerOf(handle)->GetMetadataFromCache(
                               context, paths[i], times != nullptr ? times[i] : 0.0,
                               sizes != nullptr ? sizes[2 * i] : 0,
                               sizes != nullptr ? sizes[2 * i + 1] : 0, &records[i]);
                       }
                       return S_OK;
                   });
}

CORVANA_EXPORT HRESULT NMetadata_GetStreamInfo(void* handle, const DeviceFileContext* context,
                                               const WCHAR* path, DATE time, DWORD sizeLow,
                                               DWORD sizeHigh, StreamInfoRecord* record)
{
    return handle == nullptr ? E_FAIL
                             : Guarded(E_FAIL,
                                       [&] {
                                           return ManagerOf(handle)->GetStreamInfo(
                                               context, path, time, sizeLow, sizeHigh, record);
                                       });
}

CORVANA_EXPORT BOOL NMetadata_IsDRM(void* handle, const DeviceFileContext* context,
                                    const WCHAR* path, DATE time, DWORD sizeLow, DWORD sizeHigh)
{
    return handle == nullptr
               ? FALSE
               : Guarded(
                     FALSE, [&]
                     { return ManagerOf(handle)->IsDRM(context, path, time, sizeLow, sizeHigh); });
}

CORVANA_EXPORT BOOL NMetadata_IsHasTitle(void* handle, const DeviceFileContext* context, DATE time,
                                         DWORD sizeLow, DWORD sizeHigh, const WCHAR* path)
{
    return handle == nullptr ? FALSE
                             : Guarded(FALSE,
                                       [&]
                                       {
                                           MetadataRecord scratch{};
                                           ManagerOf(handle)->GetMetadata(
                                               context, path, time, sizeLow, sizeHigh, &scratch);
                                           return scratch.hasTitle != 0 ? TRUE : FALSE;
                                       });
}

CORVANA_EXPORT double NMetadata_GetDuration(void* handle, const DeviceFileContext* context,
                                            const WCHAR* path)
{
    return handle == nullptr
               ? 0.0
               : Guarded(0.0, [&] { return ManagerOf(handle)->GetDuration(context, path); });
}

CORVANA_EXPORT UINT64 NMetadata_GetFileSize(void* handle, const DeviceFileContext* context,
                                            const WCHAR* path)
{
    return handle == nullptr
               ? 0
               : Guarded<UINT64>(0, [&] { return ManagerOf(handle)->GetFileSize(context, path); });
}

CORVANA_EXPORT HRESULT NMetadata_GetGenreList(void* handle, WCHAR* buffer, INT size)
{
    return handle == nullptr
               ? E_FAIL
               : Guarded(E_FAIL, [&] { return ManagerOf(handle)->GetGenreList(buffer, size); });
}

CORVANA_EXPORT HRESULT NMetadata_GetAlbumArt(void* handle, INT, const WCHAR* path)
{
    return handle == nullptr
               ? E_FAIL
               : Guarded(E_FAIL, [&] { return ManagerOf(handle)->GetAlbumArt(path); });
}

CORVANA_EXPORT HRESULT NMetadata_EditMetadata(void* handle, const DeviceFileContext* context,
                                              const WCHAR* path, MetadataRecord* record,
                                              EditOptions* options)
{
    return handle == nullptr
               ? E_FAIL
               : Guarded(E_FAIL,
                         [&] {
                             return ManagerOf(handle)->EditMetadata(context, path, record, options);
                         });
}

CORVANA_EXPORT HRESULT NMetadata_GetCDMetadata(void* handle, const WCHAR* driveNames,
                                               WCHAR* xmlPath, INT)
{
    return handle == nullptr
               ? E_FAIL
               : Guarded(E_FAIL,
                         [&] { return ManagerOf(handle)->GetCDMetadata(driveNames, xmlPath); });
}

// The third argument names the value asked for ("ALBUM", "ARTIST",
// "TITLE" or "NUMBER"); null asks for the first one found.
CORVANA_EXPORT HRESULT NMetadata_GetFileMetadata(void* handle, const WCHAR* path, const WCHAR* name,
                                                 WCHAR* buffer, INT size)
{
    if (handle == nullptr)
    {
        return E_FAIL;
    }
    if (path == nullptr)
    {
        return E_INVALIDARG;
    }
    return Guarded(E_FAIL,
                   [&] { return ManagerOf(handle)->GetFileMetadata(path, name, buffer, size); });
}

CORVANA_EXPORT void* CreateSession(const WCHAR* baseFolder, ThreadAdapterCallback callback,
                                   DWORD userData)
{
    return Guarded<void*>(nullptr,
                          [&]() -> void*
                          {
                              auto* manager = new (std::nothrow) CTagwell();
                              platform::com::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
                              if (manager == nullptr || baseFolder == nullptr ||
                                  !manager->Init(baseFolder))
                              {
                                  delete manager;
                                  return nullptr;
                              }
                              manager->SetCallback(callback, userData);
                              return manager;
                          });
}

CORVANA_EXPORT void DestroySession(void* session)
{
    Guarded(0,
            [&]
            {
                delete ManagerOf(session);
                return 0;
            });
    platform::com::CoUninitialize();
}

CORVANA_EXPORT BOOL RunThread(void* session, const MetadataTaskItem* item)
{
    return session == nullptr ? FALSE
                              : Guarded(FALSE, [&] { return ManagerOf(session)->RunTask(item); });
}

// Stops the task under way at its next item and refuses later ones; the
// session must still be destroyed by its creator.
CORVANA_EXPORT BOOL CancelSession(void* session)
{
    if (session == nullptr)
    {
        return FALSE;
    }
    ManagerOf(session)->Cancel();
    return TRUE;
}
