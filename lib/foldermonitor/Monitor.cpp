/*
 * Runs one thread that reads the queues of the watched roots, beside the calls that add, remove,
 * start and stop those roots. m_csLock guards the root list on both sides, and the eventfd m_hWake
 * ends the thread's wait when the list changes or the thread must exit. Incoming records are first
 * turned into a bounded path with a final '/', which is the key for finding a root. Init must
 * succeed before roots can be added, and a removal drops the roots it leaves without filter
 * entries.
 */
#include "lib/foldermonitor/Monitor.h"

#include "lib/foldermonitor/DirectoryInfo.h"
#include "lib/foldermonitor/ExcludePath.h"
#include "lib/foldermonitor/Logging.h"
#include "platform/base/time.h"

#include <algorithm>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace Deskward
{
namespace
{
constexpr DWORD kPresenceIntervalMs = 3000;
// While a root settles a rename half or a new folder's first read.
constexpr int kSettleWaitMs = 5;

// LogRecord runs before RootPathOf has looked for the terminator, so the copy stops at the field's
// end when there is none.
std::u16string FieldText(const WCHAR* field, std::size_t chars)
{
    return std::u16string(field, std::find(field, field + chars, u'\0'));
}

void LogRecord(const WCHAR* title, const MonitorInfo& info)
{
    Log().Debug(title);
    Log().Debug(u"----- Path(%s)", FieldText(info.szPath, DESKWARD_PATH_CHARS).c_str());
    Log().Debug(u"----- Filter(%s)", FieldText(info.szFilter, DESKWARD_FILTER_CHARS).c_str());
    Log().Debug(u"----- Type(%d)", info.lType);
}
} // namespace

CDeskward::CDeskward(DirectoryChangeCallback pfnCallback, void* pContext)
    : m_pfnCallback(pfnCallback), m_pContext(pContext)
{
}

CDeskward::~CDeskward()
{
    // The roots go before the exclude list, because each holds a plain pointer to it.
    Shutdown();
    m_pExcludePath.reset();
    if (m_hWake >= 0)
    {
        close(m_hWake);
    }
}

void CDeskward::Shutdown()
{
    if (m_bShutDown)
    {
        return;
    }
    m_bShutDown = true;
    Log().Info(u"Unload");
    // The join happens without m_csLock: the thread takes that lock in each pass and could not
    // finish if it were held here. The exit flag is set before the wake, so the thread finds it
    // once its wait ends. The roots are cleared only after the join.
    if (m_hMonitorThread.joinable())
    {
        m_bExitRequest = true;
        Wake();
        m_hMonitorThread.join();
    }
    {
        std::lock_guard guard(m_csLock);
        m_listRoots.clear();
        m_bInitialised = false;
    }
    m_bExitRequest = false;
}

bool CDeskward::Init()
{
    m_pExcludePath = std::make_unique<CExcludePath>();
    m_pExcludePath->Init();
    // The eventfd must exist before the thread starts, as it is the first descriptor the thread
    // polls.
    m_hWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_hWake < 0)
    {
        return false;
    }
    // The new thread needs this lock in its first pass, so m_hMonitorThread and m_bInitialised are
    // set before it looks at any root.
    std::lock_guard guard(m_csLock);
    try
    {
        m_hMonitorThread = std::thread(&CDeskward::MonitorThreadProc, this);
    }
    catch (const std::system_error&)
    {
        return false; // a monitor without its thread would report nothing
    }
    m_bInitialised = true;
    return true;
}

void CDeskward::Wake() const
{
    // The eventfd adds up what is written, so several wakes before the thread's next read end as
    // one.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_hWake, &one, sizeof one);
}

bool CDeskward::OnMonitorThread() const
{
    return std::this_thread::get_id() == m_hMonitorThread.get_id();
}

std::unique_lock<std::mutex> CDeskward::LockUnlessInCallback() const
{
    // On the monitor thread the pass that led to the callback already holds m_csLock, and a
    // std::mutex must not be locked twice by one thread. The empty lock returned there owns
    // nothing and releases nothing.
    return OnMonitorThread() ? std::unique_lock<std::mutex>() : std::unique_lock(m_csLock);
}

bool CDeskward::RefusedInCallback(const WCHAR* exportName) const
{
    if (!OnMonitorThread())
    {
        return false;
    }
    Log().Error(u"%s refused: called from the change callback", exportName);
    return true;
}

