#pragma once

// One-dimensional SAFEARRAYs, the arrays that cross COM interfaces: of BSTR,
// of the scalar types, of VARIANT, of interfaces and of records.
//
// The descriptor has the Windows layout; what Windows keeps in front of it
// (the element type, a record array's IRecordInfo) this layer keeps in a
// header of its own. An array owns its elements: destroying it frees its
// strings, releases its interfaces and clears its records through their
// record information. Arrays of more than one dimension are not made here.

#include "platform/base/export.h"
#include "platform/com/variant.h"

CORVANA_PLATFORM_API_BEGIN

struct SAFEARRAYBOUND
{
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY
{
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

constexpr USHORT FADF_RECORD = 0x0020;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

namespace platform::com
{
// Null for an element type that arrays here cannot hold (VT_RECORD needs the
// Ex form) or when memory runs out. Elements start zeroed.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// VT_RECORD arrays: `extra` is the records' IRecordInfo, which the array
// holds a reference to. Other types ignore `extra`.
SAFEARRAY* SafeArrayCreateVectorEx(VARTYPE vt, LONG lowerBound, ULONG elements, void* extra);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);

UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* lowerBound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* upperBound);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// A new reference to a record array's record information.
HRESULT SafeArrayGetRecordInfo(SAFEARRAY* array, IRecordInfo** recordInfo);

// Locks the array (it cannot be destroyed while locked) and hands out its data.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);

// Copies an element out or in as its type copies (a new BSTR, a new
// reference, a record copy); `index` points at one LONG. As in Windows, a
// BSTR or interface element is put as the value itself and everything else
// by address; a record is got into a valid (for example zeroed) record.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* element);
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* index, void* element);
} // namespace platform::com
CORVANA_PLATFORM_API_END
