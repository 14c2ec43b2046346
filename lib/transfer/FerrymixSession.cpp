/*
 * Runs transfer jobs on a thread manager's worker sessions and steers every event that comes back
 * to the item it belongs to. Init loads the adapters and creates the group manager, so it has to
 * succeed before Start, which creates the worker sessions and starts the queued groups. Events
 * enter through OnEvent, and Dispatch finds the item, tells the client, then lets the item act and
 * move to its next stage. State is read and changed under m_lock; calls to the client wait until
 * it is released, with Report sending whatever was collected meanwhile.
 */
#include "lib/transfer/FerrymixSession.h"

#include "lib/common/PathHelpers.h"
#include "lib/metadata/NMetadata.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <type_traits>

namespace
{
// Shared by all sessions of the process, each of which has its own lock, so the counter itself
// must be atomic. Ids are taken with a pre-increment: the first one handed out is 1001.
std::atomic<std::int64_t> g_itemCounter{1000};

// The order the adapters load in: transcoding, PC transfer, device, web.
constexpr FerrymixSessionKind kLoadOrder[] = {enumFerrymixSession_Transcode,
                                              enumFerrymixSession_PCTransfer,
                                              enumFerrymixSession_Device, enumFerrymixSession_Web};

// Gives each kind its own plain function pointer. The kind is fixed at compile time because the
// event's arguments do not carry it.
template <FerrymixSessionKind Session>
constexpr LoomworkEventCallback kCallback = &CFerrymixSession::OnEvent<Session>;
} // namespace

CFerrymixSession::CFerrymixSession(const TransferSessionInfo* info,
                                   TransferProgressCallback callback, std::int64_t userData,
                                   Ledgerline::ILogger* logger)
    : m_pLogger(logger)
{
    // A failed allocation leaves m_pInfo null instead of throwing. Init then returns false and the
    // destructor skips its teardown; the other methods use the pointer without a check, so they
    // need a successful Init first.
    m_pInfo.reset(new (std::nothrow) CFerrymixInfo(info, callback, userData, logger));
    if (info != nullptr)
    {
        CopyAdapterPaths(*info);
    }
}

// Maps the four named path fields to slots indexed by session kind, the form LoadAdapters and
// CopyManager read them in. ResetProperty calls it again, so it must run before the adapters are
// reloaded.
void CFerrymixSession::CopyAdapterPaths(const TransferSessionInfo& info)
{
    // A path that does not fit its field is no library's.
    static_cast<void>(CopyPath(m_wszAdapterPaths[enumFerrymixSession_Transcode],
                               FieldText(info.wszTranscodePath)));
    static_cast<void>(
        CopyPath(m_wszAdapterPaths[enumFerrymixSession_Device], FieldText(info.wszDevicePath)));
    static_cast<void>(CopyPath(m_wszAdapterPaths[enumFerrymixSession_PCTransfer],
                               FieldText(info.wszPCTransferPath)));
    static_cast<void>(
        CopyPath(m_wszAdapterPaths[enumFerrymixSession_Web], FieldText(info.wszWebAccessPath)));
}

// Returns true only if the info object, the group manager and the three required adapters are all
// ready. Without a thread manager instance it stops before touching anything else.
bool CFerrymixSession::Init()
{
    std::lock_guard guard(m_lock);
    if (!m_pInfo || m_pInfo->ThreadManager().Instance() == 0)
    {
        return false;
    }
    // The result is kept rather than returned at once, so the groups and adapters are still set up
    // when this step fails; it only decides the final answer.
    const bool info = m_pInfo->Init() != 0;
    // A repeated Init keeps the existing group manager and with it the groups already queued.
    if (!m_pGroups)
    {
        m_pGroups.reset(new (std::nothrow) CGroupManager(m_pInfo.get()));
    }
    LoadAdapters();
    const CThreadManagerLink& manager = m_pInfo->ThreadManager();
    // The web adapter is left out of the test on purpose of the result: a session without it still
    // initialises, and only the other three can make Init fail.
    const bool loaded = manager.Adapter(enumFerrymixSession_Transcode) != nullptr &&
                        manager.Adapter(enumFerrymixSession_PCTransfer) != nullptr &&
                        manager.Adapter(enumFerrymixSession_Device) != nullptr;
    if (!loaded && m_pLogger != nullptr)
    {
        m_pLogger->Error(u"CFerrymixSession::Init LoadLibrary Failed");
    }
    return info && m_pGroups != nullptr && loaded;
}

