/*
 * Gives tests a table of function pointers that they call as if they were the plug-in's own
 * exports. The constructor loads the library, throws if that fails, and then looks up each pointer
 * by name. The pointer types come from the contract's declarations, so a changed signature breaks
 * the tests at compile time, while a changed export name shows only at run time, as a null
 * pointer.
 */
#pragma once

// For the tests of the playlist plug-ins: a playlist plug-in's NExternalPlaylist_ functions bound
// by name from the library loaded by its file name, as the category library binds them. A function
// the plug-in does not export stays null.

#include "lib/categories/ExternalPlaylist.h"
#include "platform/module/library.h"

#include <stdexcept>
#include <string>

namespace corvana::testing
{
// Nothing here unloads the library, so the pointers stay usable after the struct is gone, and a
// copy shares the same module.
struct ExternalPlaylistApi
{
    using Handle = UINT64;

    explicit ExternalPlaylistApi(const char16_t* library)
        : module(platform::module::LoadLibrary(std::u16string_view(library)))
    {
        // Stopping here reports the loader's own message; going on would look up functions in a
        // null module.
        if (module == nullptr)
        {
            throw std::runtime_error("cannot load " + platform::module::GetLastLoadError());
        }
        // The names leave out the common prefix, which Bind adds. A new export needs both a member
        // below and a line here, or its pointer stays null.
        Bind(Create, "Create");
        Bind(Destroy, "Destroy");
        Bind(SetParam, "SetParam");
        Bind(GetCollectionCount, "GetCollectionCount");
        Bind(GetCollectionIDByIndex, "GetCollectionIDByIndex");
        Bind(GetCollectionProperty, "GetCollectionProperty");
        Bind(GetMediaCount, "GetMediaCount");
        Bind(GetMediaPropertyByIndex, "GetMediaPropertyByIndex");
        Bind(CreateCollection, "CreateCollection");
        Bind(RenameCollection, "RenameCollection");
        Bind(RemoveCollection, "RemoveCollection");
        Bind(InsertItem, "InsertItem");
        Bind(InsertItemEx, "InsertItemEx");
        Bind(RenameItem, "RenameItem");
        Bind(RemoveItem, "RemoveItem");
        Bind(RemoveItemEx, "RemoveItemEx");
        Bind(UpdateItem, "UpdateItem");
        Bind(IsNeedUpdatePlaylistFile, "IsNeedUpdatePlaylistFile");
        Bind(UpdatePlaylistFile, "UpdatePlaylistFile");
        Bind(GetGeneralInfos, "GetGeneralInfos");
    }

    // Set in the initializer list, so it is ready before the constructor's body calls Bind.
    HMODULE module;
    decltype(&NExternalPlaylist_Create) Create = nullptr;
    decltype(&NExternalPlaylist_Destroy) Destroy = nullptr;
    decltype(&NExternalPlaylist_SetParam) SetParam = nullptr;
    decltype(&NExternalPlaylist_GetCollectionCount) GetCollectionCount = nullptr;
    decltype(&NExternalPlaylist_GetCollectionIDByIndex) GetCollectionIDByIndex = nullptr;
    decltype(&NExternalPlaylist_GetCollectionProperty) GetCollectionProperty = nullptr;
    decltype(&NExternalPlaylist_GetMediaCount) GetMediaCount = nullptr;
    decltype(&NExternalPlaylist_GetMediaPropertyByIndex) GetMediaPropertyByIndex = nullptr;
    decltype(&NExternalPlaylist_CreateCollection) CreateCollection = nullptr;
    decltype(&NExternalPlaylist_RenameCollection) RenameCollection = nullptr;
    decltype(&NExternalPlaylist_RemoveCollection) RemoveCollection = nullptr;
    decltype(&NExternalPlaylist_InsertItem) InsertItem = nullptr;
    decltype(&NExternalPlaylist_InsertItemEx) InsertItemEx = nullptr;
    decltype(&NExternalPlaylist_RenameItem) RenameItem = nullptr;
    decltype(&NExternalPlaylist_RemoveItem) RemoveItem = nullptr;
    decltype(&NExternalPlaylist_RemoveItemEx) RemoveItemEx = nullptr;
    decltype(&NExternalPlaylist_UpdateItem) UpdateItem = nullptr;
    decltype(&NExternalPlaylist_IsNeedUpdatePlaylistFile) IsNeedUpdatePlaylistFile = nullptr;
    decltype(&NExternalPlaylist_UpdatePlaylistFile) UpdatePlaylistFile = nullptr;
    decltype(&NExternalPlaylist_GetGeneralInfos) GetGeneralInfos = nullptr;

private:
    // Function is deduced from the member passed in, so the looked-up address gets that member's
    // exact type. For example, "Create" is looked up as "NExternalPlaylist_Create". The joined
    // string is a temporary that lives until the whole statement ends, so its c_str() stays valid
    // during the lookup.
    template <typename Function>
    void Bind(Function& function, const char* name)
    {
        function = platform::module::GetProc<Function>(
            module, (std::string("NExternalPlaylist_") + name).c_str());
    }
};
} // namespace corvana::testing
