/*
 * Exercises loading, binding, file-name queries and pinning against real shared objects placed in
 * a temporary program folder. The fixture copies a probe library there, and the tests load it
 * under various names, call its exports and check which file answered. Failure cases compare the
 * last error with the expected code. The pinning test asks the system loader directly whether a
 * file is still held, so it does not depend on the module code's own records.
 */
#include "platform/base/last_error.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "platform/module/pinned_library.h"
#include "testing/scoped_root.h"

#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>

namespace platform::module
{
namespace
{
namespace stdfs = std::filesystem;

using AnswerFn = int (*)();
using OwnFileFn = void (*)(char*, std::size_t);

// A function of the test program itself, for the module that holds it.
void InTheExecutable() {}

// A program folder of the test's own holding the probe library, which the
// build keeps outside the real program folder.
class ProbeInProgramFolder : public ::testing::Test
{
protected:
    // The scoped root is a member and so exists before this runs; a failed copy throws and fails
    // the test before its body.
    void SetUp() override
    {
        stdfs::copy_file(stdfs::path(CORVANA_TEST_MODULE_DIR) / "module_probe" / "ModuleProbe.so",
                         Probe());
    }

    stdfs::path Probe() const { return m_root.ProgramFolder() / "ModuleProbe.so"; }

    corvana::testing::ScopedRoot m_root{true};
};

TEST_F(ProbeInProgramFolder, FindsTheLibraryInTheProgramFolderUnderItsWindowsNames)
{
    // The lower-case name becomes "moduleprobe.so", which matches no file exactly and must be
    // found by the folder scan. The last name takes the absolute path branch, with the same change
    // of extension.
    const std::string names[] = {"ModuleProbe.dll", "ModuleProbe", "ModuleProbe.so",
                                 "moduleprobe.DLL",
                                 (m_root.ProgramFolder() / "ModuleProbe.dll").string()};
    for (const std::string& name : names)
    {
        HMODULE module = LoadLibrary(name);
        ASSERT_NE(module, nullptr) << name << ": " << GetLastLoadError();
        auto answer = GetProc<AnswerFn>(module, "ModuleProbe_Answer");
        ASSERT_NE(answer, nullptr) << name;
        EXPECT_EQ(answer(), 42);
        // The file's real spelling is expected whatever name was asked for, since the loader gets
        // the path found on disk.
        EXPECT_EQ(GetModuleFileName(module), Probe()) << name;
        EXPECT_TRUE(FreeLibrary(module));
    }
    HMODULE wide = LoadLibrary(u"ModuleProbe.dll");
    EXPECT_NE(wide, nullptr);
    FreeLibrary(wide);
}

TEST(LoadLibrary, MissingOrBrokenLibrariesAreClearErrors)
{
    corvana::testing::ScopedRoot root(true);
    // The file exists, so the lookup succeeds and the error has to come from the loader rejecting
    // its content.
    std::ofstream(root.ProgramFolder() / "Broken.so") << "not an ELF file";
    const struct
    {
        const char* name;
        DWORD error;
    } cases[] = {
        {"Nowhere.dll", ERROR_MOD_NOT_FOUND},
        {"libc.so.6", ERROR_MOD_NOT_FOUND}, // the system's library path is never searched
        {"Broken.dll", ERROR_BAD_EXE_FORMAT},
        {"", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
    {
        // Reset so that a code left by the previous case cannot satisfy the check.
        base::SetLastError(0);
        EXPECT_EQ(LoadLibrary(c.name), nullptr) << c.name;
        EXPECT_EQ(base::GetLastError(), c.error) << c.name;
        EXPECT_FALSE(GetLastLoadError().empty()) << c.name;
    }
    // With the program folder pointed elsewhere the libraries beside the
    // executable still load.
    HMODULE module = LoadLibrary("libcorvana_platform.dll");
    ASSERT_NE(module, nullptr) << GetLastLoadError();
    EXPECT_EQ(GetModuleFileName(module), fs::ExecutableFolder() / "libcorvana_platform.so");
    // The library itself is valid here, so this failure can only concern the function name; the
    // null module below must be told apart by its own code.
    EXPECT_EQ(GetProcAddress(module, "ModuleProbe_Missing"), nullptr);
    EXPECT_EQ(base::GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(nullptr, "ModuleProbe_Answer"), nullptr);
    EXPECT_EQ(base::GetLastError(), ERROR_INVALID_HANDLE);
    FreeLibrary(module);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(ProbeInProgramFolder, NamesTheLibraryItselfAndTheExecutable)
{
    HMODULE module = LoadLibrary("ModuleProbe");
    ASSERT_NE(module, nullptr);
    char buffer[4096];
    // The library writes its own file name into the buffer, which shows that the lookup by address
    // works from inside a loaded object.
    GetProc<OwnFileFn>(module, "ModuleProbe_OwnFile")(buffer, sizeof(buffer));
    EXPECT_EQ(stdfs::path(buffer), Probe());
    FreeLibrary(module);

    EXPECT_EQ(GetModuleFileName(nullptr), fs::ExecutablePath());
    // Made canonical because the loader may list the executable under another spelling of its
    // path.
    EXPECT_EQ(
        stdfs::canonical(GetModuleFileNameOf(reinterpret_cast<const void*>(&InTheExecutable))),
        fs::ExecutablePath());
    EXPECT_TRUE(GetModuleFileNameOf(nullptr).empty());
}

// Whether the loader still holds the file, without loading it.
bool StillLoaded(const stdfs::path& file)
{
    // RTLD_NOLOAD yields a handle only for an object already in the process. That handle is a
    // reference of its own and must be closed, or the check would itself keep a plain library
    // loaded.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
    {
        dlclose(handle);
    }
    return handle != nullptr;
}

TEST_F(ProbeInProgramFolder, APinnedLibraryOutlivesEveryFreeAndAPlainOneItsLast)
{
    HMODULE plain = LoadLibrary("ModuleProbe");
    ASSERT_NE(plain, nullptr);
    // The second load shares the handle and adds a reference, so the first free below leaves the
    // library loaded and only the second unloads it.
    HMODULE again = LoadLibrary("ModuleProbe");
    EXPECT_EQ(again, plain);
    FreeLibrary(again);
    EXPECT_TRUE(StillLoaded(Probe()));
    FreeLibrary(plain);
    EXPECT_FALSE(StillLoaded(Probe()));

    // Pinned by the first load or by a later one, freed by every holder;
    // each a file of its own, so the cases never share an object.
    for (const bool pinFirst : {true, false})
    {
        const stdfs::path file =
            m_root.ProgramFolder() / (pinFirst ? "PinnedFirst.so" : "PinnedLater.so");
        stdfs::copy_file(Probe(), file);
        HMODULE first = pinFirst ? LoadPinnedLibrary(file.string()) : LoadLibrary(file.string());
        ASSERT_NE(first, nullptr) << GetLastLoadError();
        // In the second round the pin arrives after a plain load and uses a wide, relative name
        // without extension, which must still lead to the same object.
        HMODULE second = pinFirst ? LoadLibrary(file.string()) : LoadPinnedLibrary(u"PinnedLater");
        EXPECT_EQ(second, first);
        // Both holders free as usual and get TRUE, although the handle is pinned and no reference
        // is dropped.
        EXPECT_TRUE(FreeLibrary(second));
        EXPECT_TRUE(FreeLibrary(first));
        EXPECT_TRUE(StillLoaded(file)) << file;
        // The same handle must come back and its functions must still work after every holder has
        // freed it.
        HMODULE reloaded = LoadPinnedLibrary(file.string());
        EXPECT_EQ(reloaded, first);
        ASSERT_NE(reloaded, nullptr);
        EXPECT_EQ(GetProc<AnswerFn>(reloaded, "ModuleProbe_Answer")(), 42);
        FreeLibrary(reloaded);
    }
    // A pinned load reports a missing file with the same code as a plain one.
    EXPECT_EQ(LoadPinnedLibrary("NoSuchProbe"), nullptr);
    EXPECT_EQ(base::GetLastError(), ERROR_MOD_NOT_FOUND);
}
} // namespace
} // namespace platform::module
