#pragma once

// The sync history: the log of every sync of a phone, one file per phone
// in "SyncData" of the program's data folder, and the window that shows
// the current phone's log and clears it. The sync window writes the
// finished session when it goes; the log operations need only the
// resource module for their texts, not a shown window.
//
// The log is UTF-8 text; a log an older version kept in UTF-16 is read as
// such and written as UTF-8 with the next session.
// Guarantees: the log's file name comes from the phone's name with
// separators, control characters and "%" written as %XX, so no name
// reaches another folder and no two names share a log. The log is written
// whole through a temporary file and a rename, and it is bounded: past
// kMaxLogBytes the newest sessions stay whole as far as they fit, the one
// before them keeps its first line and its newest lines in the room left,
// and older ones go. So a sync never leaves the log empty, and a session
// longer than the bound keeps its newest lines through the syncs after it.
// A longer file (of an older writer) is read from its newest sessions only.
// Save writes the shown log to a file the user picks, whole through a
// temporary, so a failed save leaves the file that was there.

#include "app/sync/HistoryManager.h"
#include "app/sync/SyncCallback.h"
#include "app/windows/frame/CFeatureWnd.h"

#include <filesystem>
#include <memory>
#include <string>

constexpr DWORD kEventHistorySave = 241;
constexpr DWORD kEventHistoryClear = 242;
constexpr DWORD kEventHistoryClose = 244;
// To the main window: the history changed (wParam 1 a sync started, 0 cleared).
constexpr UINT WM_TSY_SYNC_HISTORY_CHANGED = 0x0400 + 19;

struct SyncHistoryRecords;

// What one session block is made of, as the history manager recorded it.
struct SyncHistorySession
{
    std::u16string strProfileName;
    SYSTEMTIME stStart{};
    std::vector<HistoryKindRecord> records;
};

class CSyncHistoryWindow : public CFeatureWnd
{
public:
    static constexpr std::size_t kMaxLogBytes = 1024 * 1024;

    CSyncHistoryWindow(CResModule* pResModule, CPopupWnd* pParent);
    ~CSyncHistoryWindow() override;

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;

    // Shows the current phone's log, or an empty view with Save and Clear disabled.
    void Refresh();
    // Writes the shown log as UTF-8.
    [[nodiscard]] bool SaveLogTo(const std::filesystem::path& path) const;
    const std::u16string& GetLogText() const { return m_strLog; }
    CBaseControl* GetClearButton() const { return m_pClear; }
    CBaseControl* GetSaveButton() const { return m_pSave; }

    // Appends the history manager's session to its phone's log and ends the
    // session; nothing when it has no data.
    static void WriteSessionToLog(CResModule* pResModule);
    // Whether a session has data or the current phone has a log.
    static bool HasSyncHistory();
    // The log of a phone's name ("LatestHistory.log" for none); empty while
    // the settings are not loaded or the data folder cannot be had.
    static std::filesystem::path GetHistoryLogPath(const std::u16string& deviceName);
    static bool HistoryLogExists(const std::u16string& deviceName);
    // The text of one session block (its lines, without the empty line after it).
    static std::u16string FormatSession(CResModule* pResModule, const SyncHistorySession& session);
    // The log's text, read as it is kept (bounded); empty when there is none.
    static std::u16string ReadLog(const std::filesystem::path& path);
    // Appends a block and the empty line after it to a log, in the log's
    // UTF-8, keeping it bounded; false when it cannot be written.
    static bool AppendToLog(const std::filesystem::path& path, const std::u16string& block);

private:
    void Clear();
    void SaveAs();
    void CreateControls();

    std::unique_ptr<SyncHistoryRecords> m_pRecords;
    std::u16string m_strLog;
    CBaseControl* m_pView = nullptr;
    CBaseControl* m_pSave = nullptr;
    CBaseControl* m_pClear = nullptr;
    CBaseControl* m_pClose = nullptr;
};

// The current phone's name as the history knows it (empty without a phone).
std::u16string CurrentHistoryDeviceName();
