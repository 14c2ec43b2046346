#pragma once

// Test isolation: gives a test its own temporary CORVANA_ROOT (so every
// known folder, the registry store and the runtime folder lie below it) and,
// when asked, its own program folder (CORVANA_PROGRAM_DIR) for the INI files
// that live beside the program. Both variables are restored and the tree is
// deleted when the object goes. Create it in SetUp or at the start of a
// test, before the test starts threads.
//
// The tree stands for a user's home, which lies on a fixed drive: it is made
// in the temporary folder when that is on one, else in /var/tmp
// (FolderOnAFixedDrive). A temporary folder in memory (tmpfs, as /tmp is on
// many systems and in the clean roots of scripts/fresh-root) is a RAM disk
// to the program, which will not keep a backup or a page's folder there
// without asking.

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <linux/magic.h>
#include <optional>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/vfs.h>

namespace corvana::testing
{
// The trees of the scoped roots (and the other trees a test makes outside
// them) alive in this process, for a program that runs out of its time to
// remove from its signal handler (testing/time_limit.cpp): fixed slots,
// each taken, written, then shown.
struct LiveRoot
{
    enum : int
    {
        kFree,
        kTaken,
        kShown
    };
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
};
inline LiveRoot g_liveRoots[64];

// Lists a tree among the live ones (null when no slot is free or the path
// does not fit); HideLiveTree takes it off the list before it goes.
inline LiveRoot* ShowLiveTree(const std::filesystem::path& tree)
{
    const std::string path = tree.string();
    for (LiveRoot& slot : g_liveRoots)
    {
        int free = LiveRoot::kFree;
        if (path.size() < sizeof slot.path &&
            slot.state.compare_exchange_strong(free, LiveRoot::kTaken))
        {
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.state = LiveRoot::kShown;
            return &slot;
        }
    }
    return nullptr;
}

inline void HideLiveTree(LiveRoot* slot)
{
    if (slot != nullptr)
    {
        slot->state = LiveRoot::kFree;
    }
}

// Where a benchmark's trees must lie whatever the medium (it measures a
// tmpfs on purpose); empty for a test's (TreesOnTheMediumMeasured).
inline std::filesystem::path g_measuredMedium;

// Asked of the file system itself: the process's mount table may be a
// test's stand-in, read by the code under test once the test made it.
inline std::filesystem::path FolderOnAFixedDrive()
{
    if (!g_measuredMedium.empty())
    {
        return g_measuredMedium;
    }
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    struct statfs system
    {
    };
    if (statfs(temporary.c_str(), &system) == 0 &&
        (system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC))
    {
        return "/var/tmp";
    }
    return temporary;
}

// A test that starts its own program again to play a part of it (one run
// of the program, say, which the test may kill) names its tree in this
// variable for the child: the child's root (one without a program folder of
// its own) is that tree, taken over rather than made, and it stays when the
// child ends.
inline constexpr char kParentTreeVariable[] = "CORVANA_TEST_PARENT_TREE";

class ScopedRoot
{
public:
    explicit ScopedRoot(bool ownProgramFolder = false)
        : ScopedRoot(ownProgramFolder, FolderOnAFixedDrive())
    {
    }

    // The tree in a folder of the caller's choice (one other users can
    // reach, for a test of several users).
    ScopedRoot(bool ownProgramFolder, const std::filesystem::path& parent)
    {
        if (const char* tree = getenv(kParentTreeVariable); tree != nullptr && !ownProgramFolder)
        {
            m_root = tree;
            m_bTakenOver = true;
            Set("CORVANA_ROOT", m_root.string(), m_oldRoot);
            return;
        }
        std::string pattern = (parent / "corvana-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
        {
            throw std::runtime_error("cannot create a temporary CORVANA_ROOT");
        }
        m_root = pattern;
        m_pLive = ShowLiveTree(m_root);
        Set("CORVANA_ROOT", m_root.string(), m_oldRoot);
        if (ownProgramFolder)
        {
            std::filesystem::create_directories(ProgramFolder());
            Set("CORVANA_PROGRAM_DIR", ProgramFolder().string(), m_oldProgram);
            m_ownsProgram = true;
        }
    }

    ~ScopedRoot()
    {
        Restore("CORVANA_ROOT", m_oldRoot);
        if (m_ownsProgram)
        {
            Restore("CORVANA_PROGRAM_DIR", m_oldProgram);
        }
        HideLiveTree(m_pLive);
        if (!m_bTakenOver)
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_root, ignored);
        }
    }

    ScopedRoot(const ScopedRoot&) = delete;
    ScopedRoot& operator=(const ScopedRoot&) = delete;

    const std::filesystem::path& Root() const { return m_root; }
    // The test's program folder (meaningful when the object owns one).
    std::filesystem::path ProgramFolder() const { return m_root / "program"; }

private:
    static void Set(const char* name, const std::string& value, std::optional<std::string>& old)
    {
        if (const char* current = getenv(name))
        {
            old = current;
        }
        setenv(name, value.c_str(), 1);
    }

    static void Restore(const char* name, const std::optional<std::string>& old)
    {
        if (old)
        {
            setenv(name, old->c_str(), 1);
        }
        else
        {
            unsetenv(name);
        }
    }

    std::filesystem::path m_root;
    std::optional<std::string> m_oldRoot;
    std::optional<std::string> m_oldProgram;
    bool m_ownsProgram = false;
    bool m_bTakenOver = false;
    LiveRoot* m_pLive = nullptr;
};
} // namespace corvana::testing
