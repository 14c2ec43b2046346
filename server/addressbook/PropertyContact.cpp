/*
 * Collects one contact from its caller and turns it into a flat array of tagged property values.
 * The setters copy what they are given into the bag; InternalGetPropsValue drops the previous
 * build, runs BuildPropValues and copies the result into a new array, which InternalFreePropsValue
 * or the destructor frees. The values point into the bag's own strings, records and lists, so an
 * array is usable only until the bag is changed, built again or destroyed.
 * InternalSetPropInterface must come before the build, because m_pMAPIProp decides which tags are
 * used.
 */
#include "server/addressbook/PropertyContact.h"

#include "platform/base/case.h"
#include "server/addressbook/MapiHelper.h"
#include "server/addressbook/RolodeckCommon.h"

#include <cstring>

using platform::com::AllocBstr;
using platform::com::BstrView;

namespace
{
// Copies through the record's IRecordInfo, so the result has strings of its own and must later go
// through Clear. Without a record info the copy stays zeroed, which the build treats as empty
// texts.
template <class Record>
Record CopyRecord(const Record& record)
{
    Record copy{};
    IRecordInfo* info = RolodeckRecordInfo(Record::guid);
    if (info)
    {
        info->RecordCopy(const_cast<Record*>(&record), &copy);
        info->Release();
    }
    return copy;
}

template <class Record>
void Clear(Record& record)
{
    IRecordInfo* info = RolodeckRecordInfo(Record::guid);
    if (info)
    {
        info->RecordClear(&record);
        info->Release();
    }
}

// The records are cleared through their record info before the vector drops them, since the
// strings they own are freed there.
template <class Record>
void ClearAll(std::vector<Record>& records)
{
    for (Record& record : records)
    {
        Clear(record);
    }
    records.clear();
}

// Adds to the list and never replaces it: two Set_Phones calls with two numbers each leave four
// phones in the bag. Set_StructuredName and Set_Organization, in contrast, replace the record held
// before.
template <class Record>
HRESULT Append(SAFEARRAY* array, std::vector<Record>& list)
{
    for (const Record* record : RecordsOf<Record>(array))
    {
        list.push_back(CopyRecord(*record));
    }
    return S_OK;
}

bool Empty(BSTR text)
{
    return !text || !*text;
}

bool LabelIs(BSTR label, std::u16string_view name)
{
    return label && platform::base::EqualsNoCase(BstrView(label), name);
}
} // namespace

CNPropertyContact::~CNPropertyContact()
{
    ClearBuiltProps();
    for (SPropValue* array : m_handedOut)
    {
        delete[] array;
    }
    if (m_pName)
    {
        Clear(*m_pName);
    }
    if (m_pOrganization)
    {
        Clear(*m_pOrganization);
    }
    ClearAll(m_vecWebsites);
    ClearAll(m_vecPostals);
    ClearAll(m_vecPhones);
    ClearAll(m_vecEmails);
    ClearAll(m_vecEvents);
    ClearAll(m_vecIms);
    ClearAll(m_vecRelations);
    if (m_pMAPIProp)
    {
        m_pMAPIProp->Release();
    }
}

// Null leaves the old text in place, as it does for the nickname, the plain note and the picture;
// put_NoteRTF is the one text setter here for which null clears.
HRESULT CNPropertyContact::put_Categories(BSTR newVal)
{
    if (newVal)
    {
        m_bstrCategories = TextOf(newVal);
    }
    return S_OK;
}

HRESULT CNPropertyContact::put_NickName(BSTR newVal)
{
    if (newVal)
    {
        m_bstrNickName = TextOf(newVal);
    }
    return S_OK;
}

HRESULT CNPropertyContact::put_Note(BSTR newVal)
{
    if (newVal)
    {
        m_bstrNote = TextOf(newVal);
    }
    return S_OK;
}

HRESULT CNPropertyContact::put_Picture(BSTR newVal)
{
    if (newVal)
    {
        m_bstrPicture = TextOf(newVal);
    }
    return S_OK;
}

HRESULT CNPropertyContact::get_Picture(BSTR* pVal)
{
    if (!pVal)
    {
        return E_INVALIDARG;
    }
    *pVal = m_bstrPicture.empty() ? nullptr : AllocBstr(m_bstrPicture);
    return S_OK;
}

