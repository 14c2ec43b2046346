/*
 * Keeps a per-user list of providers in the registry and uses it to turn a URI into an object or a
 * stream from the provider entered for its scheme. An entry is a key below its category's key,
 * with its settings as text values. A registration object gathers an entry in memory until Commit
 * writes it out, while lookups and counts read the keys afresh on each call, so the registry is
 * the state they share. Opening runs from OpenProviderStream through OpenUriAccessor to
 * FindProvider, which picks the class to create; the created handler then fills a VARIANT from
 * which the stream creator is taken.
 */
#include "outside/HalMetaData/HalProviders.h"

#include "platform/base/case.h"
#include "platform/base/guid.h"
#include "platform/com/creation.h"
#include "platform/config/registry.h"

#include <vector>

namespace HalMetaData
{
namespace
{
using platform::com::AllocBstr;
using platform::com::BstrView;
namespace reg = platform::config;

constexpr const char16_t* kProvidersKey = u"Software\\HalMetaData\\Providers";
constexpr DWORD kAnyContext = 0x17;

std::u16string CategoryKey(std::u16string_view category)
{
    return std::u16string(kProvidersKey) + u"\\" + std::u16string(category);
}

// Takes the entry first, but the path puts the category first: entry "e" in category "c" gives
// "Software\HalMetaData\Providers\c\e". Reading, committing and removing all build the path here,
// so they agree on where an entry lives.
std::u16string EntryKey(std::u16string_view entryId, std::u16string_view category)
{
    return CategoryKey(category) + u"\\" + std::u16string(entryId);
}

// The values of one key as name and text.
std::map<std::u16string, std::u16string> ReadValues(const std::u16string& path)
{
    // A key that can't be opened gives an empty map, so callers see a missing entry as one without
    // values.
    std::map<std::u16string, std::u16string> values;
    HKEY key = nullptr;
    if (reg::RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        return values;
    }
    for (DWORD index = 0;; ++index)
    {
        char16_t name[256] = {};
        // The call overwrites both lengths with what it returned, so they are set again on each
        // pass.
        DWORD nameLength = 256;
        BYTE data[2048] = {};
        // Offers 2046 of the 2048 bytes. The last character of the zeroed buffer thus stays zero
        // and ends the text even if the stored value has no terminator.
        DWORD size = sizeof(data) - sizeof(char16_t);
        DWORD type = 0;
        if (reg::RegEnumValue(key, index, name, &nameLength, nullptr, &type, data, &size) !=
            ERROR_SUCCESS)
        {
            break;
        }
        // Values of other types are skipped, since the data is read below as UTF-16 text.
        if (type == REG_SZ)
        {
            values[name] = reinterpret_cast<const char16_t*>(data);
        }
    }
    reg::RegCloseKey(key);
    return values;
}

// Names come in the registry's enumeration order, and a key that can't be opened gives an empty
// list. Callers use a position in this list as the entry's index.
std::vector<std::u16string> SubKeys(const std::u16string& path)
{
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (reg::RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        return names;
    }
    for (DWORD index = 0;; ++index)
    {
        // Registry key names have at most 255 characters, so 256 leaves room for the terminator.
        char16_t name[256] = {};
        DWORD length = 256;
        if (reg::RegEnumKeyEx(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
        {
            break;
        }
        names.emplace_back(name);
    }
    reg::RegCloseKey(key);
    return names;
}

// Hands out a new BSTR, which the caller must free. The getters share it, so a null out pointer
// gives E_POINTER in each of them.
HRESULT PutText(BSTR* out, std::u16string_view text)
{
    if (out == nullptr)
    {
        return E_POINTER;
    }
    *out = AllocBstr(text);
    return S_OK;
}

// One entry held in memory. Setters change the fields alone; the registry sees nothing until
// Commit.
class CQYProviderRegistration : public platform::com::ObjectRoot, public IQYProviderRegistration
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IQYProviderRegistration>;
    // Must run before the object is handed out, as both names form the key path that Commit
    // deletes and rewrites.
    void Set(std::u16string entryId, std::u16string category)
    {
        m_strEntryId = std::move(entryId);
        m_strCategory = std::move(category);
    }

    HRESULT GetEntryId(BSTR* entryId) override { return PutText(entryId, m_strEntryId); }
    HRESULT GetCategory(BSTR* category) override { return PutText(category, m_strCategory); }
    HRESULT GetVendor(BSTR* vendor) override { return PutText(vendor, m_strVendor); }
    HRESULT GetDescription(BSTR* text) override { return PutText(text, m_strDescription); }
    HRESULT SetVendor(BSTR vendor) override { return Keep(m_strVendor, vendor); }
    HRESULT SetDescription(BSTR text) override { return Keep(m_strDescription, text); }
    HRESULT GetVersion(BSTR* version) override { return PutText(version, m_strVersion); }
    HRESULT SetVersion(BSTR version) override { return Keep(m_strVersion, version); }
    HRESULT GetPropertyCount(LONG* count) override
    {
        if (count == nullptr)
        {
            return E_POINTER;
        }
        *count = static_cast<LONG>(m_properties.size());
        return S_OK;
    }
    HRESULT GetPropertyNameAt(LONG index, BSTR* name) override
    {
        // The index is tested before the out pointer, so a bad index with a null pointer gives
        // E_INVALIDARG.
        const auto it = At(index);
        return it == m_properties.end() ? E_INVALIDARG : PutText(name, it->first);
    }
    HRESULT GetPropertyValueAt(LONG index, BSTR* value) override
    {
        const auto it = At(index);
        return it == m_properties.end() ? E_INVALIDARG : PutText(value, it->second);
    }
    HRESULT GetProperty(BSTR name, BSTR* value) override
    {
        const auto it = m_properties.find(std::u16string(BstrView(name)));
        return it == m_properties.end() ? E_INVALIDARG : PutText(value, it->second);
    }
    HRESULT RemoveProperty(BSTR name) override
    {
        // Removing a name that isn't held also succeeds.
        m_properties.erase(std::u16string(BstrView(name)));
        return S_OK;
    }
    HRESULT SetProperty(BSTR name, BSTR value) override
    {
        // An empty name would address the key's default value in the registry, so it is refused.
        if (BstrView(name).empty())
        {
            return E_INVALIDARG;
        }
        m_properties[std::u16string(BstrView(name))] = BstrView(value);
        return S_OK;
    }
    HRESULT ClearProperties() override
    {
        m_properties.clear();
        return S_OK;
    }
    // Replaces the entry's key whole with what was set.
    HRESULT Commit() override
    {
        const std::u16string path = EntryKey(m_strEntryId, m_strCategory);
        // Clears values left from an earlier commit that are no longer set. The result is ignored
        // because a new entry has no key to delete yet.
        reg::RegDeleteTree(HKEY_CURRENT_USER, path.c_str());
        HKEY key = nullptr;
        if (reg::RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &key, nullptr) != ERROR_SUCCESS)
        {
            return E_FAIL;
        }
        // Works on a copy so that the three fixed values don't show up in the property count and
        // listing. They are put in last and so win over properties of the same name.
        std::map<std::u16string, std::u16string> values = m_properties;
        values[u"Vendor"] = m_strVendor;
        values[u"Description"] = m_strDescription;
        values[u"Version"] = m_strVersion;
        HRESULT hr = S_OK;
        for (const auto& [name, value] : values)
        {
            // The size is in bytes and includes the terminator: "1.0" is written as (3 + 1) * 2 =
            // 8 bytes. After a failed write the loop still tries the rest, so E_FAIL can leave a
            // partly written entry.
            if (reg::RegSetValueEx(
                    key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                    static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS)
            {
                hr = E_FAIL;
            }
        }
        reg::RegCloseKey(key);
        return hr;
    }

private:
    static HRESULT Keep(std::u16string& field, BSTR text)
    {
        field = BstrView(text);
        return S_OK;
    }
    // Indexes follow the map's ascending name order, so adding or removing a property can shift
    // them. With two properties, 0 and 1 are found, while -1 and 2 give end(), which the callers
    // turn into E_INVALIDARG.
    std::map<std::u16string, std::u16string>::const_iterator At(LONG index) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_properties.size())
        {
            return m_properties.end();
        }
        return std::next(m_properties.begin(), index);
    }

