/*
 * Builds, copies, reads and destroys one-dimensional arrays that own their elements. Create puts a
 * private Prefix in front of the SAFEARRAY that callers see, and the code steps back to it through
 * PrefixOf to learn the element type. ClearElement and CopyElement hold the ownership rules of
 * each type, and the functions that destroy, copy, get and put elements build on them. The lock
 * count is changed atomically, and while it is not zero SafeArrayDestroy refuses to run.
 */
#include "platform/com/safearray.h"

#include "platform/com/record_info.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform::com
{
namespace
{
// What Windows keeps in front of the descriptor: the element type and a
// record array's record information.
struct Prefix
{
    // A reference the array owns; null unless the element type is VT_RECORD.
    IRecordInfo* recordInfo;
    VARTYPE vt;
};

struct Block
{
    Prefix prefix;
    SAFEARRAY array;
};

// Valid only for arrays that Create made, since any other descriptor has no Prefix in front of it.
Prefix& PrefixOf(SAFEARRAY* array)
{
    return reinterpret_cast<Block*>(reinterpret_cast<char*>(array) - offsetof(Block, array))
        ->prefix;
}

// A BSTR array gets 0x0100 | 0x0080 = 0x0180. The flags are for outside readers: the code here
// decides by the prefix's type and never tests them.
USHORT FeaturesOf(VARTYPE vt)
{
    switch (vt)
    {
    case VT_BSTR:
        return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_UNKNOWN:
        return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_DISPATCH:
        return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_VARIANT:
        return FADF_VARIANT | FADF_HAVEVARTYPE;
    case VT_RECORD:
        return FADF_RECORD;
    default:
        return FADF_HAVEVARTYPE;
    }
}

void* ElementAt(SAFEARRAY* array, ULONG i)
{
    // Widened before multiplying: element 536870912 of 16 bytes lies at 8589934592, which would
    // wrap to 0 in 32 bits.
    return static_cast<char*>(array->pvData) + static_cast<std::size_t>(i) * array->cbElements;
}

// Frees what one element holds.
void ClearElement(SAFEARRAY* array, void* element)
{
    switch (PrefixOf(array).vt)
    {
    case VT_BSTR:
        SysFreeString(*static_cast<BSTR*>(element));
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (auto* unknown = *static_cast<IUnknown**>(element))
        {
            unknown->Release();
        }
        break;
    case VT_VARIANT:
        VariantClear(static_cast<VARIANT*>(element));
        break;
    case VT_RECORD:
        PrefixOf(array).recordInfo->RecordClear(element);
        break;
    default:
        break;
    }
    // Zero is the empty state of these types (a null pointer, VT_EMPTY), so clearing the slot
    // again frees nothing twice.
    std::memset(element, 0, array->cbElements);
}

// Copies `from` into the zeroed `to` as the array's element type copies.
HRESULT CopyElement(SAFEARRAY* array, const void* from, void* to)
{
    switch (PrefixOf(array).vt)
    {
    case VT_BSTR:
        if (BSTR text = *static_cast<const BSTR*>(from))
        {
            *static_cast<BSTR*>(to) = AllocBstr(BstrView(text));
            return *static_cast<BSTR*>(to) ? S_OK : E_OUTOFMEMORY;
        }
        *static_cast<BSTR*>(to) = nullptr;
        return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        *static_cast<IUnknown**>(to) = *static_cast<IUnknown* const*>(from);
        if (auto* unknown = *static_cast<IUnknown**>(to))
        {
            unknown->AddRef();
        }
        return S_OK;
    case VT_VARIANT:
        // VariantCopy clears its target first, so the target must already be a valid variant.
        VariantInit(static_cast<VARIANT*>(to));
        return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    case VT_RECORD:
        return PrefixOf(array).recordInfo->RecordCopy(const_cast<void*>(from), to);
    default:
        std::memcpy(to, from, array->cbElements);
        return S_OK;
    }
}

SAFEARRAY* Create(VARTYPE vt, LONG lowerBound, ULONG elements, IRecordInfo* recordInfo)
{
    ULONG size = VarTypeSize(vt);
    if (vt == VT_RECORD)
    {
        if (!recordInfo || FAILED(recordInfo->GetSize(&size)))
        {
            return nullptr;
        }
    }
    // Testing size for 0 first also guards the division, which checks that elements * size fits
    // without computing a product that could overflow.
    if (size == 0 || (vt != VT_RECORD && (vt == VT_ERROR || vt == VT_EMPTY)) ||
        elements > std::numeric_limits<std::size_t>::max() / size)
    {
        return nullptr;
    }
    auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block)));
    if (!block)
    {
        return nullptr;
    }
    SAFEARRAY* array = &block->array;
    // Asks for at least one element, so that an empty array still has a data pointer and null can
    // only mean failure.
    array->pvData = std::calloc(elements ? elements : 1, size);
    if (!array->pvData)
    {
        std::free(block);
        return nullptr;
    }
    array->cDims = 1;
    array->fFeatures = FeaturesOf(vt);
    array->cbElements = size;
    array->rgsabound[0] = {elements, lowerBound};
    block->prefix.vt = vt;
    block->prefix.recordInfo = recordInfo;
    // Taken last, when nothing can fail any more, so the early returns have no reference to give
    // back.
    if (recordInfo)
    {
        recordInfo->AddRef();
    }
    return array;
}

