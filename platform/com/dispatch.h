/*
 * Turns a late-bound call, given as a number and an array of VARIANTs, into an ordinary typed
 * method call. GetIDsOfNames finds a name's place in the method table, and DispatchImpl::Invoke
 * checks the request and jumps through that entry to MethodTraits. There a tuple of Argument
 * objects is bound to the VARIANTs, the method is called with their values, and an omitted
 * trailing result is moved to the caller. The tuple owns the temporaries, which therefore last
 * until the method has returned. Numbers follow table order, so inserting or reordering entries
 * changes what existing callers invoke.
 */
#pragma once

// IDispatch for the dual interfaces of our COM servers.
//
// A dual interface derives from IDispatch; its class implements IDispatch
// with DispatchImpl over a table that names the interface's own methods in
// slot order, so DISPID n calls the n-th method after IDispatch's four.
// Invoke takes positional arguments only (the last one first, as Automation
// passes them); a caller that leaves out a trailing [out] pointer gets that
// value as the call's result. Parameters are taken from VARIANTs as:
//   LONG, ULONG, VARIANT_BOOL, DATE/double  converted from any scalar or string
//   BSTR (also a wide-character buffer)     VT_BSTR, or converted to a string
//   GUID*                                    a VT_BSTR in registry form
//   interface*                               VT_UNKNOWN/VT_DISPATCH, queried for the interface
//   record*                                  VT_RECORD of that record's GUID
//   pointers to the scalars, BSTR, __int64,
//   SAFEARRAY*, interface*, void*            VT_BYREF of the matching type;
//                                            VT_EMPTY or a missing argument passes null
// There is no type information: GetTypeInfoCount answers 0.

#include "platform/base/case.h"
#include "platform/base/export.h"
#include "platform/com/record_info.h"
#include "platform/com/safearray.h"

#include <cstring>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

CORVANA_PLATFORM_API_BEGIN

using DISPID = LONG;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;

