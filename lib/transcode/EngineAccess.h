#pragma once

// Small helpers for talking to the transcoder engine through COM: objects
// by class id, objects that a lookup by name answers in a VARIANT, and
// texts as BSTRs.

#include "outside/Sablecode/Sablecode.h"
#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"

#include <string_view>

namespace mixqueue
{
using platform::com::ComPtr;

template <class I>
ComPtr<I> CreateEngineObject(const CLSID& clsid)
{
    ComPtr<I> object;
    platform::com::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::iid, object.ReceiveVoid());
    return object;
}

// The interface on the object a VARIANT holds; null unless it holds a
// non-null VT_UNKNOWN or VT_DISPATCH.
template <class I>
ComPtr<I> ObjectOf(const VARIANT& value)
{
    ComPtr<I> object;
    IUnknown* held = value.vt == VT_UNKNOWN    ? value.punkVal
                     : value.vt == VT_DISPATCH ? reinterpret_cast<IUnknown*>(value.pdispVal)
                                               : nullptr;
    if (held != nullptr)
    {
        held->QueryInterface(I::iid, object.ReceiveVoid());
    }
    return object;
}

// What `owner->lookup(name, &variant)` answers, as interface I.
template <class I, class Owner>
ComPtr<I> LookUp(Owner* owner, HRESULT (Owner::*lookup)(BSTR, VARIANT*), BSTR name)
{
    if (owner == nullptr || name == nullptr)
    {
        return {};
    }
    platform::com::Variant value;
    if (FAILED((owner->*lookup)(name, value.Get())))
    {
        return {};
    }
    return ObjectOf<I>(*value);
}

template <class I, class Owner>
ComPtr<I> LookUp(Owner* owner, HRESULT (Owner::*lookup)(BSTR, VARIANT*), std::u16string_view name)
{
    const platform::com::Bstr text(name);
    return LookUp<I>(owner, lookup, text.Get());
}

// S_OK-style result of a setter that takes text.
template <class I>
HRESULT SetText(I* object, HRESULT (I::*setter)(BSTR), std::u16string_view text)
{
    const platform::com::Bstr value(text);
    return value.Get() == nullptr ? E_OUTOFMEMORY : (object->*setter)(value.Get());
}
} // namespace mixqueue