// Null and empty differ here: null resets the optional, so get_NoteRTF hands back a null BSTR,
// while an empty string counts as a note that is present and get_NoteRTF allocates a BSTR for it.
HRESULT CNPropertyContact::put_NoteRTF(BSTR newVal)
{
    m_bstrNoteRTF.reset();
    if (newVal)
    {
        m_bstrNoteRTF = TextOf(newVal);
    }
    return S_OK;
}

HRESULT CNPropertyContact::get_NoteRTF(BSTR* pVal)
{
    if (!pVal)
    {
        return E_INVALIDARG;
    }
    *pVal = m_bstrNoteRTF ? AllocBstr(*m_bstrNoteRTF) : nullptr;
    return S_OK;
}

HRESULT CNPropertyContact::Set_StructuredName(_tagStructuredName* pName)
{
    if (pName)
    {
        if (m_pName)
        {
            // The old record's strings are freed first, because the assignment below overwrites
            // the only pointers to them.
            Clear(*m_pName);
        }
        m_pName = CopyRecord(*pName);
    }
    return S_OK;
}

HRESULT CNPropertyContact::Set_Organization(_tagOrganization* pOrg)
{
    if (pOrg)
    {
        if (m_pOrganization)
        {
            Clear(*m_pOrganization);
        }
        m_pOrganization = CopyRecord(*pOrg);
    }
    return S_OK;
}

HRESULT CNPropertyContact::Set_Websites(SAFEARRAY* a)
{
    return Append(a, m_vecWebsites);
}
HRESULT CNPropertyContact::Set_StructuredPostals(SAFEARRAY* a)
{
    return Append(a, m_vecPostals);
}
HRESULT CNPropertyContact::Set_Phones(SAFEARRAY* a)
{
    return Append(a, m_vecPhones);
}
HRESULT CNPropertyContact::Set_Emails(SAFEARRAY* a)
{
    return Append(a, m_vecEmails);
}
HRESULT CNPropertyContact::Set_Events(SAFEARRAY* a)
{
    return Append(a, m_vecEvents);
}
HRESULT CNPropertyContact::Set_Ims(SAFEARRAY* a)
{
    return Append(a, m_vecIms);
}
HRESULT CNPropertyContact::Set_Relations(SAFEARRAY* a)
{
    return Append(a, m_vecRelations);
}

// Groups add up over several calls, like the record lists, but a null array is refused here.
// Duplicates are kept.
HRESULT CNPropertyContact::Set_Groups(SAFEARRAY* arrEntrys)
{
    if (!arrEntrys)
    {
        return E_INVALIDARG;
    }
    for (std::u16string& group : StringsOf(arrEntrys))
    {
        m_vecGroups.push_back(std::move(group));
    }
    return S_OK;
}

HRESULT CNPropertyContact::Get_Groups(SAFEARRAY** parrEntrys)
{
    if (!parrEntrys)
    {
        return E_INVALIDARG;
    }
    *parrEntrys = m_vecGroups.empty() ? nullptr : StringArrayOf(m_vecGroups);
    return S_OK;
}

// Keeps one entry per phone, compared by exact text. Setting "123" to "a" and later to "b" leaves
// only the pair "123", "b", now at the end of the list. An empty or null id is kept as an empty
// string, so the phone still gets its value in the build.
HRESULT CNPropertyContact::SetPhoneContactId(BSTR bstrPhone, BSTR bstrId)
{
    if (Empty(bstrPhone))
    {
        return E_INVALIDARG;
    }
    const std::u16string phone(BstrView(bstrPhone));
    std::erase_if(m_phoneIds, [&](const auto& entry) { return entry.first == phone; });
    m_phoneIds.emplace_back(phone,
                            Empty(bstrId) ? std::u16string() : std::u16string(BstrView(bstrId)));
    return S_OK;
}

// Only the low 16 bits of the caller's variable are replaced and the upper ones kept: 0x12340000
// with a stored 1 becomes 0x12340001. The caller therefore has to set the variable before the
// call.
HRESULT CNPropertyContact::get_IsOnlyGroupChanged(BOOL* pVal)
{
    if (pVal)
    {
        *pVal = static_cast<BOOL>((static_cast<std::uint32_t>(*pVal) & 0xFFFF0000u) |
                                  m_bIsOnlyGroupChanged);
    }
    return S_OK;
}