// The position of the element at `index`, or false when it is out of bounds.
bool Position(SAFEARRAY* array, const LONG* index, ULONG* position)
{
    const SAFEARRAYBOUND& bound = array->rgsabound[0];
    // Computed in 64 bits because the distance between two LONGs may not fit in one. With lower
    // bound 5 and 3 elements, index 7 gives position 2 and index 8 gives 3, which is refused.
    LONGLONG offset = static_cast<LONGLONG>(*index) - bound.lLbound;
    if (offset < 0 || offset >= static_cast<LONGLONG>(bound.cElements))
    {
        return false;
    }
    *position = static_cast<ULONG>(offset);
    return true;
}

// cLocks stays a plain ULONG to keep the descriptor's layout; atomic_ref makes each access atomic
// without changing the field's type.
std::atomic_ref<ULONG> Locks(SAFEARRAY* array)
{
    return std::atomic_ref<ULONG>(array->cLocks);
}
} // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements)
{
    return vt == VT_RECORD ? nullptr : Create(vt, lowerBound, elements, nullptr);
}

SAFEARRAY* SafeArrayCreateVectorEx(VARTYPE vt, LONG lowerBound, ULONG elements, void* extra)
{
    return Create(vt, lowerBound, elements,
                  vt == VT_RECORD ? static_cast<IRecordInfo*>(extra) : nullptr);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (!array)
    {
        return S_OK;
    }
    if (Locks(array).load() != 0)
    {
        return DISP_E_ARRAYISLOCKED;
    }
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
    {
        ClearElement(array, ElementAt(array, i));
    }
    // Released only after the elements, because ClearElement calls RecordClear through it.
    if (IRecordInfo* info = PrefixOf(array).recordInfo)
    {
        info->Release();
    }
    std::free(array->pvData);
    std::free(reinterpret_cast<char*>(array) - offsetof(Block, array));
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy)
{
    if (!source || !copy)
    {
        return E_INVALIDARG;
    }
    *copy = nullptr;
    const Prefix& prefix = PrefixOf(source);
    SAFEARRAY* result = Create(prefix.vt, source->rgsabound[0].lLbound,
                               source->rgsabound[0].cElements, prefix.recordInfo);
    if (!result)
    {
        return E_OUTOFMEMORY;
    }
    for (ULONG i = 0; i < source->rgsabound[0].cElements; ++i)
    {
        HRESULT hr = CopyElement(source, ElementAt(source, i), ElementAt(result, i));
        if (FAILED(hr))
        {
            // Elements not yet copied are still zeroed, so destroying the partial result frees
            // just what was copied.
            SafeArrayDestroy(result);
            return hr;
        }
    }
    *copy = result;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array)
{
    return array ? array->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* array)
{
    return array ? array->cbElements : 0;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* lowerBound)
{
    if (!array || !lowerBound)
    {
        return E_INVALIDARG;
    }
    if (dim != 1)
    {
        return DISP_E_BADINDEX;
    }
    *lowerBound = array->rgsabound[0].lLbound;
    return S_OK;
}