std::optional<std::u16string> CDeskward::RootPathOf(const MonitorInfo& info)
{
    const WCHAR* end = std::find(info.szPath, info.szPath + DESKWARD_PATH_CHARS, u'\0');
    if (end == info.szPath + DESKWARD_PATH_CHARS)
    {
        Log().Error(u"A root path without its end was refused");
        return std::nullopt;
    }
    std::u16string root(info.szPath, end);
    // Both callers handle an empty path beforehand, so back() has a character to read.
    if (root.back() != u'/')
    {
        root.push_back(u'/');
    }
    // Checked after the separator is added: a path of DESKWARD_PATH_CHARS - 1 characters without
    // its final '/' has its terminator, but is one character too long here.
    if (root.size() >= DESKWARD_PATH_CHARS)
    {
        Log().Error(u"Root path too long for a change record, refused: %s", root.c_str());
        return std::nullopt;
    }
    return root;
}

CDirectoryInfo* CDeskward::FindRoot(const std::u16string& rootPath) const
{
    // The match is exact, case included. "/data/music" and "/data/music/" still find the same
    // root, because RootPathOf gives both the final '/'.
    auto it = std::find_if(m_listRoots.begin(), m_listRoots.end(),
                           [&](const auto& root) { return root->RootPath() == rootPath; });
    return it == m_listRoots.end() ? nullptr : it->get();
}

HRESULT CDeskward::AddMonitorInfo(const MonitorInfo* pInfo)
{
    if (!m_bInitialised || !pInfo || pInfo->szPath[0] == 0 ||
        RefusedInCallback(u"NDeskward_AddMonitorInfo"))
    {
        return E_FAIL;
    }
    if (Log().IsDebug())
    {
        LogRecord(u"AddMonitorDirectory", *pInfo);
    }
    const std::optional<std::u16string> root = RootPathOf(*pInfo);
    if (!root)
    {
        return E_FAIL;
    }
    std::u16string extensions = UsableExtensionList(pInfo->szFilter, DESKWARD_FILTER_CHARS);
    std::lock_guard guard(m_csLock);
    // One root serves all callers of the same path. A later caller adds just its filter entry, and
    // the root keeps the bWatchSubtree it was created with.
    if (CDirectoryInfo* existing = FindRoot(*root))
    {
        existing->Filters().AddFilter(pInfo->lType, extensions);
        return S_OK;
    }
    auto directory = std::make_unique<CDirectoryInfo>(
        *root, std::move(extensions), pInfo->lType, pInfo->bWatchSubtree != 0, m_pExcludePath.get(),
        m_pfnCallback, m_pContext);
    directory->InitMonitorParams(); // a root that is missing now is still added
    m_listRoots.push_back(std::move(directory));
    // The thread may be waiting on a set of descriptors gathered before this root existed; the
    // wake makes it gather them again.
    Wake();
    return S_OK;
}

HRESULT CDeskward::RemoveMonitorInfo(const MonitorInfo* pInfo)
{
    if (!m_bInitialised || RefusedInCallback(u"NDeskward_RemoveMonitorInfo"))
    {
        return E_FAIL;
    }
    if (pInfo && Log().IsDebug())
    {
        LogRecord(u"RemoveMonitorDirectory", *pInfo);
    }
    std::lock_guard guard(m_csLock);
    // The record selects how much goes: null drops every root, an empty path removes the type's
    // entries from all roots, and a path removes one entry from that root. An unknown path changes
    // nothing and still returns S_OK.
    if (!pInfo)
    {
        m_listRoots.clear();
    }
    else if (pInfo->szPath[0] == 0)
    {
        for (const auto& root : m_listRoots)
        {
            root->Filters().RemoveFiltersOfType(pInfo->lType);
        }
    }
    else if (const std::optional<std::u16string> path = RootPathOf(*pInfo))
    {
        if (CDirectoryInfo* root = FindRoot(*path))
        {
            root->Filters().RemoveFilter(
                UsableExtensionList(pInfo->szFilter, DESKWARD_FILTER_CHARS), pInfo->lType);
        }
    }
    std::erase_if(m_listRoots, [](const auto& root) { return root->Filters().IsEmpty(); });
    Wake();
    return S_OK;
}

HRESULT CDeskward::Start()
{
    Log().Info(u"NDeskward_Start");
    // Going online reads the roots' queues, one of which the callback is in.
    if (RefusedInCallback(u"NDeskward_Start"))
    {
        return E_FAIL;
    }
    std::lock_guard guard(m_csLock);
    for (const auto& root : m_listRoots)
    {
        // Roots already online are left alone, because GoOnline drops queued changes.
        if (root->IsOffline())
        {
            root->GoOnline();
        }
    }
    return S_OK;
}

