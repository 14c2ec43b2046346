#pragma once

// A contacts sync end to end: the real address-book server over one of its
// two books (a vCard folder below the case's root, or the desktop's
// address-book service on the test's own session bus) and the simulated
// companion app, with the plain edits a user makes on either side.

#include "app/sync/contacts/PimSyncExecutor.h"
#include "app/sync/contacts/tests/recording_owner.h"
#include "server/addressbook/tests/rolodeck_test_support.h"
#include "testing/net/phone_services.h"
#include "testing/scoped_root.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace contacts_sync_testing
{
using rolodeck::testing::Bstr;
using rolodeck::testing::ComPtr;

struct SyncResult
{
    bool bInit = false;     // both sides loaded and compared
    bool bTransfer = false; // ran to its end: every action done, the pairings sent
    std::int32_t nActions = 0;
    std::int32_t nDone = 0;
    std::int32_t resultCode = 0; // the sync manager's, through it
};

// How a sync runs: the executor's steps called one after another, or as
// the program runs it, a contacts task of the sync manager through the
// contacts engine (whose reports reach the owner through the history and
// the manager's callbacks).
enum class SyncRoute
{
    Executor,
    Manager,
};

class ForwardingBook;

class SyncWorld
{
public:
    // The book chosen in the provider for one sync, as the program's
    // mail-client manager chooses it (for a sync that runs otherwise than
    // through Sync); unchosen when it goes.
    class ChosenBook
    {
    public:
        explicit ChosenBook(SyncWorld& world);
        ~ChosenBook();
        ChosenBook(const ChosenBook&) = delete;
        ChosenBook& operator=(const ChosenBook&) = delete;

    private:
        SyncWorld& m_world;
        std::unique_ptr<ForwardingBook> m_forwarding;
        std::unique_ptr<CMailClient> m_client;
    };

    // Whose phone service a world syncs with.
    enum class Phone
    {
        Own,       // one started for it, with nothing on it
        Inherited, // the one a parent test process started (CORVANA_COMPANION_PORT)
    };

    // The book of that kind (the case prepares it) and the phone's service.
    SyncWorld(AddrBookType kind, const std::filesystem::path& dataFolder,
              SyncRoute route = SyncRoute::Executor, Phone phone = Phone::Own);
    ~SyncWorld();

    INAddrBook* Book() const { return m_book.Get(); }
    // The PC side's edits and reads below go to the book of that kind from
    // now on (the case prepares it).
    void OnBook(AddrBookType kind);
    // The syncs that follow take the book the program chooses, as it does:
    // the contacts engine reads the provider's stored choices again and the
    // mail-client manager lists the books there are (the case gives the
    // provider its PIM store, profile and phone).
    void ChooseAsTheProgramDoes() { m_bProgramsChoice = true; }
    // A world of its own phone only.
    corvana::testing::CompanionAppService& Service() { return m_phone->Companion(); }
    CContactDataProvider& Provider() { return m_provider; }
    RecordingOwner& Owner() { return m_owner; }

    // One sync; cancelAfter > 0 cancels once that many actions are done.
    SyncResult Sync(int cancelAfter = 0);
    // Called once on the sync's thread after its first action (through the
    // sync manager), for what happens while a sync runs.
    std::function<void()> whileSyncing;
    // Called with the done count once the compare is reported (0) and after
    // each action, in a sync through the executor.
    std::function<void(std::int32_t)> afterEachAction;
    // How a sync through the sync manager has its notes converted (codes 13
    // and 14, code and text in, text out), as the sync window does; none
    // unless the case sets it.
    std::function<std::u16string(std::int32_t, std::u16string_view)> convertNotes;
    // The book refuses to delete contacts during the syncs that follow.
    void RefuseDeletes(bool refuse) { m_bRefuseDeletes = refuse; }
    // During the syncs that follow, each contact the book is to write hands
    // its values (count, address) to the hook first, which may take some
    // away (a book that has a fixed place for each field).
    using BookValuesHook = std::function<void(ULONG, LONGLONG)>;
    void OnBookValues(BookValuesHook hook) { m_onBookValues = std::move(hook); }
    // The names of the phone's group mapping.
    std::multiset<std::u16string> PhoneMappings();

    // The PC side.
    std::u16string PcAdd(const std::u16string& name, const std::vector<std::u16string>& groups = {},
                         const std::u16string& phone = {}, const std::u16string& note = {});
    void PcChange(const std::u16string& id, const std::u16string& name,
                  const std::u16string& phone = {});
    void PcDelete(const std::u16string& id);
    // A card as another program writes it (the vCard folder's file <uid>.vcf,
    // or a contact the desktop service adds from it).
    void PcAddCard(const std::string& uid, const std::string& card);
    std::u16string PcGroupAdd(const std::u16string& name);
    void PcGroupRename(const std::u16string& id, const std::u16string& name);
    void PcGroupDelete(const std::u16string& id);
    std::multiset<std::u16string> PcNames();
    std::set<std::u16string> PcGroupNames();
    std::set<std::u16string> PcMembers(const std::u16string& group);
    std::u16string PcIdOf(const std::u16string& name);

    // The phone side, as the phone's user edits it.
    std::int64_t PhoneAdd(const std::u16string& name, const std::vector<std::int64_t>& groups = {},
                          const std::u16string& phone = {}, const std::u16string& note = {});
    void PhoneChange(std::int64_t lid, const std::u16string& name,
                     const std::u16string& phone = {});
    void PhoneDelete(std::int64_t lid);
    std::int64_t PhoneGroupAdd(const std::u16string& title);
    void PhoneGroupRename(std::int64_t id, const std::u16string& title);
    void PhoneGroupDelete(std::int64_t id);
    std::multiset<std::u16string> PhoneNames();
    std::set<std::u16string> PhoneGroupNames();
    // How many of the phone's groups have that title.
    std::size_t PhoneGroupCount(const std::u16string& title);
    std::int64_t PhoneGroupIdOf(const std::u16string& title);
    std::set<std::u16string> PhoneMembers(const std::u16string& group);
    std::int64_t PhoneIdOf(const std::u16string& name);
    std::size_t PhonePairings();
    // A contact as the phone's user makes it, given as its data kinds in
    // the JSON of the phone's own store (companion_app_service.py); its LID.
    std::int64_t PhoneAddAsJson(const std::string& contact);
    // That contact as the phone's own store holds it, in the same form.
    Json::Value PhoneContactAsJson(std::int64_t lid);
    // The phone's number and note of the contact of that name.
    std::u16string PhoneNumberOf(const std::u16string& name);
    std::u16string PhoneNoteOf(const std::u16string& name);
    std::u16string PcNumberOf(const std::u16string& name);
    std::u16string PcNoteOf(const std::u16string& name);

private:
    SyncResult SyncThroughExecutor(int cancelAfter);
    SyncResult SyncThroughManager(int cancelAfter);
    // The book as it stands now (it reads its contacts again).
    INAddrBook* Fresh();
    std::u16string NameOfGroup(const std::u16string& id);
    std::u16string NameOf(const std::u16string& id);
    std::map<std::int64_t, CSmartPtr<ws::CPSRawContact>> PhoneContacts();
    CSmartPtr<ws::CPSRawContact> PhoneContactOf(const std::u16string& name);
    rolodeck::testing::Contact PcContactOf(const std::u16string& name);

    // The simulated phone's companion app.
    std::optional<corvana::testing::PhoneServices> m_phone;
    Cirrowisp::ServiceClient m_client;
    ComPtr<INAddrBookManager> m_manager;
    ComPtr<INAddrBook> m_book;
    CContactDataProvider m_provider;
    RecordingOwner m_owner;
    std::u16string m_dataFolder;
    SyncRoute m_route;
    AddrBookType m_kind;
    bool m_bRefuseDeletes = false;
    bool m_bProgramsChoice = false;
    BookValuesHook m_onBookValues;
};

// The cases run over both books; one without its service skips.
std::string BookName(AddrBookType kind);
bool PrepareBook(AddrBookType kind, std::string* why);

// A case over the book its parameter names, as the program syncs, with a
// root and a phone of its own.
class BookSyncTest : public ::testing::TestWithParam<AddrBookType>
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!PrepareBook(GetParam(), &why))
        {
            GTEST_SKIP() << why;
        }
        m_world = std::make_unique<SyncWorld>(GetParam(), DataFolder(), SyncRoute::Manager);
    }

    std::filesystem::path DataFolder() const { return m_root.Root() / "data"; }
    SyncWorld& W() { return *m_world; }

    void ExpectQuietSync()
    {
        const SyncResult again = W().Sync();
        EXPECT_TRUE(again.bTransfer);
        EXPECT_EQ(again.nActions, 0) << "a sync after a sync changes nothing";
    }

    corvana::testing::ScopedRoot m_root;
    std::unique_ptr<SyncWorld> m_world;
};
} // namespace contacts_sync_testing
