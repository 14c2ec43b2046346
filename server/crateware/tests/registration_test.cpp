// The server's registration, and calls through IDispatch as script clients make them.

#include "lib/albumsync/CratewareLib.h"
#include "platform/base/guid.h"
#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"
#include "platform/config/registry.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
using platform::com::ComPtr;
using PFN_Export = HRESULT (*)();

// The root is a member, so it is built before SetUp registers the server and is destroyed after
// the test body ends. Each test therefore starts from a registered server and need not register it
// itself.
class CratewareRegistration : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(Export("DllRegisterServer")(), S_OK); }

    // Exports are called through PFN_Export, so a name passed here must belong to a function that
    // takes no arguments and returns an HRESULT.
    static PFN_Export Export(const char* name)
    {
        return platform::module::GetProc<PFN_Export>(
            platform::module::LoadLibrary(u"Crateware.dll"), name);
    }
    // A null name reads the key's default value. A key that cannot be opened gives "<missing>",
    // which no expected text equals, so a failed comparison shows that the key itself was absent.
    static std::u16string Read(const std::u16string& key, const char16_t* name = nullptr)
    {
        char16_t text[512] = {};
        // The registry counts bytes, not characters: 512 char16_t make a size of 1024.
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

TEST_F(CratewareRegistration, RegistersFourClassesByTheirProgIds)
{
    const struct
    {
        const char16_t* progId;
        CLSID clsid;
        const char16_t* description;
    } classes[] = {
        {u"Crateware.CratewareAccess", CLSID_CratewareAccess, u"CratewareAccess Class"},
        {u"Crateware.MMManagement", CLSID_MMManagement, u"MMManagement Class"},
        {u"Crateware.AlbumFile", CLSID_AlbumFile, u"AlbumFile Class"},
        {u"Crateware.Album", CLSID_Album, u"Album Class"},
    };
    // The expected path is asked of the loaded module, so the check holds wherever the library was
    // built.
    const std::u16string server = platform::fs::WideFromPath(
        platform::module::GetModuleFileName(platform::module::LoadLibrary(u"Crateware.dll")));
    for (const auto& c : classes)
    {
        // Both the plain ProgID and its ".1" form must lead to the same class, and CurVer must
        // name the ".1" form.
        for (std::u16string progId : {std::u16string(c.progId), std::u16string(c.progId) + u".1"})
        {
            CLSID clsid{};
            EXPECT_EQ(platform::com::CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
            EXPECT_EQ(clsid, c.clsid);
        }
        EXPECT_EQ(Read(std::u16string(c.progId) + u"\\CurVer"), std::u16string(c.progId) + u".1");
        const std::u16string key = u"CLSID\\" + platform::base::GuidToString(c.clsid);
        EXPECT_EQ(Read(key), c.description);
        EXPECT_EQ(Read(key + u"\\InprocServer32"), server);
        EXPECT_EQ(Read(key + u"\\InprocServer32", u"ThreadingModel"), u"Both");
        EXPECT_EQ(Read(key, u"AppID"), u"{EA28AB02-F075-48CF-8202-C3FF3420985A}");
        EXPECT_EQ(Read(key + u"\\TypeLib"), u"{C3302F6C-5526-43F7-806A-58F99723FBAE}");
    }
    EXPECT_EQ(Read(u"AppID\\Crateware.DLL", u"AppID"), u"{EA28AB02-F075-48CF-8202-C3FF3420985A}");

    // This comes last because the checks above need the registration in place.
    ASSERT_EQ(Export("DllUnregisterServer")(), S_OK);
    CLSID clsid{};
    EXPECT_NE(platform::com::CLSIDFromProgID(u"Crateware.Album", &clsid), S_OK);
}

TEST_F(CratewareRegistration, MethodsWithoutParametersAreReachedThroughIDispatch)
{
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(platform::com::CoCreateInstance(CLSID_MMManagement, nullptr, 0x17, IDispatch::iid,
                                              dispatch.ReceiveVoid()),
              S_OK);
    // GetIDsOfNames takes an array of non-const names; the address of this one pointer serves as
    // an array of one.
    LPOLESTR name = const_cast<LPOLESTR>(u"CloseMMDatabase");
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 2);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // No database was opened on this object, so closing must succeed with nothing open.
    EXPECT_EQ(dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              S_OK);
    // IsOpenMMDatabase, its answer as the call's result.
    VARIANT result;
    // The variant starts as VT_EMPTY, so finding VT_BOOL afterwards proves that Invoke wrote the
    // answer.
    platform::com::VariantInit(&result);
    ASSERT_EQ(dispatch->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);
}
} // namespace
