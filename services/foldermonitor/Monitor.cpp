/*
 * Collects folder changes in a queue and handles them on one worker thread. Callback and Step only
 * post events; ThreadProc takes them in batches and works on the roots and databases under m_lock.
 * Going offline closes the databases, so that the roots write to the temporary table; going online
 * opens them again, replays the table and, where needed, compares the trees with the disk.
 * BeginWrites and EndWrites put a batch into one transaction per database, which must be ended
 * before the databases are closed. Where both locks are held, m_lock is taken before m_queueLock.
 */
#include "services/foldermonitor/Monitor.h"

#include "lib/foldermonitor/Deskward.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/config/profile.h"
#include "platform/config/registry.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/proc/process_snapshot.h"
#include "services/foldermonitor/Logging.h"

#include <algorithm>
#include <set>

namespace Sentrybox
{
namespace
{
namespace cfg = platform::config;
using platform::fs::PathFromWide;
using platform::fs::WideFromPath;

constexpr char16_t kDefaultListKey[] = u"SOFTWARE\\Corvana\\Corvana tessaly\\FileCDBPaths";
// Rows read, committed and deleted together in one round of the replay.
constexpr int kReplayChunk = 1000;
// The most events handled under one hold of m_lock and in one transaction; 1300 waiting events are
// taken as 512, 512 and 276.
constexpr std::size_t kBatch = 512;

std::u16string Profile(const std::u16string& ini, const char16_t* section, const char16_t* key,
                       const char16_t* defaultValue)
{
    char16_t buffer[1024] = {};
    cfg::GetPrivateProfileString(section, key, defaultValue, buffer, 1024, ini.c_str());
    return buffer;
}

// Roots are compared as text, so each has to end in the same way.
std::u16string WithSlash(std::u16string path)
{
    if (path.empty() || path.back() != u'/')
    {
        path.push_back(u'/');
    }
    return path;
}

// The cache files the user's list names; values whose file is gone are
// deleted from it.
std::vector<std::u16string> ListedDatabases(const std::u16string& listKey)
{
    std::vector<std::u16string> files;
    HKEY key = nullptr;
    // Write access is asked for as well, because stale values are deleted below. Without the key
    // the list is simply empty.
    if (cfg::RegOpenKeyEx(HKEY_CURRENT_USER, listKey.c_str(), 0, KEY_READ | KEY_WRITE, &key) !=
        ERROR_SUCCESS)
    {
        return files;
    }
    std::vector<std::u16string> stale;
    for (DWORD index = 0;; ++index)
    {
        char16_t name[260] = {};
        // Set anew for each value, as RegEnumValue overwrites both lengths with what it found.
        DWORD nameLength = 260;
        char16_t data[260] = {};
        // One character is held back: registry text may be stored without its terminator, and the
        // last, zeroed character then ends it.
        DWORD size = sizeof(data) - sizeof(char16_t);
        DWORD type = 0;
        const LONG result = cfg::RegEnumValue(key, index, name, &nameLength, nullptr, &type,
                                              reinterpret_cast<BYTE*>(data), &size);
        if (result == ERROR_NO_MORE_ITEMS)
        {
            break;
        }
        // Goes on to the next index, so one unreadable or empty value does not hide those after
        // it.
        if (result != ERROR_SUCCESS || type != REG_SZ || data[0] == u'\0')
        {
            continue;
        }
        std::error_code error;
        if (std::filesystem::is_regular_file(PathFromWide(data), error))
        {
            files.emplace_back(data);
        }
        else
        {
            stale.emplace_back(name);
        }
    }
    // Deleted only after the enumeration, because a deletion inside the loop would shift the
    // indexes and skip values.
    for (const std::u16string& name : stale)
    {
        cfg::RegDeleteValue(key, name.c_str());
    }
    cfg::RegCloseKey(key);
    return files;
}
} // namespace

// Only reads the settings and sets up the table object; the table is opened and the watcher and
// thread are started in Load. An empty path means built-in values throughout.
CDeskward::CDeskward(std::u16string iniPath) : m_iniPath(std::move(iniPath))
{
    m_listKey = m_iniPath.empty()
                    ? kDefaultListKey
                    : Profile(m_iniPath, u"File Monitor", u"CDB Key", kDefaultListKey);
    Log().Info(u"s_szFileCDBPathKey = %s", m_listKey.c_str());
    Log().Info(u"CheckMonitorProcess");
    Log().Info(u"szIni %s", m_iniPath.c_str());
    if (m_iniPath.empty())
    {
        m_watchList.push_back(u"TSY.exe");
    }
    // Reads the keys Process1 to Process10. Empty ones are passed over, so the numbers may have
    // gaps.
    for (int n = 1; n <= 10 && !m_iniPath.empty(); ++n)
    {
        const std::u16string key = u"Process" + platform::base::Utf8ToUtf16(std::to_string(n));
        std::u16string value = Profile(m_iniPath, u"Sentrybox", key.c_str(), u"");
        if (!value.empty())
        {
            m_watchList.push_back(std::move(value));
        }
    }
    std::u16string name = m_iniPath.empty()
                              ? std::u16string(u"_tsy_temp.tmp")
                              : Profile(m_iniPath, u"Sentrybox", u"TempCache", u"_tsy_temp.tmp");
    // Only a file name: the folder is the module's own.
    name = std::u16string(PathFromWide(name).filename().u16string());
    // A setting that ends with a separator has no file name and falls back to the default.
    if (name.empty())
    {
        name = u"_tsy_temp.tmp";
    }
    // The system's temporary folder takes over when the local data folder is not known.
    std::filesystem::path folder =
        platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData, true)
            .value_or(std::filesystem::temp_directory_path()) /
        "Corvana" / "Corvana Tessaly" / "Sentrybox";
    m_pTable = std::make_unique<CTempStorekeep>(folder, PathFromWide(name).string());
}

