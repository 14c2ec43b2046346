#include "outside/Faultbook/Faultbook.h"

#include "lib/logging/Ledgerline.h"
#include "platform/base/format.h"
#include "platform/module/library.h"

#include <mutex>

namespace
{
// The "Faultbook" logger of the logging library, bound once; null when the
// library is not there, and the reports then go to the caller only.
class CFaultLog
{
public:
    static CFaultLog& GetInstance()
    {
        static CFaultLog log;
        return log;
    }

    void Write(const std::u16string& text)
    {
        if (m_pLogger && m_pfnLog)
        {
            m_pfnLog(m_pLogger, Ledgerline::enumLedgerLogLevel_Error, text.c_str());
        }
    }

private:
    CFaultLog()
    {
        HMODULE module = platform::module::LoadLibrary(u"Ledgerline.dll");
        auto getLogger =
            platform::module::GetProc<PFN_Ledgerline_GetLogger>(module, "Ledgerline_GetLogger");
        m_pfnLog = platform::module::GetProc<PFN_Ledgerline_Log>(module, "Ledgerline_Log");
        m_pLogger = getLogger ? getLogger(u"Faultbook") : nullptr;
    }

    Ledgerline::ILogger* m_pLogger = nullptr;
    PFN_Ledgerline_Log m_pfnLog = nullptr;
};
} // namespace

LONG Faultbook_ReportError(LONG* plErrorID, const FaultbookErrorInfo* pErrorInfo)
{
    if (!pErrorInfo)
    {
        return -1;
    }
    CFaultLog::GetInstance().Write(
        platform::base::Format(u"Error 0x%04X reported", pErrorInfo->lErrorID));
    if (plErrorID)
    {
        *plErrorID = pErrorInfo->lErrorID;
    }
    return 0;
}
