/*
 * Serves the default book of the desktop's address-book service through the address-book
 * interface, with contact categories as its groups. InternalInit connects, builds the category
 * manager and lists the book into memory; the GetNext methods walk that listing once
 * LocateToFirstContent has set the cursors. Reads and writes by entry id go to the service itself
 * and leave the listed contacts as they were until Refresh. A write lays the property bag over a
 * card in ApplyBag and sends it with WriteContact. Several failures come back as S_OK with a null
 * result or a false state, so callers must look at both.
 */
#include "server/addressbook/MAPIAddrBook.h"

#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/com/com_ptr.h"
#include "platform/fs/paths.h"
#include "server/addressbook/CardEntry.h"
#include "server/addressbook/CardReader.h"
#include "server/addressbook/ContactProps.h"
#include "server/addressbook/MapiHelper.h"
#include "server/addressbook/NoteRtf.h"
#include "server/addressbook/RolodeckClasses.h"
#include "server/addressbook/RolodeckCommon.h"

#include <pwd.h>
#include <thread>
#include <unistd.h>

using platform::base::Utf16ToUtf8;
using platform::base::Utf8ToUtf16;
using platform::com::AllocBstr;
using platform::com::ComPtr;

namespace
{
// Seconds connect waits for the book to say it is online; a local book
// that never says so would otherwise hold up every log-on.
constexpr std::uint32_t kConnectWaitSeconds = 1;

// Turns the caller's entry id back into the service's uid. An id that does not decode and one that
// decodes to nothing both give nullopt, so no request goes out with an empty uid.
std::optional<std::string> UidOf(BSTR entryId)
{
    std::optional<std::string> bytes = StringToEntryId(entryId);
    if (!bytes || bytes->empty())
    {
        return std::nullopt;
    }
    return bytes;
}

// Accepts null, since a call can fail without filling in an error: WriteContact, for one, also
// counts an add that returned no uid as failed.
std::u16string ErrorText(GError* error)
{
    return error && error->message ? Utf8ToUtf16(error->message)
                                   : std::u16string(u"no error given");
}

// Contact lists sit in the book beside the contacts, marked by this property. They are told apart
// so that LoadContents can leave them out; the groups here come from categories.
bool IsContactList(const CVCard& card)
{
    return platform::base::EqualsNoCase(Utf8ToUtf16(card.Text("X-EVOLUTION-LIST")), u"TRUE");
}
} // namespace

HRESULT CMAPIAddrBook::FinalConstruct()
{
    // The reference is taken whether or not the library is there; without
    // it the book fails its log-on, as the design's does without MAPI.
    m_helperHeld = true;
    (void)CMapiHelper::Init();
    return S_OK;
}

// The client and the registry are unreferenced through the function table, so this must come
// before the helper reference is given up. Either may be null when the log-on stopped half-way.
void CMAPIAddrBook::FinalRelease()
{
    m_pCategoriesMgr.reset();
    m_loaded.clear();
    if (m_eds)
    {
        if (m_client)
            m_eds->g_object_unref(m_client);
        if (m_registry)
            m_eds->g_object_unref(m_registry);
    }
    m_client = nullptr;
    m_registry = nullptr;
    if (m_helperHeld)
    {
        CMapiHelper::Uninit();
    }
    RolodeckLog(u"CMAPIAddrBook FinalRelease");
}

HRESULT CMAPIAddrBook::GetSubFolders(SAFEARRAY**)
{
    return S_OK;
}

HRESULT CMAPIAddrBook::GetSubAddrBook(BSTR, INAddrBook**)
{
    return S_OK;
}

// Only checks that a container was given and does not keep it; InitMAPI finds the book through the
// registry.
HRESULT CMAPIAddrBook::InternalSetABContainer(IUnknown* pukABContainer)
{
    return pukABContainer ? S_OK : E_INVALIDARG;
}

