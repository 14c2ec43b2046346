// The PC's address books through the address-book server's COM
// interfaces, against a stand-in of the server registered and created the
// way the real one is.

#include "app/settings/DataProvider.h"
#include "app/settings/MailClientManager.h"
#include "platform/module/library.h"
#include "settings_fixture.h"

namespace tsy_settings_test
{
namespace
{
// A phone is connected before each test and the manager is destroyed after it, because the manager
// is reached through static calls and could otherwise carry one test's clients into the next. A
// test registers the server and writes its scenario first, and calls GetInstance after that.
class MailClientTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        ASSERT_TRUE(Profiles().Load());
        m_devices.Connect(u"rw512", u"PHONE");
    }
    void TearDown() override
    {
        CMailClientManager::Destroy();
        SettingsTest::TearDown();
    }

    // Calls the library's own DllRegisterServer export, the entry point through which a COM server
    // registers itself. The function returns void because the ASSERT macros leave it with a plain
    // return.
    static void RegisterServer()
    {
        using PFN_Register = HRESULT (*)();
        HMODULE server = platform::module::LoadLibrary(TSY_ADDRESS_BOOK_SERVER);
        ASSERT_NE(server, nullptr) << platform::module::GetLastLoadError();
        auto registerServer = platform::module::GetProc<PFN_Register>(server, "DllRegisterServer");
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
    }

    // Each line is one record of tab-separated fields: a contact has its client, id, name and
    // modification date, a group its client, id, title and a comma-separated list of contact ids.
    void Scenario(const std::string& lines)
    {
        WriteFile(m_root.Root() / "rolodeck-scenario.txt", lines);
    }

    static std::vector<std::u16string>
    Names(const std::vector<std::unique_ptr<CMailClient>>& clients)
    {
        std::vector<std::u16string> names;
        for (const auto& client : clients)
        {
            names.push_back(client->Name());
        }
        return names;
    }
};

TEST_F(MailClientTest, WithoutTheServerThereAreNoAddressBooks)
{
    EXPECT_EQ(CMailClientManager::GetInstance(), nullptr);
}

TEST_F(MailClientTest, TheUsableAddressBooksAreListedWithTheirContactsAndGroups)
{
    RegisterServer();
    // The client "windows mail" has a contact here, so its absence from the list below does not
    // come from an empty address book.
    Scenario("client\tMicrosoft Outlook\nclient\tNo Book\nclient\twindows mail\n"
             "client\tOutlook Express\ndefault\tOutlook Express\n"
             "contact\tMicrosoft Outlook\t0A1B\tAnn\t40000.5\n"
             "contact\tMicrosoft Outlook\t0C2D\tBob\t40001\n"
             "group\tMicrosoft Outlook\t0F01\tFamily\t0a1b,0C2D,FFFF\n"
             "group\tMicrosoft Outlook\t0F02\tEmpty\t\n"
             "contact\twindows mail\t1111\tHidden\t1\n"
             "contact\tOutlook Express\t0E0E\tCarl\t2\n");
    CMailClientManager* manager = CMailClientManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->IsInitialised());
    const auto& clients = manager->Clients();
    EXPECT_EQ(Names(clients),
              (std::vector<std::u16string>{u"Microsoft Outlook", u"Outlook Express"}))
        << "no book, and no Windows Mail on this system";
    ASSERT_EQ(clients.size(), 2u);
    // Outlook Express stands fourth in the scenario and gets index 1 once two of the clients
    // before it are left out.
    EXPECT_EQ(clients[1]->Index(), 1) << "the indexes close the gaps";
    // Compares addresses: the default client is one of the listed objects, not a copy of it.
    EXPECT_EQ(manager->DefaultClient(), clients[1].get());

    const CMailClient& outlook = *clients[0];
    ASSERT_EQ(outlook.Contacts().size(), 2u);
    EXPECT_EQ(outlook.Contacts()[0]->m_bstrDisplayName.View(), u"Ann");
    // The half is exact in a floating-point date, so plain equality holds.
    EXPECT_EQ(outlook.Contacts()[0]->m_dtLastModified, 40000.5);
    ASSERT_EQ(outlook.Groups().size(), 2u);
    const CContactGroup& family = *outlook.Groups()[0];
    // The group names three ids: 0a1b finds Ann's 0A1B, 0C2D finds Bob, and FFFF finds nobody. The
    // number in the title counts the members found, hence 2 and not 3.
    EXPECT_EQ(family.m_strTitle, u"Family(2)")
        << "ids compare without case; unknown ids are left out";
    ASSERT_EQ(family.m_members.size(), 2u);
    // Members point at the contact objects the client itself holds, so they are valid no longer
    // than those are.
    EXPECT_EQ(family.m_members[0], outlook.Contacts()[0].get());
    EXPECT_EQ(family.m_lClientIndex, 0);
    EXPECT_EQ(outlook.Groups()[1]->m_strTitle, u"Empty(0)");
}

