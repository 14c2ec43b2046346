/*
 * Reads, writes and deletes address-book contacts for the sync, and computes the digests that tell
 * whether a contact's content changed. The holder indexes the client's contacts and groups on
 * first use and remembers one digest per contact read. A write converts the contact, passes it to
 * the book, corrects the group memberships, and then reads the contact back for its new version
 * and digest. Digests are taken over XML put into a canonical order. Versions and digests use 0
 * for "none".
 */
#include "app/sync/contacts/AddressBookOps.h"

#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/SyncMetadata.h"
#include "platform/base/case.h"
#include "platform/com/safearray.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

CAddressBookHolder::CAddressBookHolder(CMailClient* client, std::u16string phoneId)
    : m_pClient(client), m_phoneId(std::move(phoneId)),
      m_converter(SyncAccountName(), SyncAccountType())
{
}

// An empty result covers every case without an id: no phone id, no item, an item that lacks the
// interface, or a failed lookup.
std::u16string CAddressBookHolder::PhoneIdOf(INContactItem* item) const
{
    platform::com::ComPtr<INContactPhoneIds> ids;
    if (m_phoneId.empty() || !item ||
        FAILED(
            item->QueryInterface(INContactPhoneIds::iid, reinterpret_cast<void**>(ids.Receive()))))
    {
        return {};
    }
    platform::com::Bstr phone(m_phoneId);
    platform::com::Bstr id;
    if (FAILED(ids->GetPhoneContactId(phone.Get(), id.Receive())))
    {
        return {};
    }
    return std::u16string(id.View());
}

void CAddressBookHolder::NamePhoneContact(INPropertyContact* properties,
                                          CSmartPtr<ws::CPSRawContact> contact) const
{
    CSmartPtr<ws::CMetadata_Nillable> metadata = contact->GetMetadata();
    platform::com::ComPtr<INPropertyPhoneIds> ids;
    // A LID that is invalid or 0 is not written. QueryInterface comes last in the chain, so it
    // runs only when there is something to store. The outcome of the call below is ignored, and
    // the contact is still written without the phone's id.
    if (m_phoneId.empty() || !metadata || !metadata->IsValidLID() || metadata->GetLID() == 0 ||
        FAILED(properties->QueryInterface(INPropertyPhoneIds::iid,
                                          reinterpret_cast<void**>(ids.Receive()))))
    {
        return;
    }
    platform::com::Bstr phone(m_phoneId);
    platform::com::Bstr id(FormatInt64(metadata->GetLID()));
    (void)ids->SetPhoneContactId(phone.Get(), id.Get());
}

void CAddressBookHolder::Index()
{
    // The maps are filled once and show the client's lists as they were at that moment. Without a
    // client the flag stays unset.
    if (m_bIndexed || !m_pClient)
    {
        return;
    }
    for (const auto& contact : m_pClient->Contacts())
    {
        // Entry ids are case-folded on both insertion and lookup, so ids that differ only in case
        // find the same contact. The map holds plain pointers, so the client's contacts must
        // outlive it.
        m_byId.emplace(platform::base::FoldCase(contact->m_bstrEntryID.View()), contact.get());
    }
    for (const auto& group : m_pClient->Groups())
    {
        for (const CContact* member : group->m_members)
        {
            // A contact in two groups gets two entries here, in the order of the client's group
            // list.
            m_groupsById[platform::base::FoldCase(member->m_bstrEntryID.View())].emplace_back(
                group->m_bstrEntryID.View());
        }
    }
    m_bIndexed = true;
}

CContact* CAddressBookHolder::FindContact(const std::u16string& entryId)
{
    if (!m_pClient || entryId.empty())
    {
        return nullptr;
    }
    Index();
    const auto found = m_byId.find(platform::base::FoldCase(entryId));
    return found != m_byId.end() ? found->second : nullptr;
}

std::uint64_t CAddressBookHolder::ReadDigest(const std::u16string& entryId)
{
    CContact* contact = FindContact(entryId);
    if (!contact)
    {
        return 0;
    }
    const std::u16string id(contact->m_bstrEntryID.View());
    // The key is the book's own spelling of the id, so requests in different case share one
    // digest. Only the first request converts the contact, and a contact that cannot be converted
    // is remembered as 0.
    const auto [it, added] = m_read.try_emplace(id, 0);
    if (added)
    {
        it->second =
            ContentDigest(m_converter, {id, contact->m_dtLastModified, contact->m_pItem.Get()});
    }
    return it->second;
}