// Goes from the library to the registry, from there to the default book's source, and then to a
// connected client. Success means that m_eds, m_registry and m_client are all set. A failure after
// the registry was opened leaves m_registry set, to be released by the next attempt in
// InternalInit or by FinalRelease.
HRESULT CMAPIAddrBook::InitMAPI()
{
    RolodeckLog(u"CMAPIAddrBook::InitMAPI");
    m_eds = CMapiHelper::Functions();
    if (!m_eds)
    {
        // The result code passes through an unsigned 32-bit type before it is widened to a
        // pointer; otherwise the sign bit would spread and 0x80004005 would be logged as
        // 0xFFFFFFFF80004005.
        RolodeckLog(u"MAPI MAPIInitialize Failed, hr=0x%p",
                    reinterpret_cast<void*>(
                        static_cast<std::uintptr_t>(static_cast<std::uint32_t>(E_FAIL))));
        return E_FAIL;
    }
    GError* error = nullptr;
    m_registry = m_eds->e_source_registry_new_sync(nullptr, &error);
    if (!m_registry)
    {
        RolodeckLog(u"MAPI MAPILogonEx Failed: %s", ErrorText(error).c_str());
        if (error)
            m_eds->g_error_free(error);
        return E_FAIL;
    }
    ESource* source = m_eds->e_source_registry_ref_default_address_book(m_registry);
    if (!source)
    {
        RolodeckLog(u"OpenRootFolder:default address book Failed");
        return E_FAIL;
    }
    // The uid is copied while the source is still held, as the string belongs to the source.
    // CreateCategoryManager needs it later.
    if (const char* uid = m_eds->e_source_get_uid(source))
    {
        m_sourceUid = uid;
    }
    m_client = m_eds->e_book_client_connect_sync(source, kConnectWaitSeconds, nullptr, &error);
    // The source reference was needed only for connecting; it is dropped before the result is
    // tested, so both outcomes release it.
    m_eds->g_object_unref(source);
    if (!m_client)
    {
        RolodeckLog(u"OpenRootFolder:%s Failed: %s", Utf8ToUtf16(m_sourceUid).c_str(),
                    ErrorText(error).c_str());
        if (error)
            m_eds->g_error_free(error);
        return E_FAIL;
    }
    RolodeckLog(u"CMAPIAddrBook::Find folder (%s) ", Utf8ToUtf16(m_sourceUid).c_str());
    return S_OK;
}

// Builds the manager over the categories.xml kept beside the book's data. Without a manager the
// book still serves contacts, but it hands out no groups and refuses to create, rename or delete
// them.
void CMAPIAddrBook::CreateCategoryManager()
{
    const char* dataDir = m_eds ? m_eds->e_get_user_data_dir() : nullptr;
    // The uid becomes a single folder name in the path, so one with a slash in it, which would
    // name some other folder, gets no manager.
    if (!dataDir || m_sourceUid.empty() || m_sourceUid.find('/') != std::string::npos)
    {
        m_pCategoriesMgr.reset();
        return;
    }
    // The service keeps the built-in book's data in "system".
    const std::string folder = m_sourceUid == "system-address-book" ? "system" : m_sourceUid;
    // With the uid system-address-book the path ends in addressbook/system/categories.xml; with
    // the uid abc it ends in addressbook/abc/categories.xml.
    auto manager = std::make_unique<CCategoryManager>(std::filesystem::path(dataDir) /
                                                      "addressbook" / folder / "categories.xml");
    if (!manager->Init())
    {
        // A list that does not parse stays as it is; the contacts' own
        // categories are still the groups.
        RolodeckLog(u"m_pCategoriesMgr->Init() failed");
    }
    m_pCategoriesMgr = std::move(manager);
}

// Fails only when there is no place for the state or the first log-on fails. If the listing fails
// on every attempt it still returns S_OK and a true state, and LocateToFirstContent is where the
// caller learns of it through m_bListed.
HRESULT CMAPIAddrBook::InternalInit(BOOL* pvbState)
{
    if (!pvbState)
    {
        return E_INVALIDARG;
    }
    HRESULT hr = S_OK;
    if (!m_client)
    {
        hr = InitMAPI();
        RolodeckLog(
            u"CMAPIAddrBook::InitMAPI Exit(hr=%p)",
            reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(hr))));
        if (FAILED(hr))
        {
            return hr;
        }
    }
    // The manager must exist before the listing, because LoadContents enters each contact into its
    // categories as it goes.
    CreateCategoryManager();
    // The service drops a book's back end when a client of it dies (killed,
    // say), and the connection made before answers no more: it is made again.
    // A book that could not be listed at all is no empty book.
    m_bListed = false;
    for (int attempt = 0; attempt < kListingAttempts && !m_bListed && m_eds; ++attempt)
    {
        if (attempt > 0)
        {
            std::this_thread::sleep_for(kListingPause);
            // The old pair is released and set to null before InitMAPI makes a new one. Should
            // that fail, neither pointer is left dangling for the next attempt or for FinalRelease
            // to release again.
            if (m_client)
                m_eds->g_object_unref(m_client);
            if (m_registry)
                m_eds->g_object_unref(m_registry);
            m_client = nullptr;
            m_registry = nullptr;
            if (FAILED(InitMAPI()))
            {
                continue;
            }
        }
        m_bListed = SUCCEEDED(LoadContents());
    }
    PutState(pvbState, true);
    return hr;
}

