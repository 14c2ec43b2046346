/*
 * Serves the vCard folder as a COM address book: callers walk contacts and groups with cursors,
 * fetch single ones by entry id, and create, change or delete them. FinalConstruct takes the
 * helper reference, and InternalInit must then fetch the folder and load the listing before cards
 * can be read or written. LoadContents sorts the ids into contacts, groups and unreadable cards
 * and keeps the parsed cards in m_loaded, from which the GetNext methods draw through Current.
 * Changes go straight to the files and leave the listing alone until Refresh. Many failures come
 * back as S_OK with a FALSE state or a null result, so callers must look at those too.
 */
#include "server/addressbook/WABAddrBook.h"

#include "platform/base/text.h"
#include "platform/com/com_ptr.h"
#include "platform/fs/atomic_file.h"
#include "server/addressbook/CardEntry.h"
#include "server/addressbook/CardReader.h"
#include "server/addressbook/ContactProps.h"
#include "server/addressbook/RolodeckClasses.h"
#include "server/addressbook/RolodeckCommon.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

using platform::base::Utf16ToUtf8;
using platform::base::Utf8ToUtf16;
using platform::com::AllocBstr;
using platform::com::ComPtr;

namespace
{
// The UID (or file stem) an entry id names; nullopt for a malformed text.
std::optional<std::string> IdOf(BSTR entryId)
{
    std::optional<std::string> bytes = StringToEntryId(entryId);
    // An empty id is treated like a malformed one. Callers answer both with S_OK and a FALSE state
    // or a null object, not with an error code.
    if (!bytes || bytes->empty())
    {
        return std::nullopt;
    }
    return bytes;
}

// The ComPtr owns the new object until every step has succeeded, so a failure releases it and
// leaves *out null. The two interfaces name their setter differently, hence the choice at compile
// time; any type other than INContactItem must offer InternalSetDistList.
template <class Itf>
[[nodiscard]] HRESULT MakeObject(REFCLSID clsid, ICardEntry* entry, Itf** out)
{
    *out = nullptr;
    ComPtr<Itf> object;
    HRESULT hr = CreateRolodeckObject(clsid, Itf::iid, object.ReceiveVoid());
    if (FAILED(hr))
    {
        return hr;
    }
    BOOL state = 0;
    if constexpr (std::is_same_v<Itf, INContactItem>)
    {
        hr = object->InternalSetMailUser(entry);
    }
    else
    {
        hr = object->InternalSetDistList(entry);
    }
    if (SUCCEEDED(hr))
    {
        // The state only fills the parameter; the HRESULT alone decides.
        hr = object->InternalInit(&state);
    }
    if (FAILED(hr))
    {
        return hr;
    }
    *out = object.Detach();
    return S_OK;
}
} // namespace

HRESULT CWABAddrBook::FinalConstruct()
{
    // Init counts a reference even when it returns false, so the failing path gives it back at
    // once. m_helperHeld is then false, which keeps FinalRelease from giving it back a second
    // time.
    m_helperHeld = CWABHelper::Init(true);
    if (!m_helperHeld)
    {
        CWABHelper::Uninit();
        return E_POINTER;
    }
    return S_OK;
}

void CWABAddrBook::FinalRelease()
{
    // The cards and the folder go before the helper reference, so this book no longer holds the
    // folder when the count may reach zero.
    m_loaded.clear();
    m_folder.reset();
    if (m_helperHeld)
    {
        CWABHelper::Uninit();
    }
    RolodeckLog(u"CWABAddrBook FinalRelease");
}

HRESULT CWABAddrBook::GetSubFolders(SAFEARRAY**)
{
    return E_NOTIMPL;
}

HRESULT CWABAddrBook::GetSubAddrBook(BSTR, INAddrBook**)
{
    return E_NOTIMPL;
}

HRESULT CWABAddrBook::InternalSetABContainer(IUnknown*)
{
    // The argument is ignored, because the folder comes from CWABHelper in InternalInit.
    return S_OK;
}

