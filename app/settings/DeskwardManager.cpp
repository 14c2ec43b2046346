/*
 * Carries folder changes from the monitor's callback to the media managers and from there to the
 * main window, by way of one dispatch thread. The callback only copies the record into a queue
 * and, for a removal, into a second list. The thread empties the queue first, then handles a
 * removal batch that has gone quiet, then posts the notices that are due. g_deskwardLock guards
 * the instance pointer; m_lock guards the queue, the removals, the ticks, the stop flag and the
 * window. m_lock is released before calls into a media manager or the monitor, because the
 * callback needs it.
 */
#include "app/settings/DeskwardManager.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/SettingsFolders.h"
#include "platform/base/format.h"
#include "platform/base/time.h"
#include "platform/logging/ledgerline_client.h"
#include "platform/msg/queue.h"

#include <chrono>
#include <map>
#include <utility>

namespace
{
// The idle wait sets how late the two quiet periods are noticed: with an idle thread, a notice due
// after 4000 ms goes out up to about 300 ms later.
constexpr DWORD kIdleMilliseconds = 300;
constexpr DWORD kRemovalQuietMilliseconds = 2000;
constexpr DWORD kNotifyQuietMilliseconds = 4000;
constexpr INT32 kRemovedKind = 6;
constexpr INT32 kSingleRemovalMode = 8;
constexpr INT32 kBulkRemovalMode = 9;
// Counted per media kind within one batch, not over all kinds together.
constexpr std::size_t kBulkRemovals = 5;

// GetInstance holds this while it builds the manager, so two first callers cannot make two.
std::mutex g_deskwardLock;
CDeskwardManager* g_deskward = nullptr;

Ledgerline::ILogger* Logger()
{
    static Ledgerline::ILogger* logger = Ledgerline::OpenLogger(u"Deskward");
    return logger;
}

template <class... Args>
void Trace(const WCHAR* format, Args... args)
{
    if (Ledgerline::ILogger* logger = Logger())
    {
        logger->Debug(format, args...);
    }
}

DWORD Now()
{
    const DWORD now = platform::base::GetTickCount();
    return now == 0 ? 1 : now; // 0 means "nothing pending"
}

// A path field of the record: up to its terminator or its end.
std::u16string FieldText(const WCHAR (&field)[DESKWARD_PATH_CHARS])
{
    // The view spans the whole field, so a path without a terminator is read to the field's end
    // and no further: find gives npos and substr keeps everything.
    const std::u16string_view text(field, DESKWARD_PATH_CHARS);
    return std::u16string(text.substr(0, text.find(u'\0')));
}

// Zero is also what Apply returns when there is no manager. Results other than 0 and -1, further
// negative ones included, count as an applied change.
bool Succeeded(INT64 result)
{
    return result != 0 && result != -1;
}
} // namespace

// A vanished root is treated as a removal and a returned one as an added folder, whatever the
// folder flag says. Removals share one value for files and folders, so the callback needs a single
// test to collect them.
INT32 ChangeKindOf(LONG code, bool folder)
{
    switch (code)
    {
    case DESKWARD_ADDED:
        return folder ? 4 : 0;
    case DESKWARD_REMOVED:
    case DESKWARD_ROOT_GONE:
        return kRemovedKind;
    case DESKWARD_MODIFIED:
        return folder ? 7 : 2;
    case DESKWARD_RENAMED:
        return folder ? 5 : 1;
    case DESKWARD_ROOT_BACK:
        return 4;
    default:
        return -1;
    }
}

CDeskwardManager* CDeskwardManager::GetInstance()
{
    std::lock_guard guard(g_deskwardLock);
    if (g_deskward == nullptr)
    {
        auto* manager = new CDeskwardManager;
        if (!manager->Init())
        {
            delete manager;
            return nullptr;
        }
        manager->Start();
        g_deskward = manager;
    }
    return g_deskward;
}

CDeskwardManager* CDeskwardManager::Existing()
{
    std::lock_guard guard(g_deskwardLock);
    return g_deskward;
}