// Replaces the listing with what the service holds now. Afterwards each id in m_entryIds has its
// card in m_loaded, which GetNextContact relies on, and uids whose text did not parse stand apart
// in m_unreadableIds. On failure all three are empty.
HRESULT CMAPIAddrBook::LoadContents()
{
    m_entryIds.clear();
    m_unreadableIds.clear();
    m_loaded.clear();
    if (!m_client)
    {
        return E_FAIL;
    }
    GSList* contacts = nullptr;
    GError* error = nullptr;
    if (!m_eds->e_book_client_get_contacts_sync(m_client, kEdsAllContacts, &contacts, nullptr,
                                                &error))
    {
        RolodeckLog(u"CMAPIAddrBook::LoadContents failed: %s", ErrorText(error).c_str());
        if (error)
            m_eds->g_error_free(error);
        return E_FAIL;
    }
    for (GSList* item = contacts; item; item = item->next)
    {
        char* text = m_eds->e_vcard_to_string(item->data, kEdsVCard30);
        std::optional<CVCard> card = text ? CVCard::Parse(text) : std::nullopt;
        // The uid is searched for in the raw text, so this has to happen before the text is freed.
        // It stays empty when the card parsed or there was no text at all.
        const std::string unreadableUid = card || !text ? std::string() : FindUidLine(text);
        m_eds->g_free(text);
        // The list hands over a reference to each contact. It is dropped here, before any of the
        // skips below, and g_slist_free later frees only the links.
        m_eds->g_object_unref(item->data);
        if (!card)
        {
            // One contact that cannot be read costs only itself, but it is
            // still there: it is handed out as unreadable, never as gone.
            RolodeckLog(u"CMAPIAddrBook::LoadContents, an unreadable contact%s",
                        unreadableUid.empty() ? u" without a UID skipped" : u"");
            if (!unreadableUid.empty())
            {
                m_unreadableIds.push_back(unreadableUid);
            }
            continue;
        }
        if (IsContactList(*card))
        {
            continue;
        }
        std::string uid = ReadUid(*card);
        // The first contact with a given uid wins. A second one is skipped before its categories
        // are read, so it cannot bring a member into a group twice.
        if (uid.empty() || m_loaded.count(uid))
        {
            RolodeckLog(u"CMAPIAddrBook::LoadContents, a contact without a UID of its own skipped");
            continue;
        }
        if (m_pCategoriesMgr)
        {
            // Members are stored in the same string form the items give as their entry id, so a
            // caller can match a group's members with contacts.
            const std::u16string id = EntryIdToString(uid);
            for (const std::string& category : ReadCategories(*card))
            {
                m_pCategoriesMgr->AddCategoryMember(Utf8ToUtf16(category), id);
            }
        }
        // The uid is copied into the list first because the next line moves it away.
        m_entryIds.push_back(uid);
        m_loaded.emplace(std::move(uid), std::move(*card));
    }
    m_eds->g_slist_free(contacts);
    return S_OK;
}

// Starts both walks over, contacts and groups. The state tells whether the book could be listed,
// so an empty book (true, then no contacts) can be told from one that did not answer (false).
HRESULT CMAPIAddrBook::LocateToFirstContent(BOOL* pvbSucceeded)
{
    if (!pvbSucceeded)
    {
        return E_INVALIDARG;
    }
    m_cursor = 0;
    PutState(pvbSucceeded, m_bListed);
    if (m_pCategoriesMgr)
    {
        m_pCategoriesMgr->MoveFirstCategory();
    }
    RolodeckLog(u"CMAPIAddrBook::Contact Count=%d", static_cast<int>(m_entryIds.size()));
    RolodeckLog(u"CMAPIAddrBook::LocateToFirstContent,State(%d)", m_bListed ? 1 : 0);
    return S_OK;
}

