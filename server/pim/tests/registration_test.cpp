// The server's registration, and creation through it as clients do.

#include "platform/com/creation.h"
#include "platform/config/registry.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "server/pim/tests/planwell_test_support.h"
#include "testing/com/outer_unknown.h"

namespace planwell::testing
{
namespace
{
using PFN_Export = HRESULT (*)();

// Registers the server anew for each test. The root is a member, so it exists before SetUp runs
// and outlives the test body.
class Registration : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(RegisterStore(), S_OK); }

    // Finds an exported function of the server by its name. Callers call the result at once, so
    // the name must be one the library exports.
    static PFN_Export Export(const char* name)
    {
        return platform::module::GetProc<PFN_Export>(platform::module::LoadLibrary(u"Planwell.dll"),
                                                     name);
    }
    // Reads a text value below HKEY_CLASSES_ROOT; a null name reads the key's default value. A key
    // that cannot be opened gives "<missing>", while an absent value in an existing key leaves the
    // zeroed buffer and so gives an empty text.
    static std::u16string Read(const std::u16string& key, const char16_t* name = nullptr)
    {
        char16_t text[512] = {};
        // The registry counts in bytes, not characters: 512 units of two bytes make 1024.
        DWORD size = sizeof text;
        HKEY handle = nullptr;
        if (platform::config::RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) !=
            ERROR_SUCCESS)
        {
            return u"<missing>";
        }
        platform::config::RegQueryValueEx(handle, name, nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(text), &size);
        platform::config::RegCloseKey(handle);
        return text;
    }

    corvana::testing::ScopedRoot m_root;
};

// One row of the expected registration; progId is the name without a version suffix, and the test
// derives the suffixed one from it.
struct RegisteredClass
{
    const char16_t* progId;
    CLSID clsid;
    const char16_t* description;
    const char16_t* threadingModel;
};