HRESULT CNPropertyContact::put_IsOnlyGroupChanged(BOOL newVal)
{
    // Only the low 16 bits are stored, so 0x10000 reads as 0 and 0x10001 as 1.
    m_bIsOnlyGroupChanged = static_cast<WORD>(newVal & 0xFFFF);
    return S_OK;
}

HRESULT CNPropertyContact::InternalSetPropInterface(IUnknown* pukMAPIProp)
{
    if (!pukMAPIProp)
    {
        return E_INVALIDARG;
    }
    if (m_pMAPIProp)
    {
        m_pMAPIProp->Release();
        m_pMAPIProp = nullptr;
    }
    // QueryInterface adds the reference that the destructor or the next call releases. An object
    // without ICardEntry leaves the pointer null, and the build then follows the system address
    // book's rules.
    pukMAPIProp->QueryInterface(ICardEntry::iid, reinterpret_cast<void**>(&m_pMAPIProp));
    return S_OK;
}

// Also ends the life of the lists and texts that arrays handed out earlier still point at, so a
// caller must be done with one array before asking for the next.
void CNPropertyContact::ClearBuiltProps()
{
    m_vecPropValues.clear();
    m_builtLists.clear();
    m_builtTexts.clear();
}

// Stores the pointer, not a copy, so the text must live in the bag or in static storage. Null and
// empty texts add no value, which lets BuildPropValues pass optional fields without checking them.
void CNPropertyContact::AddText(ULONG tag, BSTR text)
{
    if (!Empty(text))
    {
        SPropValue value{};
        value.ulPropTag = tag;
        value.Value.lpszW = text;
        m_vecPropValues.push_back(value);
    }
}

void CNPropertyContact::AddTime(ULONG tag, const FILETIME& time)
{
    SPropValue value{};
    value.ulPropTag = tag;
    value.Value.ft = time;
    m_vecPropValues.push_back(value);
}

void CNPropertyContact::AddList(ULONG tag, std::vector<char16_t*> items)
{
    // The list is moved into the deque first and the value then points at the stored one, which
    // outlives this call. Only the pointers are kept there; the strings they lead to must live as
    // long.
    m_builtLists.push_back(std::move(items));
    SPropValue value{};
    value.ulPropTag = tag;
    value.Value.MVszW.cValues = static_cast<ULONG>(m_builtLists.back().size());
    value.Value.MVszW.lppszW = m_builtLists.back().data();
    m_vecPropValues.push_back(value);
}