namespace
{
// Makes an item over the entry and hands its reference to the caller. The entry has to be set
// before InternalInit, which reads the id and name from it. On any failure the item is released
// and the output stays null.
[[nodiscard]] HRESULT MakeItem(ICardEntry* entry, INContactItem** out)
{
    *out = nullptr;
    ComPtr<INContactItem> item;
    HRESULT hr =
        CreateRolodeckObject(CLSID_NMAPIContactItem, INContactItem::iid, item.ReceiveVoid());
    if (FAILED(hr))
    {
        return hr;
    }
    BOOL state = 0;
    hr = item->InternalSetIMessage(entry);
    if (SUCCEEDED(hr))
    {
        hr = item->InternalInit(&state);
    }
    if (FAILED(hr))
    {
        return hr;
    }
    *out = item.Detach();
    return S_OK;
}
} // namespace

// Walks the readable contacts first and the unreadable ones after them with a single cursor. With
// three readable and two unreadable, cursors 0 to 2 index m_entryIds, 3 and 4 become 0 and 1 of
// m_unreadableIds, and at 5 the state stays false, which ends the walk.
HRESULT CMAPIAddrBook::GetNextContact(INContactItem** ppContact, BOOL* pvbState)
{
    if (!ppContact || !pvbState)
    {
        return E_INVALIDARG;
    }
    *ppContact = nullptr;
    PutState(pvbState, false);
    if (m_cursor >= m_entryIds.size() && m_cursor < m_entryIds.size() + m_unreadableIds.size())
    {
        const std::string& uid = m_unreadableIds[m_cursor++ - m_entryIds.size()];
        ComPtr<ICardEntry> entry =
            ComPtr<ICardEntry>::Adopt(CCardEntry::MakeUnreadable(EntryIdToString(uid)));
        if (!entry)
        {
            return E_OUTOFMEMORY;
        }
        // The state is set before the item is made: an item that fails is logged and comes out as
        // null with a true state, so one bad contact does not look like the end of the list.
        PutState(pvbState, true);
        LogIfFailed(MakeItem(entry.Get(), ppContact), u"the contact item");
    }
    else if (m_cursor < m_entryIds.size())
    {
        const std::string& uid = m_entryIds[m_cursor++];
        ComPtr<ICardEntry> entry =
            ComPtr<ICardEntry>::Adopt(CCardEntry::Make(m_loaded.at(uid), EntryIdToString(uid)));
        if (!entry)
        {
            return E_OUTOFMEMORY;
        }
        PutState(pvbState, true);
        LogIfFailed(MakeItem(entry.Get(), ppContact), u"the contact item");
    }
    RolodeckLog(u"CMAPIAddrBook::GetNextContact,State(%d)", StateOf(*pvbState) ? 1 : 0);
    return S_OK;
}

// Copies one category into a new group object. The group gets the members as they are now and does
// not look at the category again.
HRESULT CMAPIAddrBook::MakeGroup(const CategoryInfo& info, INContactGroup** group)
{
    *group = nullptr;
    ComPtr<INContactGroup> object;
    HRESULT hr =
        CreateRolodeckObject(CLSID_NMAPIContactGroup, INContactGroup::iid, object.ReceiveVoid());
    if (FAILED(hr))
    {
        return hr;
    }
    SAFEARRAY* members = StringArrayOf(info.vecContactEntryIDs);
    DATE modified = 0;
    // A zero year stands for a category without a time of last use; it gets the date 0, as does a
    // time that cannot be converted.
    if (info.stLastTimeUsed.wYear &&
        !platform::base::SystemTimeToVariantTime(info.stLastTimeUsed, &modified))
    {
        modified = 0;
    }
    platform::com::Bstr guid(info.bstrGUID);
    platform::com::Bstr name(info.bstrName);
    hr = object->InternalSetMAPI(guid.Get(), name.Get(), modified, members);
    // The array remains this method's own, whether or not the group accepted it, so it is
    // destroyed before the result is tested.
    if (members)
    {
        platform::com::SafeArrayDestroy(members);
    }
    BOOL state = 0;
    if (SUCCEEDED(hr))
    {
        hr = object->InternalInit(&state);
    }
    if (FAILED(hr))
    {
        return hr;
    }
    *group = object.Detach();
    return S_OK;
}

// A false state marks the end of the groups, and a book without a manager ends at once. As with
// contacts, a true state can come with a null group when making it failed.
HRESULT CMAPIAddrBook::GetNextContactGroup(INContactGroup** ppGroup, BOOL* pvbState)
{
    if (!ppGroup || !pvbState)
    {
        return E_INVALIDARG;
    }
    *ppGroup = nullptr;
    PutState(pvbState, false);
    if (!m_pCategoriesMgr)
    {
        return S_OK;
    }
    if (CategoryInfo* info = m_pCategoriesMgr->GetNextCategory())
    {
        PutState(pvbState, true);
        LogIfFailed(MakeGroup(*info, ppGroup), u"the group");
    }
    RolodeckLog(u"CMAPIAddrBook::GetNextContactGroup,State(%d)", StateOf(*pvbState) ? 1 : 0);
    return S_OK;
}

