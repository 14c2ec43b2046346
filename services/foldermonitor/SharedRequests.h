#pragma once

// The request section through which programs of the user's session ask the
// module to watch further folders: a POSIX shared-memory object of the
// user's own (mode 0600), 16 slots of 1044 bytes: a 32-bit code (4 = watch
// the slot's folder) and 520 UTF-16 characters of path. Writers and the
// module hold an exclusive lock on the object (flock) while they use it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Sentrybox
{
constexpr int kRequestSlots = 16;
constexpr std::size_t kRequestPathChars = 520;
constexpr std::size_t kRequestSlotBytes = 4 + kRequestPathChars * 2;
constexpr std::size_t kRequestSectionBytes = kRequestSlots * kRequestSlotBytes;
constexpr std::int32_t kRequestWatchFolder = 4;

// "/CacheryMem.ShareFile.<uid>.<the session folder's hash>"; removed when
// the module that made it goes.
std::string RequestSectionName();

class CSharedRequests
{
public:
    CSharedRequests();
    ~CSharedRequests();
    CSharedRequests(const CSharedRequests&) = delete;
    CSharedRequests& operator=(const CSharedRequests&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The folders of the code-4 slots whose path is terminated within its
    // field (read only when slot 0 holds a request); then every slot is
    // cleared. A section of the wrong size is refused and left alone.
    std::vector<std::u16string> Take();

private:
    int m_fd = -1;
};
} // namespace Sentrybox