HRESULT CWABAddrBook::InternalInit(BOOL* pvbState)
{
    if (!pvbState)
    {
        return E_INVALIDARG;
    }
    PutState(pvbState, false);
    RolodeckLog(u"CWABAddrBook::InitWAB");
    // The book keeps its own shared pointer, so it stays with this folder even if the helper later
    // switches to another path.
    m_folder = CWABHelper::Folder();
    if (!m_folder)
    {
        return E_FAIL;
    }
    // TRUE can be set before the load, because LoadContents returns an error only without a
    // folder, and that was ruled out above.
    PutState(pvbState, true);
    return LoadContents();
}

HRESULT CWABAddrBook::LoadContents()
{
    // The cursors are not reset here, so a caller has to use LocateToFirstContent after a reload
    // before walking the lists again.
    m_vecContactEntryIDs.clear();
    m_vecGroupEntryIDs.clear();
    m_vecUnreadableIDs.clear();
    m_loaded.clear();
    if (!m_folder)
    {
        return E_FAIL;
    }
    std::vector<std::filesystem::path> unreadable;
    std::vector<CFolderCard> cards = m_folder->LoadAll(&unreadable);
    for (const std::filesystem::path& file : unreadable)
    {
        // Named by the UID line if it has one, else by its file's stem, as
        // a card without a UID is.
        std::ifstream in(file, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        const std::string uid = FindUidLine(text);
        m_vecUnreadableIDs.push_back(uid.empty() ? file.stem().string() : uid);
    }
    for (CFolderCard& card : cards)
    {
        (IsGroupCard(card.card) ? m_vecGroupEntryIDs : m_vecContactEntryIDs).push_back(card.id);
        // The id is copied first because the same call moves the card away, and the order in which
        // arguments are evaluated is not fixed. LoadAll has already dropped repeated ids, so each
        // key is free.
        std::string id = card.id;
        m_loaded.emplace(std::move(id), std::move(card));
    }
    return S_OK;
}

// Spares a second read and parse while the file's state is unchanged; otherwise the card is read
// again by its id. The loaded copy is moved out and erased, not copied, so a second walk without a
// reload takes the card from its file.
std::optional<CFolderCard> CWABAddrBook::Current(const std::string& id)
{
    auto found = m_loaded.find(id);
    if (found != m_loaded.end())
    {
        // Unchanged since the load: what was read then is what the file holds.
        if (m_folder->StillAsRead(found->second))
        {
            CFolderCard card = std::move(found->second);
            m_loaded.erase(found);
            return card;
        }
    }
    return m_folder ? m_folder->ReadById(id) : std::nullopt;
}

HRESULT CWABAddrBook::LocateToFirstContent(BOOL* pvbSucceeded)
{
    if (!pvbSucceeded)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CWABAddrBook::LocateToFirstContent");
    PutState(pvbSucceeded, true);
    // Contacts and groups have separate cursors, so after this reset they can be walked in either
    // order or in turns.
    m_nContactIndex = 0;
    m_nGroupIndex = 0;
    // Counts the readable contacts only; GetNextContact goes on to the unreadable cards after
    // them.
    RolodeckLog(u"CWABAddrBook::Contact Count=%d", static_cast<int>(m_vecContactEntryIDs.size()));
    return S_OK;
}

HRESULT CWABAddrBook::GetNextContact(INContactItem** ppContact, BOOL* pvbState)
{
    if (!ppContact || !pvbState)
    {
        return E_INVALIDARG;
    }
    *ppContact = nullptr;
    PutState(pvbState, false);
    // A card gone or spoilt since the load is skipped: the caller stops at
    // the first FALSE, and would take every later contact for deleted.
    while (m_nContactIndex < m_vecContactEntryIDs.size() + m_vecUnreadableIDs.size())
    {
        // One index runs over both lists in a row: with 3 contacts and 2 unreadable cards, 0 to 2
        // are contacts, and 3 and 4 become entries 0 and 1 of the unreadable list. It advances
        // before the card is tried, so a failing card is not met again.
        const std::size_t index = m_nContactIndex++;
        if (index >= m_vecContactEntryIDs.size())
        {
            // Left out of the listing, it would be taken for a deleted card.
            const std::string& id = m_vecUnreadableIDs[index - m_vecContactEntryIDs.size()];
            RolodeckLog(u"CWABAddrBook::GetNextContact, %s cannot be read",
                        Utf8ToUtf16(id).c_str());
            ComPtr<ICardEntry> entry =
                ComPtr<ICardEntry>::Adopt(CCardEntry::MakeUnreadable(EntryIdToString(id)));
            if (!entry)
            {
                return E_OUTOFMEMORY;
            }
            // Set before the object is made, here and for readable cards below. If MakeObject
            // fails, the caller gets TRUE with a null contact and can go on, where FALSE would end
            // its walk.
            PutState(pvbState, true);
            LogIfFailed(MakeObject(CLSID_NWABContactItem, entry.Get(), ppContact),
                        u"the contact item");
            break;
        }
        const std::string id = m_vecContactEntryIDs[index];
        std::optional<CFolderCard> card = Current(id);
        // A card read again may have been turned into a group since the load, and then no longer
        // belongs among the contacts.
        if (!card || IsGroupCard(card->card))
        {
            RolodeckLog(u"CWABAddrBook::GetNextContact, %s is gone; skipped",
                        Utf8ToUtf16(id).c_str());
            continue;
        }
        ComPtr<ICardEntry> entry = ComPtr<ICardEntry>::Adopt(
            CCardEntry::Make(std::move(card->card), EntryIdToString(id), m_folder, card->file));
        if (!entry)
        {
            return E_OUTOFMEMORY;
        }
        PutState(pvbState, true);
        LogIfFailed(MakeObject(CLSID_NWABContactItem, entry.Get(), ppContact), u"the contact item");
        break;
    }
    RolodeckLog(u"CWABAddrBook::GetNextContact,State(%d)", StateOf(*pvbState) ? 1 : 0);
    return S_OK;
}

HRESULT CWABAddrBook::GetNextContactGroup(INContactGroup** ppGroup, BOOL* pvbState)
{
    if (!ppGroup || !pvbState)
    {
        return E_INVALIDARG;
    }
    *ppGroup = nullptr;
    PutState(pvbState, false);
    // Unreadable cards do not turn up here: without a parsed card IsGroupCard cannot be asked, so
    // GetNextContact reports them all.
    while (m_nGroupIndex < m_vecGroupEntryIDs.size())
    {
        const std::string id = m_vecGroupEntryIDs[m_nGroupIndex++];
        std::optional<CFolderCard> card = Current(id);
        if (!card || !IsGroupCard(card->card))
        {
            RolodeckLog(u"CWABAddrBook::GetNextContactGroup, %s is gone; skipped",
                        Utf8ToUtf16(id).c_str());
            continue;
        }
        ComPtr<ICardEntry> entry = ComPtr<ICardEntry>::Adopt(
            CCardEntry::Make(std::move(card->card), EntryIdToString(id), m_folder, card->file));
        if (!entry)
        {
            return E_OUTOFMEMORY;
        }
        PutState(pvbState, true);
        LogIfFailed(MakeObject(CLSID_NWABContactGroup, entry.Get(), ppGroup), u"the group");
        break;
    }
    RolodeckLog(u"CWABAddrBook::GetNextContactGroup,State(%d)", StateOf(*pvbState) ? 1 : 0);
    return S_OK;
}

// Moves the bag's values onto the card: fetches them as an array, sets them, hands the array back
// and stamps the card. When the fetch fails, the card is left as it was.
HRESULT CWABAddrBook::ApplyBag(INPropertyContact* bag, CVCard& card, bool full)
{
    ULONG count = 0;
    LONGLONG address = 0;
    HRESULT hr = bag->InternalGetPropsValue(0, &count, &address);
    if (FAILED(hr))
    {
        return hr;
    }
    // The array's address travels as a 64-bit integer, so bag and book must share one process. The
    // memory is the bag's to free, through InternalFreePropsValue.
    auto* values = reinterpret_cast<SPropValue*>(static_cast<std::uintptr_t>(address));
    if (count > 0 && values)
    {
        // A full update first wipes this book's properties, so one that the bag lacks disappears
        // from the card; otherwise it keeps its old value. An empty bag wipes nothing, even when
        // full is set.
        if (full)
        {
            DeleteCardProps(card, SystemBookWipeTags());
        }
        // The phonetic names come under placeholders; this book's tags are the names' own.
        for (ULONG i = 0; i < count; ++i)
        {
            // The tags are changed in the fetched array itself, so this has to come before
            // SetCardProps reads it.
            if (values[i].ulPropTag == tags::kPhoneticGivenPlaceholder)
                values[i].ulPropTag = tags::kPhoneticGiven;
            else if (values[i].ulPropTag == tags::kPhoneticFamilyPlaceholder)
                values[i].ulPropTag = tags::kPhoneticFamily;
        }
        SetCardProps(card, std::span(values, count));
    }
    // Done after every successful fetch, even of no values. A failure is only logged, since the
    // card already has what it needs.
    if (FAILED(bag->InternalFreePropsValue(count, static_cast<ULONGLONG>(address))))
    {
        RolodeckLog(u"CWABAddrBook, the bag's values were not freed");
    }
    // Stamped even when the bag held nothing, so such an update still rewrites the card.
    card.SetText("REV", RevisionNow());
    return S_OK;
}

HRESULT CWABAddrBook::NewContact(INPropertyContact* pContactProps, BSTR* pbstrEntryID)
{
    if (!pContactProps || !pbstrEntryID || !m_folder)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CWABAddrBook::NewContact");
    *pbstrEntryID = nullptr;
    // No message of a mail store: the bag builds its values by the Windows
    // book's rules. It answers the null object with E_INVALIDARG and keeps
    // what it holds, which is nothing for a bag made for this book.
    (void)pContactProps->InternalSetPropInterface(nullptr);
    CVCard card = CVCard::New();
    const std::string uid = NewCardUid();
    card.SetText("UID", uid);
    // Nothing has been written yet, so the caller gets S_OK with a null entry id and no file is
    // left behind.
    if (FAILED(ApplyBag(pContactProps, card, false)))
    {
        return S_OK;
    }
    if (!card.Find("FN"))
    {
        card.Add({"", "FN", {}, ""}); // vCard 3.0 requires FN and N
    }
    if (!card.Find("N"))
    {
        // Four semicolons separate the five components of a name, all of them empty here.
        card.Add({"", "N", {}, ";;;;"});
    }
    // The UID is new, so there is no earlier content to compare with. The entry id is handed out
    // only once the card has been written.
    if (m_folder->Write(m_folder->FileFor(uid), card, std::nullopt) == WriteResult::Written)
    {
        *pbstrEntryID = AllocBstr(EntryIdToString(uid));
    }
    return S_OK;
}

HRESULT CWABAddrBook::NewContactGroup(BSTR bstrGroupName, BSTR* pbstrEntryID)
{
    if (!bstrGroupName || !pbstrEntryID || !m_folder)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CWABAddrBook::NewContactGroup");
    *pbstrEntryID = nullptr;
    const std::string uid = NewCardUid();
    const std::string name = Utf16ToUtf8(platform::com::BstrView(bstrGroupName));
    CVCard card = CVCard::New();
    card.SetText("UID", uid);
    // This line marks the card as a group, so that the next load lists it with the groups.
    card.Add({"", "KIND", {}, "group"});
    card.SetText("FN", name);
    // Add takes a raw value where SetText escapes its text, so the name is escaped here. "Sales;
    // North" becomes "Sales\; North;;;;", which keeps the whole name in the first component.
    card.Add({"", "N", {}, EscapeText(name) + ";;;;"});
    card.SetText("REV", RevisionNow());
    if (m_folder->Write(m_folder->FileFor(uid), card, std::nullopt) == WriteResult::Written)
    {
        *pbstrEntryID = AllocBstr(EntryIdToString(uid));
    }
    return S_OK;
}

HRESULT CWABAddrBook::Update(BSTR bstrEntryID, INPropertyContact* pProps, BOOL vbFull,
                             BOOL* pvbState)
{
    // A null or empty entry id is an argument error, while a malformed one gives S_OK with a FALSE
    // state further down.
    if (!pvbState || !pProps || !m_folder || !bstrEntryID || !*bstrEntryID)
    {
        return E_INVALIDARG;
    }
    PutState(pvbState, false);
    std::optional<std::string> id = IdOf(bstrEntryID);
    if (!id)
    {
        return S_OK;
    }
    // As in NewContact: the bag builds its values by the Windows book's rules.
    (void)pProps->InternalSetPropInterface(nullptr);
    // A card changed by another program between the read and the write is
    // read again and the bag applied to it once more.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        std::optional<CFolderCard> current = m_folder->ReadById(*id);
        if (!current || IsGroupCard(current->card))
        {
            RolodeckLog(u"CWABAddrBook::Update, %s cannot be opened", TextOf(bstrEntryID).c_str());
            return S_OK;
        }
        CVCard card = current->card;
        if (FAILED(ApplyBag(pProps, card, StateOf(vbFull))))
        {
            return S_OK;
        }
        // The bytes seen by ReadById are the condition for the write. Only Changed leads to
        // another round, which starts from a fresh read so that the other program's edits are kept
        // as the base; after the second refusal nothing is written and the state stays FALSE.
        WriteResult result = m_folder->Write(current->file, card, current->content);
        if (result == WriteResult::Written)
        {
            PutState(pvbState, true);
            return S_OK;
        }
        if (result == WriteResult::Failed)
        {
            return S_OK;
        }
    }
    RolodeckLog(u"CWABAddrBook::Update, %s kept changing; not written",
                TextOf(bstrEntryID).c_str());
    return S_OK;
}

