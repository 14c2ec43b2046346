/*
 * Looks up each table's functions by name in one module handle and reports whether the required
 * ones were all found.
 */
#include "lib/albumsync/TidewellBindings.h"

// Bind stands left of && so that it still runs after a miss; swapped, the first miss would skip
// the later lookups.
#define TIDEWELL_BIND(name) bound = name.Bind(module, #name) && bound;

bool DeviceFunctions::Bind(void* module)
{
    if (module == nullptr)
    {
        return false;
    }
    bool bound = true;
    TIDEWELL_DEVICE_FUNCTIONS(TIDEWELL_BIND)
    NDevice_DeleteFile.Bind(module, "NDevice_DeleteFile");
    // Still true when only NDevice_DeleteFile is missing, as its result is dropped.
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
    // Optional (see the header): a library without them is still bound.
    NShelver_CreateExtrenPlaylist.Bind(module, "NShelver_CreateExtrenPlaylist");
    NShelver_GetExternPlaylistType.Bind(module, "NShelver_GetExternPlaylistType");
    return bound;
}
