/*
 * Forwards log lines to functions looked up at run time in a shared library. Init loads the
 * library, fetches its entry points and opens the database. Write and Log each build one
 * tab-separated line and hand it to Store, which drops it when no write function was found.
 */
#include "lib/logging/DatabaseOutput.h"

#include "platform/base/text.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/paths.h"

#include <array>

namespace Ledgerline
{
namespace
{
// The three numbers Tallybook stores with a line of each level.
struct Numbers
{
    INT code;
    INT category;
    INT severity;
};

// Indexed directly by the level's numeric value, so Write needs a level below 5; value 1 yields
// code 0, category 2 and severity 3.
constexpr std::array<Numbers, 5> kNumbers = {
    {{0, 0, 3}, {0, 2, 3}, {0, 3, 2}, {0, 3, 1}, {0, 3, 1}}};
} // namespace

CDatabaseOutput::~CDatabaseOutput()
{
    // Has to run before FreeLibrary, since the function lives in that library.
    if (m_pfnUninitLog != nullptr)
    {
        m_pfnUninitLog();
    }
    if (m_hLibrary != nullptr)
    {
        platform::module::FreeLibrary(m_hLibrary);
    }
}

bool CDatabaseOutput::Init(const CSettings& settings, const std::filesystem::path& userDataFolder)
{
    m_hLibrary = platform::module::LoadLibrary(u"Tallybook.so");
    if (m_hLibrary == nullptr)
    {
        return false;
    }
    const auto initLog = platform::module::GetProc<PFN_Tallybook_InitLog>(m_hLibrary, "InitLog");
    if (initLog == nullptr)
    {
        return true; // no InitLog: then no WriteLog either
    }
    m_pfnWriteLog = platform::module::GetProc<PFN_Tallybook_WriteLog>(m_hLibrary, "WriteLog");
    m_pfnUninitLog = platform::module::GetProc<PFN_Tallybook_UninitLog>(m_hLibrary, "UninitLog");
    // The log tells what the user did: a folder of the user's alone.
    const std::filesystem::path folder = userDataFolder / "Log";
    platform::fs::EnsureFolderTree(userDataFolder);
    platform::fs::EnsurePrivateFolder(folder);
    const std::u16string database = platform::fs::WideFromPath(folder / "Log.db");
    initLog(settings.Read(u"DB", u"User", u"username").c_str(),
            settings.Read(u"DB", u"Password", u"marigold").c_str(), database.c_str());
    return true;
}

void CDatabaseOutput::Store(INT code, const std::u16string& line, INT category, INT severity,
                            const WCHAR* text) const
{
    // The limit is measured on the text alone, without level word and tag: 2024 characters are
    // stored, 2025 are dropped.
    if (m_pfnWriteLog != nullptr && platform::base::WideLength(text) <= kMaxText)
    {
        m_pfnWriteLog(code, line.c_str(), category, severity);
    }
}

void CDatabaseOutput::Write(Level level, const WCHAR* tag, const WCHAR* text)
{
    const Numbers& n = kNumbers[static_cast<std::size_t>(level)];
    Store(n.code, std::u16string(LevelWord(level)) + u"\t" + tag + u"\t" + text, n.category,
          n.severity, text);
}

void CDatabaseOutput::Log(std::int32_t level, const WCHAR* tag, const WCHAR* text)
{
    // The caller's number travels as the code, and the line carries no level word; category 3 and
    // severity 1 are fixed.
    Store(level, std::u16string(tag) + u"\t" + text, 3, 1, text);
}
} // namespace Ledgerline
