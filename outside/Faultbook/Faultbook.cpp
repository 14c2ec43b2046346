/*
 * Takes an error record, hands its id back to the caller and writes one line about it to the log.
 * The exported function does its work inside GuardExport, which turns an exception into the return
 * value -1. Log opens the logger once, and later reports share it.
 */
#include "outside/Faultbook/Faultbook.h"

#include "platform/logging/export_guard.h"
#include "platform/logging/ledgerline_client.h"

namespace
{
// The "Faultbook" logger, opened at the first report; null when the logging
// library is not there, and the reports then go to the caller only.
Ledgerline::ILogger* Log()
{
    // Initialised once, even with several threads reporting. A null is kept as well, so a logging
    // library that turns up after the first report is not used by this process.
    static Ledgerline::ILogger* const logger = Ledgerline::OpenLogger(u"Faultbook");
    return logger;
}
} // namespace

LONG Faultbook_ReportError(LONG* plErrorID, const FaultbookErrorInfo* pErrorInfo)
{
    return platform::logging::GuardExport("Faultbook_ReportError", LONG{-1},
                                          [&]() -> LONG
                                          {
                                              // Refused before anything is stored, so the caller's
                                              // id keeps its old value.
                                              if (!pErrorInfo)
                                              {
                                                  return -1;
                                              }
                                              // Stored ahead of the logging, so the id arrives
                                              // even when the logger throws.
                                              if (plErrorID)
                                              {
                                                  *plErrorID = pErrorInfo->lErrorID;
                                              }
                                              if (Ledgerline::ILogger* logger = Log())
                                              {
                                                  logger->Log(Ledgerline::enumLedgerLogLevel_Error,
                                                              u"Error 0x%04X reported",
                                                              pErrorInfo->lErrorID);
                                              }
                                              return 0;
                                          });
}
