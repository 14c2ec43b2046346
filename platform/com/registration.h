#pragma once

// Self-registration of an in-process server in the registry store, as its
// DllRegisterServer and DllUnregisterServer do it. Under HKEY_CLASSES_ROOT:
//   AppID\{appid}                  the server's name
//   AppID\<name>.DLL               "AppID" = {appid}
//   <ProgID>.1, <ProgID>           the description, CLSID (and CurVer)
//   CLSID\{clsid}                  the description, "AppID", ProgID,
//                                  VersionIndependentProgID, Programmable,
//                                  InprocServer32 = the server's file with
//                                  its ThreadingModel, TypeLib
//   TypeLib\{libid}\<major.minor>  the library's help text, 0\linux64 = the file
//   Interface\{iid}                the interface's name, its TypeLib
// A class key is replaced whole. All of it is written in one change of the
// store, so a failed registration leaves the store as it was.

#include "platform/base/export.h"
#include "platform/com/server.h"

#include <filesystem>
#include <span>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::com
{
struct InterfaceEntry
{
    IID iid;
    const char16_t* name;
};

struct ServerRegistration
{
    const char16_t* name; // as "Planwell"
    GUID appId;
    GUID libId;
    WORD majorVersion;
    WORD minorVersion;
    const char16_t* libraryHelp;
    std::span<const InterfaceEntry> interfaces;
    std::span<const ClassEntry> classes;
};

HRESULT RegisterServer(const ServerRegistration& server, const std::filesystem::path& file);
// Removes what RegisterServer wrote; the AppID key itself stays.
HRESULT UnregisterServer(const ServerRegistration& server);
} // namespace platform::com
CORVANA_PLATFORM_API_END
