/*
 * Two in-memory contact objects let code that speaks the address book's COM interfaces run on
 * plain AbContact values. One answers getters from its own copy of a contact, and the other writes
 * what the setters receive straight into a contact the caller owns. Strings cross the border as
 * BSTRs through Alloc and Read, and lists cross as SAFEARRAYs of records through MakeArray and
 * EachRecord. The record arrays are built from the descriptor tables at the top, which
 * RegisterAddressBookRecords also hands to the record library. Both objects are reference counted
 * and start with one reference, which belongs to the caller of the New function.
 */
#include "app/sync/contacts/tests/address_book_fake.h"

#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/fs/temp_file.h"

#include <atomic>
#include <cstddef>
#include <fstream>

using namespace platform::com;

namespace
{
using platform::com::RecordDescriptor;
using platform::com::RecordField;

// These tables give each record member with its variant type. They are kept by hand beside the
// structs, so a member that changes its type there must change here too.
const RecordField kEmailFields[] = {PLATFORM_COM_FIELD(_tagEmail, bIsPrimary, VT_I4),
                                    PLATFORM_COM_FIELD(_tagEmail, lType, VT_I4),
                                    PLATFORM_COM_FIELD(_tagEmail, sEmailAddr, VT_BSTR),
                                    PLATFORM_COM_FIELD(_tagEmail, sEmailAddrType, VT_BSTR),
                                    PLATFORM_COM_FIELD(_tagEmail, sLabel, VT_BSTR)};
const RecordField kWebsiteFields[] = {PLATFORM_COM_FIELD(_tagWebsite, bIsPrimary, VT_I4),
                                      PLATFORM_COM_FIELD(_tagWebsite, lType, VT_I4),
                                      PLATFORM_COM_FIELD(_tagWebsite, sUrl, VT_BSTR),
                                      PLATFORM_COM_FIELD(_tagWebsite, sLabel, VT_BSTR)};
const RecordField kPhoneFields[] = {PLATFORM_COM_FIELD(_tagPhone, bIsPrimary, VT_I4),
                                    PLATFORM_COM_FIELD(_tagPhone, lType, VT_I4),
                                    PLATFORM_COM_FIELD(_tagPhone, sNumber, VT_BSTR),
                                    PLATFORM_COM_FIELD(_tagPhone, sLabel, VT_BSTR)};
// The start date is the one member in these tables that is neither a VT_I4 nor a VT_BSTR.
const RecordField kEventFields[] = {PLATFORM_COM_FIELD(_tagEvent, bIsPrimary, VT_I4),
                                    PLATFORM_COM_FIELD(_tagEvent, lType, VT_I4),
                                    PLATFORM_COM_FIELD(_tagEvent, dtStartDate, VT_DATE),
                                    PLATFORM_COM_FIELD(_tagEvent, sLabel, VT_BSTR)};
// The table describes the whole record, although the contact item below fills only the type,
// street, city and country.
const RecordField kPostalFields[] = {
    PLATFORM_COM_FIELD(_tagStructuredPostal, bIsPrimary, VT_I4),
    PLATFORM_COM_FIELD(_tagStructuredPostal, lType, VT_I4),
    PLATFORM_COM_FIELD(_tagStructuredPostal, sCity, VT_BSTR),
    PLATFORM_COM_FIELD(_tagStructuredPostal, sCountry, VT_BSTR),
    PLATFORM_COM_FIELD(_tagStructuredPostal, sFormattedAddress, VT_BSTR),
    PLATFORM_COM_FIELD(_tagStructuredPostal, sNeighborhood, VT_BSTR),
    PLATFORM_COM_FIELD(_tagStructuredPostal, sPoBox, VT_BSTR),
    PLATFORM_COM_FIELD(_tagStructuredPostal, sPostCode, VT_BSTR),
    PLATFORM_COM_FIELD(_tagStructuredPostal, sRegion, VT_BSTR),
    PLATFORM_COM_FIELD(_tagStructuredPostal, sStreet, VT_BSTR),
    PLATFORM_COM_FIELD(_tagStructuredPostal, sLabel, VT_BSTR)};
const RecordField kImFields[] = {
    PLATFORM_COM_FIELD(_tagIM, bIsPrimary, VT_I4), PLATFORM_COM_FIELD(_tagIM, lType, VT_I4),
    PLATFORM_COM_FIELD(_tagIM, sCustomProtocol, VT_BSTR),
    PLATFORM_COM_FIELD(_tagIM, sData, VT_BSTR), PLATFORM_COM_FIELD(_tagIM, sLabel, VT_BSTR)};
const RecordField kRelationFields[] = {PLATFORM_COM_FIELD(_tagRelation, bIsPrimary, VT_I4),
                                       PLATFORM_COM_FIELD(_tagRelation, lType, VT_I4),
                                       PLATFORM_COM_FIELD(_tagRelation, sName, VT_BSTR),
                                       PLATFORM_COM_FIELD(_tagRelation, sLabel, VT_BSTR)};

// A descriptor ties a record's GUID and name to its size and field table. The size has to be that
// of the very struct MakeArray is instantiated with, because the elements are then indexed as that
// struct.
const RecordDescriptor kEmail{_tagEmail::guid, u"_tagEmail", sizeof(_tagEmail), kEmailFields};
const RecordDescriptor kWebsite{_tagWebsite::guid, u"_tagWebsite", sizeof(_tagWebsite),
                                kWebsiteFields};
const RecordDescriptor kPhone{_tagPhone::guid, u"_tagPhone", sizeof(_tagPhone), kPhoneFields};
const RecordDescriptor kEvent{_tagEvent::guid, u"_tagEvent", sizeof(_tagEvent), kEventFields};
const RecordDescriptor kPostal{_tagStructuredPostal::guid, u"_tagStructuredPostal",
                               sizeof(_tagStructuredPostal), kPostalFields};
const RecordDescriptor kIm{_tagIM::guid, u"_tagIM", sizeof(_tagIM), kImFields};
const RecordDescriptor kRelation{_tagRelation::guid, u"_tagRelation", sizeof(_tagRelation),
                                 kRelationFields};
// A new record type needs an entry here as well as its own descriptor, since registration sees
// just this list.
const RecordDescriptor* const kRecords[] = {&kEmail,  &kWebsite, &kPhone,   &kEvent,
                                            &kPostal, &kIm,      &kRelation};

// Keeps "absent" and "empty" apart: nullopt becomes a null BSTR, while an empty string becomes an
// allocated BSTR of length 0. The new string belongs to whoever receives it.
BSTR Alloc(const std::optional<std::u16string>& text)
{
    return text ? SysAllocStringLen(text->data(), static_cast<UINT>(text->size())) : nullptr;
}

// For text that is always present, so an empty string still gives an allocated BSTR and not null.
BSTR Alloc(const std::u16string& text)
{
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// The inverse of the optional Alloc: null gives nullopt, and a zero-length BSTR gives an empty
// string. It copies the text and frees nothing, so the BSTR stays with its owner.
std::optional<std::u16string> Read(BSTR text)
{
    if (!text)
    {
        return std::nullopt;
    }
    // The length comes from the BSTR's own prefix and not from a search for a terminator, so text
    // with embedded null characters survives whole.
    return std::u16string(text, SysStringLen(text));
}

// Builds a one-dimensional record array with one element per item and lets fill copy each item
// into its record. Record must be the struct that the descriptor describes, as nothing here
// compares the two. The caller owns the returned array.
template <class Record, class Source, class Fill>
SAFEARRAY* MakeArray(const RecordDescriptor& descriptor, const std::vector<Source>& items,
                     Fill fill)
{
    if (items.empty())
    {
        // An empty list is reported as no array at all, which EachRecord on the other side reads
        // as nothing to visit.
        return nullptr;
    }
    SAFEARRAY* array = SafeArrayCreateVectorEx(VT_RECORD, 0, static_cast<ULONG>(items.size()),
                                               RecordInfoOf(descriptor));
    // Access locks the array and gives its raw storage. The matching unaccess must follow before
    // the array is handed out, because a locked array cannot be destroyed.
    void* data = nullptr;
    (void)SafeArrayAccessData(array, &data);
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        // Items and records share the index: with two phones, phones[0] fills the first _tagPhone
        // and phones[1] the one sizeof(_tagPhone) bytes after it.
        fill(items[i], static_cast<Record*>(data)[i]);
    }
    (void)SafeArrayUnaccessData(array);
    return array;
}

// Calls body on each record in place, without copying it. The strings inside still belong to the
// array, so body must copy what it wants to keep, as the setters do through Read. Record has to
// match the array's element type, because the storage is simply cast to it.
template <class Record, class Body>
void EachRecord(SAFEARRAY* array, Body body)
{
    if (!array)
    {
        return;
    }
    void* data = nullptr;
    (void)SafeArrayAccessData(array, &data);
    // The count is that of the first dimension and the index runs from the start of the storage,
    // so the array's lower bound plays no part.
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
    {
        body(static_cast<Record*>(data)[i]);
    }
    (void)SafeArrayUnaccessData(array);
}

// Supplies the reference counting and the IDispatch part that both contact objects share.
// Interface queries and late-bound calls are refused, so an object is usable only through the
// interface pointer it was handed out as.
template <class Interface>
class CFake : public Interface
{
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The new count is kept in a local because the member is gone once the object deletes
        // itself. A fresh object goes from 1 to 0 here, is deleted, and 0 is returned.
        const ULONG refs = --m_refs;
        if (refs == 0)
        {
            delete this;
        }
        return refs;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

protected:
    // Virtual because Release deletes through this base, and the contact held by a derived object
    // must be destroyed with it.
    virtual ~CFake() = default;

private:
    // Starts at 1, so the creator already holds a reference and must release it without a prior
    // AddRef.
    std::atomic<ULONG> m_refs{1};
};

// The reading side: getters turn the stored contact into newly allocated strings and arrays, which
// pass to the caller. Two calls to the same getter therefore give two independent results.
class CFakeContactItem final : public CFake<INContactItem>
{
public:
    explicit CFakeContactItem(AbContact contact) : m_contact(std::move(contact)) {}

