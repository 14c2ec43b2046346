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

// The operations of the media kinds' entries. A removal's texts are the
// file's name, its album's name (a playlist or a folder, as the pages call
// them) and its path on the phone.
enum HistoryFileOperation : std::int32_t
{
    enumHistoryFile_ToPhone = 1,
    enumHistoryFile_FromPhone = 2,
    enumHistoryFile_PlaylistNotChosen = 3, // its playlist is no longer ticked
    enumHistoryFile_FolderNotChosen = 4,   // its folder is no longer ticked
    enumHistoryFile_LeftPlaylist = 5,      // no longer in its playlist on the PC
    enumHistoryFile_LeftFolder = 6,        // no longer in its folder on the PC
    enumHistoryFile_GoneFromPc = 7,        // deleted from the PC
    enumHistoryFile_PlaylistEntryOnly = 8, // only the phone's playlist lost it: another keeps it
    enumHistoryFile_MovedToPc = 9,         // imported, its removal from the phone asked for
    // No text: nothing of the kind left the phone, its choices could not be read.
    enumHistoryFile_RemovalsWithheld = 10,
    // An album not ticked stayed on the phone: no untick of it was stored.
    // Texts: its name on the phone, its name on the PC, its name on the phone.
    enumHistoryFile_PlaylistKept = 11,
    enumHistoryFile_FolderKept = 12,
    enumHistoryFile_MovedOnPc = 13, // its file moved to another folder of this computer
    // A playlist renamed on the PC, renamed on the phone too. Texts: its
    // name on the phone, its new name, its name on the phone.
    enumHistoryFile_PlaylistRenamed = 14,
    // A playlist the PC no longer names stayed on the phone: PC playlists
    // share its songs, none can be told to be it renamed. Texts: its name,
    // theirs, its name.
    enumHistoryFile_PlaylistUndecided = 15,
};

struct HistoryEntry
{
    bool bSuccess = false;
    // Files: a HistoryFileOperation; contacts: 1 PC contact to the phone, 2
    // phone contact to the PC, 3 merged; failed files: 0.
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

// A path on a phone's volume comes in the device library's form
// ("D:\\Music\\a.mp3"); the phone shows it from its own root
// ("/Music/a.mp3"). Paths of this computer never begin with a drive letter
// and stay as they are.
std::u16string PhoneShownPath(const WCHAR* path);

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
