// Service modules for the host's tests: "hangs" never returns from its
// first Run; "counts" writes a line per call into the file that
// KEEPRUN_TEST_LOG names.

#include "platform/base/export.h"
#include "services/host/ServiceModule.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace
{
void Note(const char* what)
{
    if (const char* file = std::getenv("KEEPRUN_TEST_LOG"))
    {
        std::ofstream(file, std::ios::app) << what << "\n";
    }
}
} // namespace

CORVANA_EXPORT ServiceModuleHandle KeeprunModule_Load(const WCHAR*, const WCHAR*)
{
    Note(MODULE_NAME " load");
    return 1;
}

CORVANA_EXPORT std::int32_t KeeprunModule_Run(ServiceModuleHandle)
{
    Note(MODULE_NAME " run");
    if (MODULE_HANGS)
    {
        for (;;)
        {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    return 0;
}

CORVANA_EXPORT std::int32_t KeeprunModule_Unload(ServiceModuleHandle)
{
    Note(MODULE_NAME " unload");
    return 0;
}
