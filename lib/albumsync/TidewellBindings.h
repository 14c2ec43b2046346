#pragma once

// The functions the engine binds by name from the module handles its caller
// gives it: the device facade's, the transfer library's and the category
// library's. Each table is written once as a list and bound as a whole; a
// table is usable only when every entry was found. The entries are called
// like the functions, and their answers must be used as the functions' own.

#include "lib/categories/Shelver.h"
#include "lib/device/facade/Portprobe.h"
#include "lib/transfer/Ferrymix.h"
#include "platform/module/bound_function.h"

#define TIDEWELL_DEVICE_FUNCTIONS(X)                                                               \
    X(NDevice_GetFileProperty)                                                                     \
    X(NDevice_GetFileById) X(NDevice_IsInvalidDevice) X(NDevice_GetProperty)

#define TIDEWELL_TRANSFER_FUNCTIONS(X)                                                             \
    X(NFerrymix_Create)                                                                            \
    X(NFerrymix_AddTransferItem)                                                                   \
    X(NFerrymix_RemoveTransferItem)                                                                \
    X(NFerrymix_Start)                                                                             \
    X(NFerrymix_Cancel)                                                                            \
    X(NFerrymix_Destory)                                                                           \
    X(NFerrymix_GetItemID)                                                                         \
    X(NFerrymix_AddTransferItemByItemID)                                                           \
    X(NFerrymix_SetSourceInfos)                                                                    \
    X(NFerrymix_GetGroupID)                                                                        \
    X(NFerrymix_AddItemByGroupID)                                                                  \
    X(NFerrymix_RemoveGroup)

#define TIDEWELL_CATEGORY_FUNCTIONS(X)                                                             \
    X(NShelver_Update)                                                                             \
    X(NShelver_GetNum)                                                                             \
    X(NShelver_GetItemID)                                                                          \
    X(NShelver_SetItemAttribute)                                                                   \
    X(NShelver_GetItemAttribute)                                                                   \
    X(NShelver_Sort)                                                                               \
    X(NShelver_NewCategory)                                                                        \
    X(NShelver_InsertMedia)                                                                        \
    X(NShelver_RemoveMedia)                                                                        \
    X(NShelver_GetRootID)                                                                          \
    X(NShelver_RemoveCategory)                                                                     \
    X(NShelver_OperateParam)                                                                       \
    X(NShelver_CheckOperateState)                                                                  \
    X(NShelver_UpdateOrder)                                                                        \
    X(NShelver_GetSourceInfo)                                                                      \
    X(NShelver_ReplaceItem)                                                                        \
    X(NShelver_CheckValidID)                                                                       \
    X(NShelver_SetOperateState)                                                                    \
    X(NShelver_GetLastError)                                                                       \
    X(NShelver_UpdatePlaylistFile)

// The category library's playlist creation (spelled so). Only albums that
// are playlists of a media library need it, so a library without it still
// syncs folder and category albums.
using PFN_NShelver_CreateExtrenPlaylist = ItemID (*)(void* session, INT32 index, const WCHAR* name);
// A category's kind by name; the import categories are emptied only when
// they are lists, so a library without it never empties one.
using PFN_NShelver_GetExternPlaylistType = INT32 (*)(void* session, ItemID category, WCHAR* out);

#define TIDEWELL_MEMBER(name) platform::module::BoundFunction<decltype(&::name)> name;

struct DeviceFunctions
{
    TIDEWELL_DEVICE_FUNCTIONS(TIDEWELL_MEMBER)
    // Optional: a song of a library playlist that no synced album holds any
    // longer leaves the device through it; without it the song stays.
    platform::module::BoundFunction<decltype(&::NDevice_DeleteFile)> NDevice_DeleteFile;
    bool Bind(void* module);
};

struct TransferFunctions
{
    TIDEWELL_TRANSFER_FUNCTIONS(TIDEWELL_MEMBER)
    bool Bind(void* module);
};

struct CategoryFunctions
{
    TIDEWELL_CATEGORY_FUNCTIONS(TIDEWELL_MEMBER)
    platform::module::BoundFunction<PFN_NShelver_CreateExtrenPlaylist>
        NShelver_CreateExtrenPlaylist;
    platform::module::BoundFunction<PFN_NShelver_GetExternPlaylistType>
        NShelver_GetExternPlaylistType;
    bool Bind(void* module);
};

#undef TIDEWELL_MEMBER
