/*
 * Creates objects of T for callers that hold an IClassFactory. The factory is itself a heap object
 * that deletes itself on its last Release. Factories alive and LockServer calls add to the same
 * ModuleLockCount.
 */
#pragma once

// The class object of one creatable class, as DllGetClassObject hands it out.

#include "platform/base/export.h"
#include "platform/com/object.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::com
{
template <class T>
class ClassFactory final : public IClassFactory
{
public:
    // A new factory for T, asked for `iid` (IUnknown or IClassFactory).
    static HRESULT GetClassObject(REFIID iid, void** ppv)
    {
        if (!ppv)
        {
            return E_POINTER;
        }
        *ppv = nullptr;
        auto* factory = new (std::nothrow) ClassFactory();
        if (!factory)
        {
            return E_OUTOFMEMORY;
        }
        // The count starts at 0, so this reference keeps the factory alive during the query. If
        // the query succeeds the count goes 1, 2, 1 and the caller owns the last one; if it fails,
        // Release reaches 0 and deletes the factory.
        factory->AddRef();
        HRESULT hr = factory->QueryInterface(iid, ppv);
        factory->Release();
        return hr;
    }

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
        {
            return E_POINTER;
        }
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // Kept in a local because m_refs is gone after the delete.
        ULONG refs = --m_refs;
        if (refs == 0)
        {
            delete this;
        }
        return refs;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override
    {
        return platform::com::CreateInstance<T>(outer, iid, ppv);
    }
    HRESULT LockServer(BOOL lock) override
    {
        // Calls must be balanced: each TRUE needs one FALSE, as nothing here stops the shared
        // count from falling too low.
        if (lock)
        {
            ++ModuleLockCount();
        }
        else
        {
            --ModuleLockCount();
        }
        return S_OK;
    }

private:
    ClassFactory() { ++ModuleLockCount(); }
    ~ClassFactory() { --ModuleLockCount(); }

    std::atomic<ULONG> m_refs{0};
};
} // namespace platform::com
CORVANA_PLATFORM_API_END