void CAddressBookHolder::NoteRead(const std::u16string& entryId, ws::CPSRawContact& contact)
{
    const CContact* read = FindContact(entryId);
    if (!read)
    {
        return;
    }
    // Stores the digest of a contact the caller has already converted, which spares ReadDigest a
    // second conversion. An entry that is already there wins.
    const auto [it, added] = m_read.try_emplace(std::u16string(read->m_bstrEntryID.View()), 0);
    if (!added)
    {
        return;
    }
    try
    {
        it->second = ContentDigest(contact);
    }
    catch (const std::exception&)
    {
        // Leaving the entry would make its placeholder 0 pass for a finished digest.
        m_read.erase(it); // ReadDigest meets it again, as it would have
    }
}

const std::vector<std::u16string>& CAddressBookHolder::GroupsOf(const std::u16string& entryId)
{
    // The function returns a reference, so the empty answer has to be an object that outlives the
    // call.
    static const std::vector<std::u16string> none;
    Index();
    const auto found = m_groupsById.find(platform::base::FoldCase(entryId));
    return found != m_groupsById.end() ? found->second : none;
}

namespace
{
// The version of the contact as the book now holds it; 0 when it cannot be
// read. Its content's digest is noted for the next sync, and the numbers of
// the contact written that it does not hold go to *notTaken.
std::int64_t VersionInBook(CAddressBookHolder* holder, INAddrBook* book, BSTR entryId,
                           ws::CPSRawContact& written, KindedNumbers* notTaken)
{
    platform::com::ComPtr<INContactItem> item;
    DATE modified = 0;
    // The contact is fetched from the book again because the holder's indexed entry still carries
    // the time and item from before the write.
    if (FAILED(book->GetContact(entryId, item.Receive())) || !item ||
        FAILED(item->get_LastModificationTime(&modified)))
    {
        return 0;
    }
    const std::u16string id(platform::com::BstrView(entryId));
    const AddressBookEntry entry{id, modified, item.Get()};
    CSmartPtr<ws::CPSRawContact> held = holder->Converter().ToRawContact(&entry, false);
    // A contact that cannot be converted back is noted with 0, yet its version is still returned.
    holder->NoteWritten(id, held ? ContentDigest(*held) : 0);
    holder->Converter().RemovePhotoFiles();
    if (notTaken && held)
    {
        *notTaken = NumbersMissing(NumbersOf(written), NumbersOf(*held));
    }
    return DateToEpochMilliseconds(modified);
}

bool IsMember(INContactGroup* group, const std::u16string& entryId)
{
    SAFEARRAY* members = nullptr;
    // A list that cannot be read counts as "not a member", so a wanted addition is still attempted
    // and a removal is skipped.
    if (FAILED(group->GetContacts(&members)) || !members)
    {
        return false;
    }
    bool found = false;
    // The elements are read straight from the array's memory, which requires a one-dimensional
    // array of BSTRs.
    const auto* ids = static_cast<const BSTR*>(members->pvData);
    for (ULONG i = 0; i < members->rgsabound[0].cElements && !found; ++i)
    {
        found = platform::base::FoldCase(platform::com::BstrView(ids[i])) ==
                platform::base::FoldCase(entryId);
    }
    // Destroying the array also frees its strings, so ids must not be used after this.
    platform::com::SafeArrayDestroy(members);
    return found;
}

// Makes the book's groups list the contact in exactly `groups`, for books
// whose groups are member lists; where the contact's categories already
// did it, every group is found as it should be.
void WriteMemberships(INAddrBook* book, const std::u16string& entryId, const PcGroupIds& groups,
                      const std::vector<std::u16string>& before)
{
    platform::com::Bstr contact(entryId);
    auto change = [&](const std::u16string& groupId, bool add)
    {
        platform::com::Bstr id(groupId);
        platform::com::ComPtr<INContactGroup> group;
        // Nothing is done when the membership is already as wanted: adding a member or removing a
        // non-member returns here. A group that cannot be opened is passed over and does not fail
        // the write.
        if (FAILED(book->GetContactGroup(id.Get(), group.Receive())) || !group ||
            IsMember(group.Get(), entryId) == add)
        {
            return;
        }
        BOOL done = 0;
        (void)(add ? group->AddContact(contact.Get(), &done)
                   : group->DeleteContact(contact.Get(), &done));
    };
    // With before {A, B} and groups {B, C}, this loop removes the contact from A, and the next one
    // finds B in order and adds C.
    for (const std::u16string& id : before)
    {
        if (std::find(groups.begin(), groups.end(), id) == groups.end())
        {
            change(id, false);
        }
    }
    for (const std::u16string& id : groups)
    {
        change(id, true);
    }
}

// Folds a missing holder, client or book into one null, so each operation has a single pointer to
// test.
INAddrBook* BookOf(CAddressBookHolder* holder)
{
    return holder && holder->Client() ? holder->Client()->AddressBook() : nullptr;
}
} // namespace

