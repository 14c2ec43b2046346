/*
 * Ties the C++ structs to field tables, the tables to descriptors, and the descriptors to a
 * library that tests register and then query by GUID. The outer record mixes strings, numbers and
 * a nested record, so copying and clearing have to go down a level.
 */
#pragma once

// Two small records, one nested in the other, described for the record table.

#include "platform/com/record_info.h"

#include <array>
#include <cstddef>

namespace platform::com::testing
{
inline constexpr GUID kLibrary = MakeGuid(0x11111111, 0x2222, 0x3333, 0x4444, 0x555555555555);
inline constexpr GUID kInnerGuid = MakeGuid(0xA0000001, 0, 0, 0, 1);
inline constexpr GUID kOuterGuid = MakeGuid(0xA0000002, 0, 0, 0, 2);

struct tagInner
{
    BSTR bstrLabel;
    LONG lValue;
};

struct tagOuter
{
    static constexpr GUID guid = kOuterGuid;

    BSTR bstrName;
    LONG lCount;
    DATE dtWhen;
    tagInner stInner;
    VARIANT_BOOL vbFlag;
};

// The order here is the order in which GetFieldNames lists the fields.
inline constexpr std::array kInnerFields{
    PLATFORM_COM_FIELD(tagInner, bstrLabel, VT_BSTR),
    PLATFORM_COM_FIELD(tagInner, lValue, VT_I4),
};
inline constexpr RecordDescriptor kInner{kInnerGuid, u"tagInner", sizeof(tagInner), kInnerFields};

// The nested field refers to kInner, which therefore has to be defined first.
inline constexpr std::array kOuterFields{
    PLATFORM_COM_FIELD(tagOuter, bstrName, VT_BSTR), PLATFORM_COM_FIELD(tagOuter, lCount, VT_I4),
    PLATFORM_COM_FIELD(tagOuter, dtWhen, VT_DATE),   PLATFORM_COM_NESTED(tagOuter, stInner, kInner),
    PLATFORM_COM_FIELD(tagOuter, vbFlag, VT_BOOL),
};
inline constexpr RecordDescriptor kOuter{kOuterGuid, u"tagOuter", sizeof(tagOuter), kOuterFields};

inline constexpr std::array<const RecordDescriptor*, 2> kRecords{&kInner, &kOuter};

inline void RegisterTestRecords()
{
    RegisterRecordLibrary(RecordLibrary{kLibrary, 1, 2, kRecords});
}

// Registers on each call, so a test can start here. The lookup's result code is dropped: null
// tells the caller that it failed.
inline IRecordInfo* OuterInfo()
{
    RegisterTestRecords();
    IRecordInfo* info = nullptr;
    GetRecordInfoFromGuids(kLibrary, 1, 0, 0, kOuterGuid, &info);
    return info;
}
} // namespace platform::com::testing
