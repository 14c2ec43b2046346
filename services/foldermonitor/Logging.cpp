/*
 * Holds the module's one logger, constant-initialized so that Log() works early.
 */
#include "services/foldermonitor/Logging.h"

namespace Sentrybox
{
namespace
{
constinit Ledgerline::SharedLogger g_sentryboxLog(u"Sentrybox");
} // namespace

Ledgerline::SharedLogger& Log()
{
    return g_sentryboxLog;
}
} // namespace Sentrybox