void CFerrymixSession::LoadAdapters()
{
    for (FerrymixSessionKind kind : kLoadOrder)
    {
        m_pInfo->ThreadManager().LoadAdapter(kind, m_wszAdapterPaths[kind]);
    }
}

// Tears down in a fixed order: items first, then the worker sessions, then the adapters those
// sessions run on, and the temporary files last. m_pInfo goes at the very end because every
// earlier step reaches the thread manager through it.
CFerrymixSession::~CFerrymixSession()
{
    if (m_pInfo)
    {
        {
            // The jobs leave the thread manager while their sessions still
            // exist; an event in flight keeps its item alive by itself.
            std::lock_guard guard(m_lock);
            // The caches share ownership of items, so they are emptied first; otherwise a cached
            // item would outlive the group manager that is reset next.
            ClearCaches();
            m_pGroups.reset();
        }
        // Runs with the lock released. An event that arrives during this call finds m_pGroups
        // empty in Dispatch and returns 0, so the worker can finish.
        DestroyThreadSessions();
        std::lock_guard guard(m_lock);
        m_pInfo->ThreadManager().FreeAdapters();
        DeleteTempFiles();
    }
    m_pInfo.reset();
}

// Call it with the lock held. The result holds values and owned strings, not references into the
// session, so the caller can release the lock and still use it while another thread replaces the
// paths.
CFerrymixSession::ManagerCopy CFerrymixSession::CopyManager()
{
    ManagerCopy copy;
    copy.api = m_pInfo->ThreadManager().Api();
    copy.instance = m_pInfo->ThreadManager().Instance();
    for (int kind = 0; kind < enumFerrymixSession_Count; ++kind)
    {
        copy.adapterPaths[kind] = m_wszAdapterPaths[kind];
    }
    return copy;
}

// Takes the ids out of the thread manager link under the lock and destroys the sessions after
// releasing it. Because the slots are zeroed in the same hold, no other thread can pick up an id
// that is about to be destroyed.
void CFerrymixSession::DestroyThreadSessions()
{
    std::int64_t sessions[enumFerrymixSession_Count] = {};
    ManagerCopy manager;
    {
        std::lock_guard guard(m_lock);
        manager = CopyManager();
        for (int kind = 0; kind < enumFerrymixSession_Count; ++kind)
        {
            sessions[kind] =
                m_pInfo->ThreadManager().Session(static_cast<FerrymixSessionKind>(kind));
            m_pInfo->ThreadManager().SetSession(static_cast<FerrymixSessionKind>(kind), 0);
        }
    }
    if (manager.api.pfnDestroySession == nullptr)
    {
        return;
    }
    // Without the lock: a worker that waits for it would never end.
    for (FerrymixSessionKind kind : {enumFerrymixSession_Transcode, enumFerrymixSession_Device,
                                     enumFerrymixSession_PCTransfer, enumFerrymixSession_Web})
    {
        // Zero marks a kind whose session was never created, as with the web session when no web
        // item was added.
        if (sessions[kind] != 0)
        {
            manager.api.pfnDestroySession(manager.instance, sessions[kind]);
        }
    }
}

