/*
 * Loads a plug-in module, resolves its exports by name and takes it down again. Load is the way to
 * get an object, and each call made through the header's template passes through Address. The
 * destructor and Fault both end in Unload, which may run twice because a null module handle makes
 * it return at once.
 */
#include "lib/categories/PluginLibrary.h"

#include "platform/base/debug_output.h"
#include "platform/base/text.h"

std::shared_ptr<CPluginLibrary> CPluginLibrary::Load(std::u16string_view fileName)
{
    std::u16string path;
    HMODULE module = LoadProgramLibrary(fileName, &path);
    if (module == nullptr)
    {
        return nullptr;
    }
    return std::shared_ptr<CPluginLibrary>(new CPluginLibrary(module, std::move(path)));
}

CPluginLibrary::CPluginLibrary(HMODULE module, std::u16string path)
    : m_hModule(module), m_strPath(std::move(path))
{
}

CPluginLibrary::~CPluginLibrary()
{
    Unload();
}

bool CPluginLibrary::Exports(const char* name) const
{
    return Address(name) != nullptr;
}

FARPROC CPluginLibrary::Address(const char* name) const
{
    if (m_hModule == nullptr)
    {
        return nullptr;
    }
    std::lock_guard guard(m_addressLock);
    // A missing export is stored as null, so it is not looked up again.
    const auto [known, added] = m_addresses.try_emplace(name, nullptr);
    if (added)
    {
        known->second = platform::module::GetProcAddress(m_hModule, name);
    }
    return known->second;
}

void CPluginLibrary::Unload()
{
    if (m_hModule == nullptr)
    {
        return;
    }
    const UINT64 instance = m_hInstance;
    // Cleared before the plug-in is called, so the instance cannot be destroyed twice.
    m_hInstance = 0;
    if (instance != 0)
    {
        if (const auto destroy =
                Bind<decltype(&NExternalPlaylist_Destroy)>("NExternalPlaylist_Destroy"))
        {
            // Unload also runs from the destructor, where an escaping exception would end the
            // process.
            try
            {
                destroy(instance);
            }
            catch (...)
            {
                m_bFaulted = true;
            }
        }
    }
    platform::module::FreeLibrary(m_hModule);
    m_hModule = nullptr;
    // The cached addresses point into the freed module and must go with it.
    std::lock_guard guard(m_addressLock);
    m_addresses.clear();
}

void CPluginLibrary::Fault(const char* name)
{
    const std::string line = "Shelver: the playlist plug-in " +
                             platform::base::Utf16ToUtf8(m_strPath) + " failed in " + name +
                             " and was unloaded\n";
    platform::base::OutputDebugStringA(line.c_str());
    Unload();
}