// Asks the service for the contact as it is at this moment, not the listing, so that a change is
// laid over current data. Text that does not parse gives nullopt too, which keeps Update from
// overwriting a contact it could not read.
std::optional<CVCard> CMAPIAddrBook::ReadContact(const std::string& uid)
{
    if (!m_client)
    {
        return std::nullopt;
    }
    EContact* contact = nullptr;
    GError* error = nullptr;
    if (!m_eds->e_book_client_get_contact_sync(m_client, uid.c_str(), &contact, nullptr, &error) ||
        !contact)
    {
        RolodeckLog(u"CMAPIAddrBook:: contact %s cannot be opened: %s", Utf8ToUtf16(uid).c_str(),
                    ErrorText(error).c_str());
        if (error)
            m_eds->g_error_free(error);
        return std::nullopt;
    }
    char* text = m_eds->e_vcard_to_string(contact, kEdsVCard30);
    m_eds->g_object_unref(contact);
    std::optional<CVCard> card = text ? CVCard::Parse(text) : std::nullopt;
    m_eds->g_free(text);
    return card;
}

// Callers must have made sure of m_client. A changed card must still carry its UID, since that is
// how the service knows which contact to modify; for a new one the service's uid goes to addedUid,
// and only on success.
bool CMAPIAddrBook::WriteContact(const CVCard& card, bool isNew, std::string* addedUid)
{
    const std::string text = card.Serialize();
    EContact* contact = m_eds->e_contact_new_from_vcard(text.c_str());
    if (!contact)
    {
        return false;
    }
    GError* error = nullptr;
    bool ok;
    if (isNew)
    {
        char* uid = nullptr;
        ok = m_eds->e_book_client_add_contact_sync(m_client, contact, 0, &uid, nullptr, &error) &&
             uid;
        if (ok && addedUid)
        {
            *addedUid = uid;
        }
        // The returned uid is the library's memory and is copied above before it is freed; freeing
        // null does no harm when the add failed.
        m_eds->g_free(uid);
    }
    else
    {
        ok = m_eds->e_book_client_modify_contact_sync(m_client, contact, 0, nullptr, &error);
    }
    m_eds->g_object_unref(contact);
    if (!ok)
    {
        RolodeckLog(u"CMAPIAddrBook:: the contact was not written: %s", ErrorText(error).c_str());
        if (error)
            m_eds->g_error_free(error);
    }
    return ok;
}

// Replaces the card's categories with the names of the given groups. Groups are passed by guid but
// stored on the card by name, so each guid is looked up. A guid without a category is dropped:
// with two guids of which one is known, CATEGORIES holds one name.
void CMAPIAddrBook::ModifyCategoriesInfo(CVCard& card, SAFEARRAY* groups)
{
    if (!m_pCategoriesMgr)
    {
        return;
    }
    RolodeckLog(u"CMAPIAddrBook::ModifyCategoriesInfo");
    std::vector<std::u16string> guids = StringsOf(groups);
    if (guids.empty())
    {
        return; // no array, or an empty one: the categories stay as they are
    }
    std::vector<std::string> names;
    for (const std::u16string& guid : guids)
    {
        if (CategoryInfo* info = m_pCategoriesMgr->FindCategoryByGuid(guid))
        {
            RolodeckLog(u"--- Category (%s)", info->bstrName.c_str());
            names.push_back(Utf16ToUtf8(info->bstrName));
        }
    }
    card.Remove("CATEGORIES");
    if (!names.empty())
    {
        card.Add({"", "CATEGORIES", {}, JoinList(names)});
    }
}