void CDeskwardManager::Uninit()
{
    Trace(u"CDeskwardManager::Uninit()");
    CDeskwardManager* manager = nullptr;
    {
        std::lock_guard guard(g_deskwardLock);
        // The pointer is cleared under the lock but the object is deleted outside it, since the
        // destructor waits for the dispatch thread and would hold up other callers meanwhile. A
        // later GetInstance makes a new manager.
        manager = std::exchange(g_deskward, nullptr);
    }
    delete manager;
}

// The thread is started last, so a failed Init leaves nothing to join when GetInstance deletes the
// object.
bool CDeskwardManager::Init()
{
    Trace(u"CDeskwardManager::Init()");
    if (m_pMonitor == nullptr)
    {
        Trace(u"CDeskwardInPC::Init");
        if (m_hModule != nullptr)
        {
            platform::module::FreeLibrary(m_hModule);
        }
        m_hModule = platform::module::LoadLibrary(u"Deskward.dll");
        auto create =
            platform::module::GetProc<PFN_NDeskward_Create>(m_hModule, "NDeskward_Create");
        m_pMonitor =
            create != nullptr ? create(0, &CDeskwardManager::NDeskwardCallback, this) : nullptr;
        if (m_pMonitor == nullptr)
        {
            Trace(u"CDeskwardInPC::Init Failed");
            return false;
        }
    }
    if (!m_dispatch.joinable())
    {
        m_dispatch = std::thread(&CDeskwardManager::DispatchThreadProc, this);
    }
    return true;
}

// The order matters. The thread is joined first, so nothing is applied any more; then the monitor
// is destroyed while its library is still loaded, because NDeskward_Destroy lives there; the
// library goes last. Changes still queued are dropped.
CDeskwardManager::~CDeskwardManager()
{
    {
        std::lock_guard guard(m_lock);
        // Set under the lock so that the thread cannot test the flag, miss the wake-up and sleep
        // out a full idle wait.
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_dispatch.joinable())
    {
        m_dispatch.join();
    }
    if (m_pMonitor != nullptr)
    {
        if (auto destroy =
                platform::module::GetProc<PFN_NDeskward_Destroy>(m_hModule, "NDeskward_Destroy"))
        {
            destroy(m_pMonitor);
        }
        m_pMonitor = nullptr;
    }
    if (m_hModule != nullptr)
    {
        platform::module::FreeLibrary(m_hModule);
    }
}

void CDeskwardManager::SetMainWnd(HWND window)
{
    Trace(u"CDeskwardManager::SetMainWnd");
    std::lock_guard guard(m_lock);
    m_hMainWnd = window;
}

void CDeskwardManager::Start()
{
    Trace(u"CDeskwardManager::Start");
    {
        std::lock_guard guard(m_lock);
        // With a window set, starting drops notices still pending from before. Without one the
        // ticks are left alone.
        if (m_hMainWnd != nullptr)
        {
            m_changeTicks.fill(0);
        }
    }
    // The monitor's calls go outside the lock: its callback takes the lock
    // while the monitor holds its own.
    if (auto start = platform::module::GetProc<PFN_NDeskward_Start>(m_hModule, "NDeskward_Start"))
    {
        (void)start(m_pMonitor);
    }
}

void CDeskwardManager::Stop()
{
    Trace(u"CDeskwardManager::Stop");
    if (auto stop = platform::module::GetProc<PFN_NDeskward_Stop>(m_hModule, "NDeskward_Stop"))
    {
        (void)stop(m_pMonitor);
    }
    // Taken only after the monitor's stop call has returned, for the reason given in Start. Kinds
    // not yet quiet for the full period keep their tick and are not posted here.
    std::lock_guard guard(m_lock);
    m_queue.clear();
    PostDueNotifications();
}

