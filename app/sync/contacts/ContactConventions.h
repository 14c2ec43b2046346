#pragma once

// What both directions of the contact conversion share: the address book's
// OLE dates against the phone's timestamps (signed 64-bit milliseconds since
// 1970-01-01 00:00:00, whole seconds, no time-zone shift), their decimal
// text, and the note conversion between RTF and plain text through the sync
// owner's callback.
//
// Dates keep 64 bits all the way: the address book's far "no date" values,
// OLE date 0 (1899-12-30) and dates before 1901 or after 2038 convert
// exactly; a date that is not a number gives the epoch, and dates beyond
// what milliseconds can hold are held at the ends of that range.

#include "platform/base/time.h"
#include "platform/com/bstr.h"

#include <cstdint>
#include <string>

// 1970-01-01 00:00:00 as an OLE date (25569.0).
DATE EpochDate();
[[nodiscard]] std::int64_t DateToEpochMilliseconds(DATE date);
[[nodiscard]] DATE EpochMillisecondsToDate(std::int64_t milliseconds);

// Decimal text: digits with a leading minus sign, no padding; read back
// skipping leading white space, an optional sign, up to the first
// non-digit (none gives 0, a null text too; too many digits hold at the
// ends of the range).
std::u16string FormatInt64(std::int64_t value);
[[nodiscard]] std::int64_t ParseInt64(const char16_t* text);

// The sync owner's callback, published by the contacts sync while it runs.
// Codes 13 (RTF to plain text) and 14 (plain text to RTF) take the input
// text and hand back a new BSTR (or null) that the caller frees.
constexpr int kSyncCallbackRtfToPlainText = 13;
constexpr int kSyncCallbackPlainTextToRtf = 14;
using PFN_SyncOwnerCallback = LONG (*)(void* context, int code, const char16_t* text, BSTR* result);
struct SyncOwnerCallback
{
    PFN_SyncOwnerCallback pfnCallback = nullptr;
    void* pContext = nullptr;
};

// Publishes a copy of the record (null clears it).
void PublishSyncOwnerCallback(const SyncOwnerCallback* callback);
// Whether a callback is published.
bool HasSyncOwnerCallback();

// The target keeps what it held when there is no callback or no answer.
void RtfToPlainText(const char16_t* rtf, std::u16string& text);
void PlainTextToRtf(const char16_t* text, std::u16string& rtf);
