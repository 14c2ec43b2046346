/*
 * Follows one root folder through inotify and turns the kernel's events into change records for
 * the caller's callback. InitMonitorParams opens the watch and tells the root's loss or return;
 * ReadChanges then feeds batches of events to HandleBatch, which keeps the table of watched
 * folders in step and reports through Report and Call. Folder names in the tables are relative to
 * the root and end in a slash, the root itself being empty. The tables follow the event queue and
 * not the disk, which may be ahead of it, so moves and first reads need OnQuiet to settle what no
 * later event explains.
 */
#include "lib/foldermonitor/DirectoryInfo.h"

#include "lib/foldermonitor/ExcludePath.h"
#include "lib/foldermonitor/Logging.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Deskward
{
namespace
{
using Clock = std::chrono::steady_clock;

// File and folder names, attributes, sizes, writes, creation: no reads.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// How long a rename half waits for its partner, and a folder's first read
// for the creation events of what it found, before a quiet pass settles them.
constexpr auto kSettle = std::chrono::milliseconds(5);

// Follows symbolic links, so a link to a folder counts as a folder in a record, although the
// watches below the root do not follow links. A missing path gives false.
bool IsDirectory(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The text must be shorter than the field, at most 259 characters, to leave room for the
// terminator; nothing is checked here, Report does so before it calls.
void CopyField(WCHAR (&field)[DESKWARD_PATH_CHARS], std::u16string_view text)
{
    std::copy(text.begin(), text.end(), field);
    field[text.size()] = 0;
}
} // namespace

// The root path must end in a separator, because relative names are appended to it directly.
// m_strRootBytes is made from m_strRootPath, so the class must declare the path first. The exclude
// list is kept as a pointer and has to outlive this object.
CDirectoryInfo::CDirectoryInfo(std::u16string rootPath, std::u16string extensions,
                               std::int32_t lType, bool bWatchSubtree, const CExcludePath* pExclude,
                               DirectoryChangeCallback pfnCallback, void* pContext)
    : m_strRootPath(std::move(rootPath)),
      m_strRootBytes(platform::fs::PathFromWide(m_strRootPath).native()),
      m_bWatchSubtree(bWatchSubtree), m_pfnCallback(pfnCallback), m_pContext(pContext),
      m_pExclude(pExclude)
{
    m_filters.AddFirst(lType, std::move(extensions));
}

CDirectoryInfo::~CDirectoryInfo()
{
    CloseWatch();
}

// 0 for a root that is there, 1 for a missing one: the same codes that m_nStatus and m_nNewStatus
// hold.
int CDirectoryInfo::FindStatus() const
{
    return IsDirectory(m_strRootBytes) ? 0 : 1;
}

// Acts on the difference between m_nNewStatus and m_nStatus, then opens a watch if there is none.
// The disk is asked again, so an outdated status is not told: if the root was deleted and made
// anew before the events were read, m_nNewStatus is 1 but the folder is present, so code 7 is left
// out, and a later call with status 0 tells code 6.
void CDirectoryInfo::InitMonitorParams()
{
    bool bBack = false;
    if (m_nNewStatus != m_nStatus)
    {
        CloseWatch();
        const bool bPresent = IsDirectory(m_strRootBytes);
        if (m_nNewStatus == 1 && !bPresent)
        {
            ReportRoot(DESKWARD_ROOT_GONE);
            Log().Debug(u"Remove Root Path OnRootRemoved(%s), OfflineMode(%d)",
                        m_strRootPath.c_str(), static_cast<int>(m_bOfflineMode));
        }
        bBack = m_nNewStatus == 0 && bPresent;
        m_nStatus = m_nNewStatus;
        Log().Debug(u"InitMonitorParams m_newStatus(%d)", m_nNewStatus);
    }
    if (m_hNotify < 0)
    {
        OpenWatch();
    }
    // Told once watched, so that a caller who reads the tree again misses nothing.
    if (bBack)
    {
        // The return told next already makes the caller read the tree again; with the flag left
        // set, TellLostWatches would tell a second one.
        m_bWatchesLost = false;
        ReportRoot(DESKWARD_ROOT_BACK);
        Log().Debug(u"Reback Root Path OnRootAdded(%s), OfflineMode(%d)", m_strRootPath.c_str(),
                    static_cast<int>(m_bOfflineMode));
    }
    TellLostWatches();
}

void CDirectoryInfo::OpenWatch()
{
    // Nonblocking, so that ReadBatch on an empty queue gets EAGAIN instead of hanging the thread.
    const int hNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (hNotify < 0)
    {
        Log().Error(u"ReadDirectoryChangesW Failed(%d)", errno);
        return;
    }
    const int nWatch = inotify_add_watch(hNotify, m_strRootBytes.c_str(), kWatchMask | IN_ONLYDIR);
    if (nWatch < 0)
    {
        close(hNotify); // the root is missing: the presence check finds it again
        return;
    }
    // Stored once the root's watch stands, so a negative m_hNotify means that nothing is watched
    // and InitMonitorParams tries again.
    m_hNotify = hNotify;
    m_nRootWatch = nWatch;
    m_mapWatches[nWatch] = "";
    if (m_bWatchSubtree)
    {
        // No list is passed: what the tree already holds is watched but not told as added.
        WatchBelow("", nullptr);
    }
}

// Closing the descriptor drops its watches and queued events. The tables are emptied with it,
// because a new inotify instance may hand out the same watch numbers for other folders.
void CDirectoryInfo::CloseWatch()
{
    if (m_hNotify >= 0)
    {
        close(m_hNotify);
    }
    m_hNotify = -1;
    m_nRootWatch = -1;
    m_mapWatches.clear();
    m_mapFoundAt.clear();
    m_setUnwatched.clear();
    m_pendingMove.reset();
    m_setScanned.clear();
}

// Relies on inotify returning the existing number when a folder is already watched, under whatever
// name. kNew therefore means a first watch, kKnown a folder met before, kGone one that vanished or
// is no folder now, and kFailed any other error.
CDirectoryInfo::WatchResult CDirectoryInfo::AddWatch(const std::string& folder, int* pWatch)
{
    const std::string path = m_strRootBytes + folder;
    const int nWatch =
        inotify_add_watch(m_hNotify, path.c_str(), kWatchMask | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (pWatch)
    {
        *pWatch = nWatch;
    }
    if (nWatch < 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
        {
            // It may have been moved on, with the event still queued. The name is kept so that
            // RenameWatched can try again under the new one.
            m_setUnwatched.insert(folder);
            return WatchResult::kGone;
        }
        if (errno == ENOSPC || errno == ENOMEM)
        {
            m_bWatchesLost = true;
            if (!m_bWatchLimitLogged)
            {
                m_bWatchLimitLogged = true;
                Log().Error(u"Watch limit reached: %s and the folders after it are not watched",
                            platform::base::Utf8ToUtf16Escaped(path).c_str());
            }
        }
        return WatchResult::kFailed;
    }
    m_setUnwatched.erase(folder);
    const auto [watch, added] = m_mapWatches.try_emplace(nWatch, folder);
    if (!added && watch->second != folder)
    {
        // The table keeps the old name, since queued events still refer to it, and the new place
        // is noted apart. If watch 5 is "a/" and the folder is found at "new/a/", m_mapWatches[5]
        // stays "a/" and m_mapFoundAt[5] becomes "new/a/".
        m_mapFoundAt[nWatch] = folder;
    }
    return added ? WatchResult::kNew : WatchResult::kKnown;
}

// Watches the folders below the given one and, if asked, lists what it finds, each folder ahead of
// its contents. The caller must have watched the folder itself before: an entry made during the
// read is then seen by the read, by an event or by both, but not missed.
void CDirectoryInfo::WatchBelow(const std::string& folder, std::vector<std::string>* pFound)
{
    std::vector<std::pair<std::string, bool>> entries;
    const std::string path = m_strRootBytes + folder;
    if (DIR* dir = opendir(path.c_str()))
    {
        while (const dirent* entry = readdir(dir))
        {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..")
            {
                continue;
            }
            bool isDirectory = entry->d_type == DT_DIR;
            // Some file systems do not fill in the type. lstat is used so that a link to a folder
            // stays a link and cannot lead the walk round in circles.
            if (entry->d_type == DT_UNKNOWN)
            {
                struct stat info
                {
                };
                isDirectory =
                    lstat((path + entry->d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            }
            entries.emplace_back(name, isDirectory);
        }
        closedir(dir);
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isDirectory] : entries)
    {
        const std::string relative = folder + name;
        // A folder watched already moved here: the events of its move, still
        // queued, take its watches along.
        const bool watched = isDirectory && AddWatch(relative + "/") == WatchResult::kNew;
        if (pFound)
        {
            pFound->push_back(relative);
        }
        if (watched)
        {
            WatchBelow(relative + "/", pFound);
        }
    }
}

// Remembers each name it tells, because the creation event of the same entry may still be queued;
// HandleBatch then drops that event. The caller follows up with Expect, so that OnQuiet does not
// clear the names too early.
void CDirectoryInfo::TellFound(const std::vector<std::string>& found)
{
    for (const std::string& name : found)
    {
        Report(DESKWARD_ADDED, name);
        m_setScanned.insert(name);
    }
}

void CDirectoryInfo::ReadMovedOn(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders)
    {
        // What happened in it while it was not watched was not seen: the
        // caller forgets what it knows of it and reads it again.
        WatchBelow(folder, nullptr);
        // The names come with their final slash, which a record's path does not carry: "b/a/" is
        // told as "b/a".
        const std::string name = folder.substr(0, folder.size() - 1);
        Report(DESKWARD_REMOVED, name);
        Report(DESKWARD_ADDED, name);
    }
}

// Gives the watched folders under the old name their new one and returns those that get their
// first watch only now, which the caller hands to ReadMovedOn after telling the rename. The slash
// in the prefix protects neighbours: from "a" to "b", "a/x/" becomes "b/x/" while "ab/" stays.
std::vector<std::string> CDirectoryInfo::RenameWatched(const std::string& oldName,
                                                       const std::string& newName)
{
    const std::string oldPrefix = oldName + "/";
    const std::string newPrefix = newName + "/";
    for (auto& [nWatch, folder] : m_mapWatches)
    {
        if (folder.starts_with(oldPrefix))
        {
            if (folder.size() == oldPrefix.size())
            {
                m_mapFoundAt.erase(nWatch); // its move came
            }
            folder = newPrefix + folder.substr(oldPrefix.size());
        }
    }
    // Collected first and watched afterwards, because AddWatch itself inserts into and erases from
    // m_setUnwatched, which must not happen while erase_if walks it.
    std::vector<std::string> moved;
    std::erase_if(m_setUnwatched,
                  [&](const std::string& unwatched)
                  {
                      if (!unwatched.starts_with(oldPrefix))
                      {
                          return false;
                      }
                      moved.push_back(newPrefix + unwatched.substr(oldPrefix.size()));
                      return true;
                  });
    std::vector<std::string> toRead;
    for (const std::string& folder : moved)
    {
        if (AddWatch(folder) == WatchResult::kNew)
        {
            toRead.push_back(folder);
        }
    }
    return toRead;
}

// For a folder that left the tree. Its watches would otherwise go on delivering events from
// outside under the old names. Removing a watch queues a last IN_IGNORED, which HandleBatch skips
// because the number is no longer in the table.
void CDirectoryInfo::ForgetWatched(const std::string& name)
{
    const std::string prefix = name + "/";
    std::erase_if(m_mapWatches,
                  [&](const auto& watch)
                  {
                      if (!watch.second.starts_with(prefix))
                      {
                          return false;
                      }
                      inotify_rm_watch(m_hNotify, watch.first);
                      m_mapFoundAt.erase(watch.first);
                      return true;
                  });
    ForgetUnwatched(prefix);
}

void CDirectoryInfo::ForgetUnwatched(const std::string& prefix)
{
    std::erase_if(m_setUnwatched,
                  [&](const std::string& unwatched) { return unwatched.starts_with(prefix); });
}

bool CDirectoryInfo::ReadChanges()
{
    return ReadBatch() > 0;
}

// Returns the bytes handled, which GoOnline counts; 0 stands for an empty queue, an interrupted
// read, an error or no watch. Any error but EAGAIN and EINTR is treated as the loss of the root.
std::size_t CDirectoryInfo::ReadBatch()
{
    if (m_hNotify < 0)
    {
        return 0;
    }
    const ssize_t size = read(m_hNotify, m_buffer.data(), m_buffer.size());
    if (size <= 0)
    {
        if (size < 0 && errno != EAGAIN && errno != EINTR)
        {
            Log().Error(u"ReadDirectoryChangesW Failed(%d)", errno);
            OnRootLost();
        }
        return 0;
    }
    HandleBatch(static_cast<std::size_t>(size));
    // After the whole batch, so that several failed watches in it lead to a single report.
    TellLostWatches();
    return static_cast<std::size_t>(size);
}

void CDirectoryInfo::HandleBatch(std::size_t size)
{
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= size)
    {
        inotify_event event;
        // Copied out, since an event at an arbitrary offset of a character buffer need not be
        // aligned for its type.
        std::memcpy(&event, m_buffer.data() + offset, sizeof event);
        const char* rawName = m_buffer.data() + offset + sizeof event;
        offset += sizeof event + event.len;
        if ((event.mask & IN_Q_OVERFLOW) != 0)
        {
            OnOverflow();
            // The watches have been replaced, so the rest of the buffer speaks of numbers that no
            // longer mean the same folders. The return after OnRootLost below has the same reason.
            return;
        }
        // A rename half whose partner is not next moved out of the tree: its
        // folders' watches go before anything else is looked up in them.
        if (m_pendingMove &&
            ((event.mask & IN_MOVED_TO) == 0 || event.cookie != m_pendingMove->cookie))
        {
            FlushPendingMove();
        }
        const auto watch = m_mapWatches.find(event.wd);
        if (watch == m_mapWatches.end())
        {
            continue; // a watch given up, whose last events still come
        }
        if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0)
        {
            if (event.wd == m_nRootWatch)
            {
                OnRootLost();
                return;
            }
            // IN_IGNORED is the last event of a watch, so its entry goes here and not at
            // IN_DELETE_SELF or IN_MOVE_SELF, after which more may follow.
            if ((event.mask & IN_IGNORED) != 0)
            {
                m_mapFoundAt.erase(event.wd);
                m_mapWatches.erase(watch);
            }
            continue; // its parent's watch tells what became of it
        }
        // The kernel pads names with zero bytes, hence strnlen: "one.mp3" comes with a length of
        // 16, and under the watch "Music/" gives "Music/one.mp3".
        const std::string name = watch->second + std::string(rawName, strnlen(rawName, event.len));
        const bool isDirectory = (event.mask & IN_ISDIR) != 0;
        if ((event.mask & IN_MOVED_FROM) != 0)
        {
            m_setScanned.erase(name);
            // Not told yet: with the next event it becomes a rename if that is the IN_MOVED_TO
            // with the same cookie, otherwise a removal. If no event follows, OnQuiet settles it.
            m_pendingMove = PendingMove{event.cookie, name, isDirectory};
            Expect(Clock::now());
        }
        else if ((event.mask & IN_MOVED_TO) != 0 && m_pendingMove)
        {
            // The cookies match here, because a half with another cookie was flushed above.
            const PendingMove moved = std::move(*m_pendingMove);
            m_pendingMove.reset();
            const std::vector<std::string> toRead = moved.bIsDirectory
                                                        ? RenameWatched(moved.strName, name)
                                                        : std::vector<std::string>();
            // A folder that moved on again since is still told as one: what
            // was below its old name went with it.
            Report(DESKWARD_RENAMED, name, moved.strName, moved.bIsDirectory);
            // After the rename was told, since these folders are reported under names the caller
            // learns from it.
            ReadMovedOn(toRead);
        }
        else if ((event.mask & (IN_MOVED_TO | IN_CREATE)) != 0)
        {
            if (m_setScanned.erase(name) != 0)
            {
                continue; // told by the first read of its folder
            }
            // Watched before it is told, its whole tree, so that whatever
            // happens in it after the caller read it is seen. What was
            // created in a new folder before its watch existed is told by
            // reading the folder; what moved in with a folder came with it.
            const bool created = (event.mask & IN_CREATE) != 0;
            int nWatch = -1;
            // From here on, watch is the result and hides the table entry of the same name above.
            // kFailed also stands for no attempt: a file, or a root watched without its subtree.
            const WatchResult watch = isDirectory && m_bWatchSubtree ? AddWatch(name + "/", &nWatch)
                                                                     : WatchResult::kFailed;
            std::vector<std::string> toRead;
            std::vector<std::string> found;
            if (watch == WatchResult::kNew)
            {
                WatchBelow(name + "/", created ? &found : nullptr);
            }
            else if (watch == WatchResult::kKnown && m_mapWatches[nWatch] != name + "/")
            {
                // Watched already: the other half of its move was lost.
                const std::string known = m_mapWatches[nWatch];
                // The table still has the folder under its old name, so its entries are renamed,
                // as a complete pair of move events would have done.
                toRead = RenameWatched(known.substr(0, known.size() - 1), name);
            }
            Report(DESKWARD_ADDED, name);
            if (!found.empty())
            {
                TellFound(found);
                Expect(Clock::now());
            }
            ReadMovedOn(toRead);
        }
        else if ((event.mask & IN_DELETE) != 0)
        {
            // If the name is created again, that event is news and must not be taken for the one
            // the first read already covered.
            m_setScanned.erase(name);
            if (isDirectory)
            {
                // Only the names without a watch are dropped here; a watched folder's entry goes
                // with its own IN_IGNORED.
                ForgetUnwatched(name + "/");
            }
            Report(DESKWARD_REMOVED, name);
        }
        else if ((event.mask & (IN_MODIFY | IN_ATTRIB)) != 0)
        {
            Report(DESKWARD_MODIFIED, name);
        }
    }
}

void CDirectoryInfo::Expect(Clock::time_point now)
{
    m_quietAfter = now + kSettle;
}

// Needs a pending move. A folder's half without a partner has two explanations: it left the tree,
// or it went into a folder not yet watched. In the second case, "a" moved to "new/a" was noted in
// m_mapFoundAt when "new" was read, so its watches are kept and renamed; the arrival was told by
// that read, and only the removal of "a" remains to tell.
void CDirectoryInfo::FlushPendingMove()
{
    const PendingMove moved = std::move(*m_pendingMove);
    m_pendingMove.reset();
    std::vector<std::string> toRead;
    if (moved.bIsDirectory)
    {
        const std::string folder = moved.strName + "/";
        const auto watch = std::find_if(m_mapWatches.begin(), m_mapWatches.end(),
                                        [&](const auto& entry) { return entry.second == folder; });
        const auto found =
            watch == m_mapWatches.end() ? m_mapFoundAt.end() : m_mapFoundAt.find(watch->first);
        if (found != m_mapFoundAt.end())
        {
            // It went to a folder that was not watched yet, whose read found
            // it there.
            const std::string there = found->second;
            toRead = RenameWatched(moved.strName, there.substr(0, there.size() - 1));
        }
        else
        {
            ForgetWatched(moved.strName); // it left the tree
        }
    }
    Report(DESKWARD_REMOVED, moved.strName);
    ReadMovedOn(toRead);
}

// Returns true while something still waits for its time, so that the caller knows to ask again.
// Once the settling time has passed, a waiting half is told as a removal and the names of the
// first reads are forgotten, since their creation events would have come by now.
bool CDirectoryInfo::OnQuiet(Clock::time_point now)
{
    if (now < m_quietAfter)
    {
        return m_pendingMove || !m_setScanned.empty();
    }
    if (m_pendingMove)
    {
        FlushPendingMove();
    }
    m_setScanned.clear();
    return false;
}

void CDirectoryInfo::OnRootLost()
{
    // Closed here as well, because InitMonitorParams closes the watch only when the status
    // changes, and it may be 1 already.
    CloseWatch();
    m_nNewStatus = 1;
    InitMonitorParams();
}

// With events missing, the tables can no longer be followed, so they are built anew from the disk.
// The new watch stands before the report, so changes made while the caller reads the tree again
// are seen. If it cannot be opened, nothing is told here.
void CDirectoryInfo::OnOverflow()
{
    Log().Error(
        u"The change queue of %s overflowed: changes were lost, reported as the root's return",
        m_strRootPath.c_str());
    CloseWatch();
    OpenWatch();
    m_bWatchesLost = false;
    if (!m_bOfflineMode && m_hNotify >= 0)
    {
        ReportRoot(DESKWARD_ROOT_BACK);
    }
}

// Tells the root's return after folders could not be watched, so that the caller reads the tree
// again. The flag is cleared first, and in offline mode nothing is told.
void CDirectoryInfo::TellLostWatches()
{
    if (!m_bWatchesLost)
    {
        return;
    }
    m_bWatchesLost = false;
    if (!m_bOfflineMode && m_hNotify >= 0)
    {
        ReportRoot(DESKWARD_ROOT_BACK);
    }
}

// Works through the events from before the start while still offline: Report drops them, but the
// tables of watched folders are brought up to date.
void CDirectoryInfo::GoOnline()
{
    // Exactly what was queued until now: a folder that keeps changing must
    // not keep the start from returning.
    int queued = 0;
    if (m_hNotify >= 0 && ioctl(m_hNotify, FIONREAD, &queued) == 0)
    {
        for (std::size_t left = static_cast<std::size_t>(queued); left > 0;)
        {
            const std::size_t size = ReadBatch();
            if (size == 0)
            {
                break;
            }
            // A batch can hold events that came after the count, so the subtraction is capped:
            // with 1000 bytes left and a batch of 1600, left becomes 0 instead of wrapping round.
            left -= std::min(left, size);
        }
    }
    if (m_pendingMove)
    {
        // Settled before going online, so a removal from before the start is not told. A partner
        // that arrives later is then told as an addition.
        FlushPendingMove();
    }
    m_setScanned.clear();
    m_bOfflineMode = false;
}

void CDirectoryInfo::Report(std::int32_t lCode, std::string_view name, std::string_view oldName,
                            bool bFolder)
{
    if (!m_pfnCallback || m_bOfflineMode)
    {
        return;
    }
    const std::u16string path = m_strRootPath + platform::base::Utf8ToUtf16Escaped(name);
    const std::u16string oldPath = lCode == DESKWARD_RENAMED
                                       ? m_strRootPath + platform::base::Utf8ToUtf16Escaped(oldName)
                                       : std::u16string();
    // Strictly shorter, for the terminator: 259 characters fit, 260 do not. The old path is empty
    // except for a rename and then fits.
    const bool newFits = path.size() < DESKWARD_PATH_CHARS;
    const bool oldFits = oldPath.size() < DESKWARD_PATH_CHARS;
    if (!newFits || !oldFits)
    {
        Log().Error(u"Path too long for a change record, not reported: %s",
                    (newFits ? oldPath : path).c_str());
        // Of a rename, the half that fits is told for what it is to the caller.
        if (lCode == DESKWARD_RENAMED && newFits)
        {
            // The inner call carries a code other than the rename's, so it cannot come back to
            // this branch.
            Report(DESKWARD_ADDED, name);
        }
        else if (lCode == DESKWARD_RENAMED && oldFits)
        {
            Report(DESKWARD_REMOVED, oldName);
        }
        return;
    }
    if (m_pExclude && m_pExclude->IsExcluded(path))
    {
        return;
    }
    DirectoryChangeRecord record{};
    record.lCode = lCode;
    // A removed path can no longer be asked what it was, so the flag stays 0, and the call below
    // tells all filter entries whatever the extension. bFolder covers a renamed folder that has
    // already moved on and is not found at this name.
    if (lCode != DESKWARD_REMOVED)
    {
        record.bIsDirectory = (bFolder || IsDirectory(m_strRootBytes + std::string(name))) ? 1 : 0;
    }
    CopyField(record.szPath, path);
    CopyField(record.szOldPath, oldPath);
    Call(record, lCode == DESKWARD_REMOVED, oldPath);
}

// Does not look at m_bOfflineMode: OnOverflow and TellLostWatches test it themselves, while
// InitMonitorParams tells the root's loss and return offline too.
void CDirectoryInfo::ReportRoot(std::int32_t lCode)
{
    if (!m_pfnCallback)
    {
        return;
    }
    std::u16string_view root = m_strRootPath;
    if (root.size() > 1)
    {
        // Drops the final separator, "/media/music/" becoming "/media/music", but leaves a root of
        // a single character whole.
        root.remove_suffix(1);
    }
    DirectoryChangeRecord record{};
    record.lCode = lCode;
    record.bIsDirectory = lCode == DESKWARD_ROOT_BACK ? 1 : 0;
    CopyField(record.szPath, root);
    Call(record, true, {});
}

// Calls back once for each filter entry that matches, with the same record and that entry's type,
// so one change may be told several times. Folders pass any filter. A rename also passes by its
// old name: "x.mp3" renamed to "x.tmp" is told to a ".mp3" entry, which would otherwise keep a
// file that is gone.
void CDirectoryInfo::Call(DirectoryChangeRecord& record, bool bTellAll, std::u16string_view oldPath)
{
    const std::u16string_view path(record.szPath);
    for (const FilterEntry& entry : m_filters.Entries())
    {
        record.lType = entry.lType;
        if (bTellAll || record.bIsDirectory != 0 || MatchFilter(entry.strExtensions, path) ||
            (!oldPath.empty() && MatchFilter(entry.strExtensions, oldPath)))
        {
            m_pfnCallback(m_pContext, record.lCode, 0, &record, 0);
        }
    }
}
} // namespace Deskward
