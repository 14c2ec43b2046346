// The cabinet library binding at its edges, in a program folder of the
// test's own: Packhold missing (every call then fails with its own log
// line), a Packhold that lacks one of its eight names (it is freed again),
// and a second Create on a held session.

#include "app/sync/contacts/tests/logged_test.h"
#include "app/windows/backup/APIProvider.h"

#include <dlfcn.h>
#include <functional>

namespace
{
namespace stdfs = std::filesystem;

// Checks CAPIProvider by its answers and its log: LoggedBy runs one call and returns its answer
// with the lines that call added, and the tests compare the pair as a whole, so a missing, extra
// or reordered line fails too. A test that needs a library copies one as Packhold.so into its
// program folder before Create, since Create is what loads it. Module finds the builds made for
// the tests, and IsLoaded asks the dynamic loader whether a copy is still held. Every provider
// ends with Destroy, after which it is not touched again.
class PackholdBinding : public LoggedTest
{
protected:
    // The lines logged by the call, and what it answered.
    std::pair<bool, std::vector<std::u16string>> LoggedBy(const std::function<bool()>& call)
    {
        // The count taken here cuts off what earlier calls logged: with 3 lines before and 5
        // after, only the last two are returned. The log must not shrink during the call.
        const std::size_t before = m_lines->size();
        const bool answer = call();
        // Both iterators are taken after the call, because lines added by it can move the vector's
        // storage.
        return {answer, {m_lines->begin() + static_cast<std::ptrdiff_t>(before), m_lines->end()}};
    }
    static stdfs::path Module(const std::string& target)
    {
        return stdfs::path(CORVANA_TEST_MODULE_DIR) / target / "Packhold.so";
    }
    static bool IsLoaded(const stdfs::path& file)
    {
        // RTLD_NOLOAD answers null for a library that is not loaded instead of loading it, so the
        // question does not change what it measures.
        void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (module)
        {
            // A successful dlopen adds a reference even with RTLD_NOLOAD. Kept, it would hold the
            // library in memory and the check after Destroy would fail.
            dlclose(module);
        }
        return module != nullptr;
    }
};

using Lines = std::vector<std::u16string>;

TEST_F(PackholdBinding, WithoutPackholdEveryCallFailsWithItsOwnText)
{
    auto* provider = new CAPIProvider();
    EXPECT_EQ(LoggedBy([&] { return provider->Create(nullptr, nullptr); }),
              std::pair(false, Lines{u"Debug|CAPIProvider--LoadPlugin failed"}));

    // The records start as zeros, so the checks after the loop can see whether a failed call wrote
    // to them.
    LastBackupInfo last{};
    DiskSpaceInfo space{};
    EstimatedInfo estimate{};
    const std::int32_t operation = enumBROperation_Backup;
    struct Case
    {
        const char* name;
        std::function<bool()> call;
        Lines lines;
    };
    // All cases run on the one provider whose Create failed. The three record getters log
    // GetInfo's line first and their own second; the setters stop at a single line of their own.
    const std::vector<Case> cases = {
        {"Init",
         [&] { return provider->Init(u"/b", u"p", u"/e"); },
         {u"Debug|CAPIProvider--Init failed: handle == NULL"}},
        {"SetParam",
         [&] { return provider->SetParam(enumCabinetParam_Operation, &operation); },
         {u"Debug|CAPIProvider--SetParam failed: handle == NULL"}},
        {"GetInfo",
         [&] { return provider->GetInfo(enumCabinetInfo_LastBackup, &last); },
         {u"Debug|CAPIProvider--GetInfo failed: handle == NULL"}},
        {"Apply",
         [&] { return provider->Apply(); },
         {u"Debug|CAPIProvider--Apply failed: handle == NULL"}},
        {"Cancel",
         [&] { return provider->Cancel(); },
         {u"Debug|CAPIProvider--Cancel failed: handle == NULL"}},
        {"SetSourcePath",
         [&] { return provider->SetSourcePath(u"/b"); },
         {u"Debug|CAPIProvider--SetSourcePath failed: handle == NULL"}},
        {"SetCabinetName",
         [&] { return provider->SetCabinetName(u"p"); },
         {u"Debug|CAPIProvider--SetCabinetName failed: handle == NULL"}},
        {"SetTargetPath",
         [&] { return provider->SetTargetPath(u"/e"); },
         {u"Debug|CAPIProvider--SetTargetPath failed: handle == NULL"}},
        {"SetOperation",
         [&] { return provider->SetOperation(operation); },
         {u"Debug|CAPIProvider--SetOperation failed: handle == NULL"}},
        {"GetLastBackupInfo",
         [&] { return provider->GetLastBackupInfo(&last); },
         {u"Debug|CAPIProvider--GetInfo failed: handle == NULL",
          u"Debug|CAPIProvider--GetLastBackupInfo failed"}},
        {"GetDiskSpaceInfo",
         [&] { return provider->GetDiskSpaceInfo(&space); },
         {u"Debug|CAPIProvider--GetInfo failed: handle == NULL",
          u"Debug|CAPIProvider--GetDiskSpaceInfo failed"}},
        {"GetEstimatedInfo",
         [&] { return provider->GetEstimatedInfo(&estimate); },
         {u"Debug|CAPIProvider--GetInfo failed: handle == NULL",
          u"Debug|CAPIProvider--GetEstimatedInfo failed"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(LoggedBy(c.call), std::pair(false, c.lines)) << c.name;
    }
    EXPECT_EQ(last.lExists, 0);
    EXPECT_EQ(space.i64Free, 0);
    // Destroy is called for its log alone: the true comes from the lambda, and the empty list says
    // that ending a provider without a session logs nothing.
    EXPECT_EQ(LoggedBy(
                  [&]
                  {
                      provider->Destroy();
                      return true;
                  }),
              std::pair(true, Lines{}));
}

TEST_F(PackholdBinding, APackholdLackingAnyOfItsNamesIsNotUsedAndIsFreedAgain)
{
    struct Case
    {
        std::string module;
        bool used;
    };
    // The whole library is the control: it shows that copying and loading work, so a refusal in
    // the other eight cases comes from the name left out.
    std::vector<Case> cases = {{"scripted_packhold", true}};
    for (const char* name :
         {"Create", "Destroy", "Init", "UnInit", "SetParam", "GetInfo", "Apply", "Cancel"})
    {
        cases.push_back({std::string("packhold_without_") + name, false});
    }
    for (const Case& c : cases)
    {
        // A program folder for each library, so none is loaded from another's file.
        corvana::testing::ScopedRoot folder(true);
        const stdfs::path installed = folder.ProgramFolder() / "Packhold.so";
        stdfs::copy_file(Module(c.module), installed);
        auto* provider = new CAPIProvider();
        const Lines expected = {c.used ? u"Debug|CAPIProvider--m_pfnCreate successfully"
                                       : u"Debug|CAPIProvider--LoadPlugin failed"};
        EXPECT_EQ(LoggedBy([&] { return provider->Create(nullptr, nullptr); }),
                  std::pair(c.used, expected))
            << c.module;
        // Asked before Destroy, so for an incomplete library it is the failed Create itself that
        // must have freed it. For the whole one, Destroy does so below.
        EXPECT_EQ(IsLoaded(installed), c.used) << c.module;
        EXPECT_EQ(provider->HasSession(), c.used) << c.module;
        provider->Destroy();
        EXPECT_FALSE(IsLoaded(installed)) << c.module;
    }
}

TEST_F(PackholdBinding, ASecondCreateKeepsTheSessionItHolds)
{
    stdfs::copy_file(stdfs::path(std::getenv("CORVANA_BIN_DIR")) / "Packhold.so",
                     m_root.ProgramFolder() / "Packhold.so");
    auto* provider = new CAPIProvider();
    EXPECT_EQ(LoggedBy([&] { return provider->Create(nullptr, nullptr); }),
              std::pair(true, Lines{u"Debug|CAPIProvider--m_pfnCreate successfully"}));
    // The second call answers true although its line says "failed": the answer tells that a
    // session is held, not that a new one was made.
    EXPECT_EQ(LoggedBy([&] { return provider->Create(nullptr, nullptr); }),
              std::pair(true, Lines{u"Debug|CAPIProvider--Create failed: handle has existed"}));
    EXPECT_TRUE(provider->HasSession());
    // The session still answers: the second Create did not lose it.
    EXPECT_EQ(LoggedBy([&] { return provider->SetSourcePath(u"/nowhere"); }),
              std::pair(true, Lines{u"Debug|CAPIProvider--m_pfnSetParam successfully",
                                    u"Debug|CAPIProvider--SetSourcePath successfully"}));
    provider->Destroy();
}
} // namespace
