/*
 * Joins the program folder and the library name, loads that path in the constructor and frees it
 * in the destructor; a failed load throws nothing, so callers must test m_hModule.
 */
#include "app/ui/support/APILoader.h"

#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/FolderHelpers.h"

#include <string>

namespace
{
// The longest path the loader takes, as the platform's path limit allows.
constexpr std::size_t kLongestPath = MAX_PATH - 2;
} // namespace

CAPILoader::CAPILoader(const WCHAR* libraryName)
{
    // A null name becomes an empty one, which skips the load and still gives the log line a valid
    // text.
    const std::u16string name = libraryName ? libraryName : u"";
    WCHAR folder[MAX_PATH] = {};
    if (!name.empty() && GetAppFolder(folder))
    {
        const std::u16string path = std::u16string(folder) + name;
        if (path.size() <= kLongestPath)
        {
            m_hModule = platform::module::LoadLibrary(path);
        }
    }
    Ledgerline::ILogger* logger = GetDeviceMgtLogger();
    if (!m_hModule && logger)
    {
        logger->Info(u"LoadLibrary:%s errored", name.c_str());
    }
    if (logger)
    {
        logger->Info(u"CAPILoader contructor");
    }
}

CAPILoader::~CAPILoader()
{
    if (m_hModule)
    {
        platform::module::FreeLibrary(m_hModule);
        m_hModule = nullptr;
        if (Ledgerline::ILogger* logger = GetDeviceMgtLogger())
        {
            logger->Info(u"~CAPILoader destructor");
        }
    }
}
