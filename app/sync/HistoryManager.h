#pragma once

// The outcome of the latest sync, in memory: when it started, on which
// phone, and per media kind the files and contacts transferred, the files
// that failed, the contacts sync's error codes and a result value. The sync
// window starts a session when it starts a sync; the engines add to it
// while the sync runs; the sync and history windows read it afterwards.
//
// Guarantees: one instance per process, made on first use and kept to the
// end of the process; every operation takes its lock, so the worker thread
// and the album sync engine's threads may add at the same time. Readers get
// copies. Nothing is written to disk. Paths on the phone are kept as the
// phone shows them: from its root, with "/" between the folders, never with
// the drive letter the device library gives its volume.

#include "platform/base/time.h"
#include "platform/base/wintypes.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct HistoryEntry
{
    bool bSuccess = false;
    // Files: 1 or 2 (the two kinds of transfer the media sync tells apart);
    // contacts: 1 PC contact to the phone, 2 phone contact to the PC, 3 merged;
    // failed files: 0.
    std::int32_t lOperation = 0;
    // Files: the four texts the media sync gives; contacts: the name first;
    // failed files: third the path, fourth the second text.
    std::u16string strText[4];
    std::int32_t lErrorCode = 0;
    std::int32_t lFailureClass = 0;
};

struct HistoryKindRecord
{
    // 0 music, 1 photo, 2 video, 3 podcast, 4 contacts, 1002 fitness device.
    std::int32_t lKind = 0;
    std::vector<HistoryEntry> entries;
    // Contacts: 1 wrong device mode or no phone, 2 companion app not
    // answering, 3 companion app too old, 4 web-service failure, 5 no phone address.
    std::vector<std::int32_t> codes;
    // Fitness: 1 running, then 0 success, 1 failed, 2 time-out; contacts: 0
    // when the contacts sync ran to its end, 1 when it failed, was declined
    // or was cancelled.
    std::int32_t lResult = 0;
};

class CHistoryManager
{
public:
    static CHistoryManager* GetInstance();

    // Drops the previous sync's records, notes the start time, the profile's
    // model name and the current phone's serial number.
    void BeginSession();
    void ClearItems();
    // The session is over (written or cleared): no data, no records, no start time.
    void EndSession();

    void AddFileRecord(std::int32_t kind, std::int32_t operation, const WCHAR* text1,
                       const WCHAR* text2, const WCHAR* text3, const WCHAR* text4);
    void AddContactEntry(std::int32_t operation, const WCHAR* name);
    void AddFailedFile(std::int32_t kind, const WCHAR* path, const WCHAR* text,
                       std::int32_t errorCode, std::int32_t failureClass);
    void AddContactRecord(std::int32_t code);
    void SetResult(std::int32_t kind, std::int32_t result);

    // Copies, for the readers; records in order of creation.
    std::vector<HistoryKindRecord> GetKindRecords() const;
    SYSTEMTIME GetStartTime() const;
    std::u16string GetModelName() const;
    std::u16string GetSerialNumber() const;
    bool HasData() const;

private:
    CHistoryManager() = default;
    HistoryKindRecord& RecordOf(std::int32_t kind);

    mutable std::mutex m_lock;
    std::u16string m_strModelName;
    SYSTEMTIME m_stStart{};
    std::vector<HistoryKindRecord> m_records;
    std::u16string m_strSerialNumber;
    bool m_bHasData = false;
};
