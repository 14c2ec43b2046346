/*
 * Loads the back-end library, looks up one function per level and passes each line to the function
 * its level selects. Write() does not check the table, so it may run only after Init() has
 * returned true.
 */
#include "lib/logging/Log4cxxOutput.h"

namespace Ledgerline
{
namespace
{
// The order must match Level, whose value is the index: Level::Warn is 2 and picks
// "Quillwork_Warn".
constexpr std::array<const char*, 6> kFunctionNames = {"Quillwork_Debug", "Quillwork_Info",
                                                       "Quillwork_Warn",  "Quillwork_Error",
                                                       "Quillwork_Fatal", "Quillwork_Log"};
}

CLog4cxxOutput::~CLog4cxxOutput()
{
    if (m_hLibrary != nullptr)
    {
        platform::module::FreeLibrary(m_hLibrary);
    }
}

bool CLog4cxxOutput::Init(const CSettings&, const std::filesystem::path&)
{
    m_hLibrary = platform::module::LoadLibrary(u"Quillwork.so");
    if (m_hLibrary == nullptr)
    {
        return false;
    }
    for (std::size_t i = 0; i < kFunctionNames.size(); ++i)
    {
        m_functions[i] =
            platform::module::GetProc<PFN_Quillwork_Log>(m_hLibrary, kFunctionNames[i]);
        if (m_functions[i] == nullptr)
        {
            // The library stays loaded here; the destructor frees it.
            return false;
        }
    }
    return true;
}

void CLog4cxxOutput::Write(Level level, const WCHAR* tag, const WCHAR* text)
{
    m_functions[static_cast<std::size_t>(level)](tag, text);
}
} // namespace Ledgerline