TEST_F(MailClientTest, AnAddressBookThatCannotBeWalkedIsLeftOut)
{
    RegisterServer();
    // Two clients carry a "breaks" or "broken" record and both have contacts as well; Windows Live
    // Mail alone has no such record.
    Scenario("client\tMicrosoft Outlook\nclient\tOutlook Express\nclient\tWindows Live Mail\n"
             "contact\tMicrosoft Outlook\t01\tAnn\t1\ncontact\tMicrosoft Outlook\t02\tBob\t1\n"
             "breaks\tMicrosoft Outlook\t1\n"
             "contact\tOutlook Express\t03\tCarl\t1\nbroken\tOutlook Express\n"
             "contact\tWindows Live Mail\t04\tDora\t1\n");
    CMailClientManager* manager = CMailClientManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    // A walk that broke off would show the rest of the contacts as deleted.
    EXPECT_EQ(Names(manager->Clients()), std::vector<std::u16string>{u"Windows Live Mail"});
    ASSERT_EQ(manager->Clients().size(), 1u);
    EXPECT_EQ(manager->Clients()[0]->Index(), 0);
}

TEST_F(MailClientTest, ClientsAreReadAgainByTheDataProvidersRefresh)
{
    RegisterServer();
    Scenario("client\tMicrosoft Outlook\ncontact\tMicrosoft Outlook\t01\tAnn\t1\n");
    CMailClientManager* manager = CMailClientManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->Clients().size(), 1u);
    CMailClient& client = *manager->Clients()[0];
    std::u16string id;
    ASSERT_TRUE(client.NewContactGroup(u"Friends", &id));
    EXPECT_FALSE(id.empty());
    EXPECT_TRUE(client.Groups().empty()) << "the client's own list changes at the next refresh";
    EXPECT_FALSE(client.DeleteContactGroup(u"NOSUCH"));
    // Groups() is still empty at this point, so deleting goes by the id and does not need the
    // group in the client's own list.
    EXPECT_TRUE(client.DeleteContactGroup(id.c_str()));

    Scenario("client\tMicrosoft Outlook\ncontact\tMicrosoft Outlook\t01\tAnn\t1\n"
             "contact\tMicrosoft Outlook\t02\tBob\t1\n");
    RefreshAllDataProviders();
    // The client is looked up again, because the reference taken before the refresh would hold
    // only if the refresh kept the same object.
    ASSERT_EQ(manager->Clients().size(), 1u);
    EXPECT_EQ(manager->Clients()[0]->Contacts().size(), 2u);
}

TEST_F(MailClientTest, APhoneWithoutContactsSyncLeavesTheListEmpty)
{
    RegisterServer();
    Scenario("client\tMicrosoft Outlook\n");
    // Connected after SetUp's rw512 and before the manager is made. The server is registered and
    // has a client, so the empty list comes from the phone and not from the server.
    m_devices.Connect(u"other", u"PHONE");
    CMailClientManager* manager = CMailClientManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->IsInitialised());
    EXPECT_TRUE(manager->Clients().empty());
}
} // namespace
} // namespace tsy_settings_test