// Lays the bag over the card in memory; nothing is sent from here. When only the groups changed on
// an existing contact, fields, picture and note are left alone. False means the groups could not
// be read, and the card must then not be written.
bool CMAPIAddrBook::ApplyBag(INPropertyContact* bag, CVCard& card, bool full, bool isNew)
{
    // A bag that cannot say otherwise carries the whole contact.
    BOOL onlyGroups = 0;
    if (FAILED(bag->get_IsOnlyGroupChanged(&onlyGroups)))
    {
        onlyGroups = 0;
    }
    if (isNew || !StateOf(onlyGroups))
    {
        ComPtr<ICardEntry> target = ComPtr<ICardEntry>::Adopt(CCardEntry::Make(card, u""));
        ULONG count = 0;
        LONGLONG address = 0;
        if (SUCCEEDED(bag->InternalSetPropInterface(target.Get())) &&
            SUCCEEDED(bag->InternalGetPropsValue(0, &count, &address)))
        {
            auto* values = reinterpret_cast<SPropValue*>(static_cast<std::uintptr_t>(address));
            if (full)
            {
                // The wipe comes after the bag has delivered its values and before they are set. A
                // bag that fails to deliver therefore clears none of these fields, and the new
                // values are not wiped along with the old.
                DeleteCardProps(card, OutlookWipeTags());
            }
            if (values)
            {
                SetCardProps(card, std::span(values, count));
            }
            if (FAILED(bag->InternalFreePropsValue(count, static_cast<ULONGLONG>(address))))
            {
                RolodeckLog(u"CMAPIAddrBook::ApplyBag, the bag's values were not freed");
            }
        }
        // The old picture goes even when the update is not a full one, so a bag without a picture
        // leaves the card without one.
        RemovePicture(card);
        platform::com::Bstr picture;
        if (FAILED(bag->get_Picture(picture.Receive())))
        {
            picture = platform::com::Bstr();
        }
        if (!picture.IsEmpty() && !EmbedPicture(card, TextOf(picture.Get())))
        {
            RolodeckLog(u"CMAPIAddrBook::Create Picture failed: %s", TextOf(picture.Get()).c_str());
        }
        platform::com::Bstr note;
        // An empty or failed note changes nothing here. Otherwise the note is stored as plain
        // text, the reverse of what the item's Get_Note does when it hands the text out as RTF.
        if (SUCCEEDED(bag->get_NoteRTF(note.Receive())) && !note.IsEmpty())
        {
            const std::u16string text = TextOf(note.Get());
            card.SetText("NOTE", Utf16ToUtf8(IsRtf(text) ? RtfToPlain(text) : text));
        }
    }
    SAFEARRAY* groups = nullptr;
    if (FAILED(bag->Get_Groups(&groups)))
    {
        return false;
    }
    ModifyCategoriesInfo(card, groups);
    if (groups)
    {
        platform::com::SafeArrayDestroy(groups);
    }
    return true;
}

// A null entry id with S_OK means that nothing was saved. The new contact is not added to the
// listing, so the walk does not show it before Refresh.
HRESULT CMAPIAddrBook::NewContact(INPropertyContact* pContactProps, BSTR* pbstrEntryID)
{
    if (!pContactProps || !pbstrEntryID || !m_client)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CMAPIAddrBook::NewContact");
    *pbstrEntryID = nullptr;
    CVCard card = CVCard::New();
    if (!ApplyBag(pContactProps, card, false, true))
    {
        // Without its groups the contact would be saved out of its groups.
        RolodeckLog(u"CMAPIAddrBook::NewContact, the groups cannot be read; not written");
        return S_OK;
    }
    // vCard 3.0 requires an FN line, so a contact without a display name gets an empty one.
    if (!card.Find("FN"))
    {
        card.Add({"", "FN", {}, ""});
    }
    std::string uid;
    if (WriteContact(card, true, &uid))
    {
        *pbstrEntryID = AllocBstr(EntryIdToString(uid));
    }
    return S_OK;
}

HRESULT CMAPIAddrBook::Update(BSTR bstrEntryID, INPropertyContact* pProps, BOOL vbFull,
                              BOOL* pvbState)
{
    if (!pvbState || !pProps || !m_client || !bstrEntryID || !*bstrEntryID)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CMAPIAddrBook::Update, EntryID = %s", TextOf(bstrEntryID).c_str());
    PutState(pvbState, false);
    // An id that does not decode leaves uid empty; the loop is then not entered and the caller
    // gets S_OK with a false state.
    std::optional<std::string> uid = UidOf(bstrEntryID);
    // A write the service refuses (the contact changed meanwhile, say) is
    // made once more on the contact as it is then.
    for (int attempt = 0; uid && attempt < 2; ++attempt)
    {
        // The card is read anew in each attempt, and the bag is applied to that reading. Sending
        // the first card again would meet the same refusal if the contact had changed in between.
        std::optional<CVCard> card = ReadContact(*uid);
        if (!card)
        {
            return S_OK;
        }
        if (!ApplyBag(pProps, *card, StateOf(vbFull), false))
        {
            return S_OK;
        }
        if (WriteContact(*card, false, nullptr))
        {
            PutState(pvbState, true);
            return S_OK;
        }
    }
    return S_OK;
}

