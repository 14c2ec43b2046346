// The exports of Tapline.dll: the class objects, self-registration, and
// the provider registration with the metadata framework from the provider
// description below.

#include "lib/plugins/connector/NFileItem.h"
#include "lib/plugins/connector/NFileURIAccessProvider.h"
#include "platform/base/export.h"
#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"
#include "platform/com/registration.h"
#include "platform/com/server.h"
#include "platform/logging/export_guard.h"
#include "platform/module/library.h"

#include <map>
#include <string>
#include <tinyxml2.h>
#include <vector>

namespace
{
// Both DllGetClassObject and the registration read this table. The item needs its entry as much as
// the provider does, because the provider creates it through CoCreateInstance. The "Free"
// threading model lets calls arrive on several threads at once, which is why both classes carry a
// lock.
constexpr platform::com::ClassEntry kClasses[] = {
    platform::com::ClassOf<CNFileURIAccessProvider>(CLSID_NFileURIAccessProvider,
                                                    u"Tapline.NFileURIAccessProvider",
                                                    u"NFileURIAccessProvider Class", u"Free"),
    platform::com::ClassOf<CNFileItem>(CLSID_NFileItem, u"Tapline.NFileItem", u"NFileItem Class",
                                       u"Free"),
};

constexpr platform::com::InterfaceEntry kInterfaces[] = {
    {INFileURIAccessProvider::iid, u"INFileURIAccessProvider"},
    {INFileItem::iid, u"INFileItem"},
};

// Registering and unregistering share this one description, so what is removed is what was
// written.
platform::com::ServerRegistration Registration()
{
    return {u"Tapline",  APPID_Tapline, LIBID_TaplineLib, 1, 0, u"Tapline 1.0 Type Library",
            kInterfaces, kClasses};
}

// The clsid must equal CLSID_NFileURIAccessProvider, and each accessor name must match one in the
// provider's table, or the request finds nothing to serve. Removal looks registrations up by the
// regguid given here, so a changed regguid leaves the entry registered under the old one behind.
// The block inside the XML comment is no element to the parser: the text yields three entries, not
// four.
constexpr const char* kProviderDescription = R"(<!-- URI access provider for hello ' -->
<provider>
  <clsid>{B63EC787-4D73-4C3F-8173-A601C828FDB6}</clsid>
  <uriaccess>
    <regguid>{25468AA3-C975-4f77-9A76-5F34D84ADC52}</regguid>
    <description>RudoziDudizoz UriAccess NFile/LowLevelCreateStream</description>
    <schema>nfile</schema>
    <accessor>QYDS.Accessor.LowLevelCreateStream</accessor>
  </uriaccess>
  <uriaccess>
    <regguid>{79015D28-F833-457f-AE07-2D142AC64D03}</regguid>
    <description>RudoziDudizoz UriAccess NFile/BasicInfo</description>
    <schema>nfile</schema>
    <accessor>QYDS.Accessor.BasicInfo</accessor>
  </uriaccess>
  <uriaccess>
    <regguid>{5D94F1AA-A8F7-4167-B089-F3B2337FE15A}</regguid>
    <description>RudoziDudizoz UriAccess NFile/SourceInfo</description>
    <schema>nfile</schema>
    <accessor>QYDS.Accessor.SourceInfo</accessor>
  </uriaccess>
  <!--
  <uriaccess>
    <regguid>{3D97ED93-6525-4800-88F0-00075E7C7CCE}</regguid>
    <description>RudoziDudizoz UriAccess YDRFile/LowLevelGetMetaData</description>
    <schema>ydrfile</schema>
    <accessor>QYDS.Accessor.LowLevelGetMetaData</accessor>
  </uriaccess>
  -->
</provider>
)";

struct ProviderEntry
{
    // The clsid as text, braces included; Register parses it before it opens a registration.
    std::u16string provider;
    std::u16string entryId;
    std::u16string category;
    std::u16string description;
    std::map<std::u16string, std::u16string> properties; // in ascending order of the names
};

