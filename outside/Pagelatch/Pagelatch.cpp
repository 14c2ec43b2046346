#include "outside/Pagelatch/Pagelatch.h"

#include "platform/base/handle_table.h"
#include "platform/logging/export_guard.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace
{
using platform::logging::GuardExport;

struct CInstance
{
};

platform::base::HandleTable<std::uint32_t, CInstance>& Instances()
{
    static platform::base::HandleTable<std::uint32_t, CInstance> table(0x9A000);
    return table;
}

// Whether the instance was made and not destroyed; 0 and negative numbers
// are never instances.
bool IsInstance(INT instance)
{
    return instance > 0 && Instances().Find(static_cast<std::uint32_t>(instance)) != nullptr;
}
} // namespace

CORVANA_EXPORT INT NThumbnailPlugin_Create(const WCHAR*)
{
    return GuardExport(
        "NThumbnailPlugin_Create", 0,
        []
        {
            const std::uint32_t instance = Instances().Add(std::make_shared<CInstance>());
            if (instance > static_cast<std::uint32_t>(std::numeric_limits<INT>::max()))
            {
                Instances().Take(instance);
                return 0;
            }
            return static_cast<INT>(instance);
        });
}

CORVANA_EXPORT void NThumbnailPlugin_Destroy(INT instance)
{
    GuardExport("NThumbnailPlugin_Destroy",
                [&]
                {
                    if (instance > 0)
                    {
                        Instances().Take(static_cast<std::uint32_t>(instance));
                    }
                });
}

CORVANA_EXPORT BOOL NThumbnailPlugin_IsSupportFile(INT, INT, const WCHAR*)
{
    return FALSE;
}

CORVANA_EXPORT IStream* NThumbnailPlugin_GetThumbStream(INT, INT, const WCHAR*, INT, INT)
{
    return nullptr;
}

CORVANA_EXPORT INT NThumbnailPlugin_GetThumbFile(INT instance, INT, const WCHAR*, INT, INT,
                                                 WCHAR* thumbPath)
{
    return GuardExport("NThumbnailPlugin_GetThumbFile", -1,
                       [&]
                       {
                           // A refused instance touches nothing.
                           if (thumbPath != nullptr && IsInstance(instance))
                           {
                               thumbPath[0] = 0;
                           }
                           return -1;
                       });
}