// Removes the entries directly inside the temporary folder and leaves subdirectories alone.
// Failures are ignored, since this is teardown and there is nobody to report them to.
void CFerrymixSession::DeleteTempFiles()
{
    if (m_pInfo->TempFolder()[0] == 0)
    {
        return;
    }
    std::error_code ec;
    const auto folder = platform::fs::PathFromWide(m_pInfo->TempFolder());
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    {
        // Kept apart from ec, which the loop condition reads: a file that cannot be removed must
        // not end the walk over the remaining ones.
        std::error_code ignored;
        if (!it->is_directory(ignored))
        {
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

// Switches to new paths and settings, then replaces the device session if there was one. A null
// info changes nothing and counts as success. The result is false when the info object rejects the
// reset or the new device session cannot be created.
bool CFerrymixSession::ResetProperty(const TransferSessionInfo* info)
{
    bool result = true;
    std::int64_t device = 0;
    ManagerCopy manager;
    // Declared outside the locked block because its address is passed to CreateThreadSession after
    // the lock is released.
    std::int64_t parameter = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_pLogger != nullptr)
        {
            m_pLogger->Info(u"NFerrymix_ResetProperty");
        }
        if (info == nullptr)
        {
            return true;
        }
        CopyAdapterPaths(*info);
        result = m_pInfo->Reset(info) != 0;
        m_pInfo->ThreadManager().FreeAdapters();
        LoadAdapters();
        device = m_pInfo->ThreadManager().Session(enumFerrymixSession_Device);
        // Copied after CopyAdapterPaths, so the new device session is created with the new adapter
        // path.
        manager = CopyManager();
        parameter = m_pInfo->DeviceParameter();
    }
    // The device session is made again for the new device, without the lock:
    // its worker may be waiting for it with an event.
    if (manager.api.pfnDestroySession != nullptr && manager.api.pfnCreateSession != nullptr &&
        device != 0)
    {
        manager.api.pfnDestroySession(manager.instance, device);
        const std::int64_t created =
            CreateThreadSession(manager, enumFerrymixSession_Device, &parameter, sizeof parameter);
        std::lock_guard guard(m_lock);
        // Stored even when creation failed: the slot then holds 0 instead of the id of the session
        // just destroyed.
        m_pInfo->ThreadManager().SetSession(enumFerrymixSession_Device, created);
        result = result && created != 0;
    }
    return result;
}

std::int64_t CFerrymixSession::NewItemId()
{
    std::lock_guard guard(m_lock);
    return ++g_itemCounter;
}

// Queues an item in its group, creating the group if needed. An itemId of 0 asks for a fresh
// number from the same counter as NewItemId. Returns 0 when there is no group manager or no group
// could be had, otherwise what the group answers.
std::int64_t CFerrymixSession::AddItem(std::int64_t itemId, std::int64_t groupId,
                                       const TransferItemDesc* desc, bool checkDuplicate,
                                       std::int32_t* duplicate)
{
    CGroupManager::Report report;
    std::int64_t result = 0;
    {
        std::lock_guard guard(m_lock);
        if (!m_pGroups)
        {
            return 0;
        }
        CGroup* group = m_pGroups->FindOrCreateGroup(groupId);
        if (group == nullptr)
        {
            return 0;
        }
        if (itemId == 0)
        {
            itemId = ++g_itemCounter;
        }
        result = group->AddItem(desc, itemId, checkDuplicate, duplicate);
        if (group->Reports())
        {
            report = m_pGroups->RemainingTime(true);
        }
    }
    // Called even if the group does not report and the list is empty, because Report also delivers
    // the events waiting in m_pInfo.
    Report(std::move(report));
    return result;
}

bool CFerrymixSession::RemoveItem(std::int64_t itemId)
{
    CGroupManager::Report report;
    bool found = false;
    {
        std::lock_guard guard(m_lock);
        if (m_pLogger != nullptr)
        {
            m_pLogger->Debug(u"RemoveItem ItemID =%I64d", itemId);
        }
        if (!m_pGroups)
        {
            return false;
        }
        found = m_pGroups->RemoveItem(itemId);
        // A cached entry would let Dispatch find the removed item without a lookup and would keep
        // it alive, so every removal is followed by this.
        ClearCaches();
        report = m_pGroups->RemainingTime(true);
    }
    Report(std::move(report));
    return found;
}

// Unlike RemoveItem, it does not tell whether anything was found; the answer is true even without
// a group manager.
bool CFerrymixSession::RemoveGroup(std::int64_t groupId)
{
    CGroupManager::Report report;
    {
        std::lock_guard guard(m_lock);
        if (m_pLogger != nullptr)
        {
            m_pLogger->Debug(u"RemoveGroup ItemID =%I64d", groupId);
        }
        if (!m_pGroups)
        {
            return true;
        }
        m_pGroups->RemoveGroup(groupId);
        ClearCaches();
        report = m_pGroups->RemainingTime(true);
    }
    Report(std::move(report));
    return true;
}

std::int64_t CFerrymixSession::NewGroup(std::int32_t expected)
{
    std::lock_guard guard(m_lock);
    return m_pGroups ? m_pGroups->NewGroup(expected) : 0;
}

void CFerrymixSession::SetSourceInfos(std::int64_t value1, std::int64_t value2)
{
    // The items read them under the lock, on other threads.
    std::lock_guard guard(m_lock);
    m_pInfo->SetSourceValues(value1, value2);
}

// Returns the new session's id, or 0 if the thread manager offers no create function. Passing this
// as user data is what lets the static OnEvent find its way back, so the object must outlive the
// session it creates here.
std::int64_t CFerrymixSession::CreateThreadSession(const ManagerCopy& manager,
                                                   FerrymixSessionKind session,
                                                   const void* parameter, std::int32_t size)
{
    if (manager.api.pfnCreateSession == nullptr)
    {
        return 0;
    }
    // Indexed by session kind, so the entries must stay in the order of the enumeration's values.
    // A swapped pair would send events to the wrong handler.
    static constexpr LoomworkEventCallback kCallbacks[enumFerrymixSession_Count] = {
        kCallback<enumFerrymixSession_Transcode>, kCallback<enumFerrymixSession_Device>,
        kCallback<enumFerrymixSession_PCTransfer>, kCallback<enumFerrymixSession_Web>};
    return manager.api.pfnCreateSession(manager.instance, manager.adapterPaths[session].c_str(),
                                        parameter, size, 0, kCallbacks[session],
                                        reinterpret_cast<std::int64_t>(this));
}

// Creates the transcoding, device and PC transfer sessions, then starts all groups. The web
// session is not among them; AddWebItem creates it on first use.
bool CFerrymixSession::Start()
{
    if (m_pLogger != nullptr)
    {
        m_pLogger->Info(u"NFerrymix_Start");
    }
    ManagerCopy manager;
    WCHAR folder[FERRYMIX_PATH] = {};
    std::int64_t device = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_bStarted || m_pInfo->ThreadManager().Has(enumFerrymixSession_Transcode))
        {
            return true;
        }
        manager = CopyManager();
        // Copies the whole fixed-size array, not just the text, because the sessions receive
        // sizeof(folder) bytes.
        std::copy_n(m_pInfo->MetadataBase(), FERRYMIX_PATH, folder);
        device = m_pInfo->DeviceParameter();
    }
    if (manager.api.pfnCreateSession == nullptr)
    {
        return false;
    }
    // Parameters point at the local folder and device variables, and sizes are in bytes.
    struct Planned
    {
        FerrymixSessionKind kind;
        const void* parameter;
        std::int32_t size;
    };
    const Planned planned[] = {
        {enumFerrymixSession_Transcode, folder, sizeof(folder)},
        {enumFerrymixSession_Device, &device, sizeof(device)},
        {enumFerrymixSession_PCTransfer, folder, sizeof(folder)},
    };
    for (const Planned& plan : planned)
    {
        const std::int64_t id = CreateThreadSession(manager, plan.kind, plan.parameter, plan.size);
        // Locked anew for each id, after the create call has returned, so a worker that already
        // sends events is not blocked by session creation.
        std::lock_guard guard(m_lock);
        m_pInfo->ThreadManager().SetSession(plan.kind, id);
        if (id == 0)
        {
            return false;
        }
    }
    CGroupManager::Report report;
    {
        std::lock_guard guard(m_lock);
        // The groups start only after all three ids are stored, and m_bStarted changes in the same
        // hold, so other threads see both or neither.
        m_pGroups->StartAll();
        m_bStarted = true;
        report = m_pGroups->RemainingTime(true);
    }
    Report(std::move(report));
    return true;
}