// A missing element and one without text both give an empty string, so callers need a single test
// for either. Only the first child of that name is read.
std::u16string ChildText(const tinyxml2::XMLElement* parent, const char* name)
{
    const tinyxml2::XMLElement* child = parent->FirstChildElement(name);
    const char* text = child != nullptr ? child->GetText() : nullptr;
    return text == nullptr ? std::u16string() : platform::base::Utf8ToUtf16(text);
}

// Turns the XML text into one entry per access element. An error can leave entries already read in
// the vector; Install uses none of them, since both its branches check the result first.
HRESULT ReadDescription(std::vector<ProviderEntry>& entries)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(kProviderDescription) != tinyxml2::XML_SUCCESS)
    {
        return E_FAIL;
    }
    for (const tinyxml2::XMLElement* provider = document.FirstChildElement("provider");
         provider != nullptr; provider = provider->NextSiblingElement("provider"))
    {
        const std::u16string clsid = ChildText(provider, "clsid");
        if (clsid.empty())
        {
            return E_INVALIDARG;
        }
        // One pass for each kind, so all URI entries come before the directory entries, whatever
        // their order in the text. The present text has no diraccess element, and the second pass
        // adds nothing.
        for (const char* kind : {"uriaccess", "diraccess"})
        {
            const bool uri = std::string(kind) == "uriaccess";
            for (const tinyxml2::XMLElement* element = provider->FirstChildElement(kind);
                 element != nullptr; element = element->NextSiblingElement(kind))
            {
                ProviderEntry entry;
                entry.provider = clsid;
                entry.entryId = ChildText(element, "regguid");
                entry.description = ChildText(element, "description");
                const std::u16string accessor = ChildText(element, "accessor");
                const std::u16string schema = ChildText(element, "schema");
                std::u16string priority = ChildText(element, "priority");
                // Priority may be missing, the other fields may not; a schema is demanded of URI
                // entries only.
                if (entry.entryId.empty() || entry.description.empty() || accessor.empty() ||
                    (uri && schema.empty()))
                {
                    return E_INVALIDARG;
                }
                entry.category =
                    platform::base::GuidToString(uri ? kCategoryUriAccess : kCategoryDirAccess);
                // The first uriaccess element, for example, ends with ObjectType
                // "QYDS.Accessor.LowLevelCreateStream", Priority "0.5", ProviderType "UriAccess"
                // and Schema "nfile", and the map hands them to Register in that order.
                entry.properties[u"ProviderType"] = uri ? u"UriAccess" : u"DirAcc";
                entry.properties[u"Priority"] = priority.empty() ? u"0.5" : priority;
                if (uri)
                {
                    entry.properties[u"ObjectType"] = accessor;
                    entry.properties[u"Schema"] = schema;
                }
                else
                {
                    entry.properties[u"DirAcc"] = accessor;
                }
                entries.push_back(std::move(entry));
            }
        }
    }
    return S_OK;
}

// Writes one entry to the framework's registry. After the first failing step the later ones are
// skipped while the result is carried through, so the registration is released on every path once
// it is open.
HRESULT Register(IQYProviderRegistry* registry, const ProviderEntry& entry)
{
    using platform::com::Bstr;
    // Parsed first, so a malformed clsid is refused before the registry is touched.
    const auto clsid = platform::base::ParseGuid(entry.provider);
    if (!clsid)
    {
        return E_INVALIDARG;
    }
    IQYProviderRegistration* registration = nullptr;
    HRESULT hr = registry->OpenRegistration(Bstr(entry.entryId).Get(), Bstr(entry.category).Get(),
                                            &registration);
    if (FAILED(hr))
    {
        return hr;
    }
    hr = registration->SetVendor(Bstr(u"Halden AG").Get());
    hr = SUCCEEDED(hr) ? registration->SetDescription(Bstr(entry.description).Get()) : hr;
    hr = SUCCEEDED(hr) ? registration->SetVersion(Bstr(u"1.0").Get()) : hr;
    for (const auto& [name, value] : entry.properties)
    {
        hr = SUCCEEDED(hr) ? registration->SetProperty(Bstr(name).Get(), Bstr(value).Get()) : hr;
    }
    // Written from the parsed value, so its spelling is that of GuidToString and not that of the
    // description.
    hr = SUCCEEDED(hr) ? registration->SetProperty(Bstr(u"Clsid").Get(),
                                                   Bstr(platform::base::GuidToString(*clsid)).Get())
                       : hr;
    // Reached only when every value was accepted; an entry with a failed step is not committed.
    hr = SUCCEEDED(hr) ? registration->Commit() : hr;
    registration->Release();
    return hr;
}

