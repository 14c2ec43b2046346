#pragma once

// Reference-counted COM objects, as ATL builds them.
//
// A class declares its interfaces and derives from ObjectRoot:
//
//   class CThing : public platform::com::ObjectRoot, public IThing
//   {
//   public:
//       using ComInterfaces = platform::com::InterfaceMap<IThing, platform::com::Via<IDispatch,
//       IThing>>; HRESULT FinalConstruct();   // optional; a failure fails the creation void
//       FinalRelease();        // optional; runs before the destructor
//       ...IThing's methods...
//   };
//
// CreateInstance<CThing> makes a plain object (ComObject) or, with an outer
// unknown, an aggregated one (ComAggObject, whose inner object delegates its
// IUnknown to the outer). Counts are atomic; the object is deleted when the
// last reference goes. Every live object and every server lock counts in
// the binary's own ModuleLockCount, from which DllCanUnloadNow answers.

#include "platform/base/export.h"
#include "platform/com/unknown.h"

#include <atomic>
#include <new>

CORVANA_PLATFORM_API_BEGIN

namespace platform::com
{
// One count per shared object (hidden, so every server has its own).
__attribute__((visibility("hidden"))) inline std::atomic<LONG>& ModuleLockCount()
{
    static std::atomic<LONG> count{0};
    return count;
}

// An interface reached through one of the class's bases, such as IDispatch
// through the class's dual interface.
template <class Itf, class Base>
struct Via
{
    template <class T>
    static void* Match(T* self, REFIID iid)
    {
        return iid == Itf::iid ? static_cast<void*>(static_cast<Itf*>(static_cast<Base*>(self)))
                               : nullptr;
    }
    template <class T>
    static IUnknown* Unknown(T* self)
    {
        return static_cast<IUnknown*>(static_cast<Base*>(self));
    }
};

namespace detail CORVANA_PLATFORM_INTERNAL
{
template <class E>
struct EntryOf
{
    using type = Via<E, E>;
};
template <class Itf, class Base>
struct EntryOf<Via<Itf, Base>>
{
    using type = Via<Itf, Base>;
};

template <class First, class...>
struct FirstOf
{
    using type = First;
};
} // namespace CORVANA_PLATFORM_INTERNAL

// The interfaces QueryInterface hands out, in the order they are tried;
// IUnknown is the first entry's.
template <class... Entries>
struct InterfaceMap
{
    template <class T>
    static void* Find(T* self, REFIID iid)
    {
        using First = typename detail::EntryOf<typename detail::FirstOf<Entries...>::type>::type;
        if (iid == IID_IUnknown)
        {
            return First::Unknown(self);
        }
        void* found = nullptr;
        ((found = found ? found : detail::EntryOf<Entries>::type::Match(self, iid)), ...);
        return found;
    }
};

// The state every object shares: its count and, when aggregated, its outer unknown.
class ObjectRoot
{
public:
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

protected:
    ObjectRoot() = default;
    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;

    ULONG InternalAddRef() { return ++m_refs; }
    ULONG InternalRelease() { return --m_refs; }

    // QueryInterface on the class's own interface map; the reference is
    // taken through the found interface, so an aggregated object counts on
    // its outer unknown.
    template <class T>
    static HRESULT InternalQueryInterface(T* self, REFIID iid, void** ppv)
    {
        if (!ppv)
        {
            return E_POINTER;
        }
        *ppv = T::ComInterfaces::Find(self, iid);
        if (!*ppv)
        {
            return E_NOINTERFACE;
        }
        static_cast<IUnknown*>(*ppv)->AddRef();
        return S_OK;
    }

    std::atomic<ULONG> m_refs{0};
    IUnknown* m_pOuterUnknown = nullptr;

    template <class>
    friend class ComAggObject;
};

template <class T>
class ComObject final : public T
{
public:
    ComObject() { ++ModuleLockCount(); }
    ~ComObject() { --ModuleLockCount(); }

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        return ObjectRoot::InternalQueryInterface<T>(this, iid, ppv);
    }
    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override
    {
        ULONG refs = this->InternalRelease();
        if (refs == 0)
        {
            this->FinalRelease();
            delete this;
        }
        return refs;
    }

    // A new object with no reference yet; the caller queries it for the
    // interface it hands out, or deletes it.
    static HRESULT Create(ComObject** result)
    {
        *result = nullptr;
        auto* object = new (std::nothrow) ComObject();
        if (!object)
        {
            return E_OUTOFMEMORY;
        }
        // FinalConstruct runs with a reference held, so that objects it
        // makes and drops on the way cannot delete the new object.
        object->m_refs = 1;
        HRESULT hr = static_cast<T*>(object)->FinalConstruct();
        object->m_refs = 0;
        if (FAILED(hr))
        {
            delete object;
            return hr;
        }
        *result = object;
        return S_OK;
    }
};

// The inner object of an aggregate: its IUnknown is the outer one.
template <class T>
class ComContainedObject final : public T
{
public:
    explicit ComContainedObject(IUnknown* outer) { this->m_pOuterUnknown = outer; }

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        return this->m_pOuterUnknown->QueryInterface(iid, ppv);
    }
    ULONG AddRef() override { return this->m_pOuterUnknown->AddRef(); }
    ULONG Release() override { return this->m_pOuterUnknown->Release(); }
};

// The non-delegating unknown that an outer object holds for an aggregated T.
template <class T>
class ComAggObject final : public IUnknown
{
public:
    explicit ComAggObject(IUnknown* outer) : m_contained(outer) { ++ModuleLockCount(); }
    ~ComAggObject() { --ModuleLockCount(); }

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
        {
            return E_POINTER;
        }
        if (iid == IID_IUnknown)
        {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return ObjectRoot::InternalQueryInterface<T>(&m_contained, iid, ppv);
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG refs = --m_refs;
        if (refs == 0)
        {
            m_contained.FinalRelease();
            delete this;
        }
        return refs;
    }

    static HRESULT Create(IUnknown* outer, ComAggObject** result)
    {
        *result = nullptr;
        auto* object = new (std::nothrow) ComAggObject(outer);
        if (!object)
        {
            return E_OUTOFMEMORY;
        }
        object->m_refs = 1;
        HRESULT hr = static_cast<T&>(object->m_contained).FinalConstruct();
        object->m_refs = 0;
        if (FAILED(hr))
        {
            delete object;
            return hr;
        }
        *result = object;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{0};
    ComContainedObject<T> m_contained;
};

// Creates a T and hands out `iid` on it: plain, or aggregated in `outer`
// (which must then ask for IUnknown).
template <class T>
HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv)
{
    if (!ppv)
    {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (outer && iid != IID_IUnknown)
    {
        return CLASS_E_NOAGGREGATION;
    }
    HRESULT hr;
    if (outer)
    {
        ComAggObject<T>* object;
        hr = ComAggObject<T>::Create(outer, &object);
        if (SUCCEEDED(hr))
        {
            hr = object->QueryInterface(iid, ppv);
        }
    }
    else
    {
        ComObject<T>* object;
        hr = ComObject<T>::Create(&object);
        if (SUCCEEDED(hr))
        {
            object->AddRef();
            hr = object->QueryInterface(iid, ppv);
            object->Release();
        }
    }
    return hr;
}

// Creates a T held by the caller as a C++ object, for a server's own use of
// its classes; the result carries one reference.
template <class T>
HRESULT CreateObject(ComObject<T>** result)
{
    HRESULT hr = ComObject<T>::Create(result);
    if (SUCCEEDED(hr))
    {
        (*result)->AddRef();
    }
    return hr;
}
} // namespace platform::com
CORVANA_PLATFORM_API_END