// Requests cancellation from the transcoding, device and PC transfer sessions, outside the lock.
// True means the requests were made, not that the work has stopped.
bool CFerrymixSession::Cancel()
{
    if (m_pLogger != nullptr)
    {
        m_pLogger->Info(u"NFerrymix_Cancel");
    }
    ManagerCopy manager;
    std::int64_t sessions[3];
    {
        std::lock_guard guard(m_lock);
        manager = CopyManager();
        const CThreadManagerLink& link = m_pInfo->ThreadManager();
        sessions[0] = link.Session(enumFerrymixSession_Transcode);
        sessions[1] = link.Session(enumFerrymixSession_Device);
        sessions[2] = link.Session(enumFerrymixSession_PCTransfer);
    }
    if (manager.api.pfnCancelSession == nullptr)
    {
        return false;
    }
    for (std::int64_t session : sessions)
    {
        if (session != 0)
        {
            manager.api.pfnCancelSession(manager.instance, session);
        }
    }
    return true;
}

void CFerrymixSession::ClearCaches()
{
    for (Cache& cache : m_caches)
    {
        cache = Cache{};
    }
}

// The caches are emptied only if a group was really deleted; otherwise their entries still point
// at held items and save lookups.
void CFerrymixSession::DeleteFinishedGroups()
{
    if (m_pGroups->DeleteFinishedGroups())
    {
        ClearCaches();
    }
}

