#pragma once

// Faults a test child process meets at an exact system call, through a
// seccomp filter on the calling process (install it in a forked child):
// - KillAtRename: the process dies, as by a kill it cannot catch, the
//   moment it renames a file: the worst moment for a writer that replaces
//   a file, when its temporary file has a name and the target is not yet
//   replaced. The parent sees it ended by SIGSYS.
// - RefuseUnnamedFiles: open(O_TMPFILE) fails with EOPNOTSUPP, as on file
//   systems that cannot make a file without a name (FAT).
// - ActAsAFullDisk: file data is answered as a full disk answers it.
// Each returns false when the kernel or the architecture does not allow
// the filter; the test then skips. A filter that hands calls to the test
// instead: testing/held_opens.h.

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace corvana::testing
{
namespace syscall_filter
{
#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArchitecture = 0;
#endif

// A filter that answers `action` to a call: to every call of its number,
// or only when its argument `argument` (its low 32 bits) has one of the bits
// of `value`, equals it or is at least it.
enum class Test
{
    Always,
    HasBits,
    Equals,
    AtLeast,
};

struct Rule
{
    long call;
    unsigned action;
    Test test = Test::Always;
    int argument = 0;
    unsigned value = 0;
};

// The filter's program: each rule's test, then the call allowed.
inline std::vector<sock_filter> Program(const std::vector<Rule>& rules)
{
    using Filter = sock_filter;
    std::vector<Filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    for (const Rule& rule : rules)
    {
        // Reload the call number for each rule: a flag test replaces it.
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (rule.test == Test::Always)
        {
            program.push_back(
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(rule.call), 0, 1));
            program.push_back(BPF_STMT(BPF_RET | BPF_K, rule.action));
            continue;
        }
        program.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(rule.call), 0, 3));
        // The low half of the argument (little-endian).
        const auto low = static_cast<__u32>(
            offsetof(seccomp_data, args) + static_cast<std::size_t>(rule.argument) * sizeof(__u64));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low));
        const unsigned short compare = rule.test == Test::HasBits  ? BPF_JSET
                                       : rule.test == Test::Equals ? BPF_JEQ
                                                                   : BPF_JGE;
        program.push_back(BPF_JUMP(BPF_JMP | compare | BPF_K, rule.value, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, rule.action));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

inline bool Install(const std::vector<Rule>& rules)
{
    if (kArchitecture == 0)
    {
        return false;
    }
    std::vector<sock_filter> program = Program(rules);
    const sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

// Installs a filter whose rules may answer SECCOMP_RET_USER_NOTIF: the
// descriptor a supervisor takes those calls from, -1 when the kernel does
// not allow it.
inline int InstallWithListener(const std::vector<Rule>& rules)
{
    if (kArchitecture == 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    {
        return -1;
    }
    std::vector<sock_filter> program = Program(rules);
    const sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
    return static_cast<int>(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &fprog));
}
} // namespace syscall_filter

inline bool KillAtRename()
{
    using syscall_filter::Rule;
    constexpr unsigned kill = SECCOMP_RET_KILL_PROCESS;
    return syscall_filter::Install({
#ifdef SYS_rename
        Rule{SYS_rename, kill},
#endif
        Rule{SYS_renameat, kill},
        Rule{SYS_renameat2, kill},
    });
}

inline bool RefuseUnnamedFiles()
{
    using syscall_filter::Rule;
    constexpr unsigned refuse = SECCOMP_RET_ERRNO | EOPNOTSUPP;
    constexpr unsigned unnamed = O_TMPFILE & ~O_DIRECTORY;
    return syscall_filter::Install({
#ifdef SYS_open
        Rule{SYS_open, refuse, syscall_filter::Test::HasBits, 1, unnamed},
#endif
        Rule{SYS_openat, refuse, syscall_filter::Test::HasBits, 2, unnamed},
    });
}
// A full disk's answers to file data: copy_file_range, fallocate and writes
// of 64 KiB or more fail with ENOSPC (short writes such as log lines still
// go through), and cloning a file's extents is refused.
inline bool ActAsAFullDisk()
{
    using syscall_filter::Rule;
    using syscall_filter::Test;
    constexpr unsigned full = SECCOMP_RET_ERRNO | ENOSPC;
    constexpr unsigned block = 64u << 10;
    return syscall_filter::Install({
        Rule{SYS_copy_file_range, full},
        Rule{SYS_fallocate, full},
        Rule{SYS_ioctl, SECCOMP_RET_ERRNO | EOPNOTSUPP, Test::Equals, 1, FICLONE},
        Rule{SYS_write, full, Test::AtLeast, 2, block},
        Rule{SYS_pwrite64, full, Test::AtLeast, 2, block},
    });
}
} // namespace corvana::testing