HRESULT CWABAddrBook::DeleteContact(BSTR bstrEntryID, BOOL* pvbState)
{
    if (!bstrEntryID || !pvbState || !m_folder || !*bstrEntryID)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CWABAddrBook::DeleteContact");
    std::optional<std::string> id = IdOf(bstrEntryID);
    // FALSE does not prove that the card is gone: Remove also refuses a file that no longer parses
    // or that now holds another id. The listing keeps a deleted id until the next load, and
    // GetNextContact skips it.
    PutState(pvbState, id && m_folder->Remove(*id));
    return S_OK;
}

HRESULT CWABAddrBook::DeleteContactGroup(BSTR bstrEntryID, BOOL* pvbState)
{
    if (!bstrEntryID || !pvbState || !m_folder)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CWABAddrBook::DeleteContactGroup");
    std::optional<std::string> id = IdOf(bstrEntryID);
    PutState(pvbState, id && m_folder->Remove(*id));
    return S_OK;
}

HRESULT CWABAddrBook::GetContact(BSTR bstrEntryID, INContactItem** ppContact)
{
    if (!bstrEntryID || !ppContact || !m_folder || !*bstrEntryID)
    {
        return E_INVALIDARG;
    }
    *ppContact = nullptr;
    std::optional<std::string> id = IdOf(bstrEntryID);
    // Read from the file and not from m_loaded, so a card made after the load is found and the
    // copy kept for the walk is not used up.
    std::optional<CFolderCard> card = id ? m_folder->ReadById(*id) : std::nullopt;
    if (!card)
    {
        return S_OK;
    }
    ComPtr<ICardEntry> entry = ComPtr<ICardEntry>::Adopt(
        CCardEntry::Make(std::move(card->card), TextOf(bstrEntryID), m_folder, card->file));
    if (entry)
    {
        LogIfFailed(MakeObject(CLSID_NWABContactItem, entry.Get(), ppContact), u"the contact item");
    }
    return S_OK;
}