HRESULT CDeskward::Stop()
{
    Log().Info(u"NDeskward_Stop");
    // Unlike Start, this may be called from the callback: it only sets each root's flag and reads
    // no queue.
    const auto guard = LockUnlessInCallback();
    for (const auto& root : m_listRoots)
    {
        root->GoOffline();
    }
    return S_OK;
}

HRESULT CDeskward::AddExcludePath(const ExcludePathInfo* pInfo)
{
    if (!pInfo || pInfo->szPath[0] == 0)
    {
        return E_INVALIDARG;
    }
    const WCHAR* end = std::find(pInfo->szPath, pInfo->szPath + DESKWARD_PATH_CHARS, u'\0');
    if (end == pInfo->szPath + DESKWARD_PATH_CHARS)
    {
        return E_INVALIDARG;
    }
    const std::u16string path(pInfo->szPath, end);
    if (Log().IsDebug())
    {
        Log().Debug(u"NDeskward_AddExcludePath");
        Log().Debug(u"---Path:(%s)", path.c_str());
        Log().Debug(u"---lType:(%d)", pInfo->lType);
    }
    const auto guard = LockUnlessInCallback();
    return m_pExcludePath->Add(path) ? S_OK : E_FAIL;
}

void CDeskward::CheckPresence()
{
    for (const auto& root : m_listRoots)
    {
        const int nStatus = root->FindStatus();
        if (nStatus != root->Status() && m_bInitialised)
        {
            root->SetNewStatus(nStatus);
            root->InitMonitorParams();
            Log().Info(u"Root Directory changed");
        }
    }
}

void CDeskward::WaitForChanges(std::vector<int> descriptors, int timeoutMs) const
{
    // The wake descriptor stays at index 0, where the test after poll expects it.
    std::vector<pollfd> polled{{m_hWake, POLLIN, 0}};
    for (int descriptor : descriptors)
    {
        polled.push_back({descriptor, POLLIN, 0});
    }
    // A root removed meanwhile closes its descriptor; the wake makes that
    // wait end, and the next pass no longer looks at it.
    if (poll(polled.data(), polled.size(), timeoutMs) > 0 && polled[0].revents != 0)
    {
        std::uint64_t count = 0;
        // Reading resets the eventfd's count; otherwise each later poll would return at once. The
        // roots' descriptors are not read here, that is left to ReadChanges in the next pass.
        [[maybe_unused]] const ssize_t read = ::read(m_hWake, &count, sizeof count);
    }
}

void CDeskward::MonitorThreadProc()
{
    DWORD lastCheck = platform::base::GetTickCount();
    while (!m_bExitRequest)
    {
        // The unsigned difference survives the tick counter's wrap: from 0xFFFFFF00 to 0x00000100
        // it gives 512 ms.
        if (platform::base::GetTickCount() - lastCheck > kPresenceIntervalMs)
        {
            std::lock_guard guard(m_csLock);
            CheckPresence();
            lastCheck = platform::base::GetTickCount();
        }
        bool bCompleted = false;
        bool bSettling = false;
        std::vector<int> descriptors;
        {
            std::lock_guard guard(m_csLock);
            const auto now = std::chrono::steady_clock::now();
            // Each root gets one batch per pass, so a busy root does not hold up the others. After
            // a pass that read something, the loop goes round again without waiting.
            for (const auto& root : m_listRoots)
            {
                if (root->ReadChanges())
                {
                    bCompleted = true;
                }
                else if (root->IsOpen())
                {
                    // OnQuiet stands first so that it runs for every quiet root; behind the ||, it
                    // would be skipped once one root was settling.
                    bSettling = root->OnQuiet(now) || bSettling;
                }
                if (root->IsOpen())
                {
                    // The descriptors are copied under the lock so that the wait can run without
                    // it and leave the other calls free to enter.
                    descriptors.push_back(root->Descriptor());
                }
            }
        }
        if (!bCompleted)
        {
            const DWORD sinceCheck = platform::base::GetTickCount() - lastCheck;
            // The check needs more than 3000 ms to have passed, hence the extra one: 1000 ms after
            // a check the wait is 2001. The comparison comes first because the unsigned
            // subtraction would wrap once the interval is exceeded.
            const int untilCheck = sinceCheck > kPresenceIntervalMs
                                       ? 0
                                       : static_cast<int>(kPresenceIntervalMs - sinceCheck) + 1;
            WaitForChanges(std::move(descriptors),
                           bSettling ? std::min(kSettleWaitMs, untilCheck) : untilCheck);
        }
    }
    Log().Info(u"Monitor Thread Proc Exited");
}
} // namespace Deskward
