/*
 * Drives class registration and creation end to end with a real server library. The fixture loads
 * the library and has it register itself, so the tests can read the keys it wrote, create objects
 * through them, break them or remove them again. Creation goes from a ProgID to a CLSID, from
 * there to the library named under InprocServer32, and on to the class object, and the tests check
 * the error reported when a step fails. The last test stands apart and checks only the
 * initialization count of a thread.
 */
#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"
#include "platform/com/tests/test_server.h"
#include "platform/config/registry.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace platform::com
{
namespace
{
using PFN_Export = HRESULT (*)();

// The test server, registered into the test's own registry store.
class Creation : public ::testing::Test
{
protected:
    // Loading comes first because registration is an export of the library itself. A failed ASSERT
    // here keeps the test body from running, so tests may take m_server as loaded and its classes
    // as registered.
    void SetUp() override
    {
        m_server = module::LoadLibrary((std::filesystem::path(CORVANA_TEST_MODULE_DIR) /
                                        "com_test_server" / "ComTestServer.so")
                                           .string());
        ASSERT_NE(m_server, nullptr);
        ASSERT_EQ(Export("DllRegisterServer")(), S_OK);
    }

    PFN_Export Export(const char* name) { return module::GetProc<PFN_Export>(m_server, name); }

    // The default value or a named value of a key below HKEY_CLASSES_ROOT.
    static std::u16string Read(const std::u16string& key, const char16_t* name = nullptr)
    {
        char16_t text[512] = {};
        // The size is in bytes, so 512 characters give 1024. The buffer starts zeroed and is read
        // as terminated text.
        DWORD size = sizeof text;
        HKEY handle = nullptr;
        if (config::RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) !=
            ERROR_SUCCESS)
        {
            // A key that does not open and a key without the value give different answers, so a
            // test can tell an absent key from an empty one.
            return u"<missing>";
        }
        LONG error = config::RegQueryValueEx(handle, name, nullptr, nullptr,
                                             reinterpret_cast<BYTE*>(text), &size);
        config::RegCloseKey(handle);
        return error == ERROR_SUCCESS ? std::u16string(text) : u"<no value>";
    }

    // As a member it is constructed before SetUp runs, so it is in place when the server
    // registers, and it lasts until the test is over.
    corvana::testing::ScopedRoot m_root;
    HMODULE m_server = nullptr;
};

TEST_F(Creation, RegistersTheServersClasses)
{
    const std::u16string clsid = base::GuidToString(CLSID_Thing);
    EXPECT_EQ(Read(u"CLSID\\" + clsid), u"Thing Class");
    EXPECT_EQ(Read(u"CLSID\\" + clsid + u"\\InprocServer32"),
              fs::WideFromPath(module::GetModuleFileName(m_server)));
    EXPECT_EQ(Read(u"CLSID\\" + clsid + u"\\InprocServer32", u"ThreadingModel"), u"Both");
    EXPECT_EQ(Read(u"CLSID\\" + clsid + u"\\ProgID"), u"ComTest.Thing.1");
    EXPECT_EQ(Read(u"CLSID\\" + clsid + u"\\VersionIndependentProgID"), u"ComTest.Thing");
    // "<no value>" instead of "<missing>" shows that the key was created, though nothing is stored
    // in it.
    EXPECT_EQ(Read(u"CLSID\\" + clsid + u"\\Programmable"), u"<no value>");
    EXPECT_EQ(Read(u"CLSID\\" + clsid + u"\\TypeLib"), base::GuidToString(LIBID_ComTest));
    EXPECT_EQ(Read(u"CLSID\\" + clsid, u"AppID"), base::GuidToString(APPID_ComTest));
    EXPECT_EQ(Read(u"ComTest.Thing\\CurVer"), u"ComTest.Thing.1");
    EXPECT_EQ(Read(u"ComTest.Thing.1\\CLSID"), clsid);
    EXPECT_EQ(Read(u"AppID\\" + base::GuidToString(APPID_ComTest)), u"ComTest");
    EXPECT_EQ(Read(u"AppID\\ComTest.DLL", u"AppID"), base::GuidToString(APPID_ComTest));
    EXPECT_EQ(Read(u"TypeLib\\" + base::GuidToString(LIBID_ComTest) + u"\\1.0"),
              u"ComTest 1.0 Type Library");
    EXPECT_EQ(Read(u"Interface\\" + base::GuidToString(IThing::iid)), u"IThing");

    char16_t* progId = nullptr;
    // The ProgID with its version comes back, not the version-independent one. The string belongs
    // to the caller, who frees it with CoTaskMemFree.
    ASSERT_EQ(ProgIDFromCLSID(CLSID_Thing, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"ComTest.Thing.1");
    CoTaskMemFree(progId);
}

TEST_F(Creation, CreatesByClsidAndByProgId)
{
    ComPtr<IThing> thing;
    ASSERT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IThing::iid, thing.ReceiveVoid()),
              S_OK);
    EXPECT_EQ(thing->Answer(), 42);
    // The answer follows the object's life: S_FALSE while thing holds its reference, S_OK as soon
    // as Reset has dropped it.
    EXPECT_EQ(Export("DllCanUnloadNow")(), S_FALSE) << "an object is alive";
    thing.Reset();
    EXPECT_EQ(Export("DllCanUnloadNow")(), S_OK);

    // The first name has no version and the second is in lower case, so both the
    // version-independent key and a lookup that ignores case are covered.
    for (const char16_t* progId : {u"ComTest.Thing", u"comtest.thing.1"})
    {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_Thing);
    }
    CLSID none{};
    EXPECT_EQ(CLSIDFromProgID(u"ComTest.Nothing", &none), CO_E_CLASSSTRING);
}