HRESULT CWABAddrBook::GetContactGroup(BSTR bstrEntryID, INContactGroup** ppGroup)
{
    if (!bstrEntryID || !*bstrEntryID || !m_folder)
    {
        return E_INVALIDARG;
    }
    // A null ppGroup is allowed: the id is still looked up and logged, but no object is made.
    if (ppGroup)
    {
        *ppGroup = nullptr;
    }
    std::optional<std::string> id = IdOf(bstrEntryID);
    std::optional<CFolderCard> card = id ? m_folder->ReadById(*id) : std::nullopt;
    if (card && ppGroup)
    {
        ComPtr<ICardEntry> entry = ComPtr<ICardEntry>::Adopt(
            CCardEntry::Make(std::move(card->card), TextOf(bstrEntryID), m_folder, card->file));
        if (entry)
        {
            LogIfFailed(MakeObject(CLSID_NWABContactGroup, entry.Get(), ppGroup), u"the group");
        }
    }
    RolodeckLog(u"CWABAddrBook::GetContactGroup (%s)", TextOf(bstrEntryID).c_str());
    return S_OK;
}

HRESULT CWABAddrBook::UpdateContactGroup(BSTR bstrEntryID, BSTR bstrNewName, BOOL* pvbState)
{
    if (!bstrEntryID || !bstrNewName || !pvbState || !*bstrEntryID || !m_folder)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CWABAddrBook::UpdateContactGroup");
    PutState(pvbState, false);
    std::optional<std::string> id = IdOf(bstrEntryID);
    // A malformed id skips the loop and leaves the state FALSE. As in Update, a card that changed
    // between read and write gets one more try.
    for (int attempt = 0; id && attempt < 2; ++attempt)
    {
        std::optional<CFolderCard> current = m_folder->ReadById(*id);
        if (!current)
        {
            break;
        }
        CVCard card = current->card;
        const std::string name = Utf16ToUtf8(platform::com::BstrView(bstrNewName));
        card.SetText("FN", name);
        // N follows the new name only if the card has that line; none is added. The pointer leads
        // into the card's line list, so it must be used before lines are added or removed.
        if (CVCardLine* n = card.Find("N"))
        {
            n->value = EscapeText(name) + ";;;;";
        }
        card.SetText("REV", RevisionNow());
        WriteResult result = m_folder->Write(current->file, card, current->content);
        // Written and Failed both end the loop, and only Written reports TRUE.
        if (result != WriteResult::Changed)
        {
            PutState(pvbState, result == WriteResult::Written);
            break;
        }
    }
    RolodeckLog(u"CWABAddrBook::UpdateContactGroup,State(%d)", StateOf(*pvbState) ? 1 : 0);
    return S_OK;
}

HRESULT CWABAddrBook::Refresh()
{
    // Without a folder this does nothing and still succeeds. With one, LoadContents has no error
    // to return, so its result is dropped.
    if (m_folder)
    {
        (void)LoadContents();
    }
    return S_OK;
}

HRESULT CWABAddrBook::Get_UserProperties(_tagUserProperties* pUserProp)
{
    // A null pointer gives E_FAIL here, where the other methods answer E_INVALIDARG. A cleared
    // structure is the whole answer; nothing from the folder goes into it.
    if (!pUserProp)
    {
        return E_FAIL;
    }
    *pUserProp = {};
    return S_OK;
}
