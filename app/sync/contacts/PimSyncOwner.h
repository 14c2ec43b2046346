#pragma once

// What a contacts sync tells the engine that runs it (and, through it, the
// person: the sync history and its questions), and the check that follows
// every call of the phone's contacts service.

#include "app/sync/contacts/ContactConventions.h"

#include <cstdint>
#include <string>

// What a contacts sync reports to the engine that runs it.
class IPimSyncOwner
{
public:
    virtual ~IPimSyncOwner() = default;
    virtual void SetPrepared() = 0;
    virtual void SetTotalCount(std::int32_t count) = 0;
    virtual void SetTimeValue(double seconds) = 0;
    // Operation 1 address book to phone, 2 phone to address book, 3 merge;
    // kind 4 is contacts.
    virtual void SetCurrentItem(std::int32_t operation, std::int32_t kind) = 0;
    virtual void SetDoneCount(std::int32_t count) = 0;
    virtual void SetProgress(double percent) = 0;
    // The empty-address-book question; true to go on.
    virtual bool AskToSyncIntoEmptyBook() = 0;
    // A phone that reports no contact while `synced` contacts are paired
    // with it: true to go on and delete their PC copies, false (the
    // default) to keep them and stop.
    virtual bool AskToSyncFromEmptyPhone(std::int32_t synced) = 0;
    // The owner's note conversions (null function: none).
    virtual SyncOwnerCallback OwnerCallback() = 0;
    // The sync history: a contact written (1 to the phone, 2 to the PC,
    // 3 merged) or deleted (5 on the phone, 6 on the PC) and the contacts
    // record's result code (4 a failed call, 6 an unreadable sync-control
    // cache, 7 a card the book could not read, 8 the chosen book not followed).
    virtual void AddContactEntry(std::int32_t kind, const std::u16string& displayName) = 0;
    virtual void AddContactRecord(std::int32_t result) = 0;
    // What became of the chosen address book (its mail client's name; the
    // one the phone's contacts were synced with, where another): a sync
    // that does not run with it tells the person why, in the history and
    // at once; a sync moved to a newly chosen one says so in the history.
    virtual void TellAboutBook(std::int32_t what, const std::u16string& chosen,
                               const std::u16string& synced) = 0;
};

// What TellAboutBook tells: the chosen book is not listed now; the phone's
// contacts were synced with another book (listed now, or not); the sync
// follows the book the person chose, leaving the other one's as they are;
// only the chosen groups of the book are to be synced, and none is ticked.
constexpr std::int32_t kBookNotListed = 1;
constexpr std::int32_t kBookOtherThanSynced = 2;
constexpr std::int32_t kBookSyncedNotListed = 3;
constexpr std::int32_t kBookChosenAnew = 4;
constexpr std::int32_t kBookNoGroupChosen = 5;

// Result codes of the contacts record beside the service's 4.
constexpr std::int32_t kResultServiceFailed = 4;
constexpr std::int32_t kResultCacheUnreadable = 6;
constexpr std::int32_t kResultCardUnreadable = 7;
// The history entry of a contact the book could not read (its entry id).
constexpr std::int32_t kEntryUnreadable = 4;
// The history entries of a contact deleted on the phone (its PC contact was)
// and on the PC (its phone contact was), by its display name.
constexpr std::int32_t kEntryDeletedOnPhone = 5;
constexpr std::int32_t kEntryDeletedOnPc = 6;
// The history entry of a phone contact's numbers the book could not take,
// which stay on the phone ("name: number, number").
constexpr std::int32_t kEntryNumbersKept = 7;
// The history entries of what became of the chosen book (kBookNotListed ...
// kBookNoGroupChosen, in this order), by the book's name: the chosen one, or
// for kBookOtherThanSynced the one the phone's contacts were synced with.
constexpr std::int32_t kEntryBookNotListed = 8;
// The contacts record's result code of a sync that did not run with the
// chosen book, and of one with no group to sync.
constexpr std::int32_t kResultBookNotFollowed = 8;
constexpr std::int32_t kResultNoGroupChosen = 9;

// True only for a last-error code of 0; one of the service's own failure
// codes is noted in the history (result 4).
[[nodiscard]] bool CheckServiceResult(IPimSyncOwner* owner);
// An answer of the operation that names records other than its own: noted
// as a failed call of the service; always false.
[[nodiscard]] bool RefuseAnswer(IPimSyncOwner* owner, const char16_t* operation);