// On success the caller owns the reference; Install releases it.
HRESULT CreateRegistry(IQYProviderRegistry** registry)
{
    return platform::com::CoCreateInstance(CLSID_QYProviderRegistry, nullptr, CLSCTX_INPROC_SERVER,
                                           IQYProviderRegistry::iid,
                                           reinterpret_cast<void**>(registry));
}
} // namespace

namespace
{
// The provider entries registered with the framework, or removed from it.
HRESULT Install(BOOL install)
{
    std::vector<ProviderEntry> entries;
    IQYProviderRegistry* registry = nullptr;
    HRESULT hr = S_OK;
    if (install)
    {
        hr = CreateRegistry(&registry);
        hr = SUCCEEDED(hr) ? ReadDescription(entries) : hr;
        // Stops at the first failure. If the second of three entries fails, the first stays
        // registered and the third is not tried.
        for (std::size_t i = 0; SUCCEEDED(hr) && i < entries.size(); ++i)
        {
            hr = Register(registry, entries[i]);
        }
    }
    else
    {
        // The description is read before the registry is created, so on a read error the pointer
        // stays null and the loop below does not run.
        hr = ReadDescription(entries);
        if (SUCCEEDED(hr))
        {
            hr = CreateRegistry(&registry);
        }
        for (std::size_t i = 0; registry != nullptr && i < entries.size(); ++i)
        {
            const HRESULT removed =
                registry->RemoveRegistration(platform::com::Bstr(entries[i].entryId).Get(),
                                             platform::com::Bstr(entries[i].category).Get());
            // Unlike installing, removal goes on after a failure so that one missing entry does
            // not keep the others registered. The last failure is reported: if only the first of
            // three fails, its code is still returned after the other two succeed.
            hr = FAILED(removed) ? removed : hr;
        }
    }
    if (registry != nullptr)
    {
        registry->Release();
    }
    return hr;
}
} // namespace

using platform::logging::GuardExport;

CORVANA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    return GuardExport("DllGetClassObject", E_FAIL,
                       [&] { return platform::com::GetClassObject(kClasses, clsid, iid, ppv); });
}

CORVANA_EXPORT HRESULT DllCanUnloadNow()
{
    // S_FALSE tells COM to keep the DLL loaded, so the value given to the guard is the one that
    // leaves live objects their code.
    return GuardExport("DllCanUnloadNow", S_FALSE, [] { return platform::com::CanUnloadNow(); });
}

// Registers the COM classes only; the entries with the metadata framework are written by
// DllInstall.
CORVANA_EXPORT HRESULT DllRegisterServer()
{
    return GuardExport("DllRegisterServer", E_FAIL,
                       []
                       {
                           // The address of a function in this DLL picks out the DLL's own path,
                           // where a lookup without it could name the host program.
                           return platform::com::RegisterServer(
                               Registration(), platform::module::GetModuleFileNameOf(
                                                   reinterpret_cast<void*>(&DllRegisterServer)));
                       });
}

// Leaves the framework's provider entries in place; DllInstall with FALSE removes those.
CORVANA_EXPORT HRESULT DllUnregisterServer()
{
    return GuardExport("DllUnregisterServer", E_FAIL,
                       [] { return platform::com::UnregisterServer(Registration()); });
}

// The command-line text is ignored; only the flag chooses between adding and removing the entries.
CORVANA_EXPORT HRESULT DllInstall(BOOL install, const WCHAR*)
{
    return GuardExport("DllInstall", E_FAIL, [&] { return Install(install); });
}