// Lower bound plus count minus one: 3 elements from 5 give 7, and an empty array from 0 gives -1,
// below its lower bound.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* upperBound)
{
    if (!array || !upperBound)
    {
        return E_INVALIDARG;
    }
    if (dim != 1)
    {
        return DISP_E_BADINDEX;
    }
    *upperBound = static_cast<LONG>(array->rgsabound[0].lLbound +
                                    static_cast<LONGLONG>(array->rgsabound[0].cElements) - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt)
{
    if (!array || !vt)
    {
        return E_INVALIDARG;
    }
    *vt = PrefixOf(array).vt;
    return S_OK;
}

HRESULT SafeArrayGetRecordInfo(SAFEARRAY* array, IRecordInfo** recordInfo)
{
    if (!array || !recordInfo)
    {
        return E_INVALIDARG;
    }
    *recordInfo = PrefixOf(array).recordInfo;
    if (!*recordInfo)
    {
        return E_INVALIDARG;
    }
    (*recordInfo)->AddRef();
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array)
{
    if (!array)
    {
        return E_INVALIDARG;
    }
    // Locks nest and do not exclude each other; each needs its own SafeArrayUnlock before the
    // array can be destroyed.
    ++Locks(array);
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array)
{
    if (!array)
    {
        return E_INVALIDARG;
    }
    std::atomic_ref<ULONG> locks = Locks(array);
    ULONG current = locks.load();
    // A failed exchange reloads current, so the zero test runs again on the fresh count. A plain
    // decrement of 0 would wrap to 4294967295 and leave the array locked.
    do
    {
        if (current == 0)
        {
            return E_UNEXPECTED;
        }
    } while (!locks.compare_exchange_weak(current, current - 1));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data)
{
    if (!array || !data)
    {
        return E_INVALIDARG;
    }
    SafeArrayLock(array);
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array)
{
    return SafeArrayUnlock(array);
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* element)
{
    ULONG position;
    if (!array || !index || !element)
    {
        return E_INVALIDARG;
    }
    if (!Position(array, index, &position))
    {
        return DISP_E_BADINDEX;
    }
    // The old content is overwritten without being freed, so the caller must pass storage that
    // owns nothing. A record is left alone because RecordCopy needs a valid one to copy into.
    if (PrefixOf(array).vt != VT_RECORD)
    {
        std::memset(element, 0, array->cbElements);
    }
    SafeArrayLock(array);
    HRESULT hr = CopyElement(array, ElementAt(array, position), element);
    SafeArrayUnlock(array);
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* index, void* element)
{
    ULONG position;
    if (!array || !index)
    {
        return E_INVALIDARG;
    }
    if (!Position(array, index, &position))
    {
        return DISP_E_BADINDEX;
    }
    // As in Windows, strings and interfaces are passed as the value itself,
    // everything else by address.
    const VARTYPE vt = PrefixOf(array).vt;
    const bool byValue = vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH;
    if (!element && !byValue)
    {
        return E_INVALIDARG;
    }
    // For the by-value types element is itself the pointer to store, so its own address gives
    // CopyElement the pointer to a value it expects. Null is allowed there and stores a null
    // string or interface.
    const void* from = byValue ? static_cast<const void*>(&element) : element;
    void* slot = ElementAt(array, position);
    SafeArrayLock(array);
    HRESULT hr;
    if (vt == VT_RECORD)
    {
        // Copied straight into the slot, since a record may be larger than the VARIANT-sized
        // buffer used below.
        hr = PrefixOf(array).recordInfo->RecordCopy(const_cast<void*>(from), slot);
    }
    else
    {
        // Copy first: the value may be the element's own.
        alignas(VARIANT) char copy[sizeof(VARIANT)] = {};
        hr = CopyElement(array, from, copy);
        if (SUCCEEDED(hr))
        {
            // The slot gives up its old value only after the copy succeeded, so a failure leaves
            // it unchanged. The memcpy then moves ownership into the slot, and copy must not be
            // cleared.
            ClearElement(array, slot);
            std::memcpy(slot, copy, array->cbElements);
        }
    }
    SafeArrayUnlock(array);
    return hr;
}
} // namespace platform::com