TEST_F(Registration, RegistersElevenClassesByTheirProgIds)
{
    const RegisteredClass classes[] = {
        {u"Planwell.PimManagement", CLSID_PimManagement, u"PimManagement Class", u"Free"},
        {u"Planwell.CProfileAccess", CLSID_ProfileAccess, u"CProfileAccess Class", u"Free"},
        {u"Planwell.PimStorekeep", CLSID_PimStorekeep, u"PimStorekeep Class", u"Free"},
        {u"Planwell.ContactGroupAccess", CLSID_ContactGroupAccess, u"ContactGroupAccess Class",
         u"Free"},
        {u"Planwell.ContactAccess", CLSID_ContactAccess, u"ContactAccess Class", u"Free"},
        {u"Planwell.EventCategoryAccess", CLSID_EventCategoryAccess, u"EventCategoryAccess Class",
         u"Free"},
        {u"Planwell.EventAccess", CLSID_EventAccess, u"EventAccess Class", u"Free"},
        {u"Planwell.TaskAccess", CLSID_TaskAccess, u"TaskAccess Class", u"Free"},
        {u"Planwell.SyncOption", CLSID_SyncOption, u"SyncOption Class", u"Both"},
        {u"Planwell.MostFrequentlyPlayedMusic", CLSID_MostFrequentlyPlayedMusic,
         u"MostFrequentlyPlayedMusic Class", u"Both"},
        {u"Planwell.MostFrequentlyPlayedPodcast", CLSID_MostFrequentlyPlayedPodcast,
         u"MostFrequentlyPlayedPodcast Class", u"Apartment"},
    };
    // The expected server path comes from the loaded module itself, so the test does not depend on
    // where the library was built.
    const std::u16string server = platform::fs::WideFromPath(
        platform::module::GetModuleFileName(platform::module::LoadLibrary(u"Planwell.dll")));
    for (const RegisteredClass& c : classes)
    {
        // Both the plain name and the one ending in ".1" must lead to the same class id, as with
        // "Planwell.TaskAccess" and "Planwell.TaskAccess.1".
        for (std::u16string progId : {std::u16string(c.progId), std::u16string(c.progId) + u".1"})
        {
            CLSID clsid{};
            EXPECT_EQ(platform::com::CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
            EXPECT_EQ(clsid, c.clsid);
        }
        const std::u16string key = u"CLSID\\" + platform::base::GuidToString(c.clsid);
        EXPECT_EQ(Read(key), c.description);
        EXPECT_EQ(Read(key + u"\\InprocServer32"), server);
        EXPECT_EQ(Read(key + u"\\InprocServer32", u"ThreadingModel"), c.threadingModel);
        // The AppID and the type library are the same for all classes, unlike the threading model,
        // which comes from the row.
        EXPECT_EQ(Read(key, u"AppID"), u"{7BBB08A3-F5AE-48EB-974B-674A28D61E0D}");
        EXPECT_EQ(Read(key + u"\\TypeLib"), u"{1C8B8166-E3F3-44BC-A1B1-CA7A08AF1E37}");
    }
    // These entries belong to the server as a whole, so they are checked once, outside the loop.
    EXPECT_EQ(Read(u"AppID\\Planwell.DLL", u"AppID"), u"{7BBB08A3-F5AE-48EB-974B-674A28D61E0D}");
    EXPECT_EQ(Read(u"TypeLib\\{1C8B8166-E3F3-44BC-A1B1-CA7A08AF1E37}\\1.0"),
              u"Planwell 1.0 Type Library");
    EXPECT_EQ(Read(u"Interface\\{90D66ADC-E2CD-4638-861F-9380A0DCECC6}"), u"IPimManagement");
}

// Follows the unload count through the life of two objects: DllCanUnloadNow answers S_FALSE while
// they are held and S_OK once both are released. No database is opened, so GetProfileAccess must
// work without one.
TEST_F(Registration, CreatesTheRootObjectAsTheMainProgramDoes)
{
    ComPtr<IPimManagement> management;
    ASSERT_EQ(platform::com::CoCreateInstance(CLSID_PimManagement, nullptr, kClassContext,
                                              IPimManagement::iid, management.ReceiveVoid()),
              S_OK);
    ComPtr<IProfileAccess> profiles;
    EXPECT_EQ(management->GetProfileAccess(nullptr, profiles.Receive()), S_OK);
    EXPECT_EQ(Export("DllCanUnloadNow")(), S_FALSE) << "objects are alive";
    profiles.Reset();
    management.Reset();
    EXPECT_EQ(Export("DllCanUnloadNow")(), S_OK);

    CLSID clsid{};
    // The second way in goes from the ProgID to IDispatch, the path of a client that knows only
    // the name.
    ASSERT_EQ(platform::com::CLSIDFromProgID(u"Planwell.PimManagement", &clsid), S_OK);
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(platform::com::CoCreateInstance(clsid, nullptr, kClassContext, IID_IDispatch,
                                              dispatch.ReceiveVoid()),
              S_OK);
}

TEST_F(Registration, ClassesCanBeAggregated)
{
    corvana::testing::COuterUnknown outer;
    // COM lets an aggregating caller ask only for IUnknown at creation: that pointer controls the
    // inner object's own lifetime, and the outer object keeps it in m_inner.
    ASSERT_EQ(platform::com::CoCreateInstance(CLSID_SyncOption, &outer, kClassContext, IID_IUnknown,
                                              outer.m_inner.ReceiveVoid()),
              S_OK);
    ComPtr<ISyncOption> options;
    ASSERT_EQ(outer.QueryInterface(ISyncOption::iid, options.ReceiveVoid()), S_OK);
    // One reference is the outer object's own and the other is held by options, whose AddRef went
    // to the outer object instead of the inner one.
    EXPECT_EQ(outer.Refs(), 2u) << "the inner object counts on the outer one";
    options.Reset();
    void* none = nullptr;
    // Asking for any other interface together with an outer object must fail, since the caller
    // would get no pointer that controls the inner object.
    EXPECT_EQ(platform::com::CoCreateInstance(CLSID_SyncOption, &outer, kClassContext,
                                              ISyncOption::iid, &none),
              CLASS_E_NOAGGREGATION);
    // The inner object is let go while the outer one, a local variable, still exists.
    outer.m_inner.Reset();
}

// Checks both the keys and their effect: the class id and the ProgID can no longer be read, and
// creation by class id fails as not registered.
TEST_F(Registration, UnregisteringRemovesTheClasses)
{
    ASSERT_EQ(Export("DllUnregisterServer")(), S_OK);
    EXPECT_EQ(Read(u"CLSID\\{03518FE2-3262-4952-9971-B8076BBBAAE4}"), u"<missing>");
    EXPECT_EQ(Read(u"Planwell.CProfileAccess"), u"<missing>");
    void* object = nullptr;
    EXPECT_EQ(platform::com::CoCreateInstance(CLSID_PimManagement, nullptr, kClassContext,
                                              IPimManagement::iid, &object),
              REGDB_E_CLASSNOTREG);
}
} // namespace
} // namespace planwell::testing
