/*
 * Carries contacts both ways between the address book's COM items and the phone's raw-contact
 * objects, field group by field group. Reading asks the item for each group, copies what it
 * returns into new objects and frees the COM memory; writing builds records from the set members,
 * lends them to a new property contact and frees them after each call. Pictures travel as files: a
 * read loads the file's bytes, a write puts them in the converter's own temp folder, which lasts
 * until it is removed explicitly or the converter is destroyed, so the address book has to take
 * the picture before then.
 */
#include "app/sync/contacts/ContactConverter.h"

#include "app/settings/SyncMgtLogger.h"
#include "app/sync/contacts/ContactConventions.h"
#include "platform/com/creation.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/fs/temp_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

using namespace platform::com;

namespace
{
// A text the address book handed over, freed here; null stays unset.
std::optional<std::u16string> Take(BSTR& text)
{
    std::optional<std::u16string> value;
    if (text)
    {
        // The length comes from the BSTR, not from a terminator, so a text with embedded zeros
        // arrives whole. Nulling the caller's variable afterwards keeps a second call from freeing
        // it again.
        value.emplace(text, SysStringLen(text));
        SysFreeString(text);
        text = nullptr;
    }
    return value;
}

// Copies without freeing: the record fields it is used on still belong to their array or are freed
// by the Free...Strings helpers.
std::u16string View(BSTR text)
{
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

bool Empty(BSTR text)
{
    return !text || SysStringLen(text) == 0;
}

// Sets a member from a text when there is one (an empty text too).
template <class T>
void Copy(T* target, void (T::*set)(std::u16string), BSTR text)
{
    // A null text leaves the member unset, so the raw contact keeps "never given" apart from
    // "given but empty".
    if (text)
    {
        (target->*set)(View(text));
    }
}

// A new BSTR of a member that is set and not empty; else null.
template <class T>
BSTR NonEmpty(T* source, std::u16string (T::*get)(), bool (T::*valid)())
{
    if (!(source->*valid)())
    {
        return nullptr;
    }
    const std::u16string value = (source->*get)();
    return value.empty() ? nullptr
                         : SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
}

// Differs from NonEmpty in that a member set to an empty text becomes an empty BSTR, while only an
// unset one asks for null. Emails and websites use this for their texts; the other record groups
// send null for both.
template <class T>
BSTR Valid(T* source, std::u16string (T::*get)(), bool (T::*valid)())
{
    if (!(source->*valid)())
    {
        return nullptr;
    }
    const std::u16string value = (source->*get)();
    return SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
}

// The record has no way to say "unset", so an unset number and a stored 0 look the same to the
// address book.
template <class T>
LONG IntOr0(T* source, std::int32_t (T::*get)(), bool (T::*valid)())
{
    return (source->*valid)() ? (source->*get)() : 0;
}

// Walks the records of an array the address book returned, then destroys it.
template <class Record, class Body>
void EachRecord(SAFEARRAY* array, Body body)
{
    if (!array)
    {
        return;
    }
    void* data = nullptr;
    // Accessing the data locks the array, and SafeArrayDestroy refuses a locked one, so the
    // unaccess has to stay before the destroy. The array is destroyed even when it could not be
    // accessed.
    if (SafeArrayAccessData(array, &data) == S_OK && data)
    {
        auto* records = static_cast<Record*>(data);
        for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
        {
            // The body is a separate callable, so a return in it skips this one record and the
            // walk goes on. Texts in the record are valid only until the array is destroyed, hence
            // the copies the callers make.
            body(records[i]);
        }
        (void)SafeArrayUnaccessData(array);
    }
    (void)SafeArrayDestroy(array);
}

template <class Item, class Collection>
std::vector<CSmartPtr<Item>> ItemsOf(const CSmartPtr<Collection>& collection)
{
    // Smart pointers keep the items alive while the records are filled, and a null collection
    // gives an empty list, which SendRecords treats as nothing to send.
    std::vector<CSmartPtr<Item>> items;
    if (collection)
    {
        for (auto it = collection->begin(); it != collection->end(); ++it)
        {
            items.push_back(*it);
        }
    }
    return items;
}

// Fills a record array from the raw contact's items and hands it to the setter.
template <class Record, class Item, class Fill, class Setter>
void SendRecords(const std::vector<CSmartPtr<Item>>& items, const GUID& guid, Fill fill,
                 Setter setter)
{
    // With no items the setter is not called, so the target is not told of the group, not even by
    // an empty array.
    if (items.empty())
    {
        return;
    }
    SAFEARRAY* array = nullptr;
    CContactConverter::CreateRecordArray(&array, guid, static_cast<ULONG>(items.size()));
    if (array)
    {
        void* data = nullptr;
        if (SafeArrayAccessData(array, &data) == S_OK && data)
        {
            auto* records = static_cast<Record*>(data);
            for (std::size_t i = 0; i < items.size(); ++i)
            {
                // The BSTRs that fill allocates become part of the array's records and are freed
                // with it, so fill must not free them and must not store a text it does not own.
                fill(items[i].get(), records[i]);
            }
            (void)SafeArrayUnaccessData(array);
        }
    }
    // Called with null when no array could be created. The array is only lent: it is destroyed as
    // soon as the setter returns, so a target has to copy what it wants to keep.
    setter(array);
    if (array)
    {
        (void)SafeArrayDestroy(array);
    }
}

bool InTempFolder(const std::filesystem::path& file)
{
    const std::optional<std::filesystem::path> temp =
        platform::fs::GetKnownFolder(platform::fs::KnownFolder::Temp);
    if (!temp)
    {
        return false;
    }
    // Matches files in the temp folder and one folder below it. With /tmp as that folder,
    // /tmp/a.jpg and /tmp/x/a.jpg match, /tmp/x/y/a.jpg does not. Normalizing first resolves dots
    // in the text, so /tmp/../home/a.jpg counts as /home/a.jpg; links are not followed.
    const std::filesystem::path parent = file.lexically_normal().parent_path();
    return parent == temp->lexically_normal() || parent.parent_path() == temp->lexically_normal();
}

void LogCount(const char16_t* format, int count)
{
    if (Ledgerline::ILogger* logger = GetSyncMgtLogger())
    {
        logger->Debug(format, count);
    }
}
} // namespace

std::u16string DefaultSyncAccountName()
{
    // Computed on the first call and kept, so a host renamed while the program runs does not
    // change the account name between contacts.
    static const std::u16string name = []
    {
        // One byte is held back because gethostname need not terminate a name it cuts; the zeroed
        // last byte does.
        char host[256] = {};
        (void)gethostname(host, sizeof host - 1);
        std::string user;
        if (const passwd* entry = getpwuid(getuid()))
        {
            user = entry->pw_name;
        }
        std::u16string text = u"Outlook Contacts (" + platform::fs::WideFromPath(host) + u"\\" +
                              platform::fs::WideFromPath(user) + u")";
        // The cut counts UTF-16 units and takes from the end, so an overlong text loses the
        // closing bracket first and then the tail of the user name.
        if (text.size() > 260)
        {
            text.resize(260);
        }
        return text;
    }();
    return name;
}

CContactConverter::CContactConverter(std::u16string accountName, std::u16string accountType,
                                     PropertyContactFactory factory)
    : m_accountName(std::move(accountName)), m_accountType(std::move(accountType)),
      m_factory(std::move(factory))
{
    // A factory passed in takes the place of the COM class. ToPropertyContact goes through
    // m_factory in both cases, without a test for an empty one, so it has to be set here.
    if (!m_factory)
    {
        m_factory = [](INPropertyContact** contact)
        {
            return CoCreateInstance(CLSID_NPropertyContact, nullptr, CLSCTX_ALL,
                                    INPropertyContact::iid, reinterpret_cast<void**>(contact));
        };
    }
}

// Ends the life of the photo files: a path given to a property contact by put_Picture leads
// nowhere once they are removed.
CContactConverter::~CContactConverter()
{
    RemovePhotoFiles();
}

void CContactConverter::RemovePhotoFiles()
{
    if (!m_photoFolder.empty())
    {
        std::error_code error;
        // The error_code form does not throw for filesystem errors, which matters because the
        // destructor comes through here. Clearing the path afterwards makes the next
        // WritePhotoFile create a new folder rather than use the removed one.
        std::filesystem::remove_all(m_photoFolder, error);
        m_photoFolder.clear();
    }
}

CSmartPtr<ws::CMetadata_Nillable>
CContactConverter::BuildContactMetadata(DATE lastModified, const std::u16string& entryID) const
{
    CSmartPtr<ws::CMetadata_Nillable> metadata =
        ws::CMetadata_Nillable::CreateInstance(u"metadata_Nillable");
    if (!metadata)
    {
        return nullptr;
    }
    metadata->SetSAccountName(m_accountName);
    metadata->SetSAccountType(m_accountType);
    metadata->SetIDeleted(0);
    // The two sync fields tie the raw contact to its entry: the entry id here, its last change
    // below as decimal milliseconds. OLE date 25569.5, noon on 1970-01-01, gives "43200000"; the
    // value counts whole seconds, so changes that round to the same second share it.
    metadata->SetSSync1(entryID);
    metadata->SetSSync2(FormatInt64(DateToEpochMilliseconds(lastModified)));
    return metadata;
}

// *array is written only on success, so the caller has to set it to null first and test it
// afterwards, as SendRecords does.
void CContactConverter::CreateRecordArray(SAFEARRAY** array, const GUID& record, ULONG count)
{
    IRecordInfo* info = nullptr;
    if (GetRecordInfoFromGuids(LIBID_RolodeckLib, 1, 0, 0, record, &info) != S_OK || !info)
    {
        return;
    }
    if (SAFEARRAY* created = SafeArrayCreateVectorEx(VT_RECORD, 0, count, info))
    {
        *array = created;
    }
    // The array holds its own reference to the record info, which it needs to clear its records,
    // so this one can go whether or not the array was made.
    info->Release();
}

// Takes null, and nulls each pointer it frees, so a record can pass through twice. SysFreeString
// accepts null, which covers fields never filled in. A new text field in the record has to join
// the list below or its memory is lost.
void CContactConverter::FreeStructuredNameStrings(_tagStructuredName* name)
{
    if (!name)
    {
        return;
    }
    for (BSTR* text : {&name->sDisplayName, &name->sFamilyName, &name->sGivenName,
                       &name->sMiddleName, &name->sPhoneticFamilyName, &name->sPhoneticGivenName,
                       &name->sPhoneticMiddleName, &name->sPrefix, &name->sSuffix})
    {
        SysFreeString(*text);
        *text = nullptr;
    }
}

void CContactConverter::FreeOrganizationStrings(_tagOrganization* organization)
{
    if (!organization)
    {
        return;
    }
    for (BSTR* text :
         {&organization->sCompany, &organization->sDepartment, &organization->sJobDescription,
          &organization->sOfficeLocation, &organization->sPhoneticName, &organization->sSymbol,
          &organization->sTitle, &organization->sLabel})
    {
        SysFreeString(*text);
        *text = nullptr;
    }
}

// Null when there is no item or the raw contact cannot be created. Each group below follows one
// pattern: create the holder, ask the item, copy the answer, set the holder. The holder is set
// even when the item's getter fails, so a full read has empty groups where the item gave nothing,
// and a failed getter looks the same as a contact without that data.
CSmartPtr<ws::CPSRawContact> CContactConverter::ToRawContact(const AddressBookEntry* entry,
                                                             bool bMetadataOnly)
{
    if (!entry || !entry->pContactItem)
    {
        return nullptr;
    }
    INContactItem* item = entry->pContactItem;
    CSmartPtr<ws::CPSRawContact> contact = ws::CPSRawContact::CreateInstance(u"PSRawContact");
    if (!contact)
    {
        return nullptr;
    }
    contact->SetMetadata(BuildContactMetadata(entry->lastModificationTime, entry->entryID));
    // The short way out asks the item for nothing, so it also leaves picture files where they are.
    // The caller gets the entry id and the last change, and no field groups at all.
    if (bMetadataOnly)
    {
        return contact;
    }

    {
        // Zeroed so that the strings can be freed below even after a call that failed or filled
        // only some of them.
        _tagStructuredName source{};
        CSmartPtr<ws::CStructuredName_Nillable> name =
            ws::CStructuredName_Nillable::CreateInstance(u"structuredName_Nillable");
        if (SUCCEEDED(item->Get_StructuredName(&source)))
        {
            using N = ws::CStructuredName_Nillable;
            Copy<N>(name, &N::SetSDisplayName, source.sDisplayName);
            Copy<N>(name, &N::SetSFamilyName, source.sFamilyName);
            Copy<N>(name, &N::SetSGivenName, source.sGivenName);
            Copy<N>(name, &N::SetSMiddleName, source.sMiddleName);
            Copy<N>(name, &N::SetSPhoneticFamilyName, source.sPhoneticFamilyName);
            Copy<N>(name, &N::SetSPhoneticGivenName, source.sPhoneticGivenName);
            Copy<N>(name, &N::SetSPhoneticMiddleName, source.sPhoneticMiddleName);
            Copy<N>(name, &N::SetSPrefix, source.sPrefix);
            Copy<N>(name, &N::SetSSuffix, source.sSuffix);
        }
        contact->SetStructuredName(name);
        FreeStructuredNameStrings(&source);
    }
    {
        CSmartPtr<ws::CEmails_Nillable> emails =
            ws::CEmails_Nillable::CreateInstance(u"emails_Nillable");
        SAFEARRAY* array = nullptr;
        if (SUCCEEDED(item->Get_Emails(&array)))
        {
            EachRecord<_tagEmail>(
                array,
                [&](const _tagEmail& record)
                {
                    // Records without an address are kept, unlike websites, phones, IMs and
                    // relations, which need their main text to count.
                    CSmartPtr<ws::CPSEmailA> email = ws::CPSEmailA::CreateInstance(u"PSEmail");
                    Copy<ws::CPSEmailA>(email, &ws::CPSEmailA::SetSEmailAddr, record.sEmailAddr);
                    email->SetIIsPrimary(record.bIsPrimary);
                    Copy<ws::CPSEmailA>(email, &ws::CPSEmailA::SetSLabel, record.sLabel);
                    email->SetIEmailType(record.lType);
                    emails->GetPSEmail()->Add(email);
                });
        }
        contact->SetEmails(emails);
    }
    {
        CSmartPtr<ws::CWebsites_Nillable> websites =
            ws::CWebsites_Nillable::CreateInstance(u"websites_Nillable");
        SAFEARRAY* array = nullptr;
        if (SUCCEEDED(item->Get_Websites(&array)))
        {
            EachRecord<_tagWebsite>(array,
                                    [&](const _tagWebsite& record)
                                    {
                                        if (Empty(record.sUrl))
                                        {
                                            return;
                                        }
                                        CSmartPtr<ws::CPSWebsiteA> website =
                                            ws::CPSWebsiteA::CreateInstance(u"PSWebsite");
                                        website->SetSUrl(View(record.sUrl));
                                        website->SetIType(record.lType);
                                        Copy<ws::CPSWebsiteA>(website, &ws::CPSWebsiteA::SetSLabel,
                                                              record.sLabel);
                                        website->SetIIsPrimary(record.bIsPrimary);
                                        websites->GetPSWebsite()->Add(website);
                                    });
        }
        contact->SetWebsites(websites);
    }
    {
        CSmartPtr<ws::CStructuredPostals_Nillable> postals =
            ws::CStructuredPostals_Nillable::CreateInstance(u"structuredPostals_Nillable");
        SAFEARRAY* array = nullptr;
        if (SUCCEEDED(item->Get_StructuredPostals(&array)))
        {
            using P = ws::CPSStructuredPostalA;
            EachRecord<_tagStructuredPostal>(
                array,
                [&](const _tagStructuredPostal& record)
                {
                    CSmartPtr<P> postal = P::CreateInstance(u"PSStructuredPostal");
                    Copy<P>(postal, &P::SetSCity, record.sCity);
                    Copy<P>(postal, &P::SetSCountry, record.sCountry);
                    Copy<P>(postal, &P::SetSFormattedAddress, record.sFormattedAddress);
                    Copy<P>(postal, &P::SetSLabel, record.sLabel);
                    Copy<P>(postal, &P::SetSNeighborhood, record.sNeighborhood);
                    Copy<P>(postal, &P::SetSPoBox, record.sPoBox);
                    Copy<P>(postal, &P::SetSPostCode, record.sPostCode);
                    Copy<P>(postal, &P::SetSRegion, record.sRegion);
                    Copy<P>(postal, &P::SetSStreet, record.sStreet);
                    postal->SetIType(record.lType);
                    postals->GetPSStructuredPostal()->Add(postal);
                });
        }
        contact->SetStructuredPostals(postals);
    }
    {
        CSmartPtr<ws::CNickname_Nillable> nickname =
            ws::CNickname_Nillable::CreateInstance(u"nickname_Nillable");
        BSTR text = nullptr;
        // A kind is set only along with a name, so neither is set for a contact without a
        // nickname. The text is freed below in either case.
        if (SUCCEEDED(item->get_NickName(&text)) && !Empty(text))
        {
            nickname->SetSName(View(text));
            nickname->SetIType(1);
        }
        (void)Take(text);
        contact->SetNickname(nickname);
    }
    {
        CSmartPtr<ws::CNotes_Nillable> notes =
            ws::CNotes_Nillable::CreateInstance(u"notes_Nillable");
        // The result of Get_Note is ignored: text starts null, so a failed call that leaves it
        // alone reads as a contact without a note.
        BOOL bRtf = FALSE;
        BSTR text = nullptr;
        (void)item->Get_Note(&bRtf, &text);
        if (!Empty(text))
        {
            CSmartPtr<ws::CPSNoteA> note = ws::CPSNoteA::CreateInstance(u"PSNote");
            std::u16string plain;
            if (!bRtf)
            {
                plain = View(text);
            }
            else
            {
                RtfToPlainText(text, plain); // stays empty without an owner callback
            }
            // Added even when plain is empty, as happens for RTF without a callback.
            // ToPropertyContact skips empty notes, so such a note is not written back.
            note->SetSNote(plain);
            notes->GetPSNote()->Add(note);
        }
        (void)Take(text);
        contact->SetNotes(notes);
    }
    {
        CSmartPtr<ws::CEvents_Nillable> events =
            ws::CEvents_Nillable::CreateInstance(u"events_Nillable");
        SAFEARRAY* array = nullptr;
        if (SUCCEEDED(item->Get_Events(&array)))
        {
            EachRecord<_tagEvent>(
                array,
                [&](const _tagEvent& record)
                {
                    CSmartPtr<ws::CPSEventA> event = ws::CPSEventA::CreateInstance(u"PSEvent");
                    // Milliseconds since 1970 as text: OLE date 25570 gives "86400000", and a date
                    // of 0 (1899-12-30) gives "-2209161600000". No value is treated as "no date"
                    // here; each record becomes an event.
                    event->SetSStartDate(FormatInt64(DateToEpochMilliseconds(record.dtStartDate)));
                    event->SetIType(record.lType);
                    Copy<ws::CPSEventA>(event, &ws::CPSEventA::SetSLabel, record.sLabel);
                    events->GetPSEvent()->Add(event);
                });
        }
        contact->SetEvents(events);
    }
    {
        CSmartPtr<ws::CPhones_Nillable> phones =
            ws::CPhones_Nillable::CreateInstance(u"phones_Nillable");
        SAFEARRAY* array = nullptr;
        if (SUCCEEDED(item->Get_Phones(&array)))
        {
            EachRecord<_tagPhone>(
                array,
                [&](const _tagPhone& record)
                {
                    if (Empty(record.sNumber))
                    {
                        return;
                    }
                    CSmartPtr<ws::CPSPhoneA> phone = ws::CPSPhoneA::CreateInstance(u"PSPhone");
                    phone->SetSNumber(View(record.sNumber));
                    phone->SetIType(record.lType);
                    phone->SetIIsPrimary(record.bIsPrimary);
                    Copy<ws::CPSPhoneA>(phone, &ws::CPSPhoneA::SetSLabel, record.sLabel);
                    phones->GetPSPhone()->Add(phone);
                });
        }
        contact->SetPhones(phones);
    }
    {
        CSmartPtr<ws::CPhoto_Nillable> photo =
            ws::CPhoto_Nillable::CreateInstance(u"photo_Nillable");
        BSTR path = nullptr;
        if (SUCCEEDED(item->get_Picture(&path)) && !Empty(path))
        {
            // The bytes are loaded whole and the stream closed before the file may be removed. A
            // file that is missing or cannot be opened gives no bytes, and the photo holder then
            // stays empty rather than the conversion failing.
            const std::filesystem::path file = platform::fs::PathFromWide(View(path));
            std::ifstream stream(file, std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                                  std::istreambuf_iterator<char>());
            stream.close();
            if (!bytes.empty())
            {
                photo->SetBytePhoto(LtXmlLib9::CBinaryData(bytes.data(), bytes.size()));
            }
            // The server's copy for this read; a file elsewhere is the user's.
            if (InTempFolder(file))
            {
                std::error_code error;
                std::filesystem::remove(file, error);
            }
        }
        (void)Take(path);
        contact->SetPhoto(photo);
    }
    {
        CSmartPtr<ws::COrganizations_Nillable> organizations =
            ws::COrganizations_Nillable::CreateInstance(u"organizations_Nillable");
        _tagOrganization source{};
        if (SUCCEEDED(item->Get_Organization(&source)))
        {
            // The label is left out of the test and of the copy, so an organization with nothing
            // but a label counts as none.
            const BSTR texts[] = {source.sCompany,        source.sDepartment,
                                  source.sJobDescription, source.sOfficeLocation,
                                  source.sPhoneticName,   source.sSymbol,
                                  source.sTitle};
            if (std::any_of(std::begin(texts), std::end(texts), [](BSTR t) { return !Empty(t); }))
            {
                using O = ws::CPSOrganizationA;
                CSmartPtr<O> organization = O::CreateInstance(u"PSOrganization");
                Copy<O>(organization, &O::SetSCompany, source.sCompany);
                Copy<O>(organization, &O::SetSDepartment, source.sDepartment);
                Copy<O>(organization, &O::SetSJobDescription, source.sJobDescription);
                Copy<O>(organization, &O::SetSOfficeLocation, source.sOfficeLocation);
                Copy<O>(organization, &O::SetSPhoneticName, source.sPhoneticName);
                Copy<O>(organization, &O::SetSSymbol, source.sSymbol);
                Copy<O>(organization, &O::SetSTitle, source.sTitle);
                organization->SetIType(1);
                organizations->GetPSOrganization()->Add(organization);
            }
        }
        contact->SetOrganizations(organizations);
        FreeOrganizationStrings(&source);
    }
    {
        CSmartPtr<ws::CIms_Nillable> ims = ws::CIms_Nillable::CreateInstance(u"ims_Nillable");
        SAFEARRAY* array = nullptr;
        if (SUCCEEDED(item->Get_Ims(&array)))
        {
            EachRecord<_tagIM>(array,
                               [&](const _tagIM& record)
                               {
                                   if (Empty(record.sData))
                                   {
                                       return;
                                   }
                                   CSmartPtr<ws::CPSImA> im = ws::CPSImA::CreateInstance(u"PSIm");
                                   im->SetSData(View(record.sData));
                                   Copy<ws::CPSImA>(im, &ws::CPSImA::SetSCustomProtocol,
                                                    record.sCustomProtocol);
                                   Copy<ws::CPSImA>(im, &ws::CPSImA::SetSLabel, record.sLabel);
                                   im->SetIType(record.lType);
                                   ims->GetPSIm()->Add(im);
                               });
        }
        contact->SetIms(ims);
    }
    {
        CSmartPtr<ws::CRelations_Nillable> relations =
            ws::CRelations_Nillable::CreateInstance(u"relations_Nillable");
        SAFEARRAY* array = nullptr;
        if (SUCCEEDED(item->Get_Relations(&array)))
        {
            EachRecord<_tagRelation>(array,
                                     [&](const _tagRelation& record)
                                     {
                                         if (Empty(record.sName))
                                         {
                                             return;
                                         }
                                         CSmartPtr<ws::CPSRelationA> relation =
                                             ws::CPSRelationA::CreateInstance(u"PSRelation");
                                         relation->SetSName(View(record.sName));
                                         Copy<ws::CPSRelationA>(
                                             relation, &ws::CPSRelationA::SetSLabel, record.sLabel);
                                         relation->SetIType(record.lType);
                                         relations->GetPSRelation()->Add(relation);
                                     });
        }
        contact->SetRelations(relations);
    }
    return contact;
}

// Gives the path of a new file with the bytes, or an empty text when the folder, the file or a
// write fails. A partly written file is removed first, so a path that is returned stands for
// complete contents.
std::u16string CContactConverter::WritePhotoFile(const std::uint8_t* data, std::size_t length)
{
    // One folder, made with the first photo, serves the converter until RemovePhotoFiles, which
    // can then delete the files in one step.
    if (m_photoFolder.empty())
    {
        std::optional<std::filesystem::path> folder =
            platform::fs::CreateTempFolder({}, "ContactPhotos");
        if (!folder)
        {
            return {};
        }
        m_photoFolder = *folder;
    }
    int fd = -1;
    std::optional<std::filesystem::path> file =
        platform::fs::OpenTempFile(m_photoFolder, "Contact", &fd);
    if (!file)
    {
        return {};
    }
    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped: of 10000
    // bytes, a first call taking 4096 leaves 5904 for the next. A result of 0 ends it as a
    // failure, since it would otherwise repeat without progress.
    while (written < length)
    {
        const ssize_t n = write(fd, data + written, length - written);
        if (n <= 0)
        {
            close(fd);
            std::error_code error;
            std::filesystem::remove(*file, error);
            return {};
        }
        written += static_cast<std::size_t>(n);
    }
    // close can be the first to report a write error, so its result decides whether the file
    // counts as written.
    if (close(fd) != 0)
    {
        std::error_code error;
        std::filesystem::remove(*file, error);
        return {};
    }
    return platform::fs::WideFromPath(*file);
}

// True means that a property contact was made and offered the values, not that it took them all:
// the setters' results are dropped, so a caller that needs to know has to read the contact back.
// *result is left alone on false.
bool CContactConverter::ToPropertyContact(CSmartPtr<ws::CPSRawContact> contact,
                                          const std::vector<std::u16string>& groupEntryIDs,
                                          INPropertyContact** result)
{
    if (!contact || !result)
    {
        return false;
    }
    INPropertyContact* target = nullptr;
    if (FAILED(m_factory(&target)) || !target)
    {
        return false;
    }

    if (CSmartPtr<ws::CStructuredName_Nillable> name = contact->GetStructuredName())
    {
        using N = ws::CStructuredName_Nillable;
        // The record only lends its strings to the setter; they are allocated for this one call
        // and freed right after it. An empty name part goes out as null, the same as one never
        // set.
        _tagStructuredName record{};
        record.sDisplayName = NonEmpty<N>(name, &N::GetSDisplayName, &N::IsValidSDisplayName);
        record.sFamilyName = NonEmpty<N>(name, &N::GetSFamilyName, &N::IsValidSFamilyName);
        record.sGivenName = NonEmpty<N>(name, &N::GetSGivenName, &N::IsValidSGivenName);
        record.sMiddleName = NonEmpty<N>(name, &N::GetSMiddleName, &N::IsValidSMiddleName);
        record.sPhoneticFamilyName =
            NonEmpty<N>(name, &N::GetSPhoneticFamilyName, &N::IsValidSPhoneticFamilyName);
        record.sPhoneticGivenName =
            NonEmpty<N>(name, &N::GetSPhoneticGivenName, &N::IsValidSPhoneticGivenName);
        record.sPhoneticMiddleName =
            NonEmpty<N>(name, &N::GetSPhoneticMiddleName, &N::IsValidSPhoneticMiddleName);
        record.sPrefix = NonEmpty<N>(name, &N::GetSPrefix, &N::IsValidSPrefix);
        record.sSuffix = NonEmpty<N>(name, &N::GetSSuffix, &N::IsValidSSuffix);
        (void)target->Set_StructuredName(&record);
        FreeStructuredNameStrings(&record);
    }
    if (CSmartPtr<ws::CEmails_Nillable> emails = contact->GetEmails())
    {
        using E = ws::CPSEmailA;
        SendRecords<_tagEmail>(
            ItemsOf<E>(emails->GetPSEmail()), _tagEmail::guid,
            [](E* item, _tagEmail& record)
            {
                record.sEmailAddr = Valid<E>(item, &E::GetSEmailAddr, &E::IsValidSEmailAddr);
                record.sLabel = Valid<E>(item, &E::GetSLabel, &E::IsValidSLabel);
                record.bIsPrimary = IntOr0<E>(item, &E::GetIIsPrimary, &E::IsValidIIsPrimary);
                record.lType = IntOr0<E>(item, &E::GetIEmailType, &E::IsValidIEmailType);
            },
            [&](SAFEARRAY* array) { (void)target->Set_Emails(array); });
    }
    if (CSmartPtr<ws::CWebsites_Nillable> websites = contact->GetWebsites())
    {
        using W = ws::CPSWebsiteA;
        const std::vector<CSmartPtr<W>> items = ItemsOf<W>(websites->GetPSWebsite());
        // One website reaches a field when none has a kind the address book keeps.
        const bool bAnyKept = std::any_of(items.begin(), items.end(),
                                          [](const CSmartPtr<W>& w)
                                          { return w->IsValidIType() && w->GetIType() != 7; });
        std::size_t index = 0;
        SendRecords<_tagWebsite>(
            items, _tagWebsite::guid,
            [&](W* item, _tagWebsite& record)
            {
                record.sUrl = Valid<W>(item, &W::GetSUrl, &W::IsValidSUrl);
                record.sLabel = Valid<W>(item, &W::GetSLabel, &W::IsValidSLabel);
                record.lType = IntOr0<W>(item, &W::GetIType, &W::IsValidIType);
                record.bIsPrimary = IntOr0<W>(item, &W::GetIIsPrimary, &W::IsValidIIsPrimary);
                // SendRecords fills in list order, so index 0 is the first website. With kinds 7
                // and unset none is kept: the first goes out as 4, the second as 0. With kinds 7
                // and 1 both go out as they are, because one of them is kept.
                if (index++ == 0 && !bAnyKept)
                {
                    record.lType = 4;
                }
            },
            [&](SAFEARRAY* array) { (void)target->Set_Websites(array); });
    }
    if (CSmartPtr<ws::CPhones_Nillable> phones = contact->GetPhones())
    {
        using P = ws::CPSPhoneA;
        // Every number with its own kind: the book keeps what it can, and
        // what it cannot is found when the contact is read back.
        const std::vector<CSmartPtr<P>> items = ItemsOf<P>(phones->GetPSPhone());
        SendRecords<_tagPhone>(
            items, _tagPhone::guid,
            [&](P* item, _tagPhone& record)
            {
                // An entry without a number still takes its place in the array, with a null
                // number; the array is sized from the item count before the items are looked at.
                record.sNumber = NonEmpty<P>(item, &P::GetSNumber, &P::IsValidSNumber);
                record.lType = IntOr0<P>(item, &P::GetIType, &P::IsValidIType);
                record.sLabel = NonEmpty<P>(item, &P::GetSLabel, &P::IsValidSLabel);
                record.bIsPrimary = IntOr0<P>(item, &P::GetIIsPrimary, &P::IsValidIIsPrimary);
            },
            [&](SAFEARRAY* array) { (void)target->Set_Phones(array); });
    }
    if (CSmartPtr<ws::CEvents_Nillable> events = contact->GetEvents())
    {
        using V = ws::CPSEventA;
        SendRecords<_tagEvent>(
            ItemsOf<V>(events->GetPSEvent()), _tagEvent::guid,
            [](V* item, _tagEvent& record)
            {
                // The reverse of the read: "86400000" becomes OLE date 25570. Without a start date
                // the field keeps the value the new array gave it, while a text that does not
                // start with a number parses as 0 and gives 1970-01-01.
                if (item->IsValidSStartDate())
                {
                    record.dtStartDate =
                        EpochMillisecondsToDate(ParseInt64(item->GetSStartDate().c_str()));
                }
                record.lType = IntOr0<V>(item, &V::GetIType, &V::IsValidIType);
                record.sLabel = NonEmpty<V>(item, &V::GetSLabel, &V::IsValidSLabel);
            },
            [&](SAFEARRAY* array) { (void)target->Set_Events(array); });
    }
    if (CSmartPtr<ws::CStructuredPostals_Nillable> postals = contact->GetStructuredPostals())
    {
        using S = ws::CPSStructuredPostalA;
        SendRecords<_tagStructuredPostal>(
            ItemsOf<S>(postals->GetPSStructuredPostal()), _tagStructuredPostal::guid,
            [](S* item, _tagStructuredPostal& record)
            {
                record.sCity = NonEmpty<S>(item, &S::GetSCity, &S::IsValidSCity);
                record.sCountry = NonEmpty<S>(item, &S::GetSCountry, &S::IsValidSCountry);
                record.sFormattedAddress =
                    NonEmpty<S>(item, &S::GetSFormattedAddress, &S::IsValidSFormattedAddress);
                record.sLabel = NonEmpty<S>(item, &S::GetSLabel, &S::IsValidSLabel);
                record.sNeighborhood =
                    NonEmpty<S>(item, &S::GetSNeighborhood, &S::IsValidSNeighborhood);
                record.sPoBox = NonEmpty<S>(item, &S::GetSPoBox, &S::IsValidSPoBox);
                record.sPostCode = NonEmpty<S>(item, &S::GetSPostCode, &S::IsValidSPostCode);
                record.sRegion = NonEmpty<S>(item, &S::GetSRegion, &S::IsValidSRegion);
                record.sStreet = NonEmpty<S>(item, &S::GetSStreet, &S::IsValidSStreet);
                record.lType = IntOr0<S>(item, &S::GetIType, &S::IsValidIType);
            },
            [&](SAFEARRAY* array) { (void)target->Set_StructuredPostals(array); });
    }
    if (CSmartPtr<ws::CNickname_Nillable> nickname = contact->GetNickname();
        nickname && nickname->IsValidSName() && !nickname->GetSName().empty())
    {
        const std::u16string name = nickname->GetSName();
        BSTR text = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        (void)target->put_NickName(text);
        SysFreeString(text);
    }
    if (CSmartPtr<ws::CNotes_Nillable> notes = contact->GetNotes())
    {
        // The address book holds one note: the phone's notes go in it together.
        std::u16string joined;
        for (const CSmartPtr<ws::CPSNoteA>& note : ItemsOf<ws::CPSNoteA>(notes->GetPSNote()))
        {
            if (note->IsValidSNote() && !note->GetSNote().empty())
            {
                // The separator goes only between texts that are kept: "a", "" and "b" give "a",
                // one blank line and "b", and a skipped first note leaves no gap at the start.
                joined += (joined.empty() ? u"" : u"\n\n") + note->GetSNote();
            }
        }
        if (!joined.empty())
        {
            // With a callback the note goes out as RTF first and as plain text after; without one
            // only the plain text is sent, since there is nothing to make RTF with.
            if (HasSyncOwnerCallback())
            {
                std::u16string rtf;
                PlainTextToRtf(joined.c_str(), rtf);
                BSTR text = SysAllocStringLen(rtf.data(), static_cast<UINT>(rtf.size()));
                (void)target->put_NoteRTF(text);
                SysFreeString(text);
            }
            BSTR text = SysAllocStringLen(joined.data(), static_cast<UINT>(joined.size()));
            (void)target->put_Note(text);
            SysFreeString(text);
        }
    }
    if (CSmartPtr<ws::CPhoto_Nillable> photo = contact->GetPhoto();
        photo && photo->IsValidBytePhoto() && photo->GetBytePhoto().GetLength() > 0)
    {
        // Held in a local so that the pointer from GetData stays valid through the whole write.
        const LtXmlLib9::CBinaryData data = photo->GetBytePhoto();
        // The property contact gets a path, not the bytes, so the file has to outlive this method;
        // it stays until RemovePhotoFiles or the destructor.
        const std::u16string path = WritePhotoFile(data.GetData(), data.GetLength());
        BSTR text = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
        (void)target->put_Picture(text);
        SysFreeString(text);
    }
    if (CSmartPtr<ws::COrganizations_Nillable> organizations = contact->GetOrganizations())
    {
        using O = ws::CPSOrganizationA;
        const std::vector<CSmartPtr<O>> items = ItemsOf<O>(organizations->GetPSOrganization());
        if (!items.empty())
        {
            // The record setter takes one organization, so the first in the list is sent. The raw
            // pointer is good as long as items holds its reference.
            O* first = items.front();
            _tagOrganization record{};
            record.sCompany = NonEmpty<O>(first, &O::GetSCompany, &O::IsValidSCompany);
            record.sDepartment = NonEmpty<O>(first, &O::GetSDepartment, &O::IsValidSDepartment);
            record.sJobDescription =
                NonEmpty<O>(first, &O::GetSJobDescription, &O::IsValidSJobDescription);
            record.sLabel = NonEmpty<O>(first, &O::GetSLabel, &O::IsValidSLabel);
            record.sOfficeLocation =
                NonEmpty<O>(first, &O::GetSOfficeLocation, &O::IsValidSOfficeLocation);
            record.sPhoneticName =
                NonEmpty<O>(first, &O::GetSPhoneticName, &O::IsValidSPhoneticName);
            record.sSymbol = NonEmpty<O>(first, &O::GetSSymbol, &O::IsValidSSymbol);
            record.sTitle = NonEmpty<O>(first, &O::GetSTitle, &O::IsValidSTitle);
            (void)target->Set_Organization(&record);
            FreeOrganizationStrings(&record);
            if (items.size() > 1)
            {
                // Three organizations log 2: the others are counted, not merged into the first.
                LogCount(u"ToPropertyContact: %d organizations beyond the address book's one",
                         static_cast<int>(items.size() - 1));
            }
        }
    }
    if (CSmartPtr<ws::CIms_Nillable> ims = contact->GetIms())
    {
        using I = ws::CPSImA;
        SendRecords<_tagIM>(
            ItemsOf<I>(ims->GetPSIm()), _tagIM::guid,
            [](I* item, _tagIM& record)
            {
                // Unlike the read, nothing is filtered here: an entry without data is sent with a
                // null text, and a relation without a name is treated the same below.
                record.sData = NonEmpty<I>(item, &I::GetSData, &I::IsValidSData);
                record.sCustomProtocol =
                    NonEmpty<I>(item, &I::GetSCustomProtocol, &I::IsValidSCustomProtocol);
                record.sLabel = NonEmpty<I>(item, &I::GetSLabel, &I::IsValidSLabel);
                record.lType = IntOr0<I>(item, &I::GetIType, &I::IsValidIType);
            },
            [&](SAFEARRAY* array) { (void)target->Set_Ims(array); });
    }
    if (CSmartPtr<ws::CRelations_Nillable> relations = contact->GetRelations())
    {
        using R = ws::CPSRelationA;
        SendRecords<_tagRelation>(
            ItemsOf<R>(relations->GetPSRelation()), _tagRelation::guid,
            [](R* item, _tagRelation& record)
            {
                record.sName = NonEmpty<R>(item, &R::GetSName, &R::IsValidSName);
                record.sLabel = NonEmpty<R>(item, &R::GetSLabel, &R::IsValidSLabel);
                record.lType = IntOr0<R>(item, &R::GetIType, &R::IsValidIType);
            },
            [&](SAFEARRAY* array) { (void)target->Set_Relations(array); });
    }
    // An empty list calls neither group method, so it does not by itself say "in no group"; the
    // target hears of groups only when there is at least one.
    if (!groupEntryIDs.empty())
    {
        (void)target->put_IsOnlyGroupChanged(FALSE);
        if (SAFEARRAY* groups =
                SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(groupEntryIDs.size())))
        {
            for (LONG i = 0; i < static_cast<LONG>(groupEntryIDs.size()); ++i)
            {
                // SafeArrayPutElement stores its own copy of the string, so this one is freed in
                // each round; the copies go when the array is destroyed.
                BSTR id = SysAllocStringLen(
                    groupEntryIDs[static_cast<std::size_t>(i)].data(),
                    static_cast<UINT>(groupEntryIDs[static_cast<std::size_t>(i)].size()));
                (void)SafeArrayPutElement(groups, &i, id);
                SysFreeString(id);
            }
            (void)target->Set_Groups(groups);
            (void)SafeArrayDestroy(groups);
        }
    }
    *result = target;
    // The reference from the factory passes to the caller, who has to release it. No path after
    // the factory succeeded returns false, so a caller that sees false has nothing to release.
    return true;
}