struct DISPPARAMS
{
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// DispatchImpl does not fill this in; its callers learn of a failure from the HRESULT alone.
struct EXCEPINFO
{
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct IDispatch : IUnknown
{
    static constexpr IID iid = MakeGuid(0x00020400, 0x0000, 0x0000, 0xC000, 0x000000000046);

    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                  DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                           UINT* puArgErr) = 0;

protected:
    // Protected and not virtual, so an object cannot be deleted through this interface; its
    // lifetime is governed by Release.
    ~IDispatch() = default;
};

inline constexpr IID IID_IDispatch = IDispatch::iid;

namespace platform::com
{
namespace detail CORVANA_PLATFORM_INTERNAL
{
template <class T>
constexpr bool IsInterface = std::is_base_of_v<IUnknown, T>;

template <class T>
concept Record = std::is_class_v<T> && !IsInterface<T> && requires
{
    T::guid;
};

// The VARIANT type of a value parameter, or of what a pointer parameter points at.
template <class T>
constexpr VARTYPE ScalarType()
{
    // Types are matched exactly, and an alias counts as its underlying type: INT is the same type
    // as LONG and gives VT_I4. VT_EMPTY means "not a scalar" and is what the tests in Argument
    // look for.
    if constexpr (std::is_same_v<T, LONG>)
        return VT_I4;
    else if constexpr (std::is_same_v<T, ULONG>)
        return VT_UI4;
    else if constexpr (std::is_same_v<T, VARIANT_BOOL>)
        return VT_BOOL;
    else if constexpr (std::is_same_v<T, double>)
        return VT_R8;
    else if constexpr (std::is_same_v<T, LONGLONG>)
        return VT_I8;
    else if constexpr (std::is_same_v<T, BSTR>)
        return VT_BSTR;
    else
        return VT_EMPTY;
}

inline bool IsMissing(const VARIANT& v)
{
    // Automation callers mark a skipped optional argument with VT_ERROR and DISP_E_PARAMNOTFOUND,
    // so that is treated like an empty one.
    return v.vt == VT_EMPTY || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

// One parameter of a call: where its value comes from and, for a trailing
// [out] the caller left out, where it goes.
template <class P>
class Argument
{
    using Pointee = std::remove_pointer_t<P>;

public:
    // The destructor clears this variant even if no conversion took place, so it has to be valid
    // from the start.
    Argument() { VariantInit(&m_converted); }
    // m_value may point at m_guid or m_retval inside this same object; a copy would point into the
    // original.
    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;
    ~Argument()
    {
        VariantClear(&m_converted);
        if (m_interface)
        {
            m_interface->Release();
        }
        if constexpr (RetvalCapable)
        {
            // True only for an omitted result that was bound to our own slot; a pointer supplied
            // by the caller is left alone. After StoreRetval the slot is empty, so this frees just
            // what a failed method left behind.
            if (m_value == &m_retval)
            {
                ReleaseRetval();
            }
        }
    }

    // Pointers to a value that fits a VARIANT can stand for the call's result.
    static constexpr bool RetvalCapable =
        std::is_pointer_v<P> &&
        (ScalarType<Pointee>() != VT_EMPTY || std::is_same_v<Pointee, SAFEARRAY*> ||
         (std::is_pointer_v<Pointee> && IsInterface<std::remove_pointer_t<Pointee>>));

    P Value() const { return m_value; }

    HRESULT Bind(VARIANT& arg)
    {
        if constexpr (std::is_same_v<P, BSTR>)
        {
            if (arg.vt == VT_BSTR)
            {
                // Borrowed from the caller's variant without a copy, so it is not freed here and
                // stays valid only while that variant does.
                m_value = arg.bstrVal;
                return S_OK;
            }
            // The converted string belongs to m_converted and is freed with it after the call.
            return Convert(arg, VT_BSTR, [this] { m_value = m_converted.bstrVal; });
        }
        else if constexpr (ScalarType<P>() != VT_EMPTY)
        {
            // The members of a VARIANT's union start at the same address, so copying sizeof
            // m_value bytes from llVal reads the right one: 4 bytes for a LONG, 8 for a double.
            return Convert(arg, ScalarType<P>(),
                           [this] { std::memcpy(&m_value, &m_converted.llVal, sizeof m_value); });
        }
        else if constexpr (std::is_same_v<P, GUID*> || std::is_same_v<P, const GUID*>)
        {
            // m_value starts out null, so a missing argument reaches the method as a null pointer.
            if (IsMissing(arg))
            {
                return S_OK;
            }
            if (arg.vt != VT_BSTR)
            {
                return DISP_E_TYPEMISMATCH;
            }
            std::optional<GUID> guid = base::ParseGuid(BstrView(arg.bstrVal));
            if (!guid)
            {
                return DISP_E_TYPEMISMATCH;
            }
            // Kept in the argument object so that the pointer given to the method outlives Bind.
            m_guid = *guid;
            m_value = &m_guid;
            return S_OK;
        }
        else if constexpr (std::is_pointer_v<P> && IsInterface<Pointee>)
        {
            if (IsMissing(arg))
            {
                return S_OK;
            }
            // Both a direct pointer and a reference to one are accepted: VT_BYREF | VT_DISPATCH is
            // 0x4009 and reduces to 9, VT_DISPATCH.
            VARTYPE base = arg.vt & ~VT_BYREF;
            if (base != VT_UNKNOWN && base != VT_DISPATCH)
            {
                return DISP_E_TYPEMISMATCH;
            }
            // IDispatch derives from IUnknown alone, so a VT_DISPATCH pointer can be read through
            // the IUnknown member too.
            IUnknown* unknown = (arg.vt & VT_BYREF) ? *arg.ppunkVal : arg.punkVal;
            if (!unknown)
            {
                return S_OK;
            }
            HRESULT hr = unknown->QueryInterface(Pointee::iid, reinterpret_cast<void**>(&m_value));
            // Remembers the reference that QueryInterface added, for the destructor to release.
            // The method only borrows the pointer and must add its own reference to keep it.
            m_interface = m_value;
            return SUCCEEDED(hr) ? S_OK : DISP_E_TYPEMISMATCH;
        }
        else if constexpr (std::is_pointer_v<P> && Record<Pointee>)
        {
            // Unlike the other pointer kinds, a record has no missing form: an empty argument is a
            // type mismatch.
            if ((arg.vt & ~VT_BYREF) != VT_RECORD || !arg.pRecInfo || !arg.pvRecord)
            {
                return DISP_E_TYPEMISMATCH;
            }
            GUID guid;
            // The GUID is what makes the cast below valid, since pvRecord carries no type. The
            // method then works on the caller's record itself, not on a copy.
            if (FAILED(arg.pRecInfo->GetGuid(&guid)) || guid != Pointee::guid)
            {
                return DISP_E_TYPEMISMATCH;
            }
            m_value = static_cast<P>(arg.pvRecord);
            return S_OK;
        }
        else if constexpr (std::is_pointer_v<P>)
        {
            if (IsMissing(arg))
            {
                m_value = nullptr;
                return S_OK;
            }
            // References are never converted, because the method writes straight into the caller's
            // variable: a LONG* given a 2-byte variable would write 4 bytes.
            if (!(arg.vt & VT_BYREF) || !ByReferenceMatches(arg.vt & ~VT_BYREF))
            {
                return DISP_E_TYPEMISMATCH;
            }
            m_value = static_cast<P>(arg.byref);
            return S_OK;
        }
        else
        {
            // The condition depends on P, so it fails only when a method with an unsupported
            // parameter type is put in a table.
            static_assert(sizeof(P) == 0, "parameter type not callable through IDispatch");
        }
    }

    void BindRetval()
    {
        if constexpr (RetvalCapable)
        {
            // The method writes its result into this object, from where StoreRetval can take it.
            m_value = &m_retval;
        }
    }

    // Moves the result into the call's result variant.
    void StoreRetval(VARIANT* result)
    {
        if constexpr (RetvalCapable)
        {
            // Initialises without clearing, so whatever the variant held before is overwritten and
            // not released.
            VariantInit(result);
            if constexpr (std::is_same_v<Pointee, SAFEARRAY*>)
            {
                // A null array keeps VT_EMPTY as its element type and is returned as VT_ARRAY with
                // a null pointer.
                VARTYPE element = VT_EMPTY;
                if (m_retval)
                {
                    SafeArrayGetVartype(m_retval, &element);
                }
                result->vt = VT_ARRAY | element;
                result->parray = m_retval;
            }
            else if constexpr (std::is_pointer_v<Pointee> &&
                               IsInterface<std::remove_pointer_t<Pointee>>)
            {
                // Chosen from the declared interface type, not by asking the object: an interface
                // that does not derive from IDispatch is returned as VT_UNKNOWN even if its object
                // supports IDispatch.
                result->vt = std::is_base_of_v<IDispatch, std::remove_pointer_t<Pointee>>
                                 ? VT_DISPATCH
                                 : VT_UNKNOWN;
                result->punkVal = m_retval;
            }
            else
            {
                result->vt = ScalarType<Pointee>();
                std::memcpy(&result->llVal, &m_retval, sizeof m_retval);
            }
            // The result variant now owns the value; emptying the slot keeps the destructor from
            // freeing it a second time.
            m_retval = {};
        }
    }

private:
    template <class Assign>
    HRESULT Convert(VARIANT& arg, VARTYPE vt, Assign assign)
    {
        // The result goes to m_converted, so the caller's argument keeps its type and value.
        HRESULT hr = VariantChangeType(&m_converted, &arg, 0, vt);
        if (SUCCEEDED(hr))
        {
            assign();
        }
        return hr;
    }

    static bool ByReferenceMatches(VARTYPE vt)
    {
        // An array of any element type matches, so the method has to check the element type
        // itself. A void** accepts only interface pointers, and since its result type is unknown
        // it is not RetvalCapable and cannot be left out.
        if constexpr (std::is_same_v<Pointee, SAFEARRAY*>)
            return (vt & VT_ARRAY) != 0;
        else if constexpr (std::is_same_v<Pointee, void*>)
            return vt == VT_UNKNOWN || vt == VT_DISPATCH;
        else if constexpr (std::is_pointer_v<Pointee> &&
                           IsInterface<std::remove_pointer_t<Pointee>>)
            return vt == VT_UNKNOWN || vt == VT_DISPATCH;
        else if constexpr (std::is_same_v<Pointee, double>)
            return vt == VT_R8 || vt == VT_DATE;
        else if constexpr (std::is_same_v<Pointee, char16_t>)
            return vt == VT_UI2;
        else
            return vt == ScalarType<Pointee>();
    }

    void ReleaseRetval()
    {
        // Strings, arrays and interface pointers own something; for the scalar types nothing needs
        // freeing.
        if constexpr (std::is_same_v<Pointee, BSTR>)
            SysFreeString(m_retval);
        else if constexpr (std::is_same_v<Pointee, SAFEARRAY*>)
        {
            if (m_retval)
                SafeArrayDestroy(m_retval);
        }
        else if constexpr (std::is_pointer_v<Pointee> &&
                           IsInterface<std::remove_pointer_t<Pointee>>)
        {
            if (m_retval)
                m_retval->Release();
        }
    }

    P m_value{};
    VARIANT m_converted;
    GUID m_guid{};
    IUnknown* m_interface = nullptr;
    // A plain char when no result is possible, because Pointee may then be an abstract interface,
    // which cannot be a member.
    std::conditional_t<RetvalCapable, Pointee, char> m_retval{};
};

template <class Itf, auto Method>
struct MethodTraits;

// A method of `Itf` (or of one of its bases) called from the dispatch table
// of `Itf`.
template <class Itf, class Owner, class... P, HRESULT (Owner::*Method)(P...)>
struct MethodTraits<Itf, Method>
{
    static HRESULT Invoke(void* self, DISPPARAMS* params, VARIANT* result, UINT* argError)
    {
        // `self` must have been converted to Itf* before it became void*, as DispatchImpl::Invoke
        // does; with several base classes another pointer to the object could have a different
        // address.
        return Call(static_cast<Itf*>(self), params, result, argError,
                    std::index_sequence_for<P...>());
    }

private:
    template <std::size_t... I>
    static HRESULT Call(Owner* self, DISPPARAMS* params, VARIANT* result, UINT* argError,
                        std::index_sequence<I...>)
    {
        constexpr UINT count = sizeof...(P);
        std::tuple<Argument<P>...> args;
        bool retval = false;
        if constexpr (count > 0)
        {
            using Last = std::tuple_element_t<count - 1, std::tuple<Argument<P>...>>;
            // A method with three parameters called with two arguments and a result variant has
            // its third parameter bound to the result. With no result variant, or with two
            // arguments missing, the call fails as a bad count.
            retval = Last::RetvalCapable && result && params->cArgs + 1 == count;
        }
        if (params->cArgs != count && !retval)
        {
            return DISP_E_BADPARAMCOUNT;
        }
        HRESULT hr = S_OK;
        // Unused by a method without parameters.
        [[maybe_unused]] auto bind = [&](auto& arg, UINT index)
        {
            // The fold below binds from first to last and hr is shared, so after one failure the
            // rest are skipped and argError names the first bad argument.
            if (FAILED(hr))
            {
                return;
            }
            // Must come before the array is read: the omitted parameter has no element, and with
            // cArgs 2 and index 2 the subtraction would wrap around.
            if (index == count - 1 && retval)
            {
                arg.BindRetval();
                return;
            }
            // Undoes the reversed order: with three arguments, parameter 0 reads rgvarg[2] and
            // parameter 2 reads rgvarg[0]. argError receives this array position, not the
            // parameter number.
            hr = arg.Bind(params->rgvarg[params->cArgs - 1 - index]);
            if (FAILED(hr) && argError)
            {
                *argError = params->cArgs - 1 - index;
            }
        };
        (bind(std::get<I>(args), static_cast<UINT>(I)), ...);
        if (FAILED(hr))
        {
            return hr;
        }
        // Owner may be a base of Itf, so inherited methods can be listed in the table as well.
        hr = (self->*Method)(std::get<I>(args).Value()...);
        if constexpr (count > 0)
        {
            // After a failure the result variant is left as it was, and the tuple's destructors
            // free any value the method had stored.
            if (retval && SUCCEEDED(hr))
            {
                std::get<count - 1>(args).StoreRetval(result);
            }
        }
        return hr;
    }
};
} // namespace CORVANA_PLATFORM_INTERNAL

// One method of a dispatch table.
struct DispatchMethod
{
    const char16_t* name;
    // Receives the object as an untyped Itf pointer, so entries for methods of different
    // signatures share one function type.
    HRESULT (*invoke)(void* self, DISPPARAMS* params, VARIANT* result, UINT* argError);
};

// PLATFORM_COM_DISPATCH(IThing, Method): the table entry of IThing::Method.
#define PLATFORM_COM_DISPATCH(Itf, Method)                                                         \
    ::platform::com::DispatchMethod                                                                \
    {                                                                                              \
        u## #Method, &::platform::com::detail::MethodTraits<Itf, &Itf::Method>::Invoke             \
    }

// Implements IDispatch for the dual interface Itf from its method table.
template <class Itf, const auto& Methods>
class DispatchImpl : public Itf
{
public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override
    {
        if (!pctinfo)
        {
            return E_POINTER;
        }
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override
    {
        if (ppTInfo)
        {
            *ppTInfo = nullptr;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        // The interface identifier is reserved in IDispatch and has to be the null GUID; Invoke
        // applies the same test.
        if (riid != GUID_NULL)
        {
            return DISP_E_UNKNOWNINTERFACE;
        }
        if (!names || !ids)
        {
            return E_POINTER;
        }
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i)
        {
            ids[i] = DISPID_UNKNOWN;
            // Only the first name is a method; the others name its parameters, which the table
            // does not know. Two names with a known method therefore give its DISPID, then
            // DISPID_UNKNOWN, and DISP_E_UNKNOWNNAME overall.
            for (std::size_t m = 0; i == 0 && names[0] && m < std::size(Methods); ++m)
            {
                if (base::EqualsNoCase(names[0], Methods[m].name))
                {
                    // Numbers start at 1, so the first entry is DISPID 1. The search goes on after
                    // a match, so if names differ only in case the last one wins.
                    ids[0] = static_cast<DISPID>(m + 1);
                }
            }
            if (ids[i] == DISPID_UNKNOWN)
            {
                hr = DISP_E_UNKNOWNNAME;
            }
        }
        return hr;
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT* argError) override
    {
        if (riid != GUID_NULL)
        {
            return DISP_E_UNKNOWNINTERFACE;
        }
        // The lower bound is tested first, so a negative id is rejected before the cast would make
        // it huge. With five methods, 1 to 5 are accepted.
        if (id < 1 || static_cast<std::size_t>(id) > std::size(Methods))
        {
            return DISP_E_MEMBERNOTFOUND;
        }
        // Methods and property reads are called alike; a request with neither flag, such as a
        // property write, is refused.
        if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) || !params)
        {
            return E_INVALIDARG;
        }
        // Checked here because MethodTraits binds by position and would ignore the names.
        if (params->cNamedArgs)
        {
            return DISP_E_NONAMEDARGS;
        }
        // The explicit cast fixes the address that MethodTraits expects when it turns the void*
        // back into an Itf*.
        return Methods[id - 1].invoke(static_cast<Itf*>(this), params, result, argError);
    }
};
} // namespace platform::com
CORVANA_PLATFORM_API_END
