/*
 * Holds the library's one logger, initialised at compile time, behind Log().
 */
#include "lib/foldermonitor/Logging.h"

namespace Deskward
{
namespace
{
constinit Ledgerline::SharedLogger g_deskwardLog(u"Deskward");
} // namespace

Ledgerline::SharedLogger& Log()
{
    return g_deskwardLog;
}
} // namespace Deskward
