/*
 * Turns one card into the values and records a caller of the contact interface asks for. An item
 * is handed its entry through TakeEntry, InternalInit then caches the id, display name and
 * revision, and the remaining getters read the card again at each call. Lists go out through
 * ArrayOut, and a getter without an entry gives an empty result. The derived kinds hold a helper
 * reference from FinalConstruct to FinalRelease, where the picture copies made along the way are
 * removed as well.
 */
#include "server/addressbook/ContactItem.h"

#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "server/addressbook/ContactProps.h"
#include "server/addressbook/MapiHelper.h"
#include "server/addressbook/NoteRtf.h"
#include "server/addressbook/PictureCopies.h"
#include "server/addressbook/RolodeckCommon.h"
#include "server/addressbook/VCardFolder.h"

#include <unistd.h>

using platform::com::AllocBstr;

namespace
{
// Owns the records it is given and clears them on each path, so a getter can pass a reader's
// result straight in.
template <class Record>
HRESULT ArrayOut(std::vector<Record> records, SAFEARRAY** out)
{
    if (!out)
    {
        ClearRecords(records);
        return E_INVALIDARG;
    }
    *out = RecordArrayOf(records);
    // A null array is an error only when there was something to put in it: no records and no array
    // give S_OK, two records and no array give E_OUTOFMEMORY. The test stands before ClearRecords,
    // which may empty the vector it looks at.
    const bool failed = !records.empty() && !*out;
    ClearRecords(records);
    return failed ? E_OUTOFMEMORY : S_OK;
}
} // namespace

// Returns S_OK even for a null object or one that is no ICardEntry; m_entry is then null, and it
// is InternalInit that reports this with E_FAIL.
HRESULT CNContactItemBase::TakeEntry(IUnknown* entry)
{
    m_entry.Reset();
    if (entry)
    {
        entry->QueryInterface(ICardEntry::iid, m_entry.ReceiveVoid());
    }
    return S_OK;
}

HRESULT CNContactItemBase::InternalInit(BOOL* pvbState)
{
    if (!pvbState)
    {
        return E_INVALIDARG;
    }
    PutState(pvbState, false);
    if (!m_entry)
    {
        return E_FAIL;
    }
    m_entryId = m_entry->EntryId();
    m_bUnreadable = m_entry->Unreadable();
    m_displayName = ReadText(m_entry->Card(), "FN");
    m_lastModified = ReadRevision(m_entry->Card());
    return S_OK;
}

HRESULT CNContactItemBase::get_DisplayName(BSTR* pVal)
{
    return CopyTextOut(m_displayName, pVal);
}

HRESULT CNContactItemBase::get_EntryID(BSTR* pVal)
{
    return CopyTextOut(m_entryId, pVal);
}

HRESULT CNContactItemBase::get_LastModificationTime(DATE* pVal)
{
    if (!pVal)
    {
        return E_INVALIDARG;
    }
    *pVal = m_lastModified;
    // A card that could not be read has no last change to tell: the caller
    // learns that it is there, not what it holds.
    return m_bUnreadable ? E_FAIL : S_OK;
}

// The record is emptied before the entry is looked at, so an item without an entry hands out blank
// fields and S_OK.
HRESULT CNContactItemBase::Get_StructuredName(_tagStructuredName* pName)
{
    if (!pName)
    {
        return E_INVALIDARG;
    }
    *pName = {};
    if (m_entry)
    {
        *pName = ReadStructuredName(m_entry->Card());
    }
    return S_OK;
}

HRESULT CNContactItemBase::Get_Organization(_tagOrganization* pOrg)
{
    if (!pOrg)
    {
        return E_INVALIDARG;
    }
    *pOrg = {};
    if (m_entry)
    {
        *pOrg = ReadOrganization(m_entry->Card());
    }
    return S_OK;
}

HRESULT CNContactItemBase::Get_Websites(SAFEARRAY** pVal)
{
    return ArrayOut(m_entry ? ReadWebsites(m_entry->Card()) : std::vector<_tagWebsite>{}, pVal);
}

HRESULT CNContactItemBase::Get_StructuredPostals(SAFEARRAY** pVal)
{
    return ArrayOut(m_entry ? ReadPostals(m_entry->Card()) : std::vector<_tagStructuredPostal>{},
                    pVal);
}

HRESULT CNContactItemBase::Get_Phones(SAFEARRAY** pVal)
{
    return ArrayOut(m_entry ? ReadPhones(m_entry->Card()) : std::vector<_tagPhone>{}, pVal);
}

HRESULT CNContactItemBase::Get_Emails(SAFEARRAY** pVal)
{
    return ArrayOut(m_entry ? ReadEmails(m_entry->Card(), m_kind) : std::vector<_tagEmail>{}, pVal);
}