TEST_F(Creation, HandsOutClassObjectsAfterItsPreparation)
{
    using PFN_GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto getClassObject = module::GetProc<PFN_GetClassObject>(m_server, "DllGetClassObject");
    auto preparedCount = module::GetProc<int (*)()>(m_server, "ComTest_PreparedCount");
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(preparedCount, nullptr);
    // The tests compare against the count found here, not against zero, because the library may
    // have prepared class objects before this point.
    const int before = preparedCount();

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_Thing, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
    EXPECT_EQ(preparedCount(), before + 1);

    // Starting from a pointer that is not null shows that the failing call clears it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(MakeGuid(1, 2, 3, 4, 5), IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(getClassObject(CLSID_Thing, IID_IClassFactory, nullptr), E_POINTER);

    // A preparation that throws fails the call; the exception stays inside.
    auto failNext = module::GetProc<void (*)()>(m_server, "ComTest_FailNextPreparation");
    ASSERT_NE(failNext, nullptr);
    // This arms one failure only: the next request returns E_UNEXPECTED and the one after it
    // succeeds, so a failed preparation does not stick.
    failNext();
    EXPECT_EQ(getClassObject(CLSID_Thing, IID_IClassFactory, factory.ReceiveVoid()), E_UNEXPECTED);
    EXPECT_EQ(getClassObject(CLSID_Thing, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
}

TEST_F(Creation, FindsNoServerItCannotLoad)
{
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(MakeGuid(1, 2, 3, 4, 5), nullptr, CLSCTX_ALL, IThing::iid, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // The class is registered and its library is good at this point, so it is the requested
    // context alone that makes the call fail.
    EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_LOCAL_SERVER, IThing::iid, &object),
              REGDB_E_CLASSNOTREG)
        << "only in-process servers";

    // Overwrites the default value of InprocServer32, which names the library to load. The byte
    // count includes the terminator: a path of 7 characters is stored as 16 bytes.
    auto pointTo = [](const std::u16string& file)
    {
        HKEY key = nullptr;
        ASSERT_EQ(config::RegOpenKeyEx(
                      HKEY_CLASSES_ROOT,
                      (u"CLSID\\" + base::GuidToString(CLSID_Thing) + u"\\InprocServer32").c_str(),
                      0, KEY_WRITE, &key),
                  ERROR_SUCCESS);
        config::RegSetValueEx(key, static_cast<const char16_t*>(nullptr), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(file.c_str()),
                              static_cast<DWORD>((file.size() + 1) * sizeof(char16_t)));
        config::RegCloseKey(key);
    };
    pointTo(fs::WideFromPath(m_root.Root() / "gone.so"));
    EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IThing::iid, &object),
              CO_E_DLLNOTFOUND);
    // The library that contains CoTaskMemFree exists and can be loaded, so this case gets past the
    // missing file above and fails with a different error.
    pointTo(fs::WideFromPath(module::GetModuleFileNameOf(reinterpret_cast<void*>(&CoTaskMemFree))));
    EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IThing::iid, &object),
              CO_E_ERRORINDLL)
        << "a library that is no server";
}

TEST_F(Creation, UnregisteringRemovesTheClasses)
{
    ASSERT_EQ(Export("DllUnregisterServer")(), S_OK);
    EXPECT_EQ(Read(u"CLSID\\" + base::GuidToString(CLSID_Thing)), u"<missing>");
    EXPECT_EQ(Read(u"ComTest.Thing"), u"<missing>");
    EXPECT_EQ(Read(u"TypeLib\\" + base::GuidToString(LIBID_ComTest)), u"<missing>");
    EXPECT_EQ(Read(u"AppID\\ComTest.DLL"), u"<missing>");
    // The key is shared by the entries of all servers, so only this server's entries below it may
    // go. The check asks just that the key opens; it need not have a default value.
    EXPECT_NE(Read(u"AppID"), u"<missing>") << "the AppID key itself stays";
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IThing::iid, &object),
              REGDB_E_CLASSNOTREG);
}

// The nested call returns S_FALSE but still counts, so it needs its own CoUninitialize. After two
// calls and two releases the thread is back at zero, which is why the third CoInitializeEx, in
// another mode, gets S_OK again.
TEST(CoInitialize, CountsPerThread)
{
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
}
} // namespace
} // namespace platform::com