    std::u16string m_strEntryId;
    std::u16string m_strCategory;
    std::u16string m_strVendor;
    std::u16string m_strDescription;
    std::u16string m_strVersion;
    std::map<std::u16string, std::u16string> m_properties;
};

// Passed to the handler as its request. Complete does nothing, because OpenUriAccessor takes the
// outcome from the handler's return value and its result argument.
class CQYAccessorRequest : public platform::com::ObjectRoot, public IQYDSAccessorRequest
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IQYDSAccessorRequest>;
    HRESULT Complete(LONG) override { return S_OK; }
};

// Returns the first entry, in enumeration order, whose scheme matches without regard to case and
// whose object type matches exactly. On failure the provider is left as GUID_NULL.
bool FindProvider(std::u16string_view schema, std::u16string_view accessor, CLSID* provider)
{
    *provider = GUID_NULL;
    const std::u16string category = platform::base::GuidToString(kCategoryUriAccess);
    for (const std::u16string& entry : SubKeys(CategoryKey(category)))
    {
        auto values = ReadValues(EntryKey(entry, category));
        if (platform::base::EqualsNoCase(values[u"Schema"], schema) &&
            values[u"ObjectType"] == accessor)
        {
            // An entry whose class id doesn't parse is passed over, and the search goes on to
            // later entries.
            if (const auto clsid = platform::base::ParseGuid(values[u"Clsid"]))
            {
                *provider = *clsid;
                return true;
            }
        }
    }
    return false;
}

