/*
 * Resolves class identifiers through the machine's registry and obtains objects from the server
 * libraries named there. CoCreateInstance goes through CoGetClassObject, which reads the server's
 * file name, loads it through a process-wide cache and calls its exported entry point. The ProgID
 * functions use the same registry lookup but load nothing. The initialization count is kept per
 * thread and the creation functions do not consult it.
 */
#include "platform/com/creation.h"

#include "platform/config/registry.h"
#include "platform/config/registry_store.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::com
{
namespace
{
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);

thread_local int t_initialized = 0;

// The default value of HKEY_CLASSES_ROOT\<path...>; nullopt when it is not there.
std::optional<std::u16string> ClassesText(std::initializer_list<std::u16string_view> path)
{
    // Filled by the callback below, and left empty when a key or the value is absent or the value
    // is not text. Only the machine hive is read, so classes registered for a single user are not
    // found.
    std::optional<std::u16string> text;
    config::ReadRegistry(config::RegistryHive::LocalMachine,
                         [&](const config::CRegistryKey& machine)
                         {
                             const config::CRegistryKey* key = machine.Find(u"SOFTWARE");
                             // A missing key becomes null and stays null through the remaining
                             // steps, so one test at the end covers every level.
                             key = key ? key->Find(u"Classes") : nullptr;
                             for (std::u16string_view part : path)
                             {
                                 key = key ? key->Find(part) : nullptr;
                             }
                             const config::RegistryValue* value = key ? key->Value(u"") : nullptr;
                             if (value && (value->type == REG_SZ || value->type == REG_EXPAND_SZ))
                             {
                                 // The data is raw little-endian UTF-16: bytes 41 00 give u'A'. An
                                 // odd last byte is dropped by the division.
                                 std::u16string result(value->data.size() / 2, u'\0');
                                 for (std::size_t i = 0; i < result.size(); ++i)
                                 {
                                     result[i] = static_cast<char16_t>(value->data[2 * i] |
                                                                       value->data[2 * i + 1] << 8);
                                 }
                                 // Stored strings usually include their terminator; the text is
                                 // cut at the first zero, or kept whole if there is none.
                                 // Variables in a REG_EXPAND_SZ value are not expanded.
                                 text = result.substr(0, result.find(u'\0'));
                             }
                             // Absence is reported through the empty optional, not through this
                             // code.
                             return ERROR_SUCCESS;
                         });
    return text;
}

// The servers loaded so far, by file; never unloaded.
HMODULE LoadServer(const std::u16string& file)
{
    static std::mutex lock;
    static std::map<std::u16string, HMODULE> loaded;
    // Held across the load so that two threads asking for one file cannot both load it.
    std::lock_guard guard(lock);
    // Creates a null entry for a new file. A failed load leaves it null, so the next request tries
    // again. The key is the exact text, so two spellings of one path are two entries.
    HMODULE& module = loaded[file];
    if (!module)
    {
        module = module::LoadLibrary(file);
    }
    return module;
}
} // namespace

HRESULT CoInitializeEx(void*, DWORD)
{
    // Both results are successes, and each adds one to the count that CoUninitialize takes off.
    return t_initialized++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize()
{
    // Surplus calls are ignored; a negative count would make the next first initialization return
    // S_FALSE.
    if (t_initialized > 0)
    {
        --t_initialized;
    }
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** ppv)
{
    if (!ppv)
    {
        return E_INVALIDARG;
    }
    *ppv = nullptr;
    std::optional<std::u16string> file =
        context & CLSCTX_INPROC_SERVER
            ? ClassesText({u"CLSID", base::GuidToString(clsid), u"InprocServer32"})
            : std::nullopt;
    // An empty server name counts as not registered, so the loader is not called with it.
    if (!file || file->empty())
    {
        return REGDB_E_CLASSNOTREG;
    }
    HMODULE module = LoadServer(*file);
    if (!module)
    {
        return CO_E_DLLNOTFOUND;
    }
    auto getClassObject = module::GetProc<PFN_DllGetClassObject>(module, "DllGetClassObject");
    return getClassObject ? getClassObject(clsid, iid, ppv) : CO_E_ERRORINDLL;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** ppv)
{
    if (!ppv)
    {
        return E_POINTER;
    }
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
    {
        return hr;
    }
    hr = factory->CreateInstance(outer, iid, ppv);
    // The factory was needed only for this one call; it is released whether or not creation
    // succeeded, and a created object has its own reference.
    factory->Release();
    return hr;
}

HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid)
{
    if (!progId || !clsid)
    {
        return E_INVALIDARG;
    }
    std::optional<std::u16string> text = ClassesText({progId, u"CLSID"});
    // A registered text that does not parse as a GUID gives the same error as a missing one, and
    // *clsid is left unchanged.
    std::optional<GUID> parsed = text ? base::ParseGuid(*text) : std::nullopt;
    if (!parsed)
    {
        return CO_E_CLASSSTRING;
    }
    *clsid = *parsed;
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, char16_t** progId)
{
    if (!progId)
    {
        return E_INVALIDARG;
    }
    *progId = nullptr;
    std::optional<std::u16string> text =
        ClassesText({u"CLSID", base::GuidToString(clsid), u"ProgID"});
    if (!text)
    {
        return REGDB_E_CLASSNOTREG;
    }
    *progId = static_cast<char16_t*>(CoTaskMemAlloc((text->size() + 1) * sizeof(char16_t)));
    if (!*progId)
    {
        return E_OUTOFMEMORY;
    }
    // The extra character copies the terminator: a text of 3 characters takes 8 bytes.
    std::memcpy(*progId, text->c_str(), (text->size() + 1) * sizeof(char16_t));
    return S_OK;
}

void* CoTaskMemAlloc(std::size_t size)
{
    // malloc(0) may return null, so asking for at least one byte makes null mean only that memory
    // ran out.
    return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void* block)
{
    std::free(block);
}
} // namespace platform::com