CSmartPtr<ws::CPSRawContact> GetAddressBookRawContact(CAddressBookHolder* holder,
                                                      const std::u16string& entryId)
{
    CContact* contact = holder ? holder->FindContact(entryId) : nullptr;
    if (!contact)
    {
        return nullptr;
    }
    AddressBookEntry entry{std::u16string(contact->m_bstrEntryID.View()), contact->m_dtLastModified,
                           contact->m_pItem.Get()};
    // Photo files of this conversion are not removed here, unlike in VersionInBook, because the
    // contact goes back to the caller.
    return holder->Converter().ToRawContact(&entry, false);
}

// Returns the contact's version after the write, or 0 when the input is unusable, the conversion
// or update fails, or the contact cannot be read back.
std::int64_t UpdateAddressBookContact(CAddressBookHolder* holder, const std::u16string& entryId,
                                      CSmartPtr<ws::CPSRawContact> contact, bool bFull,
                                      const PcGroupIds& groups, KindedNumbers* notTaken)
{
    INAddrBook* book = BookOf(holder);
    if (!book || !contact || entryId.empty())
    {
        return 0;
    }
    platform::com::ComPtr<INPropertyContact> properties;
    if (!holder->Converter().ToPropertyContact(contact, groups, properties.Receive()))
    {
        return 0;
    }
    holder->NamePhoneContact(properties.Get(), contact);
    platform::com::Bstr id(entryId);
    BOOL done = 0;
    const HRESULT result = book->Update(id.Get(), properties.Get(), bFull ? 0xFFFF : 0, &done);
    // Runs after the book has processed the properties but before the result is checked, so a
    // failed update cleans up too.
    holder->Converter().RemovePhotoFiles();
    // The call must succeed and also report the change as done; either one alone is not enough.
    if (FAILED(result) || !StateIsTrue(done))
    {
        return 0;
    }
    // GroupsOf supplies the memberships from the index, which tells WriteMemberships where to
    // remove the contact. The read-back follows, so the version and digest describe the contact
    // after these changes.
    WriteMemberships(book, entryId, groups, holder->GroupsOf(entryId));
    return VersionInBook(holder, book, id.Get(), *contact, notTaken);
}

std::int64_t AddAddressBookContact(CAddressBookHolder* holder, CSmartPtr<ws::CPSRawContact> contact,
                                   const PcGroupIds& groups, std::u16string* newEntryId,
                                   KindedNumbers* notTaken)
{
    INAddrBook* book = BookOf(holder);
    if (!book || !contact)
    {
        return 0;
    }
    platform::com::ComPtr<INPropertyContact> properties;
    if (!holder->Converter().ToPropertyContact(contact, groups, properties.Receive()))
    {
        return 0;
    }
    holder->NamePhoneContact(properties.Get(), contact);
    platform::com::Bstr id;
    const HRESULT result = book->NewContact(properties.Get(), id.Receive());
    holder->Converter().RemovePhotoFiles();
    if (FAILED(result) || id.IsEmpty())
    {
        return 0;
    }
    // The id is handed out before the read-back, so a return of 0 with *newEntryId filled means
    // the contact was created but its version could not be read.
    if (newEntryId)
    {
        *newEntryId = std::u16string(id.View());
    }
    // A new contact has no earlier groups, so only additions are made.
    WriteMemberships(book, std::u16string(id.View()), groups, {});
    return VersionInBook(holder, book, id.Get(), *contact, notTaken);
}

bool DeleteAddressBookContact(CAddressBookHolder* holder, const std::u16string& entryId)
{
    INAddrBook* book = BookOf(holder);
    if (!book || entryId.empty())
    {
        return false;
    }
    platform::com::Bstr id(entryId);
    BOOL done = 0;
    return SUCCEEDED(book->DeleteContact(id.Get(), &done)) && StateIsTrue(done);
}

