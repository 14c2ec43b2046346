#pragma once

// An outer object for the tests of COM aggregation: it keeps the inner
// object's non-delegating IUnknown (created with this object as its outer
// unknown) and hands out the inner object's interfaces as its own. Its own
// count is readable and never deletes it.

#include "platform/com/com_ptr.h"

namespace corvana::testing
{
class COuterUnknown final : public IUnknown
{
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid == IID_IUnknown)
        {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(iid, ppv);
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }

    ULONG Refs() const { return m_refs; }

    platform::com::ComPtr<IUnknown> m_inner;

private:
    ULONG m_refs = 1;
};
} // namespace corvana::testing
