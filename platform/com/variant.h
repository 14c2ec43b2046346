#pragma once

// Automation values: VARIANT, VARIANT_BOOL and the OLE date.
//
// A VARIANT carries one value of the types below, tagged by `vt`, with the
// layout of 64-bit Windows (24 bytes; the record pair is the widest
// member). VT_BYREF marks a pointer to a value of the type; VT_ARRAY a
// SAFEARRAY of it. A VARIANT owns what it holds (a BSTR, an interface
// reference, an array, a record) unless VT_BYREF is set; VariantClear frees
// it. OLE dates (DATE) and their conversions live in platform/base/time.h.

#include "platform/base/export.h"
#include "platform/base/time.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

CORVANA_PLATFORM_API_BEGIN

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_RECORD = 36,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct IDispatch;
struct IRecordInfo;
struct SAFEARRAY;

struct VARIANT
{
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union
    {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        struct
        {
            void* pvRecord;
            IRecordInfo* pRecInfo;
        };
    };
};
using VARIANTARG = VARIANT;

static_assert(sizeof(VARIANT) == 24);

namespace platform::com
{
constexpr VARIANT_BOOL ToVariantBool(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// The size of one value of a type as it lies in a record or an array; 0 for
// VT_EMPTY, VT_NULL, VT_RECORD (whose size its record information knows)
// and types this layer does not know.
UINT VarTypeSize(VARTYPE vt);

void VariantInit(VARIANT* v);
// Frees what the variant owns and leaves it VT_EMPTY; DISP_E_BADVARTYPE for a
// type this layer does not know (the variant is then left as it was).
HRESULT VariantClear(VARIANT* v);
// A deep copy: new strings, new references, copied arrays and records.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);
// Converts between the scalar types, strings and booleans (by reference
// values are read through); DISP_E_TYPEMISMATCH for pairs that have no
// conversion, DISP_E_OVERFLOW when the value does not fit. `dest` may be
// `source`.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE vt);

// Owns one VARIANT and clears it on destruction.
class Variant
{
public:
    Variant() { VariantInit(&m_v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&m_v); }

    VARIANT* Get() { return &m_v; }
    const VARIANT& operator*() const { return m_v; }
    const VARIANT* operator->() const { return &m_v; }

private:
    VARIANT m_v;
};
} // namespace platform::com
CORVANA_PLATFORM_API_END
