#include "lib/albumsync/TidewellExports.h"

#include "lib/albumsync/Tidewell.h"

namespace
{
CTidewell* SessionOf(HTidewell handle)
{
    return static_cast<CTidewell*>(handle);
}
} // namespace

HTidewell NTidewell_Create(const AlbumSyncInfo* info)
{
    return CTidewell::Create(info);
}

std::int32_t NTidewell_SetCallback(HTidewell handle, AlbumSyncCallback callback,
                                   std::uintptr_t userData)
{
    return handle ? SessionOf(handle)->SetCallback(callback, userData) : DAERR_TIDEWELL_NOFUNCTION;
}

std::int32_t NTidewell_SetProperty(HTidewell handle, std::int32_t id, const void* data)
{
    return handle ? SessionOf(handle)->SetProperty(id, data) : DAERR_TIDEWELL_FAILED;
}

std::int32_t NTidewell_GetProperty(HTidewell handle, std::int32_t id, std::int32_t* value,
                                   void* out)
{
    return handle ? SessionOf(handle)->GetProperty(id, value, out) : DAERR_TIDEWELL_FAILED;
}

std::int32_t NTidewell_Prepare(HTidewell handle)
{
    return handle ? SessionOf(handle)->Prepare() : DAERR_TIDEWELL_FAILED;
}

std::int32_t NTidewell_Start(HTidewell handle)
{
    return handle ? SessionOf(handle)->Start() : DAERR_TIDEWELL_FAILED;
}

std::int32_t NTidewell_Cancel(HTidewell handle)
{
    return handle ? SessionOf(handle)->Cancel() : DAERR_TIDEWELL_FAILED;
}

void NTidewell_Destroy(HTidewell handle)
{
    delete SessionOf(handle);
}
