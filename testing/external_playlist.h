/*
 * Loads a playlist plug-in and offers its exports as typed function pointers that a test calls
 * directly. The constructor loads the module first, then has Bind look up one export for each
 * pointer, so a constructed object has a loaded module. Which pointers are set depends on the
 * library, so a caller compares one with null before using it.
 */
#pragma once

// A playlist plug-in's NExternalPlaylist_ functions bound by name from the
// library loaded by its file name, as the category library binds them. A
// function the plug-in does not export stays null.

#include "platform/base/wintypes.h"
#include "platform/module/library.h"

#include <stdexcept>
#include <string>

namespace corvana::testing
{
struct ExternalPlaylistApi
{
    using Handle = UINT64;

    explicit ExternalPlaylistApi(const char16_t* library)
        : module(platform::module::LoadLibrary(std::u16string_view(library)))
    {
        // Stopping here keeps Bind from running on a null module. The error text is fetched
        // straight after the load it describes.
        if (module == nullptr)
        {
            throw std::runtime_error("cannot load " + platform::module::GetLastLoadError());
        }
        // Each string is the export's name without its prefix, so "Create" is looked up as
        // NExternalPlaylist_Create. A misspelt one shows only as a null pointer.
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

    // The struct has no destructor that unloads this, so copies can share the module and their
    // pointers do not depend on the first object's lifetime.
    HMODULE module;
    // An exported name carries no type here, so these signatures must match the plug-in's own in
    // argument order and width; the compiler cannot notice a difference.
    Handle (*Create)(INT32, INT32, INT32, const WCHAR*) = nullptr;
    INT32 (*Destroy)(Handle) = nullptr;
    INT32 (*SetParam)(Handle, INT32, const void*) = nullptr;
    INT32 (*GetCollectionCount)(Handle) = nullptr;
    UINT64 (*GetCollectionIDByIndex)(Handle, INT32) = nullptr;
    INT32 (*GetCollectionProperty)(Handle, UINT64, INT32, WCHAR*) = nullptr;
    INT32 (*GetMediaCount)(Handle, UINT64) = nullptr;
    INT32 (*GetMediaPropertyByIndex)(Handle, UINT64, INT32, INT32, WCHAR*) = nullptr;
    INT32 (*CreateCollection)(Handle, const WCHAR*, UINT64*) = nullptr;
    INT32 (*RenameCollection)(Handle, UINT64, const WCHAR*) = nullptr;
    INT32 (*RemoveCollection)(Handle, UINT64) = nullptr;
    INT32 (*InsertItem)(Handle, UINT64, const WCHAR*, UINT64*) = nullptr;
    INT32 (*InsertItemEx)(Handle, UINT64, const WCHAR*, INT32, UINT64*) = nullptr;
    INT32 (*RenameItem)(Handle, UINT64, UINT64, const WCHAR*, WCHAR*) = nullptr;
    INT32 (*RemoveItem)(Handle, UINT64, UINT64) = nullptr;
    INT32 (*RemoveItemEx)(Handle, UINT64, UINT64, INT32) = nullptr;
    INT32 (*UpdateItem)(Handle, const WCHAR*, const WCHAR*) = nullptr;
    INT32 (*IsNeedUpdatePlaylistFile)(Handle, UINT64) = nullptr;
    INT32 (*UpdatePlaylistFile)(Handle, UINT64) = nullptr;
    // Takes no Handle, and its two text arguments point to rows of MAX_PATH characters, as a
    // two-dimensional array passes them.
    INT32 (*GetGeneralInfos)(INT32, WCHAR (*)[MAX_PATH], WCHAR (*)[MAX_PATH], INT32*) = nullptr;

private:
    // Function is deduced from the member passed in, so its declared type is the one GetProc is
    // asked for.
    template <typename Function>
    void Bind(Function& function, const char* name)
    {
        function = platform::module::GetProc<Function>(
            module, (std::string("NExternalPlaylist_") + name).c_str());
    }
};
} // namespace corvana::testing