HRESULT CNContactItemBase::Get_Events(SAFEARRAY** pVal)
{
    return ArrayOut(m_entry ? ReadEvents(m_entry->Card()) : std::vector<_tagEvent>{}, pVal);
}

HRESULT CNContactItemBase::Get_Relations(SAFEARRAY** pVal)
{
    return ArrayOut(m_entry ? ReadRelations(m_entry->Card()) : std::vector<_tagRelation>{}, pVal);
}

// The card is searched in UTF-8, so the number is converted on the way in and the id on the way
// out. Without an entry the id is an empty string, not an error.
HRESULT CNContactItemBase::GetPhoneContactId(BSTR bstrPhone, BSTR* pbstrId)
{
    if (!pbstrId || !bstrPhone)
    {
        return E_INVALIDARG;
    }
    const std::string id =
        m_entry ? PhoneContactId(m_entry->Card(),
                                 platform::base::Utf16ToUtf8(platform::com::BstrView(bstrPhone)))
                : std::string();
    *pbstrId = AllocBstr(platform::base::Utf8ToUtf16(id));
    return *pbstrId ? S_OK : E_OUTOFMEMORY;
}

HRESULT CNContactItemBase::Get_Ims(SAFEARRAY** pVal)
{
    // The system address book keeps no instant-messaging records.
    if (m_kind == CardKind::SystemBook)
    {
        if (!pVal)
        {
            return E_INVALIDARG;
        }
        *pVal = nullptr;
        return S_OK;
    }
    return ArrayOut(m_entry ? ReadIms(m_entry->Card()) : std::vector<_tagIM>{}, pVal);
}

HRESULT CNContactItemBase::get_NickName(BSTR* pVal)
{
    return CopyTextOut(m_entry ? ReadText(m_entry->Card(), "NICKNAME") : std::u16string(), pVal);
}

// The format flag is set even when there is no note; the text then stays null with S_OK.
HRESULT CNContactItemBase::Get_Note(BOOL* pvbRTFFormat, BSTR* pVal)
{
    if (!pvbRTFFormat || !pVal)
    {
        return E_INVALIDARG;
    }
    *pVal = nullptr;
    const std::u16string note = m_entry ? ReadText(m_entry->Card(), "NOTE") : std::u16string();
    // The MAPI kind hands notes out as RTF, as its writer takes them.
    PutState(pvbRTFFormat, m_kind == CardKind::Outlook);
    if (!note.empty())
    {
        *pVal = AllocBstr(m_kind == CardKind::Outlook ? PlainToRtf(note) : note);
    }
    return S_OK;
}

// Each copy that is written is remembered before its path goes out. The path is good only while
// the item lives, so a caller that needs the picture longer must copy the file. No entry, no
// picture and a failed write all give null with S_OK.
HRESULT CNContactItemBase::get_Picture(BSTR* pVal)
{
    if (!pVal)
    {
        return E_INVALIDARG;
    }
    *pVal = nullptr;
    if (!m_entry)
    {
        return S_OK;
    }
    std::string type;
    std::optional<std::string> bytes = ReadPicture(m_entry->Card(), &type);
    if (!bytes)
    {
        return S_OK;
    }
    std::optional<std::filesystem::path> copy = WritePictureCopy(*bytes, type);
    if (copy)
    {
        m_pictureCopies.push_back(*copy);
        *pVal = AllocBstr(platform::fs::WideFromPath(*copy));
    }
    return S_OK;
}

void CNContactItemBase::FinalRelease()
{
    for (const std::filesystem::path& copy : m_pictureCopies)
    {
        // The result is ignored: a copy that is already gone is no error here.
        unlink(copy.c_str());
    }
    m_pictureCopies.clear();
    RolodeckLog(u"CNContactItem FinalRelease");
}

HRESULT CNWABContactItem::FinalConstruct()
{
    m_helperHeld = CWABHelper::Init();
    if (!m_helperHeld)
    {
        // The reference is given back at once on failure. m_helperHeld stays false, so
        // FinalRelease does not give it back a second time.
        CWABHelper::Uninit();
        return E_POINTER;
    }
    return S_OK;
}

void CNWABContactItem::FinalRelease()
{
    // The base method is not virtual and must be called by name, or the picture copies would stay
    // on disk. The entry is let go before the helper reference.
    CNContactItemBase::FinalRelease();
    m_entry.Reset();
    if (m_helperHeld)
    {
        CWABHelper::Uninit();
    }
}

HRESULT CNMAPIContactItem::FinalConstruct()
{
    m_helperHeld = CMapiHelper::Init();
    if (!m_helperHeld)
    {
        CMapiHelper::Uninit();
        return E_POINTER;
    }
    return S_OK;
}

void CNMAPIContactItem::FinalRelease()
{
    CNContactItemBase::FinalRelease();
    m_entry.Reset();
    if (m_helperHeld)
    {
        CMapiHelper::Uninit();
    }
}
