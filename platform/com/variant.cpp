/*
 * Implements the life cycle and the type conversion of variants. Conversion runs in two steps:
 * ReadScalar brings the source into a Scalar, the widest form of its kind, and WriteScalar narrows
 * that to the target type with range checks, so no code is needed for each pair of types. Copying
 * and converting build their result aside and touch the target last, which keeps it unchanged when
 * the work fails and lets a variant be converted in place. Both clear the target's old value, so
 * it must be an initialized variant.
 */
#include "platform/com/variant.h"

#include "platform/base/text.h"
#include "platform/com/dispatch.h"
#include "platform/com/record_info.h"
#include "platform/com/safearray.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace platform::com
{
namespace
{
// Takes the base type alone; callers mask off VT_ARRAY and VT_BYREF first.
bool IsKnownType(VARTYPE type)
{
    switch (type)
    {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_RECORD:
        return true;
    default:
        return false;
    }
}

// The value of a scalar variant in the widest form of its kind.
struct Scalar
{
    // Tells which of the members below holds the value; the others stay zero or empty.
    enum Kind
    {
        Signed,
        Unsigned,
        Real,
        Text,
    } kind;
    LONGLONG s = 0;
    ULONGLONG u = 0;
    double r = 0;
    std::u16string_view text = {};

    static Scalar OfSigned(LONGLONG value) { return Scalar{Signed, value}; }
    static Scalar OfUnsigned(ULONGLONG value) { return Scalar{Unsigned, 0, value}; }
    static Scalar OfReal(double value) { return Scalar{Real, 0, 0, value}; }
    static Scalar OfText(std::u16string_view value) { return Scalar{Text, 0, 0, 0, value}; }
};

// Reads the value, through VT_BYREF, of the scalar types and strings.
std::optional<Scalar> ReadScalar(const VARIANT& v)
{
    const bool byref = (v.vt & VT_BYREF) != 0;
    // The members of the union share one address, so the address of llVal serves for every type
    // stored in the variant itself.
    const void* p = byref ? v.byref : static_cast<const void*>(&v.llVal);
    if (byref && !p)
    {
        return std::nullopt;
    }
    // The argument only picks the type to read; its value is not used.
    auto get = [p]<class T>(T) { return *static_cast<const T*>(p); };
    // VT_ARRAY is not masked off, so an array matches no case and ends as having no scalar value.
    // So do VT_NULL and VT_ERROR.
    switch (v.vt & ~VT_BYREF)
    {
    case VT_EMPTY:
        return byref ? std::nullopt : std::optional<Scalar>(Scalar::OfSigned(0));
    case VT_I1:
        return Scalar::OfSigned(get(CHAR{}));
    case VT_I2:
        return Scalar::OfSigned(get(SHORT{}));
    case VT_I4:
    case VT_INT:
        return Scalar::OfSigned(get(LONG{}));
    case VT_I8:
        return Scalar::OfSigned(get(LONGLONG{}));
    case VT_BOOL:
        // Any value other than zero counts as true and becomes -1.
        return Scalar::OfSigned(get(VARIANT_BOOL{}) ? -1 : 0);
    case VT_UI1:
        return Scalar::OfUnsigned(get(BYTE{}));
    case VT_UI2:
        return Scalar::OfUnsigned(get(USHORT{}));
    case VT_UI4:
    case VT_UINT:
        return Scalar::OfUnsigned(get(ULONG{}));
    case VT_UI8:
        return Scalar::OfUnsigned(get(ULONGLONG{}));
    case VT_R4:
        return Scalar::OfReal(get(float{}));
    case VT_R8:
    case VT_DATE:
        return Scalar::OfReal(get(double{}));
    case VT_BSTR:
        // The text is a view into the source's string, so the Scalar must be used up before that
        // string is freed.
        return Scalar::OfText(BstrView(get(BSTR{})));
    default:
        return std::nullopt;
    }
}

// A decimal text as a number: an integer when it is one, else a real.
std::optional<Scalar> ParseNumber(std::u16string_view text)
{
    std::string narrow = base::Utf16ToUtf8(text);
    auto first = narrow.find_first_not_of(" \t");
    auto last = narrow.find_last_not_of(" \t");
    // Empty text, or text of blanks and tabs alone, is not a number, not zero.
    if (first == std::string::npos)
    {
        return std::nullopt;
    }
    const char* begin = narrow.data() + first;
    const char* end = narrow.data() + last + 1;
    // std::from_chars takes a minus sign but no plus sign.
    if (*begin == '+')
    {
        ++begin;
    }
    LONGLONG integer;
    // The text must be used up to its end: "4x" stops at the x and fails here and below, while
    // "2.5" stops at the point and is then read as a real. An integer too large for a LONGLONG
    // also goes on to the real form.
    if (auto [ptr, ec] = std::from_chars(begin, end, integer); ec == std::errc() && ptr == end)
    {
        return Scalar::OfSigned(integer);
    }
    double real;
    if (auto [ptr, ec] = std::from_chars(begin, end, real); ec == std::errc() && ptr == end)
    {
        return Scalar::OfReal(real);
    }
    return std::nullopt;
}

// The value as a real number, for range checks and real targets.
double AsReal(const Scalar& s)
{
    switch (s.kind)
    {
    case Scalar::Signed:
        return static_cast<double>(s.s);
    case Scalar::Unsigned:
        return static_cast<double>(s.u);
    // Text does not get here, because WriteScalar has parsed it into a number before.
    default:
        return s.r;
    }
}

// Converts to an integer type, rounding reals half to even as Automation does.
template <class T>
HRESULT ToInteger(const Scalar& s, T* out)
{
    using Limits = std::numeric_limits<T>;
    if (s.kind == Scalar::Real)
    {
        // std::nearbyint follows the current rounding mode, which is half to even by default: 2.5
        // gives 2 and 3.5 gives 4.
        double rounded = std::nearbyint(s.r);
        // The check comes after rounding, so for a SHORT 32767.4 fits as 32767 but 32767.5 becomes
        // 32768 and overflows. The negated form also refuses NaN, for which each comparison is
        // false.
        if (!(rounded >= static_cast<double>(Limits::min()) &&
              rounded <= static_cast<double>(Limits::max())))
        {
            return DISP_E_OVERFLOW;
        }
        *out = static_cast<T>(rounded);
        return S_OK;
    }
    if (s.kind == Scalar::Signed)
    {
        // Negative values are compared as signed and the rest as unsigned. Compared as signed
        // throughout, the largest ULONGLONG would turn into -1 and refuse every positive value.
        if (s.s < 0 ? (!Limits::is_signed || s.s < static_cast<LONGLONG>(Limits::min()))
                    : static_cast<ULONGLONG>(s.s) > static_cast<ULONGLONG>(Limits::max()))
        {
            return DISP_E_OVERFLOW;
        }
        *out = static_cast<T>(s.s);
        return S_OK;
    }
    // Only the upper limit matters for an unsigned source: 4000000000 does not fit a LONG, whose
    // largest value is 2147483647.
    if (s.u > static_cast<ULONGLONG>(Limits::max()))
    {
        return DISP_E_OVERFLOW;
    }
    *out = static_cast<T>(s.u);
    return S_OK;
}

// Formats without regard to the locale; a real gets the shortest digits that read back as the same
// value. Dates and booleans have no form of their own here: a date gives its day number and true
// gives "-1". Text does not come here.
std::u16string FormatScalar(const Scalar& s)
{
    char buffer[64];
    std::to_chars_result r;
    switch (s.kind)
    {
    case Scalar::Signed:
        r = std::to_chars(buffer, buffer + sizeof buffer, s.s);
        break;
    case Scalar::Unsigned:
        r = std::to_chars(buffer, buffer + sizeof buffer, s.u);
        break;
    default:
        r = std::to_chars(buffer, buffer + sizeof buffer, s.r);
        break;
    }
    return base::Utf8ToUtf16(std::string_view(buffer, r.ptr - buffer));
}

// Writes `s` into `out` as type `vt`; `out` is empty on entry.
HRESULT WriteScalar(Scalar s, VARTYPE vt, VARIANT* out)
{
    // Text going to VT_BSTR is not parsed, so it keeps its blanks. For other targets it is first
    // made a number, and the range checks below then apply to it as well.
    if (s.kind == Scalar::Text && vt != VT_BSTR)
    {
        std::optional<Scalar> number = ParseNumber(s.text);
        if (!number)
        {
            return DISP_E_TYPEMISMATCH;
        }
        s = *number;
    }
    HRESULT hr = S_OK;
    switch (vt)
    {
    case VT_I1:
        hr = ToInteger(s, &out->cVal);
        break;
    case VT_I2:
        hr = ToInteger(s, &out->iVal);
        break;
    case VT_I4:
        hr = ToInteger(s, &out->lVal);
        break;
    case VT_INT:
        hr = ToInteger(s, &out->intVal);
        break;
    case VT_I8:
        hr = ToInteger(s, &out->llVal);
        break;
    case VT_UI1:
        hr = ToInteger(s, &out->bVal);
        break;
    case VT_UI2:
        hr = ToInteger(s, &out->uiVal);
        break;
    case VT_UI4:
        hr = ToInteger(s, &out->ulVal);
        break;
    case VT_UINT:
        hr = ToInteger(s, &out->uintVal);
        break;
    case VT_UI8:
        hr = ToInteger(s, &out->ullVal);
        break;
    case VT_R4:
        out->fltVal = static_cast<float>(AsReal(s));
        break;
    case VT_R8:
    case VT_DATE:
        out->dblVal = AsReal(s);
        break;
    case VT_BOOL:
        // Any number but zero is true, 0.5 included. The text "0" gives false, and a word such as
        // "True" has already failed as not a number.
        out->boolVal = ToVariantBool(AsReal(s) != 0);
        break;
    case VT_BSTR:
        out->bstrVal = AllocBstr(s.kind == Scalar::Text ? std::u16string(s.text) : FormatScalar(s));
        hr = out->bstrVal ? S_OK : E_OUTOFMEMORY;
        break;
    // Targets without a scalar form, such as VT_NULL, VT_ERROR or an array type, are refused.
    default:
        return DISP_E_TYPEMISMATCH;
    }
    // The type is set last and only on success, so after a failure the variant still says VT_EMPTY
    // and clearing it frees nothing.
    if (SUCCEEDED(hr))
    {
        out->vt = vt;
    }
    return hr;
}
} // namespace

UINT VarTypeSize(VARTYPE vt)
{
    switch (vt)
    {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_R8:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
        return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(void*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    // Zero means that the type alone does not give a size. VT_RECORD is such a type, as is any
    // type with VT_ARRAY or VT_BYREF set.
    default:
        return 0;
    }
}

// Overwrites without looking at the old content, so a variant that owns something must go through
// VariantClear instead, or its value leaks.
void VariantInit(VARIANT* v)
{
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v)
{
    if (!v)
    {
        return E_INVALIDARG;
    }
    const VARTYPE type = v->vt & VT_TYPEMASK;
    // Refuses before anything is touched: without a known type it is not clear which member of the
    // union is valid or owned.
    if (!IsKnownType(type) || (v->vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)))
    {
        return DISP_E_BADVARTYPE;
    }
    if (v->vt & VT_BYREF)
    {
        // Nothing owned.
    }
    else if (v->vt & VT_ARRAY)
    {
        if (v->parray)
        {
            HRESULT hr = SafeArrayDestroy(v->parray);
            if (FAILED(hr))
            {
                // A locked array cannot be destroyed; the variant then keeps it, so the caller can
                // unlock it and clear again.
                return hr;
            }
        }
    }
    else if (type == VT_BSTR)
    {
        SysFreeString(v->bstrVal);
    }
    else if (type == VT_UNKNOWN || type == VT_DISPATCH)
    {
        // VT_DISPATCH is released through punkVal as well, since every interface begins with the
        // methods of IUnknown.
        if (v->punkVal)
        {
            v->punkVal->Release();
        }
    }
    else if (type == VT_RECORD)
    {
        if (v->pRecInfo)
        {
            // The record goes first, because the record information that frees it may itself go
            // away with the Release below.
            if (v->pvRecord)
            {
                v->pRecInfo->RecordDestroy(v->pvRecord);
            }
            v->pRecInfo->Release();
        }
    }
    // Leaves VT_EMPTY behind, so clearing a second time frees nothing twice.
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source)
{
    if (!dest || !source)
    {
        return E_INVALIDARG;
    }
    // Going on would clear the variant that is also the source.
    if (dest == source)
    {
        return S_OK;
    }
    const VARTYPE type = source->vt & VT_TYPEMASK;
    if (!IsKnownType(type))
    {
        return DISP_E_BADVARTYPE;
    }
    // Starts as a bitwise copy, which is enough for plain values. The branches below replace what
    // the source owns, so that both variants can be cleared independently.
    VARIANT copy = *source;
    if (source->vt & VT_BYREF)
    {
        // A reference copies as the reference.
    }
    else if (source->vt & VT_ARRAY)
    {
        if (source->parray)
        {
            HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
            if (FAILED(hr))
            {
                return hr;
            }
        }
    }
    else if (type == VT_BSTR && source->bstrVal)
    {
        copy.bstrVal = AllocBstr(BstrView(source->bstrVal));
        if (!copy.bstrVal)
        {
            return E_OUTOFMEMORY;
        }
    }
    else if ((type == VT_UNKNOWN || type == VT_DISPATCH) && source->punkVal)
    {
        // The pointer is already in the copy, and this adds the reference that goes with it.
        source->punkVal->AddRef();
    }
    else if (type == VT_RECORD && source->pRecInfo)
    {
        // Drops the source's pointer, so that the copy does not share the record whatever
        // RecordCreateCopy does.
        copy.pvRecord = nullptr;
        if (source->pvRecord)
        {
            HRESULT hr = source->pRecInfo->RecordCreateCopy(source->pvRecord, &copy.pvRecord);
            if (FAILED(hr))
            {
                return hr;
            }
        }
        // Added only after the record was copied, so the failure return above has no reference to
        // give back.
        source->pRecInfo->AddRef();
    }
    // The copy is complete, so the old value can go. If that fails, as with a locked array, the
    // target stays as it is and the copy is freed again.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr))
    {
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT, VARTYPE vt)
{
    if (!dest || !source)
    {
        return E_INVALIDARG;
    }
    VARIANT result;
    VariantInit(&result);
    HRESULT hr;
    // Keeps VT_ARRAY, so an array can be copied to its own type but converted to no other.
    const VARTYPE from = source->vt & ~VT_BYREF;
    // A reference to the same type does not take this path, as VariantCopy would copy the
    // reference; it is read through below and gives a value of its own.
    if (vt == from && !(source->vt & VT_BYREF))
    {
        hr = VariantCopy(&result, source);
    }
    else if (vt == VT_UNKNOWN || vt == VT_DISPATCH)
    {
        IUnknown* unknown = nullptr;
        if (from == VT_UNKNOWN || from == VT_DISPATCH)
        {
            unknown = (source->vt & VT_BYREF) ? (source->ppunkVal ? *source->ppunkVal : nullptr)
                                              : source->punkVal;
        }
        hr = DISP_E_TYPEMISMATCH;
        if (unknown)
        {
            // QueryInterface gives the result a reference of its own, separate from the source's.
            hr = unknown->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                         reinterpret_cast<void**>(&result.punkVal));
            // Every failure of the query is reported as a type mismatch, whatever code the object
            // returned.
            hr = SUCCEEDED(hr) ? S_OK : DISP_E_TYPEMISMATCH;
            if (SUCCEEDED(hr))
            {
                result.vt = vt;
            }
        }
    }
    else if (std::optional<Scalar> value = ReadScalar(*source))
    {
        // The text view in `value` may point into the source's string, which is still alive here
        // because the target is cleared only at the end.
        hr = WriteScalar(*value, vt, &result);
    }
    else
    {
        hr = DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr))
    {
        VariantClear(&result);
        return hr;
    }
    // When source and target are the same variant, this frees the source, so nothing may read it
    // from here on.
    VariantClear(dest);
    *dest = result;
    return S_OK;
}
} // namespace platform::com