// Walks the collected data once and appends values in a fixed order. A tag may occur more than
// once, for example when two websites are of the same kind. It relies on ClearBuiltProps having
// run before, as it only adds.
void CNPropertyContact::BuildPropValues()
{
    const bool outlook = m_pMAPIProp != nullptr;
    AddText(tags::kNickname, m_bstrNickName.empty() ? nullptr : m_bstrNickName.data());
    if (!outlook)
    {
        AddText(tags::kComment, m_bstrNote.empty() ? nullptr : m_bstrNote.data());
    }
    if (m_pName)
    {
        AddText(tags::kDisplayName, m_pName->sDisplayName);
        AddText(tags::kSurname, m_pName->sFamilyName);
        AddText(tags::kGivenName, m_pName->sGivenName);
        AddText(tags::kMiddleName, m_pName->sMiddleName);
        AddText(tags::kPrefix, m_pName->sPrefix);
        AddText(tags::kGeneration, m_pName->sSuffix);
        AddText(outlook ? tags::kPhoneticGiven : tags::kPhoneticGivenPlaceholder,
                m_pName->sPhoneticGivenName);
        AddText(outlook ? tags::kPhoneticFamily : tags::kPhoneticFamilyPlaceholder,
                m_pName->sPhoneticFamilyName);
        if (outlook)
        {
            // Builds the file-as text as family name, comma, given name: "Miller" and "Ann" give
            // "Miller,Ann", and a missing part drops the comma too. With both names empty the
            // company stands in, though only when a name record was set at all. The text is a
            // member because the value keeps pointing at it after this method returns.
            m_strFileAs = TextOf(m_pName->sFamilyName);
            if (!Empty(m_pName->sGivenName))
            {
                if (!m_strFileAs.empty())
                {
                    m_strFileAs += u",";
                }
                m_strFileAs += TextOf(m_pName->sGivenName);
            }
            if (m_strFileAs.empty() && m_pOrganization && !Empty(m_pOrganization->sCompany))
            {
                m_strFileAs = TextOf(m_pOrganization->sCompany);
            }
            AddText(tags::kFileUnder, m_strFileAs.empty() ? nullptr : m_strFileAs.data());
        }
    }
    if (m_pOrganization)
    {
        AddText(tags::kCompany, m_pOrganization->sCompany);
        AddText(tags::kDepartment, m_pOrganization->sDepartment);
        AddText(tags::kTitle, m_pOrganization->sTitle);
        AddText(tags::kOfficeLocation, m_pOrganization->sOfficeLocation);
    }
    // Every number goes, each with its kind: a further number of a kind
    // under the kind's (last) tag again, a kind without a tag with its code;
    // a number's own label beside it.
    int homes = 0;
    int businesses = 0;
    for (const _tagPhone& phone : m_vecPhones)
    {
        if (Empty(phone.sNumber))
        {
            continue;
        }
        if (!Empty(phone.sLabel))
        {
            AddList(tags::kPhoneLabel, {phone.sNumber, phone.sLabel});
        }
        // The counter is the number's place within its kind, from 0: kinds 1, 1, 3 ask PhoneTag
        // for (1, 0), (1, 1) and (3, 0). Other kinds ask with 0 each time. Entries without a
        // number were skipped above and so use up no place.
        const int nth = phone.lType == 1 ? homes++ : phone.lType == 3 ? businesses++ : 0;
        if (ULONG tag = PhoneTag(phone.lType, nth))
        {
            AddText(tag, phone.sNumber);
            continue;
        }
        const std::string code = std::to_string(phone.lType);
        // The digits are plain ASCII, so widening them char by char is enough. The text goes into
        // m_builtTexts because the list below keeps a pointer to it: a kind 20 without a tag is
        // written as the list "20", number.
        m_builtTexts.emplace_back(code.begin(), code.end());
        AddList(tags::kPhoneOfKind, {m_builtTexts.back().data(), phone.sNumber});
    }
    for (const _tagEvent& event : m_vecEvents)
    {
        // Of the event kinds only 1, the anniversary, and 3, the birthday, have tags here; others
        // are left out.
        if (event.lType != 1 && event.lType != 3)
        {
            continue;
        }
        const bool birthday = event.lType == 3;
        if (!outlook)
        {
            AddTime(birthday ? tags::kBirthday : tags::kWeddingAnniversary,
                    DateToFileTimeShifted(event.dtStartDate));
            continue;
        }
        // With Outlook 2010 the date is written twice, once at midnight under the local tag and
        // once shifted under the common tag below.
        if (CMapiHelper::OutlookVersion() == enumOutlookVersion_2010)
        {
            AddTime(birthday ? tags::kBirthdayLocal : tags::kAnniversaryLocal,
                    DateToFileTimeMidnight(event.dtStartDate));
        }
        AddTime(birthday ? tags::kBirthday : tags::kWeddingAnniversary,
                DateToFileTimeShifted(event.dtStartDate));
    }
    for (const _tagWebsite& site : m_vecWebsites)
    {
        const ULONG tag = site.lType == 4   ? tags::kPersonalHomePage
                          : site.lType == 5 ? tags::kBusinessHomePage
                          : site.lType == 6 ? tags::kFtpSite
                                            : 0;
        if (tag)
        {
            AddText(tag, site.sUrl);
        }
    }
    if (outlook && !m_vecIms.empty())
    {
        // Only the first messenger address is written; further ones stay in the bag.
        AddText(tags::kImAddress, m_vecIms.front().sData);
    }
    if (!outlook && !m_vecRelations.empty())
    {
        BSTR spouse = nullptr;
        std::vector<char16_t*> children;
        for (const _tagRelation& relation : m_vecRelations)
        {
            if (Empty(relation.sName))
                continue;
            // There is one spouse value, so with several relations of kind 14 the last one wins,
            // while children (kind 3) are gathered into one list in the order given.
            if (relation.lType == 14)
                spouse = relation.sName;
            else if (relation.lType == 3)
                children.push_back(relation.sName);
        }
        AddText(tags::kSpouseName, spouse);
        if (!children.empty())
        {
            AddList(tags::kChildrensNames, std::move(children));
        }
    }
    if (!m_vecEmails.empty())
    {
        if (outlook)
        {
            // A row holds the tags of one e-mail slot: address, address type, original name. Its
            // index must match kLabels, so "email-2" belongs to row 1.
            static constexpr ULONG kSlots[3][3] = {
                {tags::kEmail1Address, tags::kEmail1AddrType, tags::kEmail1OriginalName},
                {tags::kEmail2Address, tags::kEmail2AddrType, tags::kEmail2OriginalName},
                {tags::kEmail3Address, tags::kEmail3AddrType, tags::kEmail3OriginalName},
            };
            static constexpr std::u16string_view kLabels[3] = {u"email-1", u"email-2", u"email-3"};
            bool taken[3] = {};
            auto put = [&](const _tagEmail& email, int slot, bool named)
            {
                taken[slot] = true;
                AddText(kSlots[slot][0], email.sEmailAddr);
                AddText(kSlots[slot][1], email.sEmailAddrType);
                if (named)
                    AddText(kSlots[slot][2], email.sEmailAddr);
            };
            std::vector<bool> placed(m_vecEmails.size());
            // Addresses labelled for a slot go first, so that an unlabelled one earlier in the
            // list cannot take their place. Labels "", "email-1" put the second address in slot 0
            // and leave the first to the next loop, which gives it slot 1.
            for (std::size_t i = 0; i < m_vecEmails.size(); ++i)
            {
                for (int slot = 0; slot < 3; ++slot)
                {
                    if (!taken[slot] && LabelIs(m_vecEmails[i].sLabel, kLabels[slot]))
                    {
                        put(m_vecEmails[i], slot, true);
                        placed[i] = true;
                        break;
                    }
                }
            }
            for (std::size_t i = 0; i < m_vecEmails.size(); ++i)
            {
                if (placed[i])
                    continue;
                // An address still unplaced whose label names a taken slot is a duplicate of that
                // label and is dropped rather than moved to another slot. The rest fill the free
                // slots from the lowest up, without the original name; once the three are taken,
                // further addresses are not written.
                bool namesTaken = false;
                for (int slot = 0; slot < 3; ++slot)
                    namesTaken = namesTaken ||
                                 (taken[slot] && LabelIs(m_vecEmails[i].sLabel, kLabels[slot]));
                if (namesTaken)
                    continue;
                for (int slot = 0; slot < 3; ++slot)
                {
                    if (!taken[slot])
                    {
                        put(m_vecEmails[i], slot, false);
                        break;
                    }
                }
            }
        }
        else
        {
            // Static, because the values point at it after the return, and a writable array,
            // because the lists take non-const pointers. kSmtp + 4 is its terminating zero, that
            // is, an empty string.
            static char16_t kSmtp[] = u"SMTP";
            std::vector<char16_t*> addresses;
            std::vector<char16_t*> types;
            LONG primary = 0;
            for (std::size_t i = 0; i < m_vecEmails.size(); ++i)
            {
                // Both lists get an entry for each address, even a missing one, so that entry i of
                // the types belongs to entry i of the addresses and the primary index stays right.
                // With several marked primary the last wins; with none it is 0.
                addresses.push_back(m_vecEmails[i].sEmailAddr ? m_vecEmails[i].sEmailAddr
                                                              : kSmtp + 4);
                types.push_back(m_vecEmails[i].sEmailAddrType ? m_vecEmails[i].sEmailAddrType
                                                              : kSmtp);
                if (m_vecEmails[i].bIsPrimary)
                    primary = static_cast<LONG>(i);
            }
            AddList(tags::kContactEmailAddresses, std::move(addresses));
            AddList(tags::kContactAddrTypes, std::move(types));
            SPropValue index{};
            index.ulPropTag = tags::kContactDefaultAddressIndex;
            index.Value.l = primary;
            m_vecPropValues.push_back(index);
        }
    }
    if (!outlook && !m_bstrPicture.empty())
    {
        // The picture goes into the card itself, so a copy of the file is
        // never needed: the path is read once, at the write.
        AddText(tags::kPicturePath, m_bstrPicture.data());
    }
    for (const _tagStructuredPostal& postal : m_vecPostals)
    {
        // The tables below are filled in this order, in which pobox comes before street although
        // the street tags have the lower numbers. A formatted tag of 0 means that the set has
        // none.
        struct Parts
        {
            ULONG city, country, code, region, pobox, street, formatted;
        };
        static constexpr Parts kHome{0x3A59001F, 0x3A5A001F, 0x3A5B001F,          0x3A5C001F,
                                     0x3A5E001F, 0x3A5D001F, tags::kHomeFormatted};
        static constexpr Parts kWorkOutlook{
            tags::kWorkCity,  tags::kWorkCountry, tags::kWorkPostalCode, tags::kWorkState,
            tags::kWorkPoBox, tags::kWorkStreet,  tags::kWorkFormatted};
        static constexpr Parts kWork{0x3A27001F, 0x3A26001F, 0x3A2A001F, 0x3A28001F,
                                     0x3A2B001F, 0x3A29001F, 0};
        static constexpr Parts kOther{0x3A5F001F, 0x3A60001F, 0x3A61001F,           0x3A62001F,
                                      0x3A64001F, 0x3A63001F, tags::kOtherFormatted};
        const Parts* parts = postal.lType == 1   ? &kHome
                             : postal.lType == 2 ? (outlook ? &kWorkOutlook : &kWork)
                             : postal.lType == 3 ? &kOther
                                                 : nullptr;
        if (!parts)
        {
            continue;
        }
        AddText(parts->city, postal.sCity);
        AddText(parts->country, postal.sCountry);
        AddText(parts->code, postal.sPostCode);
        AddText(parts->region, postal.sRegion);
        AddText(parts->pobox, postal.sPoBox);
        AddText(parts->street, postal.sStreet);
        if (outlook && parts->formatted)
        {
            AddText(parts->formatted, postal.sFormattedAddress);
        }
    }
    for (auto& [phone, id] : m_phoneIds)
    {
        AddList(tags::kPhoneContactId, {phone.data(), id.data()});
    }
}