// Sends the queued events first and the remaining times after them. The events are taken out under
// the lock and delivered without it, so a callback may call the session again.
void CFerrymixSession::Report(CGroupManager::Report report)
{
    const TransferProgressCallback callback = m_pInfo->Callback();
    if (callback == nullptr)
    {
        return;
    }
    std::vector<CFerrymixInfo::PendingEvent> pending;
    {
        std::lock_guard guard(m_lock);
        pending = m_pInfo->TakeEvents();
    }
    for (CFerrymixInfo::PendingEvent& event : pending)
    {
        // The client gets the address of the record inside pending, which is destroyed when Report
        // returns, so the data must be read or copied during the callback.
        callback(m_pInfo->UserData(), event.id, event.code, 0, 0,
                 reinterpret_cast<std::int64_t>(event.record.data()));
    }
    for (auto [group, seconds] : report)
    {
        // The time travels as the address of a 64-bit local. For group 7 with 90 seconds left, the
        // client gets id 7 and a pointer to 90, valid during the call only.
        std::int64_t count = seconds;
        callback(m_pInfo->UserData(), group, FERRYMIX_EVENT_REMAINING_TIME, 0, 0,
                 reinterpret_cast<std::int64_t>(&count));
    }
}

// Works in four steps: find the item under the lock, call the client without it, apply the event
// under the lock again, and report without it. The client therefore hears of an event before the
// item acts on it.
template <class Item>
std::int64_t CFerrymixSession::Dispatch(FerrymixSessionKind session, std::int64_t threadItem,
                                        std::int32_t code, std::int32_t value1, std::int32_t value2,
                                        std::int64_t value3)
{
    constexpr bool web = std::is_same_v<Item, CWebBaseItem>;
    const TransferProgressCallback callback = m_pInfo->Callback();
    if (callback == nullptr || threadItem == 0)
    {
        if (web && threadItem == 0 && m_pLogger != nullptr)
        {
            m_pLogger->Debug(u"SkyporterCallback llThreadID == 0");
        }
        return 0;
    }
    // This shared hold keeps the item alive through the unlocked client call, even if the item is
    // removed meanwhile.
    std::shared_ptr<Item> item;
    bool notify = false;
    {
        std::lock_guard guard(m_lock);
        if (!m_pGroups)
        {
            return 0;
        }
        // Each session remembers its last item, so a run of events for thread item 42 needs one
        // lookup. Id and item are set together and cleared together.
        Cache& cache = m_caches[session];
        std::shared_ptr<Item>& cached = [&]() -> std::shared_ptr<Item>&
        {
            if constexpr (web)
            {
                return cache.webItem;
            }
            else
            {
                return cache.item;
            }
        }();
        if (cached && cache.threadItem == threadItem)
        {
            item = cached;
        }
        else
        {
            if constexpr (web)
            {
                item = m_pGroups->FindWebByThreadItem(threadItem);
            }
            else
            {
                item = m_pGroups->FindByThreadItem(session, threadItem);
            }
            if (!item)
            {
                if (session == enumFerrymixSession_Device && m_pLogger != nullptr)
                {
                    m_pLogger->Warn(u"Cannot find item xxx (%I64d)", threadItem);
                }
                return 0;
            }
            cache.threadItem = threadItem;
            cached = item;
        }
        if constexpr (web)
        {
            notify = true;
        }
        else
        {
            notify = item->IsNotifying();
        }
    }
    std::int64_t result = 0;
    if (notify)
    {
        // The client is given the item's own id, not the thread manager's, and its answer goes
        // back to the thread manager as the result.
        result = callback(m_pInfo->UserData(), item->ItemId(), code, value1, value2, value3);
    }
    CGroupManager::Report report;
    {
        std::lock_guard guard(m_lock);
        // While the lock was free, the client or another thread may have removed the item.
        // Comparing by pointer is reliable because our own hold keeps that address from being
        // reused.
        if (!m_pGroups || !m_pGroups->HoldsItem(item.get()))
        {
            if (m_pLogger != nullptr)
            {
                if (session == enumFerrymixSession_Device)
                {
                    m_pLogger->Debug(u"Invalide Node (%I64d)", threadItem);
                }
                else
                {
                    m_pLogger->Warn(u"Invalide Node (%I64d)", threadItem);
                }
            }
            // The last hold on an item drops its job index entries: under the lock.
            item.reset();
            return result;
        }
        // Packs value1 into the low half and value2 into the high half. The unsigned cast stops a
        // negative value1 from filling the high half: -1 and 2 give 0x2FFFFFFFF, whereas without
        // the cast value2 would be lost.
        const std::int64_t value =
            static_cast<std::uint32_t>(value1) | (static_cast<std::int64_t>(value2) << 32);
        bool over = false;
        if constexpr (web)
        {
            over = item->OnWebEvent(code, value, value3);
        }
        else
        {
            switch (session)
            {
            case enumFerrymixSession_Transcode:
                over = item->OnTranscodeEvent(code, value, value3);
                break;
            case enumFerrymixSession_Device:
                over = item->OnDeviceEvent(code, value, value3);
                break;
            // Only PC transfer events get here, since web events took the other branch at compile
            // time.
            default:
                over = item->OnPCTransferEvent(code, value, value3);
                break;
            }
        }
        if (over)
        {
            // The ended stage's thread item must not keep answering from a cache once the item
            // moves to its next stage.
            ClearCaches();
            item->StartNextStage();
            if (item->IsFinished())
            {
                DeleteFinishedGroups();
            }
        }
        report = m_pGroups->RemainingTime(false);
        // DeleteFinishedGroups may have left this as the last hold, so it is dropped before the
        // guard ends.
        item.reset();
    }
    Report(std::move(report));
    return result;
}