HRESULT CMAPIAddrBook::DeleteContact(BSTR bstrEntryID, BOOL* pvbState)
{
    if (!bstrEntryID || !pvbState || !m_client)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CMAPIAddrBook::DeleteContact,EntryID = %s", TextOf(bstrEntryID).c_str());
    std::optional<std::string> uid = UidOf(bstrEntryID);
    bool deleted = false;
    // The contact is read first, so deleting one that is not there, or cannot be read, reports
    // false without asking the service to remove it.
    if (uid && ReadContact(*uid))
    {
        GError* error = nullptr;
        deleted = m_eds->e_book_client_remove_contact_by_uid_sync(m_client, uid->c_str(), 0,
                                                                  nullptr, &error);
        if (error)
            m_eds->g_error_free(error);
    }
    PutState(pvbState, deleted);
    return S_OK;
}

// A contact that is not found or cannot be read gives S_OK with a null item; the failure codes are
// for bad arguments and a missing connection.
HRESULT CMAPIAddrBook::GetContact(BSTR bstrEntryID, INContactItem** ppContact)
{
    if (!bstrEntryID || !ppContact || !m_client || !*bstrEntryID)
    {
        return E_INVALIDARG;
    }
    RolodeckLog(u"CMAPIAddrBook::GetContact, EntryID = %s", TextOf(bstrEntryID).c_str());
    *ppContact = nullptr;
    std::optional<std::string> uid = UidOf(bstrEntryID);
    std::optional<CVCard> card = uid ? ReadContact(*uid) : std::nullopt;
    if (card)
    {
        ComPtr<ICardEntry> entry =
            ComPtr<ICardEntry>::Adopt(CCardEntry::Make(std::move(*card), TextOf(bstrEntryID)));
        if (entry)
        {
            LogIfFailed(MakeItem(entry.Get(), ppContact), u"the contact item");
        }
    }
    return S_OK;
}

// The entry id handed out is the category's guid, which the other group methods take. When the
// category cannot be created the id stays null with S_OK.
HRESULT CMAPIAddrBook::NewContactGroup(BSTR bstrGroupName, BSTR* pbstrEntryID)
{
    RolodeckLog(u"CMAPIAddrBook::NewContactGroup, m_pCategoriesMgr=%p",
                static_cast<void*>(m_pCategoriesMgr.get()));
    if (!bstrGroupName || !pbstrEntryID || !m_pCategoriesMgr)
    {
        return E_INVALIDARG;
    }
    *pbstrEntryID = nullptr;
    CategoryInfo* info =
        m_pCategoriesMgr->AddCategory(platform::com::BstrView(bstrGroupName), true);
    if (!info)
    {
        RolodeckLog(u"CMAPIAddrBook::NewContactGroup, Unable to Create category(%s)",
                    TextOf(bstrGroupName).c_str());
        return S_OK;
    }
    *pbstrEntryID = AllocBstr(info->bstrGUID);
    RolodeckLog(u"CMAPIAddrBook::NewContactGroup, Create Category(%s)(%s) in Outlook",
                info->bstrName.c_str(), info->bstrGUID.c_str());
    return S_OK;
}

