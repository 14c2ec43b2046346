// The address-book server as the tests stand it in: "Rolodeck.so" with
// the server's CLSID and interfaces, registered and created through
// platform/com the way the real one is, over address books that a test
// describes in "rolodeck-scenario.txt" below its CORVANA_ROOT. One line per
// fact, tab-separated:
//   client  <name>                                 a mail client, in order
//   default <name>                                 the default mail client
//   contact <client> <entry id> <name> <date>       a contact of its book
//   group   <client> <entry id> <name> <members>    members: ids, ","-separated
//   broken  <client>                                its book cannot be walked
//   breaks  <client> <n>                            its walk fails after n contacts

#include "app/settings/RolodeckClient.h"
#include "platform/base/text.h"
#include "platform/com/object.h"
#include "platform/com/registration.h"
#include "platform/com/safearray.h"
#include "platform/com/server_exports.h"
#include "platform/fs/known_folders.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using platform::com::InterfaceMap;
using platform::com::ObjectRoot;
using platform::com::Via;

// One contact line of the scenario as a plain value. It is copied into the Book, and
// GetNextContact copies it again into the COM object it hands out, so an item stays valid after
// its book is released.
struct Contact
{
    std::u16string id;
    std::u16string name;
    // Filled by std::stod, so the date in the file is the plain DATE number, such as 45000.5, and
    // not calendar text. Text that does not start with a number makes the whole read throw.
    DATE modified = 0;
};
struct Group
{
    std::u16string id;
    std::u16string name;
    // Ids exactly as listed in the file. Nothing checks them against the contacts of the book, so
    // a test can name a member that does not exist.
    std::vector<std::u16string> members;
};
// An entry comes into being with the first contact, group, broken or breaks line that names the
// client. A client with none of these has no Book at all, which GetAddrBook answers differently
// from an empty one.
struct Book
{
    std::vector<Contact> contacts;
    std::vector<Group> groups;
    bool broken = false;
    // Number of contacts handed out before GetNextContact fails. With -1 it does not fail, and
    // with 0 the very first call does.
    int breaksAfter = -1;
};
// Clients and books are filled independently: a client line makes no book, and a contact line does
// not add its client to the list.
struct Scenario
{
    std::vector<std::u16string> clients;
    std::u16string defaultClient;
    std::map<std::u16string, Book> books;
};

// Splits at tabs and keeps empty fields between two tabs, but a tab at the very end adds no empty
// last field: a group line ending in the tab after its name gives 4 fields, not 5. An empty line
// gives none.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
    {
        fields.push_back(field);
    }
    return fields;
}

// Parses the file from scratch on each call. A missing file gives an empty scenario, and a line
// with an unknown keyword or the wrong number of fields is passed over silently, so a mistyped
// fact shows up only as missing data.
Scenario ReadScenario()
{
    Scenario scenario;
    const auto root = platform::fs::GetCorvanaRoot();
    // Without a root the file is looked for in the current directory of the process.
    std::ifstream in(root ? *root / "rolodeck-scenario.txt" : "rolodeck-scenario.txt");
    std::string line;
    const auto u16 = [](const std::string& text) { return platform::base::Utf8ToUtf16(text); };
    while (std::getline(in, line))
    {
        const std::vector<std::string> f = Fields(line);
        if (f.size() == 2 && f[0] == "client")
        {
            scenario.clients.push_back(u16(f[1]));
        }
        else if (f.size() == 2 && f[0] == "default")
        {
            // A later default line replaces an earlier one.
            scenario.defaultClient = u16(f[1]);
        }
        else if (f.size() == 5 && f[0] == "contact")
        {
            // operator[] creates the book on first mention, so the lines for a client may come in
            // any order.
            scenario.books[u16(f[1])].contacts.push_back({u16(f[2]), u16(f[3]), std::stod(f[4])});
        }
        else if (f.size() >= 4 && f[0] == "group")
        {
            Group group{u16(f[2]), u16(f[3]), {}};
            // Four fields mean a group without members. The empty string then yields no ids, and
            // the loop below does not run.
            std::istringstream members(f.size() > 4 ? f[4] : "");
            std::string member;
            // An empty part between two commas is kept as an empty id: "1,,2" gives three members.
            while (std::getline(members, member, ','))
            {
                group.members.push_back(u16(member));
            }
            scenario.books[u16(f[1])].groups.push_back(group);
        }
        else if (f.size() == 2 && f[0] == "broken")
        {
            scenario.books[u16(f[1])].broken = true;
        }
        else if (f.size() == 3 && f[0] == "breaks")
        {
            scenario.books[u16(f[1])].breaksAfter = std::stoi(f[2]);
        }
    }
    return scenario;
}

