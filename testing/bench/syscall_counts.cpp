/*
 * Counts the file status, write and lock calls of a program by standing between it and the C
 * library. Each function exported here bears a C library name, adds one to a shared atomic counter
 * and hands its arguments on to the next definition of that name, which it looks up on its first
 * call and keeps. The totals only grow; they are read inside the process with
 * CorvanaSyscallCountsNow, or written at exit to the file that CORVANA_SYSCALL_COUNTS names.
 */
#include "testing/bench/syscall_counts.h"

// No header that declares the functions counted here is included: their
// definitions below stand for the C library's, whose declarations differ
// from them in what C++ sees (exception specifications, attributes).
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/types.h>

// Declarations are enough, as the structures are only passed on by pointer.
struct stat;
struct stat64;
struct statx;
struct iovec;

namespace
{
// Initialised at compile time, so calls made by other libraries' constructors, before this file's
// dynamic initialisation, are counted too.
std::atomic<std::int64_t> g_stats{0};
std::atomic<std::int64_t> g_writes{0};
std::atomic<std::int64_t> g_locks{0};

// The C library's function of that name.
template <typename Function>
Function Next(const char* name)
{
    // RTLD_NEXT searches the objects loaded after this one. A plain lookup could find the function
    // defined here, which would then call itself without end.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Count(std::atomic<std::int64_t>& counter)
{
    // Relaxed order is enough: no increment is lost, and no other data depends on the counters.
    counter.fetch_add(1, std::memory_order_relaxed);
}

// fcntl's record-lock commands (F_GETLK ... F_SETLKW, F_OFD_GETLK ... F_OFD_SETLKW).
bool IsLock(int command)
{
    // Written as numbers because fcntl.h is not included. Asking about a lock counts like taking
    // one, while F_SETFL (4) falls outside both ranges.
    return (command >= 5 && command <= 7) || (command >= 36 && command <= 38);
}

// Written as a program started with the library in LD_PRELOAD exits.
struct CountsAtExit
{
    // Runs as a static object's destructor, so a process that ends by _exit or a signal writes
    // nothing.
    ~CountsAtExit()
    {
        const char* file = std::getenv("CORVANA_SYSCALL_COUNTS");
        if (file == nullptr || *file == 0)
        {
            return;
        }
        // Mode "w" replaces the contents, so when several processes share the variable, the file
        // holds the counts of the last one to write.
        if (FILE* out = std::fopen(file, "w"))
        {
            // Read before the line is printed, so the write of this very file is not among the
            // counts. The order is stats, writes, locks.
            const CorvanaSyscallCounts now = CorvanaSyscallCountsNow();
            std::fprintf(out, "%lld %lld %lld\n", static_cast<long long>(now.stats),
                         static_cast<long long>(now.writes), static_cast<long long>(now.locks));
            std::fclose(out);
        }
    }
} g_countsAtExit;
} // namespace

extern "C"
{
    CorvanaSyscallCounts CorvanaSyscallCountsNow()
    {
        // Three separate loads, not one instant: with other threads running, the numbers may be
        // slightly apart. To measure a stretch of work, subtract an earlier reading from a later
        // one.
        return {g_stats.load(std::memory_order_relaxed), g_writes.load(std::memory_order_relaxed),
                g_locks.load(std::memory_order_relaxed)};
    }

// The stat family, each counted once on its way to the C library.
#define CORVANA_COUNTED_STAT(name, params, args)                                                   \
    [[gnu::visibility("default")]] int name params                                                 \
    {                                                                                              \
        static const auto next = Next<int(*) params>(#name);                                       \
        Count(g_stats);                                                                            \
        return next args;                                                                          \
    }
    // The macro uses its parameter list twice, for the definition and for the pointer type, so the
    // two cannot differ. The 64 forms are names of their own that a program may be linked to, and
    // need their own entry. Counting comes before the call, so a failed one, such as for a missing
    // path, counts as well.
    CORVANA_COUNTED_STAT(stat, (const char* path, struct stat* info), (path, info))
    CORVANA_COUNTED_STAT(lstat, (const char* path, struct stat* info), (path, info))
    CORVANA_COUNTED_STAT(fstat, (int fd, struct stat* info), (fd, info))
    CORVANA_COUNTED_STAT(fstatat, (int folder, const char* path, struct stat* info, int flags),
                         (folder, path, info, flags))
    CORVANA_COUNTED_STAT(stat64, (const char* path, struct stat64* info), (path, info))
    CORVANA_COUNTED_STAT(lstat64, (const char* path, struct stat64* info), (path, info))
    CORVANA_COUNTED_STAT(fstat64, (int fd, struct stat64* info), (fd, info))
    CORVANA_COUNTED_STAT(fstatat64, (int folder, const char* path, struct stat64* info, int flags),
                         (folder, path, info, flags))
    CORVANA_COUNTED_STAT(statx,
                         (int folder, const char* path, int flags, unsigned mask,
                          struct statx* info),
                         (folder, path, flags, mask, info))
#undef CORVANA_COUNTED_STAT

    [[gnu::visibility("default")]] ssize_t write(int fd, const void* data, size_t size)
    {
        static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
        Count(g_writes);
        return next(fd, data, size);
    }

    [[gnu::visibility("default")]] ssize_t writev(int fd, const struct iovec* parts, int count)
    {
        static const auto next = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
        // One call, one count, however many parts it carries.
        Count(g_writes);
        return next(fd, parts, count);
    }

    [[gnu::visibility("default")]] ssize_t pwrite(int fd, const void* data, size_t size, off_t at)
    {
        static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
        Count(g_writes);
        return next(fd, data, size, at);
    }

    [[gnu::visibility("default")]] ssize_t pwrite64(int fd, const void* data, size_t size,
                                                    off64_t at)
    {
        static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
        Count(g_writes);
        return next(fd, data, size, at);
    }

// fcntl's third argument, whatever the command, passes through as a pointer.
#define CORVANA_COUNTED_FCNTL(name)                                                                \
    [[gnu::visibility("default")]] int name(int fd, int command, ...)                              \
    {                                                                                              \
        static const auto next = Next<int (*)(int, int, void*)>(#name);                            \
        va_list rest;                                                                              \
        va_start(rest, command);                                                                   \
        void* argument = va_arg(rest, void*);                                                      \
        va_end(rest);                                                                              \
        if (IsLock(command))                                                                       \
        {                                                                                          \
            Count(g_locks);                                                                        \
        }                                                                                          \
        return next(fd, command, argument);                                                        \
    }
    // A lock command such as 6 is counted and passed on; any other, such as 3, is only passed on.
    CORVANA_COUNTED_FCNTL(fcntl)
    CORVANA_COUNTED_FCNTL(fcntl64)
#undef CORVANA_COUNTED_FCNTL

    [[gnu::visibility("default")]] int flock(int fd, int operation)
    {
        static const auto next = Next<int (*)(int, int)>("flock");
        // Every operation counts, unlocking included: taking and releasing a lock adds 2.
        Count(g_locks);
        return next(fd, operation);
    }
}