// Turns the user data back into the session object and picks the item type for the kind:
// CWebBaseItem for web, CBaseItem for the other three. Missing user data gives 0.
template <FerrymixSessionKind Session>
std::int64_t CFerrymixSession::OnEvent(std::int64_t, std::int64_t threadItem, std::int64_t userData,
                                       std::int32_t code, std::int32_t value1, std::int32_t value2,
                                       std::int64_t value3)
{
    using Item = std::conditional_t<Session == enumFerrymixSession_Web, CWebBaseItem, CBaseItem>;
    auto* session = reinterpret_cast<CFerrymixSession*>(userData);
    return session == nullptr
               ? 0
               : session->Dispatch<Item>(Session, threadItem, code, value1, value2, value3);
}

// Creates the web session when the first web item needs it. If that fails, the error is logged,
// the item is still handed to its group, and the next web item tries again. The item id is passed
// on as given, without AddItem's numbering.
std::int64_t CFerrymixSession::AddWebItem(std::int64_t itemId, std::int64_t groupId,
                                          std::int32_t kind, const WebUploadRequest* request)
{
    CGroupManager::Report report;
    std::int64_t result = 0;
    {
        std::lock_guard guard(m_lock);
        if (!m_pGroups)
        {
            return 0;
        }
        CThreadManagerLink& manager = m_pInfo->ThreadManager();
        if (!manager.Has(enumFerrymixSession_Web))
        {
            const std::int32_t parameter[2] = {1, 4096};
            manager.SetSession(enumFerrymixSession_Web,
                               CreateThreadSession(CopyManager(), enumFerrymixSession_Web,
                                                   parameter, sizeof(parameter)));
            if (!manager.Has(enumFerrymixSession_Web) && m_pLogger != nullptr)
            {
                m_pLogger->Error(u"CreateSkyporterSession failed");
            }
        }
        CGroup* group = m_pGroups->FindOrCreateGroup(groupId);
        if (group == nullptr)
        {
            return 0;
        }
        result = group->AddWebItem(request, itemId, kind);
        if (group->Reports())
        {
            report = m_pGroups->RemainingTime(true);
        }
    }
    Report(std::move(report));
    return result;
}