    HRESULT get_DisplayName(BSTR* value) override
    {
        *value = Alloc(m_contact.displayName);
        return S_OK;
    }
    HRESULT get_EntryID(BSTR*) override { return E_NOTIMPL; }
    HRESULT InternalSetMailUser(IUnknown*) override { return E_NOTIMPL; }
    HRESULT InternalInit(BOOL*) override { return E_NOTIMPL; }
    HRESULT get_LastModificationTime(DATE*) override { return E_NOTIMPL; }
    HRESULT InternalSetIMessage(IUnknown*) override { return E_NOTIMPL; }
    HRESULT Get_StructuredName(_tagStructuredName* name) override
    {
        // Only these three members are written. The rest of the struct keeps what the caller put
        // there, and earlier pointers in these three are overwritten without being freed.
        name->sDisplayName = Alloc(m_contact.displayName);
        name->sFamilyName = Alloc(m_contact.familyName);
        name->sGivenName = Alloc(m_contact.givenName);
        return S_OK;
    }
    HRESULT Get_Websites(SAFEARRAY** value) override
    {
        *value = MakeArray<_tagWebsite>(kWebsite, m_contact.websites,
                                        [](const AbWebsite& s, _tagWebsite& r)
                                        {
                                            r.lType = s.type;
                                            r.sUrl = Alloc(s.url);
                                            r.sLabel = Alloc(s.label);
                                            r.bIsPrimary = s.primary;
                                        });
        return S_OK;
    }
    HRESULT Get_StructuredPostals(SAFEARRAY** value) override
    {
        *value = MakeArray<_tagStructuredPostal>(kPostal, m_contact.postals,
                                                 [](const AbPostal& s, _tagStructuredPostal& r)
                                                 {
                                                     // No label and no primary flag are passed on for an
                                                     // address, unlike websites, phones and emails.
                                                     r.lType = s.type;
                                                     r.sStreet = Alloc(s.street);
                                                     r.sCity = Alloc(s.city);
                                                     r.sCountry = Alloc(s.country);
                                                 });
        return S_OK;
    }
    HRESULT Get_Phones(SAFEARRAY** value) override
    {
        *value = MakeArray<_tagPhone>(kPhone, m_contact.phones,
                                      [](const AbPhone& s, _tagPhone& r)
                                      {
                                          r.lType = s.type;
                                          r.sNumber = Alloc(s.number);
                                          r.sLabel = Alloc(s.label);
                                          r.bIsPrimary = s.primary;
                                      });
        return S_OK;
    }
    HRESULT Get_Emails(SAFEARRAY** value) override
    {
        *value = MakeArray<_tagEmail>(kEmail, m_contact.emails,
                                      [](const AbEmail& s, _tagEmail& r)
                                      {
                                          r.lType = s.type;
                                          r.sEmailAddr = Alloc(s.address);
                                          r.sLabel = Alloc(s.label);
                                          r.bIsPrimary = s.primary;
                                      });
        return S_OK;
    }
    HRESULT get_NickName(BSTR* value) override
    {
        *value = Alloc(m_contact.nickname);
        return S_OK;
    }
    HRESULT Get_Events(SAFEARRAY** value) override
    {
        *value = MakeArray<_tagEvent>(kEvent, m_contact.events,
                                      [](const AbEvent& s, _tagEvent& r)
                                      {
                                          r.lType = s.type;
                                          // The date is handed over as it is stored, with no
                                          // conversion.
                                          r.dtStartDate = s.date;
                                          r.sLabel = Alloc(s.label);
                                      });
        return S_OK;
    }
    HRESULT Get_Organization(_tagOrganization* organization) override
    {
        organization->sCompany = Alloc(m_contact.company);
        organization->sTitle = Alloc(m_contact.title);
        return S_OK;
    }
    // The flag is 0xFFFF (65535 in a BOOL) for an RTF note, not 1, so a caller has to test for
    // non-zero and not compare with TRUE.
    HRESULT Get_Note(BOOL* rtf, BSTR* value) override
    {
        *rtf = m_contact.bNoteRtf ? 0xFFFF : 0;
        *value = Alloc(m_contact.note);
        return S_OK;
    }
    // Hands out the path of a picture file, not its bytes. A stored path wins, even when photo
    // bytes are present too; without either the result is a null string and still S_OK.
    HRESULT get_Picture(BSTR* value) override
    {
        if (m_contact.picturePath)
        {
            *value = Alloc(m_contact.picturePath);
            return S_OK;
        }
        if (m_contact.photo.empty())
        {
            *value = nullptr;
            return S_OK;
        }
        // Bytes without a path are written to a new temporary file on each call. Nothing here
        // deletes it, so it outlives this object.
        auto file = platform::fs::CreateTempFile({}, "Contact");
        // The stream is a temporary that closes at the end of this statement, so the bytes are
        // flushed before the caller gets the path. Binary mode keeps newline bytes in the image
        // from being translated.
        std::ofstream(*file, std::ios::binary) << m_contact.photo;
        *value = Alloc(platform::fs::WideFromPath(*file));
        return S_OK;
    }
    HRESULT Get_Ims(SAFEARRAY** value) override
    {
        *value = MakeArray<_tagIM>(kIm, m_contact.ims,
                                   [](const AbIm& s, _tagIM& r)
                                   {
                                       r.lType = s.type;
                                       r.sData = Alloc(s.data);
                                       r.sCustomProtocol = Alloc(s.protocol);
                                   });
        return S_OK;
    }
    HRESULT Get_Relations(SAFEARRAY** value) override
    {
        *value = MakeArray<_tagRelation>(kRelation, m_contact.relations,
                                         [](const AbRelation& s, _tagRelation& r)
                                         {
                                             r.lType = s.type;
                                             r.sName = Alloc(s.name);
                                         });
        return S_OK;
    }

private:
    // A copy, so later changes to the contact passed to NewContactItem do not show in the getters.
    AbContact m_contact;
};

// The writing side. Setters for single values replace what the contact holds, while those for
// lists append: Set_Phones with two numbers and then with one leaves three. For a clean result,
// start from an empty contact.
class CFakePropertyContact final : public CFake<INPropertyContact>
{
public:
    explicit CFakePropertyContact(AbContact* contact) : m_contact(contact) {}