// Nonzero but not equal to TRUE, which is 1, so callers have to test these flags for nonzero
// instead of comparing them with TRUE.
constexpr BOOL kTrue = 0xFFFF;

// IDispatch of the fakes: no names, no invocation.
template <class Itf>
class NoDispatch : public Itf
{
public:
    // A count of 0 is how IDispatch says that an object offers no type information.
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

// Builds a one-dimensional array with lower bound 0 and hands it to the caller, who has to destroy
// it. No texts give an array of no elements, not a null pointer.
SAFEARRAY* StringArray(const std::vector<std::u16string>& texts)
{
    SAFEARRAY* array =
        platform::com::SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    auto* data = static_cast<BSTR*>(array->pvData);
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        // Stored straight into the array's memory, so the array takes over this very string.
        // Putting it in through SafeArrayPutElement would copy it and leave this one to be freed
        // here.
        data[i] = platform::com::AllocBstr(texts[i]);
    }
    return array;
}

// Only the name, the id, the modification time and the Internal calls answer; the detail getters
// return E_NOTIMPL. Code under test that starts to use one of those needs it implemented here
// first.
class CFakeContact : public ObjectRoot, public NoDispatch<INContactItem>
{
public:
    using ComInterfaces = InterfaceMap<INContactItem, Via<IDispatch, INContactItem>>;
    // Empty at creation. GetNextContact assigns it through the raw pointer from MakeObject before
    // the caller gets to see the item.
    Contact m_contact;