// The watcher goes first, so that no change is queued behind the exit event, then the thread, then
// the data both used.
CDeskward::~CDeskward()
{
    if (m_hWatcher)
    {
        // No further change is told once this returns.
        NDeskward_Destroy(m_hWatcher);
        m_hWatcher = nullptr;
    }
    // Not joinable when Load was not called or failed. The exit event goes to the end of the
    // queue, so changes already waiting are still handled.
    if (m_thread.joinable())
    {
        Event exit;
        exit.kind = Event::kExit;
        Post(std::move(exit));
        m_thread.join();
    }
    std::lock_guard guard(m_lock);
    // Roots hold plain pointers to the databases and to the table, so they are destroyed before
    // either.
    m_roots.clear();
    m_databases.clear();
    m_pTable.reset();
}

const std::filesystem::path& CDeskward::TempTablePath() const
{
    return m_pTable->FilePath();
}

// The table is opened before the watcher exists, and the thread starts last; changes told in
// between wait in the queue. Call it once, since assigning to a std::thread that is still running
// ends the program.
bool CDeskward::Load()
{
    Log().Info(u"Load");
    if (!m_pTable->Open())
    {
        Log().Error(u"the temporary change table cannot be made in %s",
                    WideFromPath(m_pTable->FilePath().parent_path()).c_str());
        return false;
    }
    Log().Info(u"m_szTempDBPath = %s", WideFromPath(m_pTable->FilePath()).c_str());
    m_hWatcher = NDeskward_Create(0, &CDeskward::Callback, this);
    if (!m_hWatcher)
    {
        Log().Error(u"NDeskward_Create failed");
        return false;
    }
    m_thread = std::thread([this] { ThreadProc(); });
    return true;
}

// Copies everything it needs into an Event, because the handling comes later on the worker thread.
// The old path is read for renames only.
LONG CDeskward::Callback(void* context, LONG code, LONG, const DirectoryChangeRecord* record, LONG)
{
    auto* self = static_cast<CDeskward*>(context);
    Event event;
    event.kind = Event::kChange;
    event.root = record->lType;
    event.code = code;
    event.path = record->szPath;
    if (code == DESKWARD_RENAMED)
    {
        event.oldPath = record->szOldPath;
    }
    {
        std::lock_guard guard(self->m_queueLock);
        // A root watched for two extension lists tells a folder's change once per list.
        const Event& last = self->m_lastChange;
        // Compared with the change just before it only: A, B, A posts three events, A, A posts
        // one.
        if (last.root == event.root && last.code == event.code && last.path == event.path &&
            last.oldPath == event.oldPath)
        {
            return 0;
        }
        // A copy, taken before the event is moved into Post. The block must also end before that
        // call, as Post takes m_queueLock itself.
        self->m_lastChange = event;
    }
    self->Post(std::move(event));
    return 0;
}

void CDeskward::Post(Event event)
{
    std::lock_guard guard(m_queueLock);
    // A mode switch or a watch request ends the comparison in Callback. A change told once before
    // and once after going offline thus reaches both the databases and the table.
    if (event.kind != Event::kChange)
    {
        m_lastChange = Event{};
    }
    m_queue.push_back(std::move(event));
    // The worker and WaitIdle wait on the same condition, so waking just one could wake the wrong
    // one.
    m_queueChanged.notify_all();
}

