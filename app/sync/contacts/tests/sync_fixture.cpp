/*
 * Sets up a computer address book and a phone reached over HTTP on the local machine, runs a
 * contacts sync between them and reads both sides back. A test edits either side through the Pc
 * and Phone helpers, calls Sync, and then compares what the lookups return. Sync either drives the
 * executor directly or goes through the sync manager with its engines, and both ways fill the same
 * kind of SyncResult and report into m_owner. The constructor installs process-wide sources that
 * point back into the object and the destructor takes them away, so two worlds must not overlap in
 * one process.
 */
#include "app/sync/contacts/tests/sync_fixture.h"

#include "app/sync/HistoryManager.h"
#include "app/sync/contacts/APKHelper.h"
#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/SyncMetadata.h"
#include "app/sync/engines/SmallSyncEngines.h"
#include "app/sync/engines/tests/sync_owner.h"
#include "platform/fs/known_folders.h"
#include "testing/eds/eds_service.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace contacts_sync_testing
{
using namespace rolodeck::testing;
using Cirrowisp::ContactsService;

namespace
{
// Both routes pass this one id, the executor as a constructor argument and the manager through the
// source callbacks, so a data folder sees the same phone whichever route ran.
constexpr const char16_t* kImei = u"356938035643809";
// The USB mode in which the phone syncs its contacts.
constexpr std::int32_t kContactsMode = 4;
} // namespace

// Any kind other than AddrBookType_Outlook gets the folder name, so a third kind would need a
// branch of its own here.
std::string BookName(AddrBookType kind)
{
    return kind == AddrBookType_Outlook ? "DesktopService" : "VCardFolder";
}

// Returns false just when the desktop service cannot be had. The folder branch deletes nothing, so
// cards already in it stay.
bool PrepareBook(AddrBookType kind, std::string* why)
{
    if (kind == AddrBookType_Outlook)
    {
        corvana::testing::EdsService* service = corvana::testing::EdsService::Get(why);
        if (!service)
        {
            return false;
        }
        RunReader({"eds-clear"});
        // The book's groups are its category list.
        std::error_code ignored;
        // Given an error code, the constructor yields an end iterator when the directory does not
        // exist, so a service that has stored no book yet skips the loop instead of throwing.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 service->DataHome() / "evolution" / "addressbook", ignored))
        {
            if (entry.path().filename() == "categories.xml")
            {
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
        return true;
    }
    // This is the same folder that PcAddCard writes into. Missing parents are created as well, and
    // an existing folder is not an error.
    std::filesystem::create_directories(
        *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "contacts");
    return true;
}

SyncWorld::SyncWorld(AddrBookType kind, const std::filesystem::path& dataFolder, SyncRoute route,
                     Phone phone)
    : m_dataFolder(dataFolder.u16string()), m_route(route), m_kind(kind)
{
    if (phone == Phone::Own)
    {
        // The services are held by the world, so they run as long as it does. In the other case
        // m_phone stays empty.
        m_phone.emplace(corvana::testing::PhoneServices::kCompanion);
    }
    CAPKHelper::SetIPAddressSource(
        [] { return std::u16string(corvana::testing::PhoneServices::Address()); });
    const char* port = std::getenv("CORVANA_COMPANION_PORT");
    const std::string address = "http://127.0.0.1:" + std::string(port ? port : "0") + "/";
    EXPECT_EQ(m_client.Initialize(std::u16string(address.begin(), address.end()).c_str(), 180000),
              0);
    m_manager = CreateManager();
    EXPECT_EQ(m_manager->GetAddrBookByType(kind, m_book.Receive()), S_OK);
    // The account type is asked from the phone, so the client has to be initialized by now. The
    // phone lookups further down filter by this type; with no answer it is set to an empty string.
    CSmartPtr<ws::CSyncAccountType> type = ContactsService::GetSyncAccountType(&m_client, nullptr);
    SetSyncAccountType(type ? type->GetText() : u"");
    if (m_route == SyncRoute::Manager)
    {
        // The executor route gets provider, id and folder as arguments. Engines started by the
        // manager have no such path and fetch them through these callbacks.
        RegisterSmallSyncEngines();
        // The callbacks capture this and hand out the address of m_provider, so a book chosen
        // later by ChosenBook is seen by the engine without setting the sources again.
        CPIMSyncEngine::SetSources(ContactsSyncSources{
            [] { return kContactsMode; }, [this] { return &m_provider; },
            [] { return std::u16string(kImei); }, [this] { return m_dataFolder; }});
        SetSyncPhoneSource([] { return std::u16string(kImei); });
    }
}

SyncWorld::~SyncWorld()
{
    // The sources refer to members of this object and would dangle if they outlived it, so they
    // are emptied before the members are destroyed. The condition mirrors the one in the
    // constructor.
    if (m_route == SyncRoute::Manager)
    {
        CPIMSyncEngine::SetSources({});
        SetSyncPhoneSource({});
    }
    CAPKHelper::SetIPAddressSource({});
    CAPKHelper::ResetState();
}

// The book with every call passed on, but deletions of contacts refused
// when asked, and the values of each contact written handed to the hook.
class ForwardingBook final : public INAddrBook
{
public:
    // The book is borrowed without adding a reference, so it must outlive this wrapper. The
    // refusal flag is copied, so a later change in the world does not reach a wrapper already
    // built.
    ForwardingBook(INAddrBook* book, bool refuseDeletes, SyncWorld::BookValuesHook hook)
        : m_book(book), m_bRefuseDeletes(refuseDeletes), m_onValues(std::move(hook))
    {
    }
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        // Answers for these two ids and no others. IDispatch is refused here, in line with the
        // dispatch methods below, which return E_NOTIMPL.
        if (iid == IID_IUnknown || iid == INAddrBook::iid)
        {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Counts but never deletes, because ChosenBook owns the object through a unique_ptr. Deleting
    // at zero would free it twice.
    ULONG Release() override { return --m_refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetSubFolders(SAFEARRAY** v) override { return m_book->GetSubFolders(v); }
    HRESULT GetSubAddrBook(BSTR id, INAddrBook** v) override
    {
        return m_book->GetSubAddrBook(id, v);
    }
    HRESULT LocateToFirstContent(BOOL* v) override { return m_book->LocateToFirstContent(v); }
    HRESULT GetNextContact(INContactItem** c, BOOL* v) override
    {
        return m_book->GetNextContact(c, v);
    }
    HRESULT GetNextContactGroup(INContactGroup** g, BOOL* v) override
    {
        return m_book->GetNextContactGroup(g, v);
    }
    HRESULT InternalInit(BOOL* v) override { return m_book->InternalInit(v); }
    HRESULT InternalSetABContainer(IUnknown* u) override
    {
        return m_book->InternalSetABContainer(u);
    }
    // The book reads the contact through a wrapping bag, which is how the hook gets to see the
    // values. The wrapper lives on the stack, so the book must not keep the pointer after the call
    // returns.
    HRESULT NewContact(INPropertyContact* p, BSTR* id) override
    {
        CForwardingBag bag{ComPtr<INPropertyContact>(p)};
        bag.onBuilt = m_onValues;
        return m_book->NewContact(&bag, id);
    }
    HRESULT NewContactGroup(BSTR n, BSTR* id) override { return m_book->NewContactGroup(n, id); }
    HRESULT DeleteContact(BSTR id, BOOL* state) override
    {
        // A refusal is reported as S_OK with a state of 0: the call worked but the contact was not
        // deleted. A caller that looks at the HRESULT alone would take it for a deletion. Groups
        // are not affected, as DeleteContactGroup is passed on.
        if (!m_bRefuseDeletes)
        {
            return m_book->DeleteContact(id, state);
        }
        *state = 0;
        return S_OK;
    }
    HRESULT DeleteContactGroup(BSTR id, BOOL* v) override
    {
        return m_book->DeleteContactGroup(id, v);
    }
    HRESULT GetContact(BSTR id, INContactItem** c) override { return m_book->GetContact(id, c); }
    HRESULT Update(BSTR id, INPropertyContact* p, BOOL full, BOOL* v) override
    {
        // Wrapped the same way as in NewContact, so the hook sees changed contacts as well as new
        // ones.
        CForwardingBag bag{ComPtr<INPropertyContact>(p)};
        bag.onBuilt = m_onValues;
        return m_book->Update(id, &bag, full, v);
    }
    HRESULT UpdateContactGroup(BSTR id, BSTR n, BOOL* v) override
    {
        return m_book->UpdateContactGroup(id, n, v);
    }
    HRESULT GetContactGroup(BSTR id, INContactGroup** g) override
    {
        return m_book->GetContactGroup(id, g);
    }
    HRESULT Refresh() override { return m_book->Refresh(); }
    HRESULT Get_UserProperties(_tagUserProperties* p) override
    {
        return m_book->Get_UserProperties(p);
    }

private:
    INAddrBook* m_book;
    bool m_bRefuseDeletes;
    SyncWorld::BookValuesHook m_onValues;
    // Starts at one for the owner, as is usual for COM objects.
    ULONG m_refs = 1;
};

// The wrapper is built in each case, but the client gets it just when deletions are refused or a
// hook is set; otherwise it works on the plain book. Both settings are read here, so a test has to
// make them before it calls Sync.
SyncWorld::ChosenBook::ChosenBook(SyncWorld& world)
    : m_world(world), m_forwarding(std::make_unique<ForwardingBook>(
                          world.m_book.Get(), world.m_bRefuseDeletes, world.m_onBookValues)),
      m_client(std::make_unique<CMailClient>(
          u"Address Book",
          world.m_bRefuseDeletes || world.m_onBookValues ? m_forwarding.get() : world.m_book.Get(),
          0))
{
    // The client is initialized before the provider learns of it, so the provider is not handed
    // one that has yet to open its book.
    EXPECT_TRUE(m_client->Init());
    m_world.m_provider.ChooseAddressBook(m_client.get());
}

SyncWorld::ChosenBook::~ChosenBook()
{
    // The provider was given a raw pointer. The destructor's body runs before m_client is
    // destroyed, so the pointer is withdrawn while it is still valid.
    m_world.m_provider.ChooseAddressBook(nullptr);
}

// Switches the computer side to another kind of book while phone and data folder stay. m_kind has
// to change along with m_book, because PcAddCard decides by it where a card goes.
void SyncWorld::OnBook(AddrBookType kind)
{
    m_kind = kind;
    // The old reference is dropped first, so that Receive fills an empty pointer.
    m_book = nullptr;
    EXPECT_EQ(m_manager->GetAddrBookByType(kind, m_book.Receive()), S_OK);
}

// A cancelAfter of zero or less never cancels. The chosen book lives until this function returns,
// so the provider has it for the whole sync and loses it afterwards. With m_bProgramsChoice set,
// no book is chosen here and the provider is left with its own.
SyncResult SyncWorld::Sync(int cancelAfter)
{
    CAPKHelper::ResetState();
    std::optional<ChosenBook> book;
    if (!m_bProgramsChoice)
    {
        book.emplace(*this);
    }
    return m_route == SyncRoute::Manager ? SyncThroughManager(cancelAfter)
                                         : SyncThroughExecutor(cancelAfter);
}

SyncResult SyncWorld::SyncThroughExecutor(int cancelAfter)
{
    SyncResult result;
    CPimSyncExecutor executor(&m_provider, &m_owner, kImei, m_dataFolder);
    m_owner.onDone = nullptr;
    // PerformCompare runs only if Init succeeded. When either fails, the result goes back with
    // bInit false and no action is transferred.
    result.bInit = executor.Init() && executor.PerformCompare();
    if (!result.bInit)
    {
        return result;
    }
    executor.ReportCompareResult();
    result.nActions = executor.TotalCount();
    if (afterEachAction)
    {
        // The call with 0 comes after the compare and before the first action, so a test can alter
        // either side when the plan is already made.
        afterEachAction(0);
    }
    bool cancelled = false;
    // The engine's Cancel comes from another thread; here from the owner's
    // progress callback, which runs between two actions.
    m_owner.onDone = [this, &executor, &cancelled, cancelAfter](std::int32_t done)
    {
        // With cancelAfter 2, a report of 1 passes and a report of 2 cancels. The test's own hook
        // still runs for the report that cancelled.
        if (cancelAfter > 0 && done >= cancelAfter)
        {
            cancelled = true;
            executor.Cancel();
        }
        if (afterEachAction)
        {
            afterEachAction(done);
        }
    };
    // The order of the operands matters: cancelled is set by the callback while Transfer runs, so
    // it must be read afterwards. A cancelled sync therefore counts as not transferred, whatever
    // Transfer returns.
    result.bTransfer = executor.Transfer() && !cancelled;
    result.nDone = executor.DoneCount();
    // The callback holds references to executor and cancelled, which are locals of this function.
    // Left in m_owner, it would dangle after the return.
    m_owner.onDone = nullptr;
    m_provider.EndSync();
    return result;
}

SyncResult SyncWorld::SyncThroughManager(int cancelAfter)
{
    // The session is opened before the sync because the outcome is read from this same singleton
    // at the end.
    CHistoryManager::GetInstance()->BeginSession();
    SyncResult result;
    {
        // The owner lives in this inner block alone. Its callback refers to result and cancelled,
        // which are declared so that they outlast it or go after it.
        engines_testing::SyncOwner owner({SyncTask{enumSyncTask_Contacts}});
        owner.yesNoAnswer = m_owner.answer ? 1 : 0;
        owner.convertNote = convertNotes;
        bool cancelled = false;
        // On the sync's thread, while the manager's figures are the engine's.
        owner.onCode = [&](std::int32_t code)
        {
            switch (code)
            {
            case enumSyncCallback_Prepared:
                ++m_owner.prepared;
                result.bInit = true;
                break;
            case enumSyncCallback_TotalCount:
                // The figure is stored twice, in the result and in m_owner, so a test finds it in
                // the same places as after the executor route.
                result.nActions = m_owner.total = owner.Manager().GetTotalCount();
                break;
            case enumSyncCallback_DoneCount:
                result.nDone = m_owner.done = owner.Manager().GetDoneCount();
                if (whileSyncing)
                {
                    // The hook is emptied before it is called, so it runs once, at the first
                    // report of a done count, even if further reports follow.
                    std::exchange(whileSyncing, nullptr)();
                }
                // The flag keeps Cancel to a single call. With cancelAfter 2, reports of 2 and 3
                // both meet the limit, but just the first one cancels.
                if (cancelAfter > 0 && !cancelled && result.nDone >= cancelAfter)
                {
                    cancelled = true;
                    EXPECT_TRUE(owner.Manager().Cancel());
                }
                break;
            case enumSyncCallback_Notice:
                m_owner.told.push_back({owner.noticeKind, owner.noticeChosen, owner.noticeSynced});
                break;
            case enumSyncCallback_YesNo:
                ++m_owner.questions;
                // Each question is counted, while the number of synced contacts is kept just for
                // the one about an empty phone.
                if (owner.lastQuestion.bKind == enumSyncQuestion_EmptyPhone)
                {
                    ++m_owner.phoneQuestions;
                    m_owner.phoneSynced = owner.lastQuestion.lSynced;
                }
                break;
            default:
                break;
            }
        };
        owner.Start();
        // A timeout fails the test but does not leave the function, so the figures below are then
        // those reached so far.
        EXPECT_TRUE(owner.WaitFor(enumSyncCallback_SyncOver, std::chrono::seconds(120)));
        result.resultCode = owner.Manager().GetResultCode();
        const std::vector<double> progress = owner.Progress();
        if (!progress.empty())
        {
            // Just the last value reported is kept; with no report the earlier value stays.
            m_owner.progress = progress.back();
        }
    }
    for (const HistoryKindRecord& record : CHistoryManager::GetInstance()->GetKindRecords())
    {
        if (record.lKind != enumSyncKind_Contacts)
        {
            continue;
        }
        // Success comes from the history, not from the callbacks. With no contacts record
        // bTransfer keeps its initial value. With several, the last one decides, while entries and
        // codes of all of them are added to m_owner.
        result.bTransfer = record.lResult == 0;
        for (const HistoryEntry& entry : record.entries)
        {
            m_owner.history.emplace_back(entry.lOperation, entry.strText[0]);
        }
        m_owner.records.insert(m_owner.records.end(), record.codes.begin(), record.codes.end());
    }
    return result;
}

namespace
{
// The name serves as both display and given name, as in PhoneContact, so a contact made on either
// side has the same shape.
Contact Plain(const std::u16string& name, const std::u16string& phone,
              const std::u16string& note = {})
{
    Contact contact;
    contact.display = name;
    contact.given = name;
    contact.note = note;
    // Without a number the list stays empty instead of holding a blank entry. The type 2 is the
    // one PhoneContact uses too.
    if (!phone.empty())
    {
        contact.phones.emplace_back(2, phone);
    }
    return contact;
}

// Lists for numbers, groups and notes are created just when there is something to put in them;
// otherwise the field stays unset. PhoneChange relies on this when it passes no groups and fills
// them in itself.
CSmartPtr<ws::CPSRawContact> PhoneContact(const std::u16string& name, const std::u16string& phone,
                                          const std::vector<std::int64_t>& groups,
                                          const std::u16string& note = {})
{
    CSmartPtr<ws::CPSRawContact> contact = ws::CPSRawContact::CreateInstance(u"PSRawContact");
    CSmartPtr<ws::CStructuredName_Nillable> structured =
        ws::CStructuredName_Nillable::CreateInstance(u"structuredName_Nillable");
    structured->SetSDisplayName(name);
    structured->SetSGivenName(name);
    contact->SetStructuredName(structured);
    if (!phone.empty())
    {
        CSmartPtr<ws::CPhones_Nillable> phones =
            ws::CPhones_Nillable::CreateInstance(u"phones_Nillable");
        CSmartPtr<ws::CPSPhoneA> number = ws::CPSPhoneA::CreateInstance(u"PSPhone");
        number->SetSNumber(phone);
        number->SetIType(2);
        phones->GetPSPhone()->Add(number);
        contact->SetPhones(phones);
    }
    if (!groups.empty())
    {
        CSmartPtr<ws::CGroupMemberships_Nillable> memberships =
            ws::CGroupMemberships_Nillable::CreateInstance(u"groupMemberships_Nillable");
        for (std::int64_t id : groups)
        {
            CSmartPtr<ws::CPSGroupMembershipA> item =
                ws::CPSGroupMembershipA::CreateInstance(u"PSGroupMembership");
            item->SetLGroupRowID(id);
            memberships->GetPSGroupMembership()->Add(item);
        }
        contact->SetGroupMemberships(memberships);
    }
    if (!note.empty())
    {
        CSmartPtr<ws::CNotes_Nillable> notes =
            ws::CNotes_Nillable::CreateInstance(u"notes_Nillable");
        CSmartPtr<ws::CPSNoteA> item = ws::CPSNoteA::CreateInstance(u"PSNote");
        item->SetSNote(note);
        notes->GetPSNote()->Add(item);
        contact->SetNotes(notes);
    }
    CSmartPtr<ws::CMetadata_Nillable> metadata =
        ws::CMetadata_Nillable::CreateInstance(u"metadata_Nillable");
    metadata->SetIDeleted(0);
    contact->SetMetadata(metadata);
    return contact;
}

// A contact without a name, or with no display name set, yields an empty string and so still shows
// up in the name sets.
std::u16string NameOfRaw(CSmartPtr<ws::CPSRawContact> contact)
{
    CSmartPtr<ws::CStructuredName_Nillable> name = contact->GetStructuredName();
    return name && name->IsValidSDisplayName() ? name->GetSDisplayName() : u"";
}
} // namespace

// The groups are entry ids as returned by PcGroupAdd, not names. The return value is the id of the
// new contact.
std::u16string SyncWorld::PcAdd(const std::u16string& name,
                                const std::vector<std::u16string>& groups,
                                const std::u16string& phone, const std::u16string& note)
{
    ComPtr<INPropertyContact> bag = CreateBag();
    Fill(bag.Get(), Plain(name, phone, note), false);
    // The desktop service's book keeps groups as the contact's categories,
    // the vCard folder as member lists of group cards.
    SAFEARRAY* ids = Strings(groups);
    EXPECT_EQ(bag->Set_Groups(ids), S_OK);
    // The array still belongs to this function after Set_Groups and has to be freed here.
    platform::com::SafeArrayDestroy(ids);
    Bstr id;
    EXPECT_EQ(m_book->NewContact(bag.Get(), id.Receive()), S_OK);
    const std::u16string added(id.View());
    for (const std::u16string& group : groups)
    {
        // If the book did not take the groups from the bag, the contact is not yet a member, and
        // it is added through the group itself. A book that did take them skips this step.
        if (PcMembers(NameOfGroup(group)).count(NameOf(added)) == 0)
        {
            Bstr groupId(group);
            ComPtr<INContactGroup> item;
            EXPECT_EQ(m_book->GetContactGroup(groupId.Get(), item.Receive()), S_OK);
            BOOL done = 0;
            EXPECT_EQ(item->AddContact(id.Get(), &done), S_OK);
            EXPECT_TRUE(StateIsTrue(done));
        }
    }
    return added;
}

// Stores a card's text as given, bypassing the bag and its fields. A folder book gets the file
// directly; for the desktop service the file is written next to the data folder, outside what the
// sync is given, and then loaded by the reader. Binary mode keeps the card's line ends unchanged.
void SyncWorld::PcAddCard(const std::string& uid, const std::string& card)
{
    if (m_kind != AddrBookType_Outlook)
    {
        std::ofstream(*platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) /
                          "contacts" / (uid + ".vcf"),
                      std::ios::binary)
            << card;
        return;
    }
    const std::filesystem::path file =
        std::filesystem::path(m_dataFolder).parent_path() / (uid + ".vcf");
    std::ofstream(file, std::ios::binary) << card;
    RunReader({"eds-add", file.string()});
}

void SyncWorld::PcChange(const std::u16string& id, const std::u16string& name,
                         const std::u16string& phone)
{
    ComPtr<INPropertyContact> bag = CreateBag();
    Fill(bag.Get(), Plain(name, phone), false);
    // Its groups stay as they are.
    ComPtr<INContactItem> item;
    Bstr entry(id);
    BOOL done = 0;
    // The 0 is the flag for a full update, so this asks for a partial one.
    EXPECT_EQ(m_book->Update(entry.Get(), bag.Get(), 0, &done), S_OK);
    EXPECT_TRUE(StateIsTrue(done));
}

// Like the other Pc helpers it works on the plain m_book, so a refusal of deletions applies to the
// sync but not to the test's own edits.
void SyncWorld::PcDelete(const std::u16string& id)
{
    Bstr entry(id);
    BOOL done = 0;
    EXPECT_EQ(m_book->DeleteContact(entry.Get(), &done), S_OK);
    // The state is checked besides the HRESULT, since a book can return S_OK without having
    // deleted anything.
    EXPECT_TRUE(StateIsTrue(done));
}

std::u16string SyncWorld::PcGroupAdd(const std::u16string& name)
{
    Bstr text(name);
    Bstr id;
    EXPECT_EQ(m_book->NewContactGroup(text.Get(), id.Receive()), S_OK);
    return std::u16string(id.View());
}

void SyncWorld::PcGroupRename(const std::u16string& id, const std::u16string& name)
{
    Bstr entry(id);
    Bstr text(name);
    BOOL done = 0;
    EXPECT_EQ(m_book->UpdateContactGroup(entry.Get(), text.Get(), &done), S_OK);
    EXPECT_TRUE(StateIsTrue(done));
}

void SyncWorld::PcGroupDelete(const std::u16string& id)
{
    Bstr entry(id);
    BOOL done = 0;
    EXPECT_EQ(m_book->DeleteContactGroup(entry.Get(), &done), S_OK);
    EXPECT_TRUE(StateIsTrue(done));
}

// Rereads the book, so that lookups see what a sync or PcAddCard wrote behind this object's back.
// The pointer is borrowed from m_book and ends with it, for instance at the next OnBook.
INAddrBook* SyncWorld::Fresh()
{
    EXPECT_EQ(m_book->Refresh(), S_OK);
    return m_book.Get();
}

std::u16string SyncWorld::NameOfGroup(const std::u16string& id)
{
    for (const auto& group : WalkGroups(Fresh()))
    {
        if (EntryIdOf(group.Get()) == id)
        {
            // The qualified name is needed because the member SyncWorld::NameOf hides the function
            // of the same name in the namespace.
            return rolodeck::testing::NameOf(group.Get());
        }
    }
    return {};
}

std::u16string SyncWorld::NameOf(const std::u16string& id)
{
    for (const auto& item : Walk(Fresh()))
    {
        if (EntryIdOf(item.Get()) == id)
        {
            return Read(item.Get()).display;
        }
    }
    return {};
}

std::multiset<std::u16string> SyncWorld::PcNames()
{
    // A multiset keeps duplicates: two contacts named Anna appear twice, so a sync that doubled
    // one is noticed.
    std::multiset<std::u16string> names;
    for (const auto& item : Walk(Fresh()))
    {
        names.insert(Read(item.Get()).display);
    }
    return names;
}

// Returns the first match in walk order, so names should be unique where a test relies on the id.
// No match gives an empty id.
std::u16string SyncWorld::PcIdOf(const std::u16string& name)
{
    for (const auto& item : Walk(Fresh()))
    {
        if (Read(item.Get()).display == name)
        {
            return EntryIdOf(item.Get());
        }
    }
    return {};
}

Contact SyncWorld::PcContactOf(const std::u16string& name)
{
    for (const auto& item : Walk(Fresh()))
    {
        Contact contact = Read(item.Get());
        if (contact.display == name)
        {
            return contact;
        }
    }
    // An empty contact stands for no match, which is why PcNumberOf and PcNoteOf return empty
    // strings for an unknown name.
    return {};
}

std::u16string SyncWorld::PcNumberOf(const std::u16string& name)
{
    const Contact contact = PcContactOf(name);
    return contact.phones.empty() ? u"" : contact.phones.front().second;
}

std::u16string SyncWorld::PcNoteOf(const std::u16string& name)
{
    return PcContactOf(name).note;
}

std::set<std::u16string> SyncWorld::PcGroupNames()
{
    std::set<std::u16string> names;
    for (const auto& group : WalkGroups(Fresh()))
    {
        names.insert(rolodeck::testing::NameOf(group.Get()));
    }
    return names;
}

// Groups list their members by id, so the contacts are walked first to map ids to names. Groups
// that share the name are merged into one set.
std::set<std::u16string> SyncWorld::PcMembers(const std::u16string& name)
{
    std::map<std::u16string, std::u16string> byId;
    for (const auto& item : Walk(Fresh()))
    {
        byId[EntryIdOf(item.Get())] = Read(item.Get()).display;
    }
    std::set<std::u16string> members;
    for (const auto& group : WalkGroups(Fresh()))
    {
        if (rolodeck::testing::NameOf(group.Get()) == name)
        {
            for (const auto& id : Members(group.Get()))
            {
                // An id with no contact behind it becomes an empty name through operator[], so a
                // leftover member is visible in the result.
                members.insert(byId[id]);
            }
        }
    }
    return members;
}

std::int64_t SyncWorld::PhoneAdd(const std::u16string& name,
                                 const std::vector<std::int64_t>& groups,
                                 const std::u16string& phone, const std::u16string& note)
{
    CSmartPtr<ws::CPSRawContactMetaData> stored =
        ContactsService::AddRawContact(&m_client, PhoneContact(name, phone, groups, note), nullptr);
    // Zero stands for a contact that was not stored; PhoneGroupAdd and the id lookups below use it
    // the same way.
    return stored ? stored->GetLID() : 0;
}

void SyncWorld::PhoneChange(std::int64_t lid, const std::u16string& name,
                            const std::u16string& phone)
{
    CSmartPtr<ws::CPSRawContact> contact =
        ContactsService::GetRawContact(&m_client, lid, true, nullptr);
    ASSERT_TRUE(contact);
    CSmartPtr<ws::CPSRawContact> changed = PhoneContact(name, phone, {});
    // The change is sent as a newly built contact, and UpdateRawContact is not given the id.
    // Metadata and memberships are therefore taken from the stored contact; without them the
    // update would carry the blank metadata made by PhoneContact and lose the groups.
    changed->SetGroupMemberships(contact->GetGroupMemberships());
    changed->SetMetadata(contact->GetMetadata());
    EXPECT_TRUE(ContactsService::UpdateRawContact(&m_client, true, changed, nullptr));
}

void SyncWorld::PhoneDelete(std::int64_t lid)
{
    EXPECT_TRUE(ContactsService::RemoveRawContact(&m_client, lid, nullptr));
}

std::int64_t SyncWorld::PhoneGroupAdd(const std::u16string& title)
{
    CSmartPtr<ws::CPSContactGroup> group = ws::CPSContactGroup::CreateInstance(u"PSContactGroup");
    group->SetSTitle(title);
    group->SetIDeleted(0);
    group->SetIGroupVisible(1);
    CSmartPtr<ws::CPSContactGroup> stored =
        ContactsService::AddContactGroup(&m_client, group, nullptr);
    return stored ? stored->GetLID() : 0;
}

void SyncWorld::PhoneGroupRename(std::int64_t id, const std::u16string& title)
{
    // The title is narrowed character by character and put into the query unescaped, so it must be
    // plain ASCII without characters that have a meaning there. Id 7 and title Work give
    // renamegroup?id=7&title=Work.
    std::string text(title.begin(), title.end());
    EXPECT_TRUE(Service().Control("renamegroup?id=" + std::to_string(id) + "&title=" + text));
}

void SyncWorld::PhoneGroupDelete(std::int64_t id)
{
    EXPECT_TRUE(ContactsService::RemoveContactGroup(&m_client, id, nullptr));
}

// Fetches the list of metadata for the sync account and then each contact by its own request. The
// map is ordered by id, which makes the name lookups below return the lowest id among equal names.
std::map<std::int64_t, CSmartPtr<ws::CPSRawContact>> SyncWorld::PhoneContacts()
{
    std::map<std::int64_t, CSmartPtr<ws::CPSRawContact>> contacts;
    CSmartPtr<ws::CRawContactsMetaData> all = ContactsService::GetMetaDataOfRawContacts(
        &m_client, SyncAccountName().c_str(), SyncAccountType().c_str(), nullptr);
    if (!all || !all->GetContactsMetaData())
    {
        return contacts;
    }
    for (auto it = all->GetContactsMetaData()->begin(); it != all->GetContactsMetaData()->end();
         ++it)
    {
        CSmartPtr<ws::CPSRawContactMetaDataA> item = *it;
        // Deleted contacts can still be listed with their flag set and are skipped. One whose flag
        // is not set at all counts as present.
        if (item->IsValidIDeleted() && item->GetIDeleted() != 0)
        {
            continue;
        }
        contacts[item->GetLID()] =
            ContactsService::GetRawContact(&m_client, item->GetLID(), true, nullptr);
    }
    return contacts;
}

std::multiset<std::u16string> SyncWorld::PhoneNames()
{
    std::multiset<std::u16string> names;
    for (const auto& [lid, contact] : PhoneContacts())
    {
        names.insert(NameOfRaw(contact));
    }
    return names;
}

std::int64_t SyncWorld::PhoneIdOf(const std::u16string& name)
{
    for (const auto& [lid, contact] : PhoneContacts())
    {
        if (NameOfRaw(contact) == name)
        {
            return lid;
        }
    }
    return 0;
}

CSmartPtr<ws::CPSRawContact> SyncWorld::PhoneContactOf(const std::u16string& name)
{
    for (const auto& [lid, contact] : PhoneContacts())
    {
        if (NameOfRaw(contact) == name)
        {
            return contact;
        }
    }
    return nullptr;
}

// Goes through the service's control interface instead of the client, so a test can store fields
// that PhoneContact does not build.
std::int64_t SyncWorld::PhoneAddAsJson(const std::string& contact)
{
    const std::optional<std::string> answer =
        corvana::testing::CompanionAppService::ControlAt(Service().Port(), "addcontact", contact);
    Json::Value stored;
    std::istringstream text(answer.value_or(""));
    // A missing answer fails the expectation without parsing, and stored stays null. Reading lid
    // from a null value then gives 0 in jsoncpp.
    EXPECT_TRUE(answer && Json::parseFromStream(Json::CharReaderBuilder(), text, &stored, nullptr));
    return stored["lid"].asInt64();
}

Json::Value SyncWorld::PhoneContactAsJson(std::int64_t lid)
{
    const std::optional<std::string> answer = corvana::testing::CompanionAppService::ControlAt(
        Service().Port(), "contact?lid=" + std::to_string(lid));
    Json::Value contact;
    std::istringstream text(answer.value_or(""));
    EXPECT_TRUE(answer && Json::parseFromStream(Json::CharReaderBuilder(), text, &contact, nullptr))
        << "no contact " << lid << " on the phone";
    return contact;
}

std::u16string SyncWorld::PhoneNumberOf(const std::u16string& name)
{
    CSmartPtr<ws::CPSRawContact> contact = PhoneContactOf(name);
    CSmartPtr<ws::CPhones_Nillable> phones = contact ? contact->GetPhones() : nullptr;
    // Each level can be absent, so all are checked before the first number is read. Further
    // numbers are ignored.
    if (phones && phones->GetPSPhone() && phones->GetPSPhone()->GetCount() > 0)
    {
        return (*phones->GetPSPhone()->begin())->GetSNumber();
    }
    return {};
}

std::u16string SyncWorld::PhoneNoteOf(const std::u16string& name)
{
    CSmartPtr<ws::CPSRawContact> contact = PhoneContactOf(name);
    CSmartPtr<ws::CNotes_Nillable> notes = contact ? contact->GetNotes() : nullptr;
    if (notes && notes->GetPSNote() && notes->GetPSNote()->GetCount() > 0)
    {
        return (*notes->GetPSNote()->begin())->GetSNote();
    }
    return {};
}

std::set<std::u16string> SyncWorld::PhoneGroupNames()
{
    std::set<std::u16string> names;
    CSmartPtr<ws::CLongIDs> ids = ContactsService::GetAllContactGroupIDs(
        &m_client, SyncAccountName().c_str(), SyncAccountType().c_str(), nullptr);
    if (!ids || !ids->GetMyIDLong())
    {
        return names;
    }
    for (auto it = ids->GetMyIDLong()->begin(); it != ids->GetMyIDLong()->end(); ++it)
    {
        CSmartPtr<ws::CPSContactGroup> group =
            ContactsService::GetContactGroup(&m_client, (*it)->GetLongValue(), nullptr);
        if (group)
        {
            names.insert(group->GetSTitle());
        }
    }
    return names;
}

// Counts groups with equal titles, which PhoneGroupNames cannot show because it returns a set: two
// groups named Work give 2 here and one name there.
std::size_t SyncWorld::PhoneGroupCount(const std::u16string& title)
{
    std::size_t count = 0;
    CSmartPtr<ws::CLongIDs> ids = ContactsService::GetAllContactGroupIDs(
        &m_client, SyncAccountName().c_str(), SyncAccountType().c_str(), nullptr);
    for (auto it = ids->GetMyIDLong()->begin(); it != ids->GetMyIDLong()->end(); ++it)
    {
        CSmartPtr<ws::CPSContactGroup> group =
            ContactsService::GetContactGroup(&m_client, (*it)->GetLongValue(), nullptr);
        count += group && group->GetSTitle() == title ? 1 : 0;
    }
    return count;
}

std::int64_t SyncWorld::PhoneGroupIdOf(const std::u16string& title)
{
    CSmartPtr<ws::CLongIDs> ids = ContactsService::GetAllContactGroupIDs(
        &m_client, SyncAccountName().c_str(), SyncAccountType().c_str(), nullptr);
    for (auto it = ids->GetMyIDLong()->begin(); it != ids->GetMyIDLong()->end(); ++it)
    {
        CSmartPtr<ws::CPSContactGroup> group =
            ContactsService::GetContactGroup(&m_client, (*it)->GetLongValue(), nullptr);
        if (group && group->GetSTitle() == title)
        {
            return (*it)->GetLongValue();
        }
    }
    return 0;
}

std::set<std::u16string> SyncWorld::PhoneMembers(const std::u16string& title)
{
    std::set<std::u16string> members;
    CSmartPtr<ws::CLongIDs> ids = ContactsService::GetAllContactGroupIDs(
        &m_client, SyncAccountName().c_str(), SyncAccountType().c_str(), nullptr);
    if (!ids || !ids->GetMyIDLong())
    {
        return members;
    }
    // Loaded once before the loop, since each call asks the phone for every contact again.
    const auto contacts = PhoneContacts();
    for (auto it = ids->GetMyIDLong()->begin(); it != ids->GetMyIDLong()->end(); ++it)
    {
        const std::int64_t gid = (*it)->GetLongValue();
        CSmartPtr<ws::CPSContactGroup> group =
            ContactsService::GetContactGroup(&m_client, gid, nullptr);
        if (!group || group->GetSTitle() != title)
        {
            continue;
        }
        for (const auto& [lid, contact] : contacts)
        {
            CSmartPtr<ws::CGroupMemberships_Nillable> memberships = contact->GetGroupMemberships();
            if (!memberships || !memberships->GetPSGroupMembership())
            {
                continue;
            }
            for (auto m = memberships->GetPSGroupMembership()->begin();
                 m != memberships->GetPSGroupMembership()->end(); ++m)
            {
                // On the phone the membership is stored with the contact, so a group's members are
                // found by comparing each contact's group row ids with the group's id.
                if ((*m)->IsValidLGroupRowID() && (*m)->GetLGroupRowID() == gid)
                {
                    members.insert(NameOfRaw(contact));
                }
            }
        }
    }
    return members;
}

// Lists the names of the group mappings stored on the phone for the sync account. A multiset is
// used so that a mapping stored twice under one name is seen as two.
std::multiset<std::u16string> SyncWorld::PhoneMappings()
{
    std::multiset<std::u16string> names;
    CSmartPtr<ws::CLongIDs> ids = ContactsService::GetAllMapping(
        &m_client, SyncAccountName().c_str(), SyncAccountType().c_str(), nullptr);
    for (auto it = ids->GetMyIDLong()->begin(); it != ids->GetMyIDLong()->end(); ++it)
    {
        CSmartPtr<ws::CGroupInfo> info =
            ContactsService::GetMapping(&m_client, SyncAccountName().c_str(),
                                        SyncAccountType().c_str(), (*it)->GetLongValue(), nullptr);
        if (info)
        {
            names.insert(info->GetName());
        }
    }
    return names;
}

// Counts the sync control items the phone holds for the account. No answer and an empty list both
// give 0.
std::size_t SyncWorld::PhonePairings()
{
    CSmartPtr<ws::CSyncControlItems> items = ContactsService::GetSyncControl(
        &m_client, SyncAccountName().c_str(), SyncAccountType().c_str(), nullptr);
    return items && items->GetSyncControlItem()
               ? static_cast<std::size_t>(items->GetSyncControlItem()->GetCount())
               : 0;
}
} // namespace contacts_sync_testing
