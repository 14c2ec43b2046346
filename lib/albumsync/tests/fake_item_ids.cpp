// The transfer library as the transfer plan asks it for item ids: ids that
// only grow, whatever the session.

#include "platform/base/export.h"

#include <atomic>
#include <cstdint>

CORVANA_EXPORT std::int64_t NFerrymix_GetItemID(std::int64_t /*session*/)
{
    static std::atomic<std::int64_t> last{0};
    return ++last;
}