    HRESULT get_DisplayName(BSTR* value) override
    {
        *value = platform::com::AllocBstr(m_contact.name);
        return S_OK;
    }
    HRESULT get_EntryID(BSTR* value) override
    {
        *value = platform::com::AllocBstr(m_contact.id);
        return S_OK;
    }
    HRESULT InternalSetMailUser(IUnknown*) override { return S_OK; }
    HRESULT InternalInit(BOOL* state) override
    {
        *state = kTrue;
        return S_OK;
    }
    HRESULT get_LastModificationTime(DATE* value) override
    {
        *value = m_contact.modified;
        return S_OK;
    }
    HRESULT InternalSetIMessage(IUnknown*) override { return S_OK; }
    HRESULT Get_StructuredName(_tagStructuredName*) override { return E_NOTIMPL; }
    HRESULT Get_Websites(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT Get_StructuredPostals(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT Get_Phones(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT Get_Emails(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT get_NickName(BSTR*) override { return E_NOTIMPL; }
    HRESULT Get_Events(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT Get_Organization(_tagOrganization*) override { return E_NOTIMPL; }
    HRESULT Get_Note(BOOL*, BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Picture(BSTR*) override { return E_NOTIMPL; }
    HRESULT Get_Ims(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT Get_Relations(SAFEARRAY**) override { return E_NOTIMPL; }
};

class CFakeGroup : public ObjectRoot, public NoDispatch<INContactGroup>
{
public:
    using ComInterfaces = InterfaceMap<INContactGroup, Via<IDispatch, INContactGroup>>;
    Group m_group;

    HRESULT get_DisplayName(BSTR* value) override
    {
        *value = platform::com::AllocBstr(m_group.name);
        return S_OK;
    }
    HRESULT get_EntryID(BSTR* value) override
    {
        *value = platform::com::AllocBstr(m_group.id);
        return S_OK;
    }
    HRESULT InternalSetDistList(IUnknown*) override { return S_OK; }
    HRESULT InternalInit(BOOL* state) override
    {
        *state = kTrue;
        return S_OK;
    }
    // Makes a new array on each call and gives the ids only, not the contacts behind them.
    HRESULT GetContacts(SAFEARRAY** members) override
    {
        *members = StringArray(m_group.members);
        return S_OK;
    }
    HRESULT AddContact(BSTR, BOOL*) override { return E_NOTIMPL; }
    HRESULT AddContacts(SAFEARRAY*, BOOL*) override { return E_NOTIMPL; }
    HRESULT DeleteContact(BSTR, BOOL*) override { return E_NOTIMPL; }
    HRESULT DeleteContacts(SAFEARRAY*, BOOL*) override { return E_NOTIMPL; }
    HRESULT InternalSetMAPI(BSTR, BSTR, DATE, SAFEARRAY*) override { return E_NOTIMPL; }
    HRESULT get_LastModificationTime(DATE*) override { return E_NOTIMPL; }
};

// Gives two pointers to one new object: the concrete one, for filling in its data, and the
// interface the COM caller receives. Only the second stands for a reference the caller must
// release; the first is borrowed and good only while that reference is held. If creation fails,
// neither is written.
template <class T, class Itf>
HRESULT MakeObject(T** object, Itf** out)
{
    platform::com::ComObject<T>* made = nullptr;
    HRESULT hr = platform::com::ComObject<T>::Create(&made);
    if (SUCCEEDED(hr))
    {
        *object = made;
        hr = made->QueryInterface(Itf::iid, reinterpret_cast<void**>(out));
    }
    return hr;
}

// Works on its own copy of the scenario's Book. Groups added or deleted through it are seen by
// later calls on the same object, but are not written to the file, so the next GetAddrBook starts
// again from what the test described.
class CFakeBook : public ObjectRoot, public NoDispatch<INAddrBook>
{
public:
    using ComInterfaces = InterfaceMap<INAddrBook, Via<IDispatch, INAddrBook>>;
    Book m_book;
    // Index of the next contact to hand out. Contacts and groups have separate positions, so the
    // two walks can be interleaved.
    std::size_t m_nextContact = 0;
    std::size_t m_nextGroup = 0;

    HRESULT GetSubFolders(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT GetSubAddrBook(BSTR, INAddrBook**) override { return E_NOTIMPL; }
    // Puts both walks back to the start. A broken book fails before either position or the flag is
    // touched.
    HRESULT LocateToFirstContent(BOOL* located) override
    {
        if (located == nullptr)
        {
            return E_INVALIDARG;
        }
        if (m_book.broken)
        {
            return E_FAIL;
        }
        m_nextContact = m_nextGroup = 0;
        *located = kTrue;
        return S_OK;
    }
    // Has three outcomes: a contact with the flag set, the end as S_OK with a null item, or a
    // failure. The flag is written only along with a contact, so the caller must clear it
    // beforehand to recognise the end.
    HRESULT GetNextContact(INContactItem** item, BOOL* found) override
    {
        *item = nullptr;
        // Tested before the end of the list. With 2 contacts and a limit of 2, the third call
        // fails instead of reporting the end; with a limit of 3 the position stops at 2, and the
        // walk ends normally.
        if (m_book.breaksAfter >= 0 &&
            m_nextContact >= static_cast<std::size_t>(m_book.breaksAfter))
        {
            return E_FAIL;
        }
        if (m_nextContact >= m_book.contacts.size())
        {
            return S_OK;
        }
        CFakeContact* contact = nullptr;
        HRESULT hr = MakeObject(&contact, item);
        if (SUCCEEDED(hr))
        {
            // The position advances only once the object exists, so a failed creation does not
            // skip a contact.
            contact->m_contact = m_book.contacts[m_nextContact++];
            *found = kTrue;
        }
        return hr;
    }
    // Same contract as GetNextContact, except that breaksAfter plays no part: a book whose contact
    // walk fails still lists its groups.
    HRESULT GetNextContactGroup(INContactGroup** item, BOOL* found) override
    {
        *item = nullptr;
        if (m_nextGroup >= m_book.groups.size())
        {
            return S_OK;
        }
        CFakeGroup* group = nullptr;
        HRESULT hr = MakeObject(&group, item);
        if (SUCCEEDED(hr))
        {
            group->m_group = m_book.groups[m_nextGroup++];
            *found = kTrue;
        }
        return hr;
    }
    HRESULT InternalInit(BOOL* state) override
    {
        *state = kTrue;
        return S_OK;
    }
    HRESULT InternalSetABContainer(IUnknown*) override { return S_OK; }
    HRESULT NewContact(INPropertyContact*, BSTR*) override { return E_NOTIMPL; }
    // Appends an empty group, which a later walk of this book will reach. Names are not compared,
    // so the same name can be added twice.
    HRESULT NewContactGroup(BSTR name, BSTR* id) override
    {
        if (name == nullptr || id == nullptr)
        {
            return E_INVALIDARG;
        }
        // The number is the count of groups before the new one is added: in a book of two groups
        // the new id is "0F2".
        const std::u16string made =
            u"0F" + platform::base::Utf8ToUtf16(std::to_string(m_book.groups.size()));
        m_book.groups.push_back({made, std::u16string(platform::com::BstrView(name)), {}});
        *id = platform::com::AllocBstr(m_book.groups.back().id);
        return S_OK;
    }
    HRESULT DeleteContact(BSTR, BOOL*) override { return E_NOTIMPL; }
    // Removes the first group with this id. An unknown id is no error: the call returns S_OK and
    // only the flag tells that nothing was deleted.
    HRESULT DeleteContactGroup(BSTR id, BOOL* done) override
    {
        for (auto it = m_book.groups.begin(); it != m_book.groups.end(); ++it)
        {
            if (it->id == platform::com::BstrView(id))
            {
                // Erasing invalidates the iterator, so the method has to return without going on
                // with the loop.
                m_book.groups.erase(it);
                *done = kTrue;
                return S_OK;
            }
        }
        *done = 0;
        return S_OK;
    }
    HRESULT GetContact(BSTR, INContactItem**) override { return E_NOTIMPL; }
    HRESULT Update(BSTR, INPropertyContact*, BOOL, BOOL*) override { return E_NOTIMPL; }
    HRESULT UpdateContactGroup(BSTR, BSTR, BOOL*) override { return E_NOTIMPL; }
    HRESULT GetContactGroup(BSTR, INContactGroup**) override { return E_NOTIMPL; }
    HRESULT Refresh() override { return S_OK; }
    HRESULT Get_UserProperties(_tagUserProperties*) override { return E_NOTIMPL; }
};

// Keeps no state between calls. Each method that needs the scenario reads the file again, so a
// test can rewrite it while the manager is alive, and the next call sees the change.
class CFakeManager : public ObjectRoot, public NoDispatch<INAddrBookManager>
{
public:
    using ComInterfaces = InterfaceMap<INAddrBookManager, Via<IDispatch, INAddrBookManager>>;

    HRESULT GetAllMailClients(SAFEARRAY** clients) override
    {
        if (clients == nullptr)
        {
            return E_INVALIDARG;
        }
        *clients = StringArray(ReadScenario().clients);
        return S_OK;
    }
    // Without a default line the empty name is returned with S_OK, not an error.
    HRESULT GetDefaultMailClient(BSTR* name) override
    {
        if (name == nullptr)
        {
            return E_INVALIDARG;
        }
        *name = platform::com::AllocBstr(ReadScenario().defaultClient);
        return S_OK;
    }
    // Callers must check the pointer as well as the result, since S_OK can come with a null book.
    // The client's name must match exactly, including case, and need not appear among the listed
    // clients.
    HRESULT GetAddrBook(BSTR client, INAddrBook** book) override
    {
        if (client == nullptr || book == nullptr)
        {
            return E_INVALIDARG;
        }
        *book = nullptr;
        Scenario scenario = ReadScenario();
        const auto found = scenario.books.find(std::u16string(platform::com::BstrView(client)));
        if (found == scenario.books.end())
        {
            return S_OK; // a client without an address book
        }
        CFakeBook* made = nullptr;
        HRESULT hr = MakeObject(&made, book);
        if (SUCCEEDED(hr))
        {
            // Copied out of the local scenario, which ends with this call. Each call therefore
            // returns a new book with its own positions.
            made->m_book = found->second;
        }
        return hr;
    }
    HRESULT GetAddrBookByType(AddrBookType, INAddrBook** book) override
    {
        *book = nullptr;
        return E_FAIL;
    }
};

constexpr GUID kAppId = MakeGuid(0xDBB3C460, 0x3F81, 0x4C03, 0x8965, 0x942FD76E9198);
// The manager is the only class created by CLSID; books, contacts and groups are reached through
// it. "Both" lets it be created directly in either kind of COM apartment.
constexpr platform::com::ClassEntry kClasses[] = {
    platform::com::ClassOf<CFakeManager>(CLSID_NAddrBookManager, u"Rolodeck.NAddrBookManager",
                                         u"NAddrBookManager Class", u"Both"),
};
// The four interfaces that cross from this server to its clients. One added to the fakes and
// handed out to clients belongs in this list too.
constexpr platform::com::InterfaceEntry kInterfaces[] = {
    {INAddrBookManager::iid, u"INAddrBookManager"},
    {INAddrBook::iid, u"INAddrBook"},
    {INContactItem::iid, u"INContactItem"},
    {INContactGroup::iid, u"INContactGroup"},
};

platform::com::ServerRegistration Registration()
{
    return {u"Rolodeck", kAppId,  LIBID_RolodeckLib, 1, 0, u"RolodeckLib 1.0 Type Library",
            kInterfaces, kClasses};
}
} // namespace

CORVANA_COM_SERVER_EXPORTS(Registration())
