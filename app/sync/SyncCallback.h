#pragma once

// The one callback through which a sync talks to its owner (the sync
// window), and the tasks the owner queues. Every engine of a sync gets the
// manager's callback and user data and calls it itself.
//
// The callback is (user data, code, a, b); its result is ignored. It is
// called on the sync's worker thread and, for the media sync, on the album
// sync engine's threads. a and b are pointer-sized: some codes pass
// pointers in them.

#include "platform/base/wintypes.h"

#include <cstdint>

using SyncCallback = void (*)(std::uintptr_t userData, std::int32_t code, std::intptr_t a,
                              std::intptr_t b);

enum SyncCallbackCode : std::int32_t
{
    // The engine has finished preparing: the owner ends its display of the
    // preparation phase. a, b: 0.
    enumSyncCallback_Prepared = 1,
    // The current engine's progress percent (0-100) changed. a, b: 0.
    enumSyncCallback_Progress = 2,
    // The current engine's operation and media kind changed: read both under
    // the manager's lock. a, b: 0.
    enumSyncCallback_CurrentItem = 3,
    // Total count, done count, remaining time (seconds, 0 at the end)
    // changed: read them with the manager's getters. a, b: 0.
    enumSyncCallback_TotalCount = 4,
    enumSyncCallback_DoneCount = 5,
    enumSyncCallback_RemainingTime = 6,
    // The sync is over (all tasks run, or cancelled); the manager's state is
    // already finished and its result code final. Nothing follows. a, b: 0.
    enumSyncCallback_SyncOver = 9,
    // The album sync engine asks the user; return only once answered (the
    // asking thread waits). a: the album sync event that asks (0x7209 a
    // delete to confirm, 0x720A an overwrite to confirm, 0x7213 a question
    // of its own), b: for the two confirmations the SyncConfirmation that
    // takes the answer (its first member), else 0.
    enumSyncCallback_Question = 10,
    // A task is about to start (before the engine's Init) / has ended
    // (after its Start returned). a, b: 0.
    enumSyncCallback_TaskStart = 11,
    enumSyncCallback_TaskEnd = 12,
    // A contact note from rich text (a: const WCHAR*) to plain text (b:
    // BSTR* that receives a newly allocated BSTR), and back.
    enumSyncCallback_RichToPlain = 13,
    enumSyncCallback_PlainToRich = 14,
    // a: WCHAR* buffer, b: its capacity in characters (260): fill it with
    // the localised name of the imported-music collection, or leave it empty.
    enumSyncCallback_ImportedMusicName = 15,
    // a: const BYTE* selecting the question (the first byte of a
    // SyncQuestion), b: BYTE* that receives 1 (yes) or 0 (no) before the
    // callback returns.
    enumSyncCallback_YesNo = 16,
    // An engine tells the person what became of the sync: the contacts
    // sync why it did not run with the chosen address book (or with none of
    // its groups), the media sync that the phone is full; returns once told.
    // a: const SyncNotice*, b: 0.
    enumSyncCallback_Notice = 17,
};

// The media sync's notice: the phone is full, and files were not copied.
constexpr std::int32_t kSyncNoticePhoneFull = 6;

// What code 17 tells: its kind (the contacts sync's kBookNotListed,
// kBookOtherThanSynced, kBookSyncedNotListed or kBookNoGroupChosen: the
// books, the chosen one and the one the phone's contacts were synced with,
// by the names a user knows them by; kSyncNoticePhoneFull: how many files
// were not copied, and the names of the first few).
struct SyncNotice
{
    std::int32_t lKind = 0;
    const WCHAR* pszChosen = nullptr;
    const WCHAR* pszSynced = nullptr;
    std::int32_t lFiles = 0;
    const WCHAR* pszFiles = nullptr;
};

// The questions of code 16, by their byte.
enum SyncQuestionKind : BYTE
{
    // The address book reports no contact while contacts are paired with
    // the phone: go on (and empty the phone)? Its default is yes.
    enumSyncQuestion_EmptyBook = 1,
    // The phone reports no contact while contacts are paired with it: go
    // on (and delete their PC copies)? Its default is no, which deletes
    // nothing.
    enumSyncQuestion_EmptyPhone = 2,
};

// What a of code 16 points to: the question's byte, then what the
// emptied phone's question tells (how many contacts were synced with it).
struct SyncQuestion
{
    BYTE bKind = enumSyncQuestion_EmptyBook;
    std::int32_t lSynced = 0;
};

// What b of code 10 points to for a confirmation: the answer (1 yes, 0
// no; preset to the album sync engine's own), then, for a delete, the
// file's path on the phone and the name of the folder it left, which the
// question names (null when not known).
struct SyncConfirmation
{
    std::int32_t lAnswer = 1;
    const WCHAR* pszFile = nullptr;
    const WCHAR* pszFolder = nullptr;
};

// The answer a question has until the user gives one (and when none can
// be asked).
constexpr BYTE DefaultAnswerOf(BYTE kind)
{
    return kind == enumSyncQuestion_EmptyPhone ? 0 : 1;
}

enum SyncTaskType : std::int32_t
{
    enumSyncTask_Media = 1,
    enumSyncTask_Contacts = 2,
    enumSyncTask_Fitness = 3,
    enumSyncTask_Wait = 4,       // first parameter: the wait in milliseconds
    enumSyncTask_ModeSwitch = 5, // first: the target device mode; second: the
                                 // volume to wait for (1 internal, 2 external)
};

// One queued task; a parameter a type does not read is 0.
struct SyncTask
{
    std::int32_t lType = 0;
    std::int32_t lParam1 = 0;
    std::int32_t lParam2 = 0;
    bool bDone = false;
};

// Media kinds as the owner, the history and the engines number them.
enum SyncMediaKind : std::int32_t
{
    enumSyncKind_Music = 0,
    enumSyncKind_Photo = 1,
    enumSyncKind_Video = 2,
    enumSyncKind_Podcast = 3,
    enumSyncKind_Contacts = 4,
    enumSyncKind_None = 1000,
    enumSyncKind_Fitness = 1002,
};
