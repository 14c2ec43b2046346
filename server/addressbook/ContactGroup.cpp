/*
 * Implements two kinds of contact group behind one set of getters, which hand out the id, name and
 * time kept in the shared base. CNWABContactGroup works on a group card: InternalSetDistList
 * supplies it, InternalInit then copies the getters' values from it, and the methods that add or
 * delete members go through ChangeMembers, which rewrites the card's file. CNMAPIContactGroup
 * holds the plain values given to InternalSetMAPI, which must come before InternalInit, and its
 * add and delete methods change nothing.
 */
#include "server/addressbook/ContactGroup.h"

#include "platform/base/text.h"
#include "server/addressbook/CardReader.h"
#include "server/addressbook/MapiHelper.h"
#include "server/addressbook/RolodeckCommon.h"
#include "server/addressbook/VCardFolder.h"

#include <algorithm>

using platform::base::Utf16ToUtf8;
using platform::base::Utf8ToUtf16;
using platform::com::AllocBstr;

namespace
{
// The UID an entry id's text names (the ids are the hex of the UID's bytes).
std::optional<std::string> UidOf(const std::u16string& entryId)
{
    // Text that is no entry id and text that gives no bytes both become nullopt; an empty UID
    // would otherwise be added as a bare urn:uuid: line.
    std::optional<std::string> bytes = StringToEntryId(entryId.c_str());
    if (!bytes || bytes->empty())
    {
        return std::nullopt;
    }
    return bytes;
}
} // namespace

HRESULT CNContactGroupBase::get_DisplayName(BSTR* pVal)
{
    return CopyTextOut(m_displayName, pVal);
}

HRESULT CNContactGroupBase::get_EntryID(BSTR* pVal)
{
    return CopyTextOut(m_entryId, pVal);
}

// For a card group without a readable REV the value is 0, as ReadRevision gives it.
HRESULT CNContactGroupBase::get_LastModificationTime(DATE* pVal)
{
    if (!pVal)
    {
        return E_INVALIDARG;
    }
    *pVal = m_lastModified;
    return S_OK;
}

HRESULT CNWABContactGroup::FinalConstruct()
{
    m_helperHeld = CWABHelper::Init();
    if (!m_helperHeld)
    {
        // m_helperHeld is false on this path, so FinalRelease does not call Uninit a second time.
        CWABHelper::Uninit();
        return E_POINTER;
    }
    return S_OK;
}

void CNWABContactGroup::FinalRelease()
{
    // The card entry is let go while the helper is still held.
    m_list.Reset();
    if (m_helperHeld)
    {
        CWABHelper::Uninit();
    }
    RolodeckLog(u"CNWABContactGroup FinalRelease");
}

// Returns S_OK even for null or an object that does not offer ICardEntry; m_list is then empty,
// and InternalInit, GetContacts and the member methods answer E_INVALIDARG.
HRESULT CNWABContactGroup::InternalSetDistList(IUnknown* pDistList)
{
    m_list.Reset();
    if (pDistList)
    {
        pDistList->QueryInterface(ICardEntry::iid, m_list.ReceiveVoid());
    }
    return S_OK;
}

HRESULT CNWABContactGroup::InternalInit(BOOL* pvbState)
{
    if (!pvbState || !m_list)
    {
        return E_INVALIDARG;
    }
    PutState(pvbState, false);
    m_entryId = m_list->EntryId();
    m_displayName = ReadText(m_list->Card(), "FN");
    m_lastModified = ReadRevision(m_list->Card());
    return S_OK;
}

HRESULT CNWABContactGroup::GetContacts(SAFEARRAY** pparrContactEntrys)
{
    if (!m_list)
    {
        return E_INVALIDARG;
    }
    if (!pparrContactEntrys)
    {
        return E_INVALIDARG;
    }
    std::vector<std::u16string> ids;
    for (const std::string& uid : GroupMembers(m_list->Card()))
    {
        ids.push_back(EntryIdToString(uid));
    }
    *pparrContactEntrys = StringArrayOf(ids);
    return *pparrContactEntrys ? S_OK : E_OUTOFMEMORY;
}

// Applies removals before additions, so an id in both lists ends as a member. True means the file
// and the card in m_list both hold the result; false leaves the card in m_list as it was.
bool CNWABContactGroup::ChangeMembers(const std::vector<std::u16string>& add,
                                      const std::vector<std::u16string>& remove)
{
    std::shared_ptr<CVCardFolder> folder = m_list->Folder();
    if (!folder)
    {
        return false;
    }
    // Write is given the content the edit started from. A result other than Written or Failed
    // leads to one more try from a fresh read, and a second such result gives up.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // The card as the file holds it now, so a change made meanwhile stays.
        std::optional<CFolderCard> current = folder->ReadFile(m_list->File());
        if (!current)
        {
            return false;
        }
        CVCard card = current->card;
        std::vector<std::string> members = GroupMembers(card);
        for (const std::u16string& id : remove)
        {
            if (std::optional<std::string> uid = UidOf(id))
            {
                // A member can be written in three ways: for the UID ab12 the values ab12,
                // urn:uuid:ab12 and uid:ab12 all match, under either property name. Each matching
                // line goes, so repeated entries go too.
                std::erase_if(card.Lines(),
                              [&](const CVCardLine& line)
                              {
                                  if (line.name != "MEMBER" &&
                                      line.name != "X-ADDRESSBOOKSERVER-MEMBER")
                                      return false;
                                  std::string value = UnescapeText(line.value);
                                  return value == *uid || value == "urn:uuid:" + *uid ||
                                         value == "uid:" + *uid;
                              });
                // The list must follow the lines, or an id that is also in add would be taken as
                // present and not written back.
                std::erase(members, *uid);
            }
        }
        for (const std::u16string& id : add)
        {
            std::optional<std::string> uid = UidOf(id);
            // Skips ids already in the group; the push_back below makes a repeat within add count
            // as present too.
            if (uid && std::find(members.begin(), members.end(), *uid) == members.end())
            {
                card.Add({"", "MEMBER", {}, "urn:uuid:" + *uid});
                members.push_back(*uid);
            }
        }
        // InternalInit reads the modification time from this property.
        card.SetText("REV", RevisionNow());
        WriteResult result = folder->Write(m_list->File(), card, current->content);
        if (result == WriteResult::Written)
        {
            // Replaced only after the file is written, so GetContacts then lists the new members
            // without another read.
            m_list->Card() = std::move(card);
            return true;
        }
        if (result == WriteResult::Failed)
        {
            return false;
        }
    }
    RolodeckLog(u"CNWABContactGroup:: %s kept changing; not written", m_entryId.c_str());
    return false;
}

