/*
 * Keeps a shared-memory object in which other programs of the same user leave folders to be
 * watched. The constructor opens or creates it under a name made from the user id and the session
 * folder, and the destructor removes that name. In between, Take empties it under an exclusive
 * lock and hands back the paths. When the object cannot be opened, the descriptor stays -1 and
 * Take returns an empty list.
 */
#include "services/foldermonitor/SharedRequests.h"

#include "platform/fs/known_folders.h"
#include "services/foldermonitor/Logging.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Sentrybox
{
std::string RequestSectionName()
{
    // One per user and session folder (a test's own root has its own).
    const auto folder = platform::fs::GetRuntimeFolder(platform::fs::RuntimeScope::Session);
    // Without a runtime folder the empty string is hashed, so the name stays well formed.
    const std::size_t session = std::hash<std::string>{}(folder ? folder->string() : "");
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "%016zx", session);
    return "/CacheryMem.ShareFile." + std::to_string(getuid()) + "." + suffix;
}

CSharedRequests::CSharedRequests()
{
    const std::string name = RequestSectionName();
    m_fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
    {
        Log().Error(u"CreateFileMapping failed (Error = %d)", errno);
        return;
    }
    struct stat info = {};
    // O_CREAT also opens an object that already exists, so its owner has to be compared with this
    // user before it is used.
    if (fstat(m_fd, &info) != 0 || info.st_uid != getuid())
    {
        Log().Error(u"CreateFileMapping failed (Error = %d)", EPERM);
        close(m_fd);
        m_fd = -1;
        return;
    }
    // Only a new object has size 0. Growing it fills it with zeros, which Take reads as no
    // request; an existing one keeps its requests.
    if (info.st_size == 0 && ftruncate(m_fd, kRequestSectionBytes) != 0)
    {
        Log().Error(u"CreateFileMapping failed (Error = %d)", errno);
        close(m_fd);
        m_fd = -1;
    }
}

CSharedRequests::~CSharedRequests()
{
    if (m_fd >= 0)
    {
        close(m_fd);
        // Unlinking removes only the name. A program that still has the object open keeps the old
        // one, and the next shm_open creates another.
        shm_unlink(RequestSectionName().c_str());
    }
}

// Waits for the lock, so it can block while a writer holds it. Each return after the lock is taken
// must release it, or writers would wait on.
std::vector<std::u16string> CSharedRequests::Take()
{
    std::vector<std::u16string> folders;
    if (m_fd < 0 || flock(m_fd, LOCK_EX) != 0)
    {
        return folders;
    }
    struct stat info = {};
    if (fstat(m_fd, &info) != 0 || static_cast<std::size_t>(info.st_size) != kRequestSectionBytes)
    {
        Log().Error(u"request section has %ld bytes, not %ld", static_cast<long>(info.st_size),
                    static_cast<long>(kRequestSectionBytes));
        flock(m_fd, LOCK_UN);
        return folders;
    }
    void* view = mmap(nullptr, kRequestSectionBytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED)
    {
        flock(m_fd, LOCK_UN);
        return folders;
    }
    auto* bytes = static_cast<unsigned char*>(view);
    std::int32_t first = 0;
    std::memcpy(&first, bytes, sizeof(first));
    // Slot 0 decides for the whole section: while its code is 0, requests in later slots are
    // neither read nor cleared.
    if (first != 0)
    {
        for (int slot = 0; slot < kRequestSlots; ++slot)
        {
            // Slots lie back to back, so slot 3 starts at byte 3 * 1044 = 3132 and its path at
            // 3136.
            const unsigned char* at = bytes + slot * kRequestSlotBytes;
            std::int32_t code = 0;
            std::memcpy(&code, at, sizeof(code));
            if (code != kRequestWatchFolder)
            {
                continue;
            }
            std::u16string path(kRequestPathChars, u'\0');
            std::memcpy(path.data(), at + 4, kRequestPathChars * 2);
            // The search stays within the 520 copied units, so a usable path has 1 to 519 of them
            // before its terminator.
            const std::size_t end = path.find(u'\0');
            if (end == std::u16string::npos || end == 0)
            {
                Log().Error(u"request slot %d holds no terminated path", slot);
                continue;
            }
            path.resize(end);
            folders.push_back(std::move(path));
        }
        // Wiped while the lock is still held, so no request written between reading and clearing
        // is lost. Slots that were skipped are wiped too.
        std::memset(bytes, 0, kRequestSectionBytes);
    }
    munmap(view, kRequestSectionBytes);
    flock(m_fd, LOCK_UN);
    return folders;
}
} // namespace Sentrybox