// Works out the file name an item will have after transfer: the source name, with its extension
// replaced if the file would be transcoded. Returns false for unusable arguments or when the
// records cannot be allocated.
bool CFerrymixSession::CheckTransferFileName(const TransferItemDesc* desc, WCHAR* out,
                                             std::int32_t size)
{
    // A source path without its terminator names no file.
    if (desc == nullptr || out == nullptr || size < 1 ||
        FieldText(desc->wszSrcFullPath).size() >= FERRYMIX_PATH)
    {
        return false;
    }
    auto metadata = std::unique_ptr<MetadataRecord>(new (std::nothrow) MetadataRecord{});
    auto streams = std::unique_ptr<StreamInfoRecord>(new (std::nothrow) StreamInfoRecord{});
    if (!metadata || !streams)
    {
        return false;
    }
    WCHAR name[FERRYMIX_PATH] = {};
    WCHAR extension[FERRYMIX_PATH] = {};
    SplitPath(desc->wszSrcFullPath, name, nullptr, extension);
    std::u16string answer(name);
    std::lock_guard guard(m_lock);
    // Every early return in here keeps the source name as the answer, so a failed metadata or
    // stream query is not an error to the caller.
    auto check = [&]
    {
        if (desc->lDirection != enumTransferDirection_PC2Phone ||
            m_pInfo->MetadataHandle() == nullptr)
        {
            return;
        }
        if (!m_pInfo->GetMetadata(desc->wszSrcFullPath, 0, metadata.get(), true, nullptr))
        {
            return;
        }
        if (!m_pInfo->GetStreamInfo(desc->wszSrcFullPath, 0, streams.get()) || metadata->isDRM == 1)
        {
            return;
        }
        std::int32_t known = 0, checked = 0;
        if (!m_pInfo->NeedsTranscoding(desc->wszSrcFullPath, metadata.get(), streams.get(), &known,
                                       &checked) ||
            known != 0)
        {
            return;
        }
        // Index 0 is never read because the range check below admits only 1 to 3. A mediaType of
        // 2, for example, selects format-list kind 1.
        const int kinds[] = {-1, 0, 1, 2}; // media kind to format-list kind
        if (metadata->mediaType < 1 || metadata->mediaType > 3 ||
            m_pInfo->FormatManager() == nullptr)
        {
            return;
        }
        WCHAR target[FERRYMIX_PATH] = {};
        if (m_pInfo->FormatManager()->GetTargetExtension(kinds[metadata->mediaType], target,
                                                         FERRYMIX_PATH) &&
            target[0] != 0)
        {
            // Cuts the old extension off before adding the new one. With name "clip.mkv",
            // extension ".mkv" and target ".mp4", 8 - 4 leaves "clip", giving "clip.mp4". The min
            // keeps the unsigned subtraction from wrapping if the extension were longer than the
            // name.
            answer.resize(answer.size() -
                          std::min(answer.size(), std::u16string_view(extension).size()));
            answer += target;
        }
    };
    check();
    // A buffer too small for the name gets none (and 0) rather than a cut one.
    return platform::base::CopyWhole(out, static_cast<std::size_t>(size), answer);
}
