#pragma once

// Watches one root folder for a monitor (CDeskward) and tells its callback
// what was added, removed, modified or renamed below it, and when the root
// itself goes or comes back.
//
// Guarantees: one inotify instance per root and one watch per folder (the
// whole tree when watching the subtree). A new folder is watched and read at
// once, so what is created in it before its watch exists is still told; one
// that moved on before it could be watched is watched where the rename of it
// or of a folder above it says it went, and told there as removed and added
// again (what happened in it meanwhile was not seen). A watch keeps the name
// its folder had when the events still queued for it happened, also when a
// read that lags behind the tree finds the folder elsewhere. The two halves
// of a rename are paired by their cookie; a half whose partner never comes
// is told as a removal (moved out) or an addition (moved in). A folder's
// rename is told as a folder's (so past every filter) even when the folder
// moved on before it is told. A kernel queue that overflowed is logged and
// told as the root's return (code 6: whatever the caller knows of the tree
// must be read again) after the watches are rebuilt; nothing is ever told
// twice. A folder that cannot be watched for the system's watch limit is
// told the same way, after the batch (or the arming) that met the limit, so
// the caller reads the tree again; the limit is logged once. A path that
// does not fit a record's field is refused with a log line, never cut.
// Not guaranteed: changes while the root is missing or while the monitor is
// stopped are lost; so are changes in a folder past the watch limit after
// the caller was told.
// Costs: one descriptor and a 32 KiB buffer per root, one kernel watch per
// folder; arming a root walks its tree once. Every call runs under the
// monitor's lock, callbacks included.

#include "lib/foldermonitor/DeskwardTypes.h"
#include "lib/foldermonitor/FilterList.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Deskward
{
class CExcludePath;

class CDirectoryInfo
{
public:
    // rootPath ends with the separator. The first filter entry is added
    // whatever its list holds.
    CDirectoryInfo(std::u16string rootPath, std::u16string extensions, std::int32_t lType,
                   bool bWatchSubtree, const CExcludePath* pExclude,
                   DirectoryChangeCallback pfnCallback, void* pContext);
    virtual ~CDirectoryInfo();

    CDirectoryInfo(const CDirectoryInfo&) = delete;
    CDirectoryInfo& operator=(const CDirectoryInfo&) = delete;

    const std::u16string& RootPath() const { return m_strRootPath; }

    // Presence: 0 present, 1 missing. The monitor's check sets the new
    // status; InitMonitorParams tells a change (codes 6 and 7) and opens the
    // watch when there is none.
    int Status() const { return m_nStatus; }
    // What a presence check finds now.
    int FindStatus() const;
    void SetNewStatus(int nStatus) { m_nNewStatus = nStatus; }
    void InitMonitorParams();

    bool IsOpen() const { return m_hNotify >= 0; }
    int Descriptor() const { return m_hNotify; }
    // Reads and handles one batch of what the kernel queued; false when
    // there was nothing.
    bool ReadChanges();
    // No batch came: a rename half whose partner did not follow in time is
    // told for what it is. True while something still waits for that.
    bool OnQuiet(std::chrono::steady_clock::time_point now);

    // While offline, changes are read and only kept track of, never told.
    // Going online drops what was queued while offline and tells
    // everything after.
    bool IsOffline() const { return m_bOfflineMode; }
    void GoOffline() { m_bOfflineMode = true; }
    void GoOnline();

    CFilterList& Filters() { return m_filters; }

private:
    struct PendingMove
    {
        std::uint32_t cookie = 0;
        std::string strName; // root-relative
        bool bIsDirectory = false;
    };

    enum class WatchResult
    {
        kFailed,
        kGone,  // not there (any more): kept for the rename that says where it went
        kNew,   // watched now
        kKnown, // watched already
    };
    // The bytes of the batch read and handled; 0 when nothing was queued.
    std::size_t ReadBatch();
    void OpenWatch();
    void CloseWatch();
    // Watches the folder (ends with '/'). A folder watched already keeps the
    // name the map has: the events of its move are still to come and name
    // it.
    WatchResult AddWatch(const std::string& folder, int* pWatch = nullptr);
    // Watches the folder's subfolders (folder ends with '/'); with pFound,
    // collects every entry found, to be told as added once all are watched.
    void WatchBelow(const std::string& folder, std::vector<std::string>* pFound);
    void TellFound(const std::vector<std::string>& found);
    // Folders watched at last after they moved on: told, once the rename is,
    // as removed and added again.
    void ReadMovedOn(const std::vector<std::string>& folders);
    // The folder's watches follow its rename; a folder below it that could
    // not be watched before is watched where it is now, and returned.
    std::vector<std::string> RenameWatched(const std::string& oldName, const std::string& newName);
    void ForgetWatched(const std::string& name);
    void ForgetUnwatched(const std::string& prefix);
    void HandleBatch(std::size_t size);
    void FlushPendingMove();
    void OnRootLost();
    void OnOverflow();
    // A folder went unwatched since the last report: tells the root's return.
    void TellLostWatches();
    void Expect(std::chrono::steady_clock::time_point now);

    // bFolder: the event named a folder, which counts even when it is gone.
    void Report(std::int32_t lCode, std::string_view name, std::string_view oldName = {},
                bool bFolder = false);
    void ReportRoot(std::int32_t lCode);
    void Call(DirectoryChangeRecord& record, bool bTellAll, std::u16string_view oldPath);

    std::u16string m_strRootPath;
    std::string m_strRootBytes; // the root as the file system names it, with its final '/'
    int m_nStatus = 0;
    int m_nNewStatus = 0;
    int m_hNotify = -1;
    int m_nRootWatch = -1;
    std::unordered_map<int, std::string>
        m_mapWatches; // watch -> root-relative folder ending in '/'
    // Folders watched already that a read found under another name than the
    // map's: their move is still queued. Should it come as a lone half (the
    // folder they went to was not watched yet), they follow to where found.
    std::unordered_map<int, std::string> m_mapFoundAt;
    // Folders told as added (or found by a read) that were gone before they
    // could be watched: the rename of them or of a folder above says where
    // they went.
    std::unordered_set<std::string> m_setUnwatched; // root-relative, ending in '/'
    std::optional<PendingMove> m_pendingMove;
    // Names a folder's first read told as added, until their creation event
    // has come by (so they are not told twice).
    std::unordered_set<std::string> m_setScanned;
    std::chrono::steady_clock::time_point m_quietAfter{};
    bool m_bOfflineMode = false;
    bool m_bWatchSubtree = false;
    bool m_bWatchLimitLogged = false;
    bool m_bWatchesLost = false;
    CFilterList m_filters;
    DirectoryChangeCallback m_pfnCallback = nullptr;
    void* m_pContext = nullptr;
    const CExcludePath* m_pExclude = nullptr;
    alignas(8) std::array<char, 32768> m_buffer{};
};
} // namespace Deskward
