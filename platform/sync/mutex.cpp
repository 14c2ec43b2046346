#include "platform/sync/mutex.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "platform/sync/kernel_object.h"
#include "platform/sync/thread.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sync
{
namespace
{
class CMutex : public detail::CKernelObject
{
public:
    bool TryAcquire(DWORD threadId) override
    {
        if (m_owner == threadId)
        {
            ++m_count;
            return true;
        }
        if (m_owner != 0 || !TakeAcrossProcesses())
        {
            return false;
        }
        m_owner = threadId;
        m_count = 1;
        return true;
    }

    // Under KernelLock.
    bool Release(DWORD threadId)
    {
        if (m_owner != threadId)
        {
            return false;
        }
        if (--m_count == 0)
        {
            m_owner = 0;
            ReleaseAcrossProcesses();
            WakeWaiters();
        }
        return true;
    }

protected:
    virtual bool TakeAcrossProcesses() { return true; }
    virtual void ReleaseAcrossProcesses() {}

private:
    DWORD m_owner = 0;
    unsigned m_count = 0;
};

// Bytes of the lock file that carry record locks (open file description
// locks, so each open of the file is its own owner).
enum LockByte : off_t
{
    kGuard = 0,    // held while a process opens the mutex
    kPresence = 1, // read-locked by every process that has it open
    kOwnership = 2,
};

bool RecordLock(int fd, short type, off_t byte, bool wait)
{
    struct flock lock
    {
    };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    int rc;
    do
    {
        rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR && wait);
    return rc == 0;
}

class CNamedMutex;
struct NamedRegistry
{
    std::mutex lock;
    std::map<std::string, std::weak_ptr<CNamedMutex>> objects;
};

// A forked child starts with no named mutexes of its own: the parent's
// share their lock files' open descriptions (and so their locks) with it.
NamedRegistry* g_named = new NamedRegistry;
const int g_namedAtFork = pthread_atfork(nullptr, nullptr, [] { g_named = new NamedRegistry; });

NamedRegistry& Named()
{
    return *g_named;
}

class CNamedMutex final : public CMutex
{
public:
    CNamedMutex(std::string key, int fd) : m_key(std::move(key)), m_fd(fd) {}
    ~CNamedMutex() override
    {
        close(m_fd);
        std::lock_guard lock(Named().lock);
        auto it = Named().objects.find(m_key);
        if (it != Named().objects.end() && it->second.expired())
        {
            Named().objects.erase(it);
        }
    }

    bool IsPolled() const override { return true; }

private:
    bool TakeAcrossProcesses() override { return RecordLock(m_fd, F_WRLCK, kOwnership, false); }
    void ReleaseAcrossProcesses() override { RecordLock(m_fd, F_UNLCK, kOwnership, false); }

    const std::string m_key;
    const int m_fd;
};

struct ParsedName
{
    fs::RuntimeScope scope;
    std::string name; // UTF-8, without the namespace prefix
};

std::optional<ParsedName> ParseName(std::u16string_view name)
{
    ParsedName parsed{fs::RuntimeScope::Session, {}};
    if (name.starts_with(u"Global\\"))
    {
        parsed.scope = fs::RuntimeScope::Global;
        name.remove_prefix(7);
    }
    else if (name.starts_with(u"Local\\"))
    {
        name.remove_prefix(6);
    }
    auto utf8 = base::Utf16ToUtf8Strict(name);
    if (!utf8 || utf8->empty() || utf8->find('\\') != std::string::npos)
    {
        base::SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    if (utf8->size() > 200)
    {
        base::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    parsed.name = std::move(*utf8);
    return parsed;
}

// The lock file's name: letters, digits and a few marks as they are, every
// other byte as %XX, so no name can leave the folder.
std::string LockFileName(const std::string& name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "corvana-mutex-";
    for (unsigned char c : name)
    {
        bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("._-{}() ").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain)
        {
            out.push_back(static_cast<char>(c));
        }
        else
        {
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return out + ".lock";
}

// Whether a process has the lock file open as a holder of its mutex.
bool PresenceHeld(int fd)
{
    struct flock probe
    {
    };
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kPresence;
    probe.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Whether the lock file at the path, which this user may not write, is
// held: false when it cannot be opened at all.
bool HeldReadOnly(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    const bool held = PresenceHeld(fd);
    close(fd);
    return held;
}

// Opens the named mutex's lock file and marks this process as a holder;
// existed tells whether another process had it open already.
std::shared_ptr<CNamedMutex> OpenNamed(const ParsedName& parsed, const std::string& key,
                                       bool initialOwner, bool& existed)
{
    auto folder = fs::GetRuntimeFolder(parsed.scope);
    if (!folder)
    {
        return nullptr;
    }
    // A machine-wide name is readable by all (so they can look whether it
    // exists) and written by its maker alone.
    const bool global = parsed.scope == fs::RuntimeScope::Global;
    const mode_t permissions = global ? 0644 : 0600;
    std::string path = (*folder / LockFileName(parsed.name)).string();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (fd < 0 && errno == EACCES)
    {
        // Another user's file: their mutex while one of their processes
        // holds it, else a name this user cannot take.
        base::SetLastError(HeldReadOnly(path) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (fd < 0)
    {
        base::SetLastErrorFromErrno();
        return nullptr;
    }
    struct stat info
    {
    };
    if (global && fstat(fd, &info) == 0 && info.st_uid == geteuid())
    {
        fchmod(fd, permissions);
    }
    if (!RecordLock(fd, F_WRLCK, kGuard, true))
    {
        base::SetLastErrorFromErrno();
        close(fd);
        return nullptr;
    }
    existed = !RecordLock(fd, F_WRLCK, kPresence, false);
    RecordLock(fd, F_RDLCK, kPresence, true);
    auto mutex = std::make_shared<CNamedMutex>(key, fd);
    if (!existed && initialOwner)
    {
        std::lock_guard lock(detail::KernelLock());
        mutex->TryAcquire(GetCurrentThreadId());
    }
    RecordLock(fd, F_UNLCK, kGuard, false);
    return mutex;
}
} // namespace

HANDLE CreateMutex(BOOL initialOwner, const char16_t* name)
{
    if (!name || !*name)
    {
        auto mutex = std::make_shared<CMutex>();
        if (initialOwner)
        {
            std::lock_guard lock(detail::KernelLock());
            mutex->TryAcquire(GetCurrentThreadId());
        }
        HANDLE handle = detail::AddHandle(std::move(mutex));
        base::SetLastError(ERROR_SUCCESS);
        return handle;
    }
    auto parsed = ParseName(name);
    if (!parsed)
    {
        return nullptr;
    }
    std::string key = (parsed->scope == fs::RuntimeScope::Global ? "G:" : "L:") + parsed->name;
    std::shared_ptr<CNamedMutex> mutex;
    bool existed = true;
    {
        std::lock_guard lock(Named().lock);
        mutex = Named().objects[key].lock();
        if (!mutex)
        {
            mutex = OpenNamed(*parsed, key, initialOwner != FALSE, existed);
            if (!mutex)
            {
                Named().objects.erase(key);
                return nullptr;
            }
            Named().objects[key] = mutex;
        }
    }
    HANDLE handle = detail::AddHandle(std::move(mutex));
    base::SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

bool NamedMutexExists(const char16_t* name)
{
    auto parsed = name && *name ? ParseName(name) : std::nullopt;
    if (!parsed)
    {
        return false;
    }
    const std::string key =
        (parsed->scope == fs::RuntimeScope::Global ? "G:" : "L:") + parsed->name;
    {
        std::lock_guard lock(Named().lock);
        auto it = Named().objects.find(key);
        if (it != Named().objects.end() && !it->second.expired())
        {
            return true;
        }
    }
    auto folder = fs::GetRuntimeFolder(parsed->scope);
    if (!folder)
    {
        return false;
    }
    // A file this user cannot open is no holder's: every holder's file
    // is readable by all who share its name.
    return HeldReadOnly((*folder / LockFileName(parsed->name)).string());
}

BOOL ReleaseMutex(HANDLE handle)
{
    auto mutex = detail::FindHandleOf<CMutex>(handle);
    if (!mutex)
    {
        return FALSE;
    }
    std::lock_guard lock(detail::KernelLock());
    if (!mutex->Release(GetCurrentThreadId()))
    {
        base::SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
} // namespace platform::sync