void CDeskward::WaitIdle()
{
    std::unique_lock guard(m_queueLock);
    // An empty queue is not enough, since the last batch may still be in hand; m_bBusy covers that
    // time.
    m_queueChanged.wait(guard, [&] { return m_queue.empty() && !m_bBusy; });
}

void CDeskward::ThreadProc()
{
    for (;;)
    {
        std::vector<Event> batch;
        {
            std::unique_lock guard(m_queueLock);
            // Cleared only here, after the previous batch has been committed, so whoever waited in
            // WaitIdle finds its changes written.
            m_bBusy = false;
            m_queueChanged.notify_all();
            m_queueChanged.wait(guard, [&] { return !m_queue.empty(); });
            while (!m_queue.empty() && batch.size() < kBatch)
            {
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
            // Set under the same lock that emptied the queue; otherwise WaitIdle could see an
            // empty queue and an idle worker while the batch is still to be handled.
            m_bBusy = true;
        }
        // Held for the whole batch, so MayWatch on another thread does not read the roots while
        // they change.
        std::lock_guard guard(m_lock);
        for (const Event& event : batch)
        {
            if (event.kind == Event::kExit)
            {
                // Commits what the events ahead of the exit in this batch have written. Events
                // behind it are not handled.
                EndWrites();
                Log().Info(u"Monitor Thread Proc Exited");
                std::lock_guard queue(m_queueLock);
                m_bBusy = false;
                m_queueChanged.notify_all();
                return;
            }
            Handle(event);
        }
        EndWrites();
    }
}

// Called ahead of each change but opens the transactions only at the first one. The set of
// databases must not change until EndWrites, which goes through the same list to commit.
void CDeskward::BeginWrites()
{
    if (m_bWriting)
    {
        return;
    }
    m_bWriting = true;
    for (const auto& database : m_databases)
    {
        (void)NCacheDBMgt_TransactionBegin(database->Handle());
    }
}

void CDeskward::EndWrites()
{
    if (!m_bWriting)
    {
        return;
    }
    m_bWriting = false;
    for (const auto& database : m_databases)
    {
        // Here 0 is the failure, unlike the item calls, where 0 is success.
        if (!NCacheDBMgt_TransactionCommit(database->Handle()))
        {
            Log().Error(u"the changes of a batch did not reach %s", database->Path().c_str());
        }
    }
}

void CDeskward::Handle(const Event& event)
{
    switch (event.kind)
    {
    case Event::kChange:
        BeginWrites();
        HandleChange(event);
        break;
    case Event::kGoOnline:
        // Both mode switches destroy the open databases, so the changes handled so far in this
        // batch are committed first.
        EndWrites();
        GoOnline();
        break;
    case Event::kGoOffline:
        EndWrites();
        GoOffline();
        break;
    case Event::kWatch:
        // A request names a folder and no extensions. A root already known keeps its databases; a
        // new one has none and records to the table until a later switch online finds a database
        // for it.
        if (CDirectoryInfo* root = EnsureRoot(WithSlash(event.path), u""))
        {
            if (root->Databases().empty())
            {
                root->SetOffline(true);
            }
        }
        break;
    case Event::kExit:
        break;
    }
}

void CDeskward::HandleChange(const Event& event)
{
    // An id that belongs to no root drops the change. This covers a root that the watcher refused,
    // as it was not kept.
    CDirectoryInfo* root = RootById(event.root);
    if (!root)
    {
        return;
    }
    bool ok = true;
    switch (event.code)
    {
    case DESKWARD_ADDED:
        Log().Debug(u"OnAdded,%s", event.path.c_str());
        ok = root->OnAdded(event.path);
        break;
    case DESKWARD_REMOVED:
        Log().Debug(u"OnRemoved,%s", event.path.c_str());
        ok = root->OnRemoved(event.path);
        break;
    case DESKWARD_MODIFIED:
        Log().Debug(u"OnModified, %s", event.path.c_str());
        ok = root->OnModified(event.path);
        break;
    case DESKWARD_RENAMED:
        Log().Debug(u"OnRenamed,old name: %s,new name %s", event.oldPath.c_str(),
                    event.path.c_str());
        ok = root->OnRenamed(event.oldPath, event.path);
        break;
    case DESKWARD_ROOT_BACK:
        Log().Debug(u"OnRootAdded,%s", event.path.c_str());
        ok = root->OnRootAdded();
        break;
    case DESKWARD_ROOT_GONE:
        Log().Debug(u"OnRootRemoved,%s", event.path.c_str());
        ok = root->OnRootRemoved();
        break;
    default:
        break;
    }
    // A failed change is only logged; it is neither repeated nor put into the table.
    if (!ok)
    {
        Log().Error(u"change %d of %s was not taken", static_cast<int>(event.code),
                    event.path.c_str());
    }
}

// The pointer stays good while roots are added, because the list owns each root on the heap and
// growing moves only the owners.
CDirectoryInfo* CDeskward::RootById(int id) const
{
    for (const auto& root : m_roots)
    {
        if (root->Id() == id)
        {
            return root.get();
        }
    }
    return nullptr;
}

// Finds the root by its exact text or makes it and starts its watch. Null means that the path is
// too long or the watcher refused it. The id given to the watcher as lType comes back with each
// change, and RootById finds the root by it.
CDirectoryInfo* CDeskward::EnsureRoot(const std::u16string& rootPath,
                                      const std::u16string& extensions)
{
    for (const auto& root : m_roots)
    {
        if (root->RootPath() == rootPath)
        {
            // A known root met again with extensions is handed to the watcher once more under its
            // old id, so that files of extensions new to it are told as well. A refusal here
            // leaves the root in use.
            if (!extensions.empty())
            {
                MonitorInfo info{};
                std::copy_n(rootPath.c_str(), std::min<std::size_t>(rootPath.size(), 259),
                            info.szPath);
                std::copy_n(extensions.c_str(), std::min<std::size_t>(extensions.size(), 511),
                            info.szFilter);
                info.lType = root->Id();
                info.bWatchSubtree = 1;
                (void)NDeskward_AddMonitorInfo(m_hWatcher, &info);
            }
            return root.get();
        }
    }
    // The path has to leave room for its terminator, which is why the copy below needs no limit of
    // its own.
    if (rootPath.size() >= DESKWARD_PATH_CHARS)
    {
        Log().Error(u"root %s does not fit", rootPath.c_str());
        return nullptr;
    }
    auto root = std::make_unique<CDirectoryInfo>(rootPath, m_nextRootId++, m_pTable.get());
    MonitorInfo info{};
    std::copy_n(rootPath.c_str(), rootPath.size(), info.szPath);
    std::copy_n(extensions.c_str(), std::min<std::size_t>(extensions.size(), 511), info.szFilter);
    info.lType = root->Id();
    info.bWatchSubtree = 1;
    // The root joins the list only once it is watched. A change told before that is not lost:
    // Callback merely queues it, and it is handled on this same thread after the root has been
    // added.
    if (NDeskward_AddMonitorInfo(m_hWatcher, &info) != S_OK)
    {
        Log().Error(u"root %s cannot be watched", rootPath.c_str());
        return nullptr;
    }
    m_roots.push_back(std::move(root));
    return m_roots.back().get();
}

// Opens the listed files, gathers the databases by root, then ties each root to its databases. The
// grouping comes first because a root needs the extensions of all its databases when its watch
// begins.
void CDeskward::OpenDatabases()
{
    for (const std::u16string& file : ListedDatabases(m_listKey))
    {
        auto database = std::make_unique<CFileCacheDBInfo>(file);
        if (!database->Open())
        {
            // Left out for this time only; its value stays in the list and is tried at the next
            // switch online.
            continue;
        }
        m_databases.push_back(std::move(database));
    }
    // A root's watch tells the files of every list its databases name.
    std::vector<std::pair<std::u16string, std::vector<CFileCacheDBInfo*>>> roots;
    for (const auto& database : m_databases)
    {
        for (const std::u16string& root : database->Roots())
        {
            auto it = std::find_if(roots.begin(), roots.end(),
                                   [&](const auto& entry) { return entry.first == root; });
            if (it == roots.end())
            {
                roots.push_back({root, {}});
                // push_back may have moved the entries and made the old iterator invalid.
                it = roots.end() - 1;
            }
            it->second.push_back(database.get());
        }
    }
    for (const auto& [path, databases] : roots)
    {
        std::set<std::u16string> seen;
        std::u16string extensions;
        for (CFileCacheDBInfo* database : databases)
        {
            for (const std::u16string& filter : database->Filters())
            {
                // Joins the lists without repeats, whatever the case: ".doc" and ".xls" of one
                // database and ".XLS" of another give ".doc;.xls".
                if (seen.insert(platform::base::ToLower(filter)).second)
                {
                    extensions += (extensions.empty() ? u"" : u";") + filter;
                }
            }
        }
        if (CDirectoryInfo* root = EnsureRoot(path, extensions))
        {
            for (CFileCacheDBInfo* database : databases)
            {
                root->AddDatabase(database);
            }
        }
    }
}

// Expects the transactions to be ended. The roots let go of their database pointers before the
// databases are destroyed. The watches stay, so from here on changes become rows of the table.
void CDeskward::GoOffline()
{
    Log().Info(u"Unload(offlineMode:%d)", 1);
    for (const auto& root : m_roots)
    {
        root->ClearDatabases();
        root->SetOffline(true);
    }
    m_databases.clear();
    m_bApplied.store(kOffline);
}

// Opens the databases afresh each time, so a list that changed meanwhile takes effect. Then come
// the replay and, if due, the comparison with the disk; only after both does the module count as
// online.
void CDeskward::GoOnline()
{
    Log().Info(u"Unload(offlineMode:%d)", 0);
    for (const auto& root : m_roots)
    {
        root->ClearDatabases();
    }
    m_databases.clear();
    OpenDatabases();
    for (const auto& root : m_roots)
    {
        // Must come before the replay: a root still marked offline would write the replayed
        // changes back into the table. Roots without a database go on recording.
        root->SetOffline(root->Databases().empty());
    }
    if (!Replay())
    {
        Log().Error(u"the replay stopped; the rest of the temporary table is kept");
        // Storing kOffline is what makes Step ask again. m_bReplayed stays set, so the next switch
        // that succeeds still compares the trees even if few rows are left by then.
        GoOffline();
        return;
    }
    // What changed while no host ran; after a replay, what the table's rows
    // cannot tell (a change of a name whose folder moved on before the
    // replay reads it).
    const bool replayed = m_bReplayed;
    m_bReplayed = false;
    if (m_bFirstOnline || replayed)
    {
        m_bFirstOnline = false;
        BeginWrites();
        for (const auto& root : m_roots)
        {
            if (!root->Databases().empty() && !root->Reconcile())
            {
                Log().Error(u"root %s could not be read in whole", root->RootPath().c_str());
            }
        }
        EndWrites();
    }
    m_bApplied.store(kOnline);
}

// Applies the waiting rows in their order, one chunk per transaction, and deletes what was
// applied. False means that a row failed or the table could not be read or trimmed; the rows not
// yet deleted wait for the next try.
bool CDeskward::Replay()
{
    if (m_pTable->CountPending() == 0)
    {
        return true;
    }
    // Set before the first row, so a replay that breaks off half way counts as well.
    m_bReplayed = true;
    std::int64_t done = 0;
    std::vector<TempChangeRow> rows;
    for (;;)
    {
        if (!m_pTable->ReadPending(done, kReplayChunk, &rows))
        {
            return false;
        }
        if (rows.empty())
        {
            break;
        }
        BeginWrites();
        bool ok = true;
        for (const TempChangeRow& row : rows)
        {
            for (const auto& root : m_roots)
            {
                if (!platform::base::EqualsNoCase(root->RootPath(), row.rootPath) ||
                    root->Databases().empty())
                {
                    continue;
                }
                // For rows about the root itself the name is empty, and this is the root's own
                // path.
                const std::u16string path = root->RootPath() + row.name;
                switch (row.action)
                {
                case kActionAdded:
                    ok = root->OnAdded(path);
                    break;
                case kActionRemoved:
                    ok = root->OnRemoved(path);
                    break;
                case kActionModified:
                    ok = root->OnModified(path);
                    break;
                case kActionRenamed:
                    // Without an old name there is nothing to move, so the new name is just
                    // brought up to date.
                    ok = row.oldName.empty()
                             ? root->OnModified(path)
                             : root->OnRenamed(root->RootPath() + row.oldName, path);
                    break;
                case kActionRootBack:
                    ok = root->OnRootAdded();
                    break;
                case kActionRootGone:
                    ok = root->OnRootRemoved();
                    break;
                case kActionTempRename:
                    ok = root->OnTempFileRename(path);
                    break;
                default:
                    break;
                }
                if (!ok)
                {
                    break;
                }
            }
            if (!ok)
            {
                Log().Error(u"replay of row %ld (action %d, %s) failed",
                            static_cast<long>(row.itemId), row.action, row.name.c_str());
                break;
            }
            // Moves on only after the whole row has succeeded. If row 14 of 11 to 15 fails, done
            // is 13: rows 11 to 13 are deleted, 14 and 15 stay.
            done = row.itemId;
        }
        // The commit comes before the delete. If the process ends between the two, the rows are
        // applied a second time instead of being lost.
        EndWrites();
        if (done > 0 && !m_pTable->DeleteUpTo(done))
        {
            return false;
        }
        // Tested only after the delete, so the rows ahead of the failed one do not run again next
        // time.
        if (!ok)
        {
            return false;
        }
    }
    return true;
}

bool CDeskward::IsWatchedProgramRunning() const
{
    const std::vector<platform::proc::ProcessEntry> processes = platform::proc::SnapshotProcesses();
    for (const std::u16string& name : m_watchList)
    {
        // A process may be listed without the extension, so "TSY.exe" is also looked for as "TSY".
        // The length test keeps a bare ".exe" from becoming an empty name.
        const std::u16string bare =
            name.size() > 4 && platform::base::EqualsNoCase(name.substr(name.size() - 4), u".exe")
                ? name.substr(0, name.size() - 4)
                : name;
        for (const auto& process : processes)
        {
            if (platform::base::EqualsNoCase(process.exeFile, name) ||
                platform::base::EqualsNoCase(process.exeFile, bare))
            {
                return true;
            }
        }
    }
    return false;
}

// Accepts a folder in the user's profile or in a root that has a database, each of these top
// folders included.
bool CDeskward::MayWatch(const std::filesystem::path& folder) const
{
    std::error_code error;
    // Resolves links first, so a link inside the profile that leads elsewhere is judged by its
    // target.
    const std::filesystem::path real = std::filesystem::canonical(folder, error);
    if (error || !std::filesystem::is_directory(real, error))
    {
        return false;
    }
    const auto below = [&](const std::filesystem::path& base)
    {
        const std::filesystem::path top = std::filesystem::weakly_canonical(base, error);
        // Compares whole path components, not characters: "/home/ab" is not below "/home/a". All
        // of the base's components must be matched.
        const auto [end, unused] = std::mismatch(top.begin(), top.end(), real.begin(), real.end());
        (void)unused;
        return !top.empty() && end == top.end();
    };
    if (const auto home = platform::fs::GetKnownFolder(platform::fs::KnownFolder::Profile))
    {
        if (below(*home))
        {
            return true;
        }
    }
    // Waits while the worker handles a batch, as that is when the roots may change. The cast is
    // needed because the method is const.
    std::lock_guard guard(const_cast<std::mutex&>(m_lock));
    for (const auto& root : m_roots)
    {
        // A root without databases does not count, so a folder that was itself only requested
        // opens no way to others.
        if (!root->Databases().empty() && below(PathFromWide(root->RootPath())))
        {
            return true;
        }
    }
    return false;
}

// One round of supervision: passes on the requests to watch folders, then asks for the mode that
// fits the running programs. It does none of that work itself but queues it for the worker.
void CDeskward::Step()
{
    for (const std::u16string& folder : m_shared.Take())
    {
        if (!MayWatch(PathFromWide(folder)))
        {
            Log().Error(u"request to watch %s refused: not an own folder of the user",
                        folder.c_str());
            continue;
        }
        Event event;
        event.kind = Event::kWatch;
        // The resolved path becomes the root's text, so two requests that reach one folder by
        // different links share a root.
        event.path = WideFromPath(std::filesystem::canonical(PathFromWide(folder)));
        Post(std::move(event));
    }
    // The databases are left alone while one of the watched programs runs.
    const int wanted = IsWatchedProgramRunning() ? kOffline : kOnline;
    // A replay that failed left the module offline: ask again.
    if (wanted != m_nPosted || (wanted == kOnline && m_bApplied.load() == kOffline))
    {
        bool pending = false;
        {
            std::lock_guard guard(m_queueLock);
            // Until the worker gets to the request, m_bApplied still reads offline; without this
            // test each call would queue another one.
            pending = std::any_of(m_queue.begin(), m_queue.end(),
                                  [](const Event& e) { return e.kind == Event::kGoOnline; });
        }
        // A change of the wanted mode is posted even if an older switch still waits; the queue
        // keeps their order, so the latest one decides.
        if (!pending || wanted != m_nPosted)
        {
            Event change;
            change.kind = wanted == kOnline ? Event::kGoOnline : Event::kGoOffline;
            Post(std::move(change));
            m_nPosted = wanted;
        }
    }
}
} // namespace Sentrybox
