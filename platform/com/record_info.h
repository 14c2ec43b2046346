#pragma once

// Records (user-defined types) that travel in VARIANTs and SAFEARRAYs, and
// the table of record descriptors that stands in for the type library.
//
// A server describes each of its records once (GUID, name, size and each
// field's name, type and offset) and registers the descriptors when it is
// loaded. GetRecordInfoFromGuids then finds a record's IRecordInfo by the
// library and record GUIDs, as Windows finds it in a registered type
// library; the record information knows how to initialise, copy and clear a
// record (its BSTRs and nested records) and to read and write its fields by
// name. A descriptor must outlive every use of its record information: the
// servers stay loaded for the life of the process.

#include "platform/base/export.h"
#include "platform/com/variant.h"

#include <span>

CORVANA_PLATFORM_API_BEGIN

struct ITypeInfo;

struct IRecordInfo : IUnknown
{
    static constexpr IID iid = MakeGuid(0x0000002F, 0x0000, 0x0000, 0xC000, 0x000000000046);

    virtual HRESULT RecordInit(void* pvNew) = 0;
    virtual HRESULT RecordClear(void* pvExisting) = 0;
    virtual HRESULT RecordCopy(void* pvExisting, void* pvNew) = 0;
    virtual HRESULT GetGuid(GUID* pguid) = 0;
    virtual HRESULT GetName(BSTR* pbstrName) = 0;
    virtual HRESULT GetSize(ULONG* pcbSize) = 0;
    virtual HRESULT GetTypeInfo(ITypeInfo** ppTypeInfo) = 0;
    virtual HRESULT GetField(void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField) = 0;
    virtual HRESULT GetFieldNoCopy(void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField,
                                   void** ppvDataCArray) = 0;
    virtual HRESULT PutField(ULONG wFlags, void* pvData, LPCOLESTR szFieldName,
                             VARIANT* pvarField) = 0;
    virtual HRESULT PutFieldNoCopy(ULONG wFlags, void* pvData, LPCOLESTR szFieldName,
                                   VARIANT* pvarField) = 0;
    virtual HRESULT GetFieldNames(ULONG* pcNames, BSTR* rgBstrNames) = 0;
    virtual BOOL IsMatchingType(IRecordInfo* pRecordInfo) = 0;
    virtual void* RecordCreate() = 0;
    virtual HRESULT RecordCreateCopy(void* pvSource, void** ppvDest) = 0;
    virtual HRESULT RecordDestroy(void* pvRecord) = 0;

protected:
    ~IRecordInfo() = default;
};

namespace platform::com
{
struct RecordDescriptor;

// One field: VT_BSTR, a scalar type (VT_I4, VT_DATE, ...) or VT_RECORD with
// the nested record's descriptor.
struct RecordField
{
    const char16_t* name;
    VARTYPE vt;
    std::size_t offset;
    const RecordDescriptor* nested = nullptr;
};

struct RecordDescriptor
{
    GUID guid;
    const char16_t* name;
    ULONG size;
    std::span<const RecordField> fields;
};

// The records of one library (in place of one registered type library).
struct RecordLibrary
{
    GUID libid;
    WORD majorVersion;
    WORD minorVersion;
    std::span<const RecordDescriptor* const> records;
};

// Adds a library's records to the process's table; registering the same
// library again replaces it.
void RegisterRecordLibrary(const RecordLibrary& library);
void UnregisterRecordLibrary(const GUID& libid);

// TYPE_E_LIBNOTREGISTERED when no library of that GUID and major version
// (with at least that minor version) is registered, TYPE_E_ELEMENTNOTFOUND
// when it has no such record. The locale is not used.
HRESULT GetRecordInfoFromGuids(REFGUID libid, ULONG majorVersion, ULONG minorVersion, LCID lcid,
                               REFGUID recordGuid, IRecordInfo** recordInfo);

// The record information of one descriptor (one object per descriptor).
IRecordInfo* RecordInfoOf(const RecordDescriptor& descriptor);

// Builds a field entry: PLATFORM_COM_FIELD(tagThing, bstrName, VT_BSTR).
#define PLATFORM_COM_FIELD(Record, Member, Vt)                                                     \
    ::platform::com::RecordField                                                                   \
    {                                                                                              \
        u## #Member, Vt, offsetof(Record, Member)                                                  \
    }
#define PLATFORM_COM_NESTED(Record, Member, Descriptor)                                            \
    ::platform::com::RecordField                                                                   \
    {                                                                                              \
        u## #Member, VT_RECORD, offsetof(Record, Member), &Descriptor                              \
    }
} // namespace platform::com
CORVANA_PLATFORM_API_END