HRESULT CMAPIAddrBook::UpdateContactGroup(BSTR bstrEntryID, BSTR bstrNewName, BOOL* pvbState)
{
    RolodeckLog(u"CMAPIAddrBook::UpdateContactGroup, m_pCategoriesMgr=%p",
                static_cast<void*>(m_pCategoriesMgr.get()));
    if (!bstrEntryID || !bstrNewName || !pvbState || !m_pCategoriesMgr)
    {
        return E_INVALIDARG;
    }
    PutState(pvbState, false);
    CategoryInfo* info = m_pCategoriesMgr->FindCategoryByGuid(platform::com::BstrView(bstrEntryID));
    // Name and members are copied before the rename, because the category itself will carry the
    // new name afterwards while the cards are still searched for the old one.
    const std::u16string oldName = info ? info->bstrName : std::u16string();
    const std::vector<std::u16string> members =
        info ? info->vecContactEntryIDs : std::vector<std::u16string>();
    if (!m_pCategoriesMgr->UpdateCategory(platform::com::BstrView(bstrEntryID),
                                          platform::com::BstrView(bstrNewName)))
    {
        RolodeckLog(u"CMAPIAddrBook::UpdateContactGroup, Unable to Update category(%s)",
                    TextOf(bstrEntryID).c_str());
        return S_OK;
    }
    // The members carry the category by its name: they take the new one, so
    // the group keeps its members in the next session.
    bool all = true;
    for (const std::u16string& member : members)
    {
        platform::com::Bstr id(member);
        std::optional<std::string> uid = UidOf(id.Get());
        std::optional<CVCard> card = uid ? ReadContact(*uid) : std::nullopt;
        // A member that is gone or cannot be read is passed over and does not turn the state
        // false.
        if (!card)
        {
            continue;
        }
        std::vector<std::string> categories = ReadCategories(*card);
        for (std::string& category : categories)
        {
            // Only the entry that matches the old name, in whatever case, is replaced. Renaming
            // Friends to Family turns Work, friends into Work, Family.
            if (platform::base::EqualsNoCase(Utf8ToUtf16(category), oldName))
            {
                category = Utf16ToUtf8(platform::com::BstrView(bstrNewName));
            }
        }
        card->Remove("CATEGORIES");
        card->Add({"", "CATEGORIES", {}, JoinList(categories)});
        // The write stands on the left so that it runs even after an earlier member failed; the
        // other way round, the first failure would stop all later writes.
        all = WriteContact(*card, false, nullptr) && all;
    }
    PutState(pvbState, all);
    RolodeckLog(u"CMAPIAddrBook::UpdateContactGroup, Update Category(%s)(%s) in Outlook",
                TextOf(bstrEntryID).c_str(), TextOf(bstrNewName).c_str());
    return S_OK;
}

HRESULT CMAPIAddrBook::DeleteContactGroup(BSTR bstrEntryID, BOOL* pvbState)
{
    // This line runs before the arguments are checked, so it has to cope with a null id itself.
    RolodeckLog(u"CMAPIAddrBook::DeleteContactGroup,EntryID=%s, m_pCategoriesMgr=%p",
                bstrEntryID ? bstrEntryID : u"", static_cast<void*>(m_pCategoriesMgr.get()));
    if (!bstrEntryID || !pvbState || !m_pCategoriesMgr || !*bstrEntryID)
    {
        return E_INVALIDARG;
    }
    PutState(pvbState, m_pCategoriesMgr->DeleteCategory(platform::com::BstrView(bstrEntryID)));
    return S_OK;
}

// An unknown guid is an E_FAIL here, while a book without a manager answers S_OK with a null
// group.
HRESULT CMAPIAddrBook::GetContactGroup(BSTR bstrEntryID, INContactGroup** ppGroup)
{
    if (!bstrEntryID || !ppGroup)
    {
        return E_INVALIDARG;
    }
    *ppGroup = nullptr;
    if (!m_pCategoriesMgr)
    {
        return S_OK;
    }
    CategoryInfo* info = m_pCategoriesMgr->FindCategoryByGuid(platform::com::BstrView(bstrEntryID));
    if (!info)
    {
        return E_FAIL;
    }
    LogIfFailed(MakeGroup(*info, ppGroup), u"the group");
    RolodeckLog(u"CMAPIAddrBook::GetContactGroup (%s)", TextOf(bstrEntryID).c_str());
    return S_OK;
}

// Drops the listing and the manager and lets InternalInit build them again; an existing connection
// is kept and tried first. The cursor is not moved, so a new walk has to begin with
// LocateToFirstContent.
HRESULT CMAPIAddrBook::Refresh()
{
    m_pCategoriesMgr.reset();
    m_entryIds.clear();
    m_loaded.clear();
    BOOL state = 0;
    (void)InternalInit(&state);
    return S_OK;
}

// The record is emptied first, so both names stay null when the system knows no account for the
// user id.
HRESULT CMAPIAddrBook::Get_UserProperties(_tagUserProperties* pUserProp)
{
    if (!pUserProp)
    {
        return E_INVALIDARG;
    }
    *pUserProp = {};
    // The logged-on user is the session's user: the login name and the
    // account's full name.
    if (const passwd* user = getpwuid(getuid()))
    {
        pUserProp->bstrAccount = BstrOrNull(Utf8ToUtf16(user->pw_name ? user->pw_name : ""));
        std::string gecos = user->pw_gecos ? user->pw_gecos : "";
        // The full name is the part of this field before the first comma: Full Name,Room 5 gives
        // Full Name. Without a comma the whole field is kept.
        gecos = gecos.substr(0, gecos.find(','));
        pUserProp->bstrDisplayName = BstrOrNull(Utf8ToUtf16(gecos));
    }
    return S_OK;
}
