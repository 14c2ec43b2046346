// The server's registration, and the manager as the main program uses it.

#include "platform/com/creation.h"
#include "platform/config/registry.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "server/addressbook/tests/rolodeck_test_support.h"
#include "testing/eds/eds_service.h"

namespace rolodeck::testing
{
namespace
{
// Reads one text under HKEY_CLASSES_ROOT; a null name reads the key's default value. A key that
// cannot be opened gives <missing>, while a value that is not there gives an empty text, so a
// failure tells the two apart.
std::u16string ReadClassKey(const std::u16string& key, const char16_t* name = nullptr)
{
    // Zeroed, so that the text is empty when the query finds no value, whose result is not looked
    // at. The size is in bytes, 1024 for 512 characters.
    char16_t text[512] = {};
    DWORD size = sizeof text;
    HKEY handle = nullptr;
    if (platform::config::RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) !=
        ERROR_SUCCESS)
    {
        return u"<missing>";
    }
    platform::config::RegQueryValueEx(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                                      &size);
    platform::config::RegCloseKey(handle);
    return text;
}

// The clients' names in the manager's order, which the tests rely on. A null array counts as no
// clients.
std::vector<std::u16string> Clients(INAddrBookManager* manager)
{
    SAFEARRAY* array = nullptr;
    EXPECT_EQ(manager->GetAllMailClients(&array), S_OK);
    std::vector<std::u16string> names;
    if (array)
    {
        // The array holds BSTRs that go when it is destroyed, so each name is copied out first.
        const auto* data = static_cast<const BSTR*>(array->pvData);
        for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
            names.emplace_back(platform::com::BstrView(data[i]));
        platform::com::SafeArrayDestroy(array);
    }
    return names;
}

TEST(RolodeckRegistration, RegistersEightClassesAsBoth)
{
    corvana::testing::ScopedRoot root;
    ASSERT_EQ(RegisterServer(), S_OK);
    struct Class
    {
        // Without the version: the loop appends .1 before it looks the id up, as in
        // Rolodeck.WABAddrBook.1.
        const char16_t* progId;
        CLSID clsid;
    };
    const Class classes[] = {
        {u"Rolodeck.NAddrBookManager", CLSID_NAddrBookManager},
        {u"Rolodeck.NPropertyContact", CLSID_NPropertyContact},
        {u"Rolodeck.WABAddrBook", CLSID_WABAddrBook},
        {u"Rolodeck.MAPIAddrBook", CLSID_MAPIAddrBook},
        {u"Rolodeck.NWABContactItem", CLSID_NWABContactItem},
        {u"Rolodeck.NMAPIContactItem", CLSID_NMAPIContactItem},
        {u"Rolodeck.NWABContactGroup", CLSID_NWABContactGroup},
        {u"Rolodeck.NMAPIContactGroup", CLSID_NMAPIContactGroup},
    };
    // The expected path is taken from the loaded module itself, so registration must have written
    // the place the library really runs from.
    const std::u16string server = platform::fs::WideFromPath(
        platform::module::GetModuleFileName(platform::module::LoadLibrary(u"Rolodeck.dll")));
    for (const Class& c : classes)
    {
        CLSID clsid{};
        EXPECT_EQ(
            platform::com::CLSIDFromProgID((std::u16string(c.progId) + u".1").c_str(), &clsid),
            S_OK);
        EXPECT_EQ(clsid, c.clsid);
        const std::u16string key = u"CLSID\\" + platform::base::GuidToString(c.clsid);
        EXPECT_EQ(ReadClassKey(key + u"\\InprocServer32"), server);
        EXPECT_EQ(ReadClassKey(key + u"\\InprocServer32", u"ThreadingModel"), u"Both");
        // The same AppID and type library are expected for each of the eight classes; the AppID's
        // own key is checked once, after the loop.
        EXPECT_EQ(ReadClassKey(key, u"AppID"), u"{DBB3C460-3F81-4C03-8965-942FD76E9198}");
        EXPECT_EQ(ReadClassKey(key + u"\\TypeLib"), u"{EF22A1C7-7016-4749-86E0-D1F4483A577E}");
    }
    EXPECT_EQ(ReadClassKey(u"AppID\\{DBB3C460-3F81-4C03-8965-942FD76E9198}"), u"Rolodeck");
}

TEST(RolodeckManager, ListsTheSystemBookWhileItsFolderExists)
{
    corvana::testing::ScopedRoot root;
    ComPtr<INAddrBookManager> manager = CreateManager();
    ASSERT_TRUE(manager);
    // Asks the manager again at each call, so that one manager, made before the folder, must
    // notice when the folder appears.
    auto listed = [&](const char16_t* name)
    {
        auto clients = Clients(manager.Get());
        return std::find(clients.begin(), clients.end(), name) != clients.end();
    };
    EXPECT_FALSE(listed(u"Outlook Express"));
    ComPtr<INAddrBook> book;
    // Written in lower case on purpose. The same text opens the book once the folder exists, so
    // names are matched without regard to case.
    Bstr systemBook(u"outlook express");
    EXPECT_NE(manager->GetAddrBook(systemBook.Get(), book.Receive()), S_OK)
        << "no folder, no address book";
    EXPECT_FALSE(book);

    std::filesystem::create_directories(
        *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "contacts");
    EXPECT_TRUE(listed(u"Outlook Express"));
    EXPECT_FALSE(listed(u"Windows Mail")) << "a Windows-only client is not installed here";
    EXPECT_EQ(manager->GetAddrBook(systemBook.Get(), book.Receive()), S_OK);
    EXPECT_TRUE(book);
    // Asked for by name, this client gives S_OK and no book, so a caller must look at the pointer
    // as well as the result. The request by type for AddrBookType_WinLiveMail gives E_FAIL
    // instead.
    Bstr other(u"Windows Live Mail");
    ComPtr<INAddrBook> none;
    EXPECT_EQ(manager->GetAddrBook(other.Get(), none.Receive()), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(manager->GetAddrBookByType(AddrBookType_WinLiveMail, none.Receive()), E_FAIL);
    // A value outside the enumeration must be refused, not used to look something up.
    EXPECT_EQ(manager->GetAddrBookByType(static_cast<AddrBookType>(-1), none.Receive()), E_FAIL);
    // Despite the variable's name this request does yield a book, now that the folder is there.
    EXPECT_EQ(manager->GetAddrBookByType(AddrBookType_WinContacts, none.Receive()), S_OK);
    EXPECT_TRUE(none);
}

TEST(RolodeckManager, AFolderNamedInTheSettingsIsTheSystemBook)
{
    corvana::testing::ScopedRoot root;
    // Made before the setting is written, so the manager has to read the setting when it is asked
    // and not when it is created.
    ComPtr<INAddrBookManager> manager = CreateManager();
    const std::filesystem::path folder = root.Root() / "elsewhere" / "cards";
    std::filesystem::create_directories(folder);
    HKEY key = nullptr;
    ASSERT_EQ(platform::config::RegCreateKeyEx(HKEY_CURRENT_USER,
                                               u"Software\\Microsoft\\WAB\\WAB4\\Wab File Name", 0,
                                               nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string path = platform::fs::WideFromPath(folder);
    // A null name writes the key's default value. The size is in bytes and includes the closing
    // zero: a path of 10 characters is stored as 22 bytes.
    platform::config::RegSetValueEx(key, static_cast<const char16_t*>(nullptr), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(path.c_str()),
                                    static_cast<DWORD>((path.size() + 1) * sizeof(char16_t)));
    platform::config::RegCloseKey(key);
    auto clients = Clients(manager.Get());
    EXPECT_NE(std::find(clients.begin(), clients.end(), u"Outlook Express"), clients.end());
}

// The vCard folder first where it exists, the desktop's service after it;
// the first is the default.
TEST(RolodeckManager, TheFolderComesFirstAndTheServiceAsOutlookWhenItAnswers)
{
    corvana::testing::ScopedRoot root;
    std::string why;
    if (!corvana::testing::EdsService::Get(&why))
    {
        GTEST_SKIP() << why;
    }
    ComPtr<INAddrBookManager> manager = CreateManager();
    const std::filesystem::path folder =
        *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "contacts";
    // The first case needs the folder gone, or the list would begin with the other client.
    std::filesystem::remove_all(folder);
    struct Case
    {
        bool folder;
        std::vector<std::u16string> clients;
    };
    // The order of the cases matters: the second makes the folder and nothing removes it, so the
    // case without a folder has to come first.
    const Case cases[] = {
        {false, {u"Microsoft Outlook"}},
        {true, {u"Outlook Express", u"Microsoft Outlook"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder ? "with a vCard folder" : "without one");
        if (c.folder)
        {
            std::filesystem::create_directories(folder);
        }
        EXPECT_EQ(Clients(manager.Get()), c.clients);
        Bstr defaultClient;
        EXPECT_EQ(manager->GetDefaultMailClient(defaultClient.Receive()), S_OK);
        // Both expected lists have at least one name, so front is valid here; a case without
        // clients would need a check of its own.
        EXPECT_EQ(defaultClient.View(), c.clients.front());
    }
}
} // namespace
} // namespace rolodeck::testing
