/*
 * Writes and removes the registry entries by which COM finds an in-process server. RegisterServer
 * and UnregisterServer each put their change in a callback, and Write runs it on SOFTWARE\Classes
 * of the machine hive inside a single WriteRegistry call. Below that, Key sets a key's default
 * value, Text encodes each string and WriteClass lays out one class. Removal rebuilds the key
 * names from the ServerRegistration it is given, so both calls need the same table for it to
 * match.
 */
#include "platform/com/registration.h"

#include "platform/base/text.h"
#include "platform/config/registry.h"
#include "platform/config/registry_store.h"
#include "platform/fs/paths.h"

#include <string>

namespace platform::com
{
namespace
{
using config::CRegistryKey;

// Encodes text as registry string data: UTF-16, low byte first, with a terminating null. The loop
// never writes the last two bytes; resize has already zeroed them and they are the terminator. So
// "1.0" becomes the 8 bytes 31 00 2E 00 30 00 00 00.
config::RegistryValue Text(std::u16string_view text)
{
    config::RegistryValue value{REG_SZ, {}};
    value.data.resize((text.size() + 1) * sizeof(char16_t));
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        value.data[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        value.data[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
    return value;
}

// A key with its default value.
CRegistryKey& Key(CRegistryKey& parent, std::u16string_view name, std::u16string_view value)
{
    CRegistryKey& key = parent.Add(name);
    key.SetValue(u"", Text(value));
    return key;
}

CRegistryKey& ClassesRoot(CRegistryKey& machine)
{
    return machine.Add(u"SOFTWARE").Add(u"Classes");
}

std::u16string Version(const ServerRegistration& server)
{
    return base::Utf8ToUtf16(std::to_string(server.majorVersion) + "." +
                             std::to_string(server.minorVersion));
}

void WriteClass(CRegistryKey& classes, const ServerRegistration& server, const ClassEntry& entry,
                const std::u16string& file)
{
    const std::u16string clsid = base::GuidToString(entry.clsid);
    // The versioned ProgID ends in ".1" whatever majorVersion says: Server.Thing gives
    // Server.Thing.1. UnregisterServer builds the same name, so the two must change together.
    const std::u16string versioned = std::u16string(entry.progId) + u".1";
    Key(Key(classes, versioned, entry.description), u"CLSID", clsid);
    CRegistryKey& independent = Key(classes, entry.progId, entry.description);
    Key(independent, u"CLSID", clsid);
    Key(independent, u"CurVer", versioned);

    CRegistryKey& all = classes.Add(u"CLSID");
    // Key and SetValue only touch the names they are given, so a value left by an earlier
    // registration would survive without this removal.
    all.Remove(clsid);
    CRegistryKey& key = Key(all, clsid, entry.description);
    key.SetValue(u"AppID", Text(base::GuidToString(server.appId)));
    Key(key, u"ProgID", versioned);
    Key(key, u"VersionIndependentProgID", entry.progId);
    key.Add(u"Programmable");
    Key(key, u"InprocServer32", file).SetValue(u"ThreadingModel", Text(entry.threadingModel));
    Key(key, u"TypeLib", base::GuidToString(server.libId));
}

LONG Write(const std::function<void(CRegistryKey& classes)>& change)
{
    return config::WriteRegistry(config::RegistryHive::LocalMachine,
                                 [&](CRegistryKey& machine, bool& changed)
                                 {
                                     change(ClassesRoot(machine));
                                     // Set on every run, even when an unregistration found nothing
                                     // to remove, so the store is told of a change each time.
                                     changed = true;
                                     return ERROR_SUCCESS;
                                 });
}
} // namespace

HRESULT RegisterServer(const ServerRegistration& server, const std::filesystem::path& file)
{
    const std::u16string path = fs::WideFromPath(file);
    const std::u16string appId = base::GuidToString(server.appId);
    LONG error = Write(
        [&](CRegistryKey& classes)
        {
            CRegistryKey& appIds = classes.Add(u"AppID");
            Key(appIds, appId, server.name);
            appIds.Add(std::u16string(server.name) + u".DLL").SetValue(u"AppID", Text(appId));
            for (const ClassEntry& entry : server.classes)
            {
                WriteClass(classes, server, entry, path);
            }
            CRegistryKey& library =
                Key(classes.Add(u"TypeLib").Add(base::GuidToString(server.libId)), Version(server),
                    server.libraryHelp);
            // Type library paths sit under version, locale and platform; 0 is the neutral locale.
            Key(library.Add(u"0"), u"linux64", path);
            for (const InterfaceEntry& entry : server.interfaces)
            {
                CRegistryKey& key =
                    Key(classes.Add(u"Interface"), base::GuidToString(entry.iid), entry.name);
                Key(key, u"TypeLib", base::GuidToString(server.libId))
                    .SetValue(u"Version", Text(Version(server)));
            }
        });
    return error == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterServer(const ServerRegistration& server)
{
    LONG error = Write(
        [&](CRegistryKey& classes)
        {
            // Looks the parent up with Find rather than Add, so that removing entries does not
            // create an empty parent key.
            auto remove = [&](std::u16string_view parent, std::u16string_view child)
            {
                if (CRegistryKey* key = classes.Find(parent))
                {
                    key->Remove(child);
                }
            };
            for (const ClassEntry& entry : server.classes)
            {
                remove(u"CLSID", base::GuidToString(entry.clsid));
                classes.Remove(entry.progId);
                classes.Remove(std::u16string(entry.progId) + u".1");
            }
            // The removal goes by library id alone, so it is not limited to this server's version
            // of the library.
            remove(u"TypeLib", base::GuidToString(server.libId));
            for (const InterfaceEntry& entry : server.interfaces)
            {
                remove(u"Interface", base::GuidToString(entry.iid));
            }
            remove(u"AppID", base::GuidToString(server.appId));
            remove(u"AppID", std::u16string(server.name) + u".DLL");
        });
    return error == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}
} // namespace platform::com
