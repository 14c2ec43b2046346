#pragma once

// Benchmark support: how many file-system calls a process makes, by kind:
// looks at a file's status (the stat family), writes (write, writev,
// pwrite) and lock calls (fcntl's record locks, flock). The counts come
// from libcorvana_syscall_counts.so, whose functions of those names stand
// before the C library's and count each call on the way to it: a benchmark
// that links the library counts its own process (take the difference
// around the work); another program counts when started with the library
// in LD_PRELOAD and CORVANA_SYSCALL_COUNTS naming a file, into which it
// writes "<stats> <writes> <locks>" as it exits.

#include <cstdint>

// Plain data, as a C function returns it.
struct CorvanaSyscallCounts
{
    std::int64_t stats;
    std::int64_t writes;
    std::int64_t locks;
};

extern "C" [[gnu::visibility("default")]] CorvanaSyscallCounts CorvanaSyscallCountsNow();