namespace
{
bool IsBlank(std::string_view text)
{
    // Empty text counts as blank too, as nothing is found in it.
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The element that starts at text[at] with its children (and text) in sorted
// order, so that a book that hands a contact's values out in another order
// has not changed it, while each value stays with its own element. Empty
// when the text is no element the binding writes.
std::string CanonicalElement(std::string_view text, std::size_t& at, int depth)
{
    const std::size_t tagEnd = text.find('>', at);
    // The depth limit bounds the recursion. An empty result passes up through every level, and
    // CanonicalDocument then uses the unsorted text.
    if (depth > 64 || tagEnd == std::string_view::npos)
    {
        return {};
    }
    std::string result(text.substr(at, tagEnd + 1 - at));
    at = tagEnd + 1;
    // A self-closing tag has no content and no end tag, so it is complete as it stands.
    if (result.size() >= 2 && result[result.size() - 2] == '/')
    {
        return result;
    }
    std::vector<std::string> parts;
    while (at < text.size())
    {
        const std::size_t next = text.find('<', at);
        if (next == std::string_view::npos)
        {
            return {};
        }
        // Whitespace between tags is dropped, so indentation does not affect the digest. Other
        // text is kept untrimmed.
        if (!IsBlank(text.substr(at, next - at)))
        {
            parts.emplace_back(text.substr(at, next - at));
        }
        at = next;
        if (text.compare(at, 2, "</") == 0)
        {
            const std::size_t end = text.find('>', at);
            if (end == std::string_view::npos)
            {
                return {};
            }
            // An element with child b holding 2 and child a holding 1 gives the same result in
            // either order, since a sorts first. The children were already sorted inside by their
            // own calls.
            std::sort(parts.begin(), parts.end());
            for (const std::string& part : parts)
            {
                result += part;
                // The separator keeps part boundaries visible, so "ab" and "c" differ from "a" and
                // "bc". XML 1.0 does not allow this character in a document, so it cannot be
                // mistaken for content.
                result += '\x1F';
            }
            result += text.substr(at, end + 1 - at);
            at = end + 1;
            return result;
        }
        // The call moves at past the child's end tag, and the loop goes on from there.
        std::string child = CanonicalElement(text, at, depth + 1);
        if (child.empty())
        {
            return {};
        }
        parts.push_back(std::move(child));
    }
    return {};
}

// The document's root element in canonical form, or the text itself.
std::string CanonicalDocument(std::string_view text)
{
    // Steps over the XML declaration and any comment or doctype ahead of the root element.
    std::size_t at = text.find('<');
    while (at != std::string_view::npos &&
           (text.compare(at, 2, "<?") == 0 || text.compare(at, 2, "<!") == 0))
    {
        at = text.find('<', at + 1);
    }
    if (at == std::string_view::npos)
    {
        return std::string(text);
    }
    std::string canonical = CanonicalElement(text, at, 0);
    // The fallback still gives a usable digest, but one that changes when the values come in
    // another order.
    return canonical.empty() ? std::string(text) : canonical;
}
} // namespace

// Converts the book's item first and returns 0 when that fails, a value the other overload never
// produces.
std::uint64_t ContentDigest(CContactConverter& converter, const AddressBookEntry& entry)
{
    CSmartPtr<ws::CPSRawContact> contact = converter.ToRawContact(&entry, false);
    if (!contact)
    {
        return 0;
    }
    const std::uint64_t digest = ContentDigest(*contact);
    converter.RemovePhotoFiles();
    return digest;
}

std::uint64_t ContentDigest(ws::CPSRawContact& contact)
{
    // The contact keeps what is left out, also when it cannot be written.
    struct Aside
    {
        ws::CPSRawContact& contact;
        // These initializers run before the setters below clear the contact, and the destructor
        // puts both values back on return or when ToXmlStream throws.
        CSmartPtr<ws::CMetadata_Nillable> metadata = contact.GetMetadata();
        CSmartPtr<ws::CGroupMemberships_Nillable> memberships = contact.GetGroupMemberships();
        ~Aside()
        {
            contact.SetMetadata(metadata);
            contact.SetGroupMemberships(memberships);
        }
    } aside{contact};
    // With both parts cleared, a change only to metadata or group membership leaves the digest the
    // same.
    contact.SetMetadata(nullptr);
    contact.SetGroupMemberships(nullptr);
    const LtXmlLib9::CBinaryData data = contact.ToXmlStream();
    const std::string canonical = CanonicalDocument(
        std::string_view(reinterpret_cast<const char*>(data.GetData()), data.GetLength()));
    std::uint64_t digest = 14695981039346656037ull; // FNV-1a
    // Bytes are taken as unsigned, so 0xC3 enters as 0xC3 and not as a sign-extended 64-bit value.
    // The multiplication wraps modulo 2^64 as intended by the hash.
    for (unsigned char c : canonical)
    {
        digest = (digest ^ c) * 1099511628211ull;
    }
    // 0 is reserved for "no digest", so content that happens to hash to 0 is reported as 1.
    return digest == 0 ? 1 : digest;
}