std::u16string SchemeOf(std::u16string_view uri)
{
    const std::size_t colon = uri.find(u':');
    return colon == std::u16string_view::npos ? std::u16string()
                                              : std::u16string(uri.substr(0, colon));
}
} // namespace

HRESULT CQYProviderRegistry::FindUriProvider(BSTR schema, BSTR accessor, CLSID* provider)
{
    if (provider == nullptr)
    {
        return E_POINTER;
    }
    // No match is S_FALSE, which SUCCEEDED also accepts, so callers must compare with S_OK to know
    // that a provider was found.
    return FindProvider(BstrView(schema), BstrView(accessor), provider) ? S_OK : S_FALSE;
}

HRESULT CQYProviderRegistry::GetEntryCount(BSTR category, LONG* count)
{
    if (count == nullptr)
    {
        return E_POINTER;
    }
    *count = static_cast<LONG>(SubKeys(CategoryKey(BstrView(category))).size());
    return S_OK;
}

HRESULT CQYProviderRegistry::GetEntryAt(BSTR category, LONG index, BSTR* entryId)
{
    // The list is read again here, so an index is good only as long as the category's entries stay
    // as they were when counted.
    const std::vector<std::u16string> entries = SubKeys(CategoryKey(BstrView(category)));
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
    {
        return E_INVALIDARG;
    }
    return PutText(entryId, entries[static_cast<std::size_t>(index)]);
}