void CDeskwardManager::AddMonitorFolder(CComMediaMgt* manager)
{
    if (manager == nullptr)
    {
        return;
    }
    std::vector<std::u16string> roots;
    manager->GetMultiRoots(&roots);
    auto add = platform::module::GetProc<PFN_NDeskward_AddMonitorInfo>(m_hModule,
                                                                       "NDeskward_AddMonitorInfo");
    for (const std::u16string& root : roots)
    {
        MonitorInfo info{};
        // A root or filter that does not fit is not watched rather than cut.
        if (!platform::base::CopyWhole(info.szPath, DESKWARD_PATH_CHARS, root) ||
            !platform::base::CopyWhole(info.szFilter, DESKWARD_FILTER_CHARS, manager->GetFilter()))
        {
            continue;
        }
        // The callback reads lType from the record as the change's root kind, and Apply uses that
        // to find the manager again.
        info.lType = manager->GetMediaKind();
        info.bWatchSubtree = 1;
        Trace(u"CDeskwardManager::AddMonitorFolder");
        if (add != nullptr && m_pMonitor != nullptr)
        {
            (void)add(m_pMonitor, &info);
        }
    }
}

void CDeskwardManager::AddPhotoVideoMonitorFolders()
{
    AddMonitorFolder(GetMediaMgt(enumMediaSide_PC, enumMediaKind_Photo));
    AddMonitorFolder(GetMediaMgt(enumMediaSide_PC, enumMediaKind_Video));
}

// Only S_OK counts as removed; another success code gives false.
bool CDeskwardManager::RemoveMonitorFolder(const MonitorInfo* info)
{
    Trace(u"CDeskwardManager::RemoveMonitorFolder");
    auto remove = platform::module::GetProc<PFN_NDeskward_RemoveMonitorInfo>(
        m_hModule, "NDeskward_RemoveMonitorInfo");
    return remove != nullptr && m_pMonitor != nullptr && remove(m_pMonitor, info) == S_OK;
}

// A tick is nonzero from the handling of a change until its notice is posted or Start clears it.
// Changes still waiting in m_queue are not counted.
bool CDeskwardManager::HasPendingChanges()
{
    std::lock_guard guard(m_lock);
    for (DWORD tick : m_changeTicks)
    {
        if (tick != 0)
        {
            return true;
        }
    }
    return false;
}

// Copies what it needs out of the record and returns, leaving the slow work to the dispatch
// thread. A change with an unknown code is queued too, with kind -1.
LONG CDeskwardManager::NDeskwardCallback(void* context, LONG code, LONG,
                                         const DirectoryChangeRecord* record, LONG)
{
    if (context == nullptr || record == nullptr)
    {
        return 0;
    }
    auto* self = static_cast<CDeskwardManager*>(context);
    auto change = std::make_shared<DeskwardChange>();
    change->strPath = FieldText(record->szPath);
    change->strOldPath = FieldText(record->szOldPath);
    Trace(u"CDeskwardManager::NDeskwardCallback (%s)", change->strPath.c_str());
    change->lRootKind = record->lType;
    change->lKind = ChangeKindOf(code, record->bIsDirectory != 0);
    {
        std::lock_guard guard(self->m_lock);
        self->m_queue.push_back(change);
        if (change->lKind == kRemovedKind)
        {
            // The same object sits in both lists: the queue applies it with its own mode, the
            // batch later with a removal mode. Each removal moves the tick, so a steady stream
            // keeps postponing the batch.
            self->m_removals.push_back(change);
            self->m_lastRemovalTick = Now();
        }
    }
    self->m_wake.notify_all();
    return 0;
}

INT64 CDeskwardManager::Apply(const DeskwardChange& change, INT32 mode)
{
    CComMediaMgt* manager = GetMediaMgt(enumMediaSide_PC, change.lRootKind);
    if (manager == nullptr)
    {
        return 0;
    }
    return manager->NotifyFileChange(change.strPath.c_str(), change.strOldPath.c_str(),
                                     change.lKind, mode);
}

