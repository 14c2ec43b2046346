/*
 * Keeps a cached tree for each store file and runs the callers' functions on it. ReadRegistry and
 * WriteRegistry find the file's cache entry, lock its mutex and call Prepare, which reloads the
 * tree when the file on disk is not the one remembered. A write also holds a lock file across
 * reload, change and save. The order is mutex first, then lock file.
 */
#include "platform/config/registry_store.h"

#include "platform/base/last_error.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/known_folders.h"
#include "platform/sync/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::config
{
namespace
{
namespace stdfs = std::filesystem;

// Compared to tell whether the file was replaced or altered since it was loaded. The default size
// of -1 stands for a missing file and matches no real one.
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long modified = 0;

    bool operator==(const Identity&) const = default;
};

// What this process knows of one store file.
struct CachedStore
{
    std::mutex lock;
    RegistryRoots roots;
    std::optional<Identity> identity; // of the file the roots came from; nullopt: none yet
    bool corrupt = false;
};

struct Stores
{
    std::mutex lock;
    std::map<stdfs::path, std::unique_ptr<CachedStore>> files;
};

// Never destroyed; a forked child starts with an empty cache (and fresh
// locks, which the parent's threads may have held).
Stores* g_stores = new Stores;
const int g_atFork = pthread_atfork(nullptr, nullptr, [] { g_stores = new Stores; });

const char16_t* HiveName(RegistryHive hive)
{
    switch (hive)
    {
    case RegistryHive::LocalMachine:
        return u"HKEY_LOCAL_MACHINE";
    case RegistryHive::CurrentUser:
        return u"HKEY_CURRENT_USER";
    case RegistryHive::Users:
        return u"HKEY_USERS";
    }
    return u"";
}

stdfs::path StoreFile(RegistryHive hive)
{
    if (hive == RegistryHive::CurrentUser)
    {
        return fs::GetRegistryFolder(fs::RegistryScope::User) / "user.reg";
    }
    // LocalMachine and Users share one file, and with it one cache entry and one mutex.
    return fs::GetRegistryFolder(fs::RegistryScope::Machine) / "machine.reg";
}

CachedStore& Cached(const stdfs::path& file)
{
    // This lock covers just the lookup. Entries are not erased, so the reference stays good after
    // it is released.
    std::lock_guard lock(g_stores->lock);
    auto& slot = g_stores->files[file];
    if (!slot)
    {
        slot = std::make_unique<CachedStore>();
    }
    return *slot;
}

Identity IdentityOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino, info.st_size,
            static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Brings the cached tree up to the file on disk; false with the last error
// set when the file cannot be read.
bool Refresh(const stdfs::path& file, CachedStore& store)
{
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno != ENOENT)
        {
            base::SetLastErrorFromErrno();
            return false;
        }
        store.roots.clear();
        store.identity = Identity{};
        store.corrupt = false;
        return true;
    }
    struct stat info
    {
    };
    // Taken from the open descriptor, not the path: if a writer renames a new file into place now,
    // identity and bytes still belong to the same old file.
    fstat(fd, &info);
    if (store.identity == IdentityOf(info))
    {
        close(fd);
        return true;
    }
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR))
    {
        if (n > 0)
        {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // close may change errno, so it is saved first.
    int readErrno = errno;
    close(fd);
    if (n < 0)
    {
        base::SetLastError(base::Win32ErrorFromErrno(readErrno));
        return false;
    }
    auto roots = ParseRegistry(text);
    // The identity is recorded for a damaged file too, so it is not parsed again until it changes.
    store.corrupt = !roots;
    store.roots = roots ? std::move(*roots) : RegistryRoots{};
    store.identity = IdentityOf(info);
    return true;
}

LONG Prepare(const stdfs::path& file, CachedStore& store)
{
    if (!Refresh(file, store))
    {
        return static_cast<LONG>(base::GetLastError());
    }
    return store.corrupt ? static_cast<LONG>(ERROR_BADDB) : static_cast<LONG>(ERROR_SUCCESS);
}

CRegistryKey& Root(CachedStore& store, RegistryHive hive)
{
    // Creates the root if the file had none, even for a read; the next save then writes it out as
    // an empty key.
    CRegistryKey& root = store.roots[HiveName(hive)];
    root.name = HiveName(hive);
    return root;
}
} // namespace

// The function runs with the store's mutex held, so it must not call back into the registry for
// the same file. Pointers into the tree must not outlive the call, since a later reload replaces
// it.
LONG ReadRegistry(RegistryHive hive, const std::function<LONG(const CRegistryKey& root)>& read)
{
    const stdfs::path file = StoreFile(hive);
    CachedStore& store = Cached(file);
    std::lock_guard lock(store.lock);
    if (LONG error = Prepare(file, store))
    {
        return error;
    }
    return read(Root(store, hive));
}

LONG WriteRegistry(RegistryHive hive,
                   const std::function<LONG(CRegistryKey& root, bool& changed)>& write)
{
    const stdfs::path file = StoreFile(hive);
    CachedStore& store = Cached(file);
    std::lock_guard lock(store.lock);
    if (!fs::EnsureFolderTree(file.parent_path()))
    {
        return static_cast<LONG>(base::GetLastError());
    }
    sync::CFileLock fileLock(stdfs::path(file) += ".lock", sync::CFileLock::Mode::Exclusive);
    if (!fileLock.IsHeld())
    {
        return static_cast<LONG>(base::GetLastError());
    }
    // Must come after the file lock: a process saving between our reload and our save would have
    // its change overwritten.
    if (LONG error = Prepare(file, store))
    {
        return error;
    }
    bool changed = false;
    LONG result = write(Root(store, hive), changed);
    // A function that alters the tree without setting changed leaves the cache different from the
    // disk, and the unchanged identity hides it.
    if (!changed)
    {
        return result;
    }
    if (!fs::WriteFileAtomically(file, SerializeRegistry(store.roots)))
    {
        store.identity.reset(); // drop the unsaved change: reload from disk next time
        return static_cast<LONG>(base::GetLastError());
    }
    struct stat info
    {
    };
    // Spares the next call from reading back our own save. If stat fails, the old identity stays
    // and that call reloads.
    if (stat(file.c_str(), &info) == 0)
    {
        store.identity = IdentityOf(info);
    }
    return result;
}
} // namespace platform::config