HRESULT CQYProviderRegistry::IsRegistered(BSTR entryId, BSTR category, VARIANT_BOOL* registered)
{
    if (registered == nullptr)
    {
        return E_POINTER;
    }
    HKEY key = nullptr;
    // Existence of the key is the whole test; its values aren't looked at.
    const bool found = reg::RegOpenKeyEx(HKEY_CURRENT_USER,
                                         EntryKey(BstrView(entryId), BstrView(category)).c_str(), 0,
                                         KEY_READ, &key) == ERROR_SUCCESS;
    if (found)
    {
        reg::RegCloseKey(key);
    }
    *registered = found ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CQYProviderRegistry::OpenRegistration(BSTR entryId, BSTR category,
                                              IQYProviderRegistration** registration)
{
    if (registration == nullptr)
    {
        return E_POINTER;
    }
    *registration = nullptr;
    if (BstrView(entryId).empty() || BstrView(category).empty())
    {
        return E_INVALIDARG;
    }
    platform::com::ComObject<CQYProviderRegistration>* object = nullptr;
    HRESULT hr = platform::com::ComObject<CQYProviderRegistration>::Create(&object);
    if (SUCCEEDED(hr))
    {
        // The object starts with blank fields even if the entry already exists; stored values
        // aren't loaded.
        object->Set(std::u16string(BstrView(entryId)), std::u16string(BstrView(category)));
        hr = object->QueryInterface(IQYProviderRegistration::iid,
                                    reinterpret_cast<void**>(registration));
    }
    return hr;
}

HRESULT CQYProviderRegistry::RemoveRegistration(BSTR entryId, BSTR category)
{
    return reg::RegDeleteTree(HKEY_CURRENT_USER,
                              EntryKey(BstrView(entryId), BstrView(category)).c_str()) ==
                   ERROR_SUCCESS
               ? S_OK
               : E_FAIL;
}

// Finds the provider for the URI's scheme and has it fill the result, which the caller must have
// initialized and must clear. No matching provider gives E_FAIL; failures to create the handler or
// from the handler itself are passed on.
HRESULT OpenUriAccessor(std::u16string_view uri, std::u16string_view accessor, VARIANT* result)
{
    platform::com::Bstr name(accessor);
    CLSID provider = GUID_NULL;
    if (!FindProvider(SchemeOf(uri), accessor, &provider))
    {
        return E_FAIL;
    }
    IQYDSDirectoryAccessorRequestHandler* handler = nullptr;
    HRESULT hr = platform::com::CoCreateInstance(provider, nullptr, kAnyContext,
                                                 IQYDSDirectoryAccessorRequestHandler::iid,
                                                 reinterpret_cast<void**>(&handler));
    if (FAILED(hr))
    {
        return hr;
    }
    platform::com::ComObject<CQYAccessorRequest>* request = nullptr;
    hr = platform::com::ComObject<CQYAccessorRequest>::Create(&request);
    if (SUCCEEDED(hr))
    {
        // Holds the request for the length of the call, whatever references the handler takes and
        // releases.
        request->AddRef();
        platform::com::Bstr text(uri);
        hr = handler->HandleAccessorRequest(request, 0, text.Get(), name.Get(), result);
        request->Release();
    }
    handler->Release();
    return hr;
}

// The stream pointer must not be null. On success the caller owns the stream's reference.
HRESULT OpenProviderStream(std::u16string_view uri, IStream** stream)
{
    *stream = nullptr;
    VARIANT accessor;
    platform::com::VariantInit(&accessor);
    HRESULT hr = OpenUriAccessor(uri, u"QYDS.Accessor.LowLevelCreateStream", &accessor);
    IQYDSLowLevelCreateStream* creator = nullptr;
    // A successful answer still counts as failure unless it holds a non-null object that offers
    // the stream-creating interface.
    if (SUCCEEDED(hr) && (accessor.vt != VT_UNKNOWN || accessor.punkVal == nullptr ||
                          FAILED(accessor.punkVal->QueryInterface(
                              IQYDSLowLevelCreateStream::iid, reinterpret_cast<void**>(&creator)))))
    {
        hr = E_FAIL;
    }
    // QueryInterface gave the creator a reference of its own, so the VARIANT can be cleared before
    // the creator is used. Clearing here covers the failure paths too.
    platform::com::VariantClear(&accessor);
    if (creator == nullptr)
    {
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = creator->CreateStream(1, 1, stream);
    creator->Release();
    // Success without a stream becomes E_FAIL, so S_OK guarantees a non-null stream. The creator's
    // own error code is replaced by E_FAIL as well.
    return SUCCEEDED(hr) && *stream != nullptr ? S_OK : E_FAIL;
}
} // namespace HalMetaData