// The HRESULT covers the arguments alone; whether the change was written is told through pvbState.
HRESULT CNWABContactGroup::AddContact(BSTR bstrEntryID, BOOL* pvbState)
{
    if (!bstrEntryID || !pvbState || !m_list)
    {
        return E_INVALIDARG;
    }
    PutState(pvbState, ChangeMembers({TextOf(bstrEntryID)}, {}));
    return S_OK;
}

HRESULT CNWABContactGroup::AddContacts(SAFEARRAY* arrEntrys, BOOL* pvbState)
{
    if (!arrEntrys || !pvbState || !m_list)
    {
        return E_INVALIDARG;
    }
    PutState(pvbState, ChangeMembers(StringsOf(arrEntrys), {}));
    return S_OK;
}

HRESULT CNWABContactGroup::DeleteContact(BSTR bstrEntryID, BOOL* pvbState)
{
    if (!bstrEntryID || !pvbState || !m_list)
    {
        return E_INVALIDARG;
    }
    // A removal is saved at once: the folder keeps nothing unsaved.
    PutState(pvbState, ChangeMembers({}, {TextOf(bstrEntryID)}));
    return S_OK;
}

HRESULT CNWABContactGroup::DeleteContacts(SAFEARRAY* arrEntrys, BOOL* pvbState)
{
    if (!arrEntrys || !pvbState || !m_list)
    {
        return E_INVALIDARG;
    }
    PutState(pvbState, ChangeMembers({}, StringsOf(arrEntrys)));
    return S_OK;
}

HRESULT CNMAPIContactGroup::FinalConstruct()
{
    m_helperHeld = CMapiHelper::Init();
    if (!m_helperHeld)
    {
        CMapiHelper::Uninit();
        return E_POINTER;
    }
    return S_OK;
}

void CNMAPIContactGroup::FinalRelease()
{
    if (m_helperHeld)
    {
        CMapiHelper::Uninit();
    }
    RolodeckLog(u"CNMAPIContactGroup FinalRelease");
}

// An empty id means that InternalSetMAPI has not supplied one.
HRESULT CNMAPIContactGroup::InternalInit(BOOL* pvbState)
{
    if (!pvbState || m_entryId.empty())
    {
        return E_INVALIDARG;
    }
    PutState(pvbState, true);
    return S_OK;
}

// Members are appended to m_members, while the id, name and time are overwritten.
HRESULT CNMAPIContactGroup::InternalSetMAPI(BSTR bstrEntryID, BSTR bstrName, DATE dtModify,
                                            SAFEARRAY* arrContact)
{
    m_entryId = TextOf(bstrEntryID);
    m_displayName = TextOf(bstrName);
    m_lastModified = dtModify;
    for (std::u16string& member : StringsOf(arrContact))
    {
        m_members.push_back(std::move(member));
    }
    return S_OK;
}

HRESULT CNMAPIContactGroup::GetContacts(SAFEARRAY** pparrContactEntrys)
{
    if (!pparrContactEntrys)
    {
        return E_INVALIDARG;
    }
    *pparrContactEntrys = StringArrayOf(m_members);
    return *pparrContactEntrys ? S_OK : E_OUTOFMEMORY;
}

// Members follow the contacts' categories (Update with the bag's groups).
HRESULT CNMAPIContactGroup::AddContact(BSTR, BOOL*)
{
    RolodeckLog(u"CNMAPIContactGroup::AddContact");
    return S_OK;
}

HRESULT CNMAPIContactGroup::AddContacts(SAFEARRAY*, BOOL*)
{
    RolodeckLog(u"CNMAPIContactGroup::AddContacts");
    return S_OK;
}

// Removal leaves m_members alone too, so GetContacts still lists the contact afterwards.
HRESULT CNMAPIContactGroup::DeleteContact(BSTR, BOOL*)
{
    RolodeckLog(u"CNMAPIContactGroup::DeleteContact");
    return S_OK;
}

HRESULT CNMAPIContactGroup::DeleteContacts(SAFEARRAY*, BOOL*)
{
    RolodeckLog(u"CNMAPIContactGroup::DeleteContacts");
    return S_OK;
}
