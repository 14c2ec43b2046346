// A PC file plug-in of the tests' own, loaded by the category library's
// streams by name as "Cardsift_win": files opened with plain POSIX calls,
// reads and writes as asked, any position readable.

#include "lib/categories/CardsiftCalls.h"
#include "platform/base/export.h"
#include "platform/base/text.h"

#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Puts a POSIX file descriptor behind the plug-in's handle calls. Create checks the open block and
// answers a pointer to a new Instance as the handle, or 0 when it refuses. Open then gives the
// instance its descriptor, which reading, writing and the size query work on, and Destroy closes
// it and frees the instance. Apart from Create, the plug-in calls answer 0 for success. They use
// the handle unchecked, so it must come from Create and not be used after Destroy.
struct Instance
{
    std::string strPath;
    int fd = -1;
};

std::atomic<int> g_live{0};
} // namespace

CORVANA_EXPORT INT_PTR NCardsift_Create(const CardsiftOpenBlock* block)
{
    if (block == nullptr || block->dwSize != sizeof(CardsiftOpenBlock) || block->dwKind != 0)
    {
        return 0;
    }
    auto* instance = new Instance;
    instance->strPath = platform::base::Utf16ToUtf8(block->wszPath);
    ++g_live;
    return reinterpret_cast<INT_PTR>(instance);
}

CORVANA_EXPORT INT32 NCardsift_Open(INT_PTR handle, INT32 access, INT32 /*option*/,
                                    INT32 /*reserved*/)
{
    auto* instance = reinterpret_cast<Instance*>(handle);
    // Access 0 reads, and any other value writes. Writing creates a missing file but does not
    // truncate an existing one, so old bytes beyond those written remain.
    instance->fd = access == 0
                       ? open(instance->strPath.c_str(), O_RDONLY | O_CLOEXEC)
                       : open(instance->strPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    return instance->fd < 0 ? 1 : 0;
}

CORVANA_EXPORT INT32 NCardsift_GetSeekProperty(INT_PTR /*handle*/, BYTE* randomAccess,
                                               INT32* window)
{
    *randomAccess = 1;
    *window = 0;
    return 0;
}

CORVANA_EXPORT INT32 NCardsift_GetStat(INT_PTR handle, CardsiftStat* stat, INT32 /*flags*/)
{
    struct stat info
    {
    };
    if (fstat(reinterpret_cast<Instance*>(handle)->fd, &info) != 0)
    {
        return 1;
    }
    stat->ullSize = static_cast<UINT64>(info.st_size);
    return 0;
}

CORVANA_EXPORT INT32 NCardsift_Read(INT_PTR handle, void* buffer, UINT32 count, UINT32* read)
{
    // The :: is needed because the parameter named read hides the function. The end of the file
    // counts as success with 0 bytes read, and an error also sets the count to 0.
    const ssize_t n = ::read(reinterpret_cast<Instance*>(handle)->fd, buffer, count);
    *read = n > 0 ? static_cast<UINT32>(n) : 0;
    return n < 0 ? 1 : 0;
}

CORVANA_EXPORT INT32 NCardsift_Write(INT_PTR handle, const void* buffer, UINT32 count,
                                     UINT32* written)
{
    // One write call and no loop: a partial write is a success, and the caller learns the real
    // count from written.
    const ssize_t n = ::write(reinterpret_cast<Instance*>(handle)->fd, buffer, count);
    *written = n > 0 ? static_cast<UINT32>(n) : 0;
    return n < 0 ? 1 : 0;
}

CORVANA_EXPORT INT32 NCardsift_Destroy(INT_PTR handle)
{
    auto* instance = reinterpret_cast<Instance*>(handle);
    // The descriptor is still -1 when Open was never called or failed, and such an instance can be
    // destroyed too.
    if (instance->fd >= 0)
    {
        close(instance->fd);
    }
    delete instance;
    --g_live;
    return 0;
}

// For the tests: instances made and not yet destroyed.
CORVANA_EXPORT int FakeCardsift_LiveInstances()
{
    return g_live;
}