HRESULT CNPropertyContact::InternalGetPropsValue(ULONG ulReservationCount, ULONG* pulCount,
                                                 LONGLONG* pllPropsValue)
{
    if (!pulCount || !pllPropsValue)
    {
        return E_INVALIDARG;
    }
    *pulCount = 0;
    *pllPropsValue = 0;
    ClearBuiltProps();
    BuildPropValues();
    // The reserved places follow the built values and are zeroed by the (), for the caller to
    // fill: 12 values and a reservation of 3 give a count of 15 with the last three blank.
    const ULONG count = static_cast<ULONG>(m_vecPropValues.size()) + ulReservationCount;
    if (count == 0)
    {
        return S_OK;
    }
    auto* array = new (std::nothrow) SPropValue[count]();
    if (!array)
    {
        return E_OUTOFMEMORY;
    }
    std::copy(m_vecPropValues.begin(), m_vecPropValues.end(), array);
    // Remembering the array lets InternalFreePropsValue recognise it and lets the destructor free
    // it if the caller never gives it back.
    m_handedOut.insert(array);
    *pllPropsValue = static_cast<LONGLONG>(reinterpret_cast<std::uintptr_t>(array));
    *pulCount = count;
    return S_OK;
}

// Zero is accepted as nothing to free, matching what an empty build hands out. The count is not
// needed, and a second call with the same array is refused, since the first one took it out of
// m_handedOut.
HRESULT CNPropertyContact::InternalFreePropsValue(ULONG /*ulCount*/, ULONGLONG llPropsValue)
{
    if (llPropsValue == 0)
    {
        return S_OK;
    }
    auto* array = reinterpret_cast<SPropValue*>(static_cast<std::uintptr_t>(llPropsValue));
    // Only arrays this bag handed out are freed; the lists they point at are the bag's.
    if (m_handedOut.erase(array) == 0)
    {
        return E_INVALIDARG;
    }
    delete[] array;
    return S_OK;
}
