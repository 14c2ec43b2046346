#include "lib/albumsync/TidewellBindings.h"

#include "platform/module/library.h"

#define TIDEWELL_BIND(name)                                                                        \
    name = platform::module::GetProc<decltype(name)>(module, #name);                               \
    bound = bound && name != nullptr;

bool DeviceFunctions::Bind(void* module)
{
    if (module == nullptr)
    {
        return false;
    }
    bool bound = true;
    TIDEWELL_DEVICE_FUNCTIONS(TIDEWELL_BIND)
    return bound;
}

bool TransferFunctions::Bind(void* module)
{
    if (module == nullptr)
    {
        return false;
    }
    bool bound = true;
    TIDEWELL_TRANSFER_FUNCTIONS(TIDEWELL_BIND)
    return bound;
}

bool CategoryFunctions::Bind(void* module)
{
    if (module == nullptr)
    {
        return false;
    }
    bool bound = true;
    TIDEWELL_CATEGORY_FUNCTIONS(TIDEWELL_BIND)
    NShelver_CreateExtrenPlaylist = platform::module::GetProc<PFN_NShelver_CreateExtrenPlaylist>(
        module, "NShelver_CreateExtrenPlaylist");
    NShelver_GetExternPlaylistType = platform::module::GetProc<PFN_NShelver_GetExternPlaylistType>(
        module, "NShelver_GetExternPlaylistType");
    return bound;
}