// Call without m_lock, which is taken here and cannot be locked twice by one thread. The swap
// empties the list in one step, so removals reported during the work form a new batch. Returns
// whether a manager applied anything.
bool CDeskwardManager::ProcessRemovalBatch()
{
    std::vector<std::shared_ptr<DeskwardChange>> batch;
    {
        std::lock_guard guard(m_lock);
        batch.swap(m_removals);
        m_lastRemovalTick = 0;
    }
    if (batch.empty())
    {
        return false;
    }
    // Counted in full first, because the choice between single and bulk needs the final number.
    // With seven removals of kind 0 and two of kind 1, kind 0 gets one bulk call and kind 1 two
    // single ones.
    std::map<INT32, std::size_t> perKind;
    for (const auto& change : batch)
    {
        if (change->lRootKind >= 0 && change->lRootKind < 5)
        {
            ++perKind[change->lRootKind];
        }
    }
    bool changed = false;
    std::map<INT32, bool> bulkDone;
    for (const auto& change : batch)
    {
        // The kind indexes m_changeTicks, which has five entries, so values outside 0 to 4 must be
        // skipped.
        if (change->lRootKind < 0 || change->lRootKind >= 5)
        {
            continue;
        }
        {
            std::lock_guard guard(m_lock);
            // Set before the call and whatever its result, whereas the queue path sets it only
            // after a success.
            m_changeTicks[change->lRootKind] = Now();
        }
        if (perKind[change->lRootKind] < kBulkRemovals)
        {
            // Apply stands to the left of the || so that it runs even when changed is already
            // true.
            changed = Succeeded(Apply(*change, kSingleRemovalMode)) || changed;
        }
        else if (!bulkDone[change->lRootKind])
        {
            // One bulk removal for the kind's manager, not one per file.
            bulkDone[change->lRootKind] = true;
            DeskwardChange bulk;
            bulk.lRootKind = change->lRootKind;
            bulk.lKind = kRemovedKind;
            changed = Succeeded(Apply(bulk, kBulkRemovalMode)) || changed;
        }
    }
    return changed;
}

// Holds m_lock except while changes are being applied. A stop request ends the loop even with
// changes left in the queue.
void CDeskwardManager::DispatchThreadProc()
{
    std::unique_lock lock(m_lock);
    while (!m_bStop)
    {
        if (!m_queue.empty())
        {
            std::shared_ptr<DeskwardChange> change = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            const INT64 result = Apply(*change, change->lMode);
            lock.lock();
            if (Succeeded(result) && change->lRootKind >= 0 && change->lRootKind < 5)
            {
                m_changeTicks[change->lRootKind] = Now();
            }
            continue;
        }
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
        // 0x00000800 it is 0x900, or 2304 ms, which is over the limit.
        if (m_lastRemovalTick != 0 &&
            static_cast<DWORD>(platform::base::GetTickCount() - m_lastRemovalTick) >
                kRemovalQuietMilliseconds)
        {
            lock.unlock();
            const bool changed = ProcessRemovalBatch();
            lock.lock();
            if (changed)
            {
                // Changes may have been queued while the lock was free, so the queue is looked at
                // again before waiting.
                continue;
            }
        }
        m_wake.wait_for(lock, std::chrono::milliseconds(kIdleMilliseconds),
                        [this] { return m_bStop || !m_queue.empty(); });
        PostDueNotifications();
    }
    Trace(u"CDeskwardManager::DispatchThreadProc Exit");
}

// Each new change of a kind restarts its period: with changes at 10000 and 12000 the notice is due
// at 16000. Without a window the ticks stay, so a window set later is still told.
void CDeskwardManager::PostDueNotifications()
{
    if (m_hMainWnd == nullptr)
    {
        return;
    }
    const DWORD now = platform::base::GetTickCount();
    for (std::size_t kind = 0; kind < m_changeTicks.size(); ++kind)
    {
        if (m_changeTicks[kind] != 0 &&
            static_cast<DWORD>(now - m_changeTicks[kind]) >= kNotifyQuietMilliseconds)
        {
            Trace(u"PostMessage:TSY_DESKWARD_NOTIFY (%d)", static_cast<int>(kind));
            platform::msg::PostMessageW(m_hMainWnd, TSY_DESKWARD_NOTIFY, kind, 0);
            m_changeTicks[kind] = 0;
        }
    }
}
