#pragma once

// What every class of the address-book server shares: its debug log, the
// BOOL states and entry-id texts of its interfaces, and the arrays it hands
// out (records described by RolodeckLib, strings).

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "server/addressbook/RolodeckLib.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Writes one debug line (a wide printf format) to the "Rolodeck" logger of
// the logging library when its level is Debug, else nothing; without the
// library the line goes to the debugger channel. The formatted line is
// handed on as text, so a "%" in contact data is written as it stands.
void RolodeckLog(const char16_t* format, ...);

// An out state as the interfaces write it: 0xFFFF or 0 in the low 16 bits.
void PutState(BOOL* state, bool value);
inline bool StateOf(BOOL state)
{
    return (state & 0xFFFF) != 0;
}

// Logs a failed creation of an object the design hands out even so (the
// state says found, the object is null).
void LogIfFailed(HRESULT hr, const char16_t* what);

// The text form of an entry id: two upper-case hex digits per byte.
std::u16string EntryIdToString(std::string_view bytes);
// The bytes of an entry-id text; nullopt for a null text or a character
// outside 0-9, A-F, a-f. An odd last digit is ignored.
std::optional<std::string> StringToEntryId(const char16_t* text);

// A new one-dimensional record array (lower bound 0) of RolodeckLib's
// record `recordGuid`; null when the record is unknown or memory runs out.
SAFEARRAY* CreateRecordArray(const GUID& recordGuid, ULONG count);
// The record information of one of RolodeckLib's records (a new reference).
IRecordInfo* RolodeckRecordInfo(const GUID& recordGuid);
void RegisterRolodeckRecords();

// A record array filled with copies of `records`; null for none.
template <class Record>
SAFEARRAY* RecordArrayOf(const std::vector<Record>& records)
{
    if (records.empty())
    {
        return nullptr;
    }
    SAFEARRAY* array = CreateRecordArray(Record::guid, static_cast<ULONG>(records.size()));
    if (!array)
    {
        return nullptr;
    }
    for (LONG i = 0; i < static_cast<LONG>(records.size()); ++i)
    {
        platform::com::SafeArrayPutElement(array, &i, const_cast<Record*>(&records[i]));
    }
    return array;
}

// The elements of a record array, read in place (the array stays the caller's).
template <class Record>
std::vector<const Record*> RecordsOf(SAFEARRAY* array)
{
    std::vector<const Record*> records;
    LONG lower = 0;
    LONG upper = -1;
    if (!array || array->cbElements != sizeof(Record) ||
        FAILED(platform::com::SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(platform::com::SafeArrayGetUBound(array, 1, &upper)))
    {
        return records;
    }
    const auto* data = static_cast<const Record*>(array->pvData);
    for (LONG i = lower; i <= upper; ++i)
    {
        records.push_back(&data[i - lower]);
    }
    return records;
}

// A BSTR array (lower bound 0) of the texts; an empty array for none, null
// when memory runs out.
SAFEARRAY* StringArrayOf(const std::vector<std::u16string>& texts);
// The non-null strings of a BSTR array, in order.
std::vector<std::u16string> StringsOf(SAFEARRAY* array);

inline std::u16string TextOf(BSTR text)
{
    return std::u16string(platform::com::BstrView(text));
}
// A new BSTR of the text, null for an empty one.
BSTR BstrOrNull(std::u16string_view text);
// An out text of the interfaces: a new BSTR of the text, null when empty.
[[nodiscard]] inline HRESULT CopyTextOut(const std::u16string& text, BSTR* out)
{
    if (!out)
    {
        return E_INVALIDARG;
    }
    *out = text.empty() ? nullptr : platform::com::AllocBstr(text);
    return S_OK;
}
// A record's BSTR field: freed and set to a copy of the text (null when empty).
void PutText(BSTR& field, std::u16string_view text);