    // Accepted and dropped, so a caller that sets categories goes on undisturbed but the contact
    // shows no trace of them.
    HRESULT put_Categories(BSTR) override { return S_OK; }
    HRESULT Set_StructuredName(_tagStructuredName* name) override
    {
        // A null string resets the field to nullopt, so a name set earlier does not linger.
        m_contact->displayName = Read(name->sDisplayName);
        m_contact->familyName = Read(name->sFamilyName);
        m_contact->givenName = Read(name->sGivenName);
        return S_OK;
    }
    HRESULT Set_Websites(SAFEARRAY* array) override
    {
        EachRecord<_tagWebsite>(array,
                                [&](const _tagWebsite& r)
                                {
                                    // A null URL is stored as an empty string, while a null label
                                    // stays absent. Phone numbers, messenger data, relation names
                                    // and group ids are treated like the URL.
                                    m_contact->websites.push_back({r.lType,
                                                                   Read(r.sUrl).value_or(u""),
                                                                   Read(r.sLabel), r.bIsPrimary});
                                });
        return S_OK;
    }
    HRESULT Set_StructuredPostals(SAFEARRAY* array) override
    {
        EachRecord<_tagStructuredPostal>(array,
                                         [&](const _tagStructuredPostal& r) {
                                             // The values are matched to AbPostal by position.
                                             // Street, city and country have the same type, so a
                                             // changed order would compile and swap them silently.
                                             m_contact->postals.push_back({r.lType, Read(r.sStreet),
                                                                           Read(r.sCity),
                                                                           Read(r.sCountry)});
                                         });
        return S_OK;
    }
    HRESULT Set_Phones(SAFEARRAY* array) override
    {
        EachRecord<_tagPhone>(array,
                              [&](const _tagPhone& r)
                              {
                                  m_contact->phones.push_back({r.lType,
                                                               Read(r.sNumber).value_or(u""),
                                                               Read(r.sLabel), r.bIsPrimary});
                              });
        return S_OK;
    }
    HRESULT Set_Emails(SAFEARRAY* array) override
    {
        EachRecord<_tagEmail>(array,
                              [&](const _tagEmail& r) {
                                  // The address stays optional here, so a record with no address
                                  // can be told from one with an empty address.
                                  m_contact->emails.push_back(
                                      {r.lType, Read(r.sEmailAddr), Read(r.sLabel), r.bIsPrimary});
                              });
        return S_OK;
    }
    HRESULT put_NickName(BSTR value) override
    {
        m_contact->nickname = Read(value);
        return S_OK;
    }
    HRESULT Set_Events(SAFEARRAY* array) override
    {
        EachRecord<_tagEvent>(
            array,
            [&](const _tagEvent& r) {
                m_contact->events.push_back({r.lType, r.dtStartDate, Read(r.sLabel)});
            });
        return S_OK;
    }
    HRESULT Set_Organization(_tagOrganization* organization) override
    {
        m_contact->company = Read(organization->sCompany);
        m_contact->title = Read(organization->sTitle);
        return S_OK;
    }
    HRESULT put_Note(BSTR value) override
    {
        m_contact->note = Read(value);
        return S_OK;
    }
    HRESULT get_Picture(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Picture(BSTR value) override
    {
        // Keeps the path and also loads the file at once, so the bytes remain available if the
        // caller deletes the file afterwards.
        m_contact->picturePath = Read(value);
        std::ifstream stream(platform::fs::PathFromWide(*m_contact->picturePath), std::ios::binary);
        // Replaces any earlier photo. The empty braces stand for the end-of-stream iterator, and a
        // file that could not be opened yields no bytes and so an empty photo.
        m_contact->photo.assign(std::istreambuf_iterator<char>(stream), {});
        return S_OK;
    }
    HRESULT InternalSetPropInterface(IUnknown*) override { return E_NOTIMPL; }
    HRESULT InternalGetPropsValue(ULONG, ULONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT InternalFreePropsValue(ULONG, ULONGLONG) override { return E_NOTIMPL; }
    HRESULT Set_Ims(SAFEARRAY* array) override
    {
        EachRecord<_tagIM>(array,
                           [&](const _tagIM& r) {
                               m_contact->ims.push_back(
                                   {r.lType, Read(r.sData).value_or(u""), Read(r.sCustomProtocol)});
                           });
        return S_OK;
    }
    HRESULT Set_Relations(SAFEARRAY* array) override
    {
        EachRecord<_tagRelation>(
            array,
            [&](const _tagRelation& r) {
                // Just the type and name are kept; a label or primary flag in the record is
                // ignored.
                m_contact->relations.push_back({r.lType, Read(r.sName).value_or(u"")});
            });
        return S_OK;
    }
    HRESULT get_NoteRTF(BSTR*) override { return E_NOTIMPL; }
    // Succeeds without storing anything; the contact's note changes through put_Note alone.
    HRESULT put_NoteRTF(BSTR) override { return S_OK; }
    HRESULT get_IsOnlyGroupChanged(BOOL*) override { return E_NOTIMPL; }
    HRESULT put_IsOnlyGroupChanged(BOOL) override { return S_OK; }
    // Group ids come as an array of plain BSTRs and not of records, so they are fetched one by one
    // instead of through EachRecord. The loop index doubles as the array index, which fits arrays
    // whose lower bound is 0.
    HRESULT Set_Groups(SAFEARRAY* array) override
    {
        for (LONG i = 0; i < static_cast<LONG>(array->rgsabound[0].cElements); ++i)
        {
            BSTR id = nullptr;
            (void)SafeArrayGetElement(array, &i, &id);
            m_contact->groups.push_back(Read(id).value_or(u""));
            // SafeArrayGetElement hands out a copy of the string, which has to be freed here once
            // Read has taken its text.
            SysFreeString(id);
        }
        return S_OK;
    }
    HRESULT Get_Groups(SAFEARRAY**) override { return E_NOTIMPL; }

private:
    // Borrowed, not owned: the contact must outlive this object, and releasing the object leaves
    // it in place with all that was written.
    AbContact* m_contact;
};
} // namespace

// May be called from any number of places: the local static runs the registration on the first
// call only, and the language makes that hold between threads too.
void RegisterAddressBookRecords()
{
    static const bool registered = []
    {
        RegisterRecordLibrary({LIBID_RolodeckLib, 1, 0, kRecords});
        return true;
    }();
    (void)registered;
}

// The caller receives the sole reference, and the object is deleted when that is released.
INContactItem* NewContactItem(const AbContact& contact)
{
    return new CFakeContactItem(contact);
}

// The setters write into the given contact directly, so the caller can inspect it after each call
// without releasing the object first.
INPropertyContact* NewPropertyContact(AbContact* contact)
{
    return new CFakePropertyContact(contact);
}
