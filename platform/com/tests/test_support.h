#pragma once

// Small helpers of the COM layer's tests.

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

#include <deque>

namespace platform::com::testing
{
// A real BSTR of the text that lives until the test program ends, for tables
// of cases built before the tests run.
inline BSTR LastingBstr(const char16_t* text)
{
    static std::deque<Bstr> kept;
    return kept.emplace_back(text).Get();
}

inline VARIANT I4(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Owns nothing: the text is a lasting one.
inline VARIANT Text(const char16_t* value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = LastingBstr(value);
    return v;
}

// A plain IUnknown whose count the tests read, to see references taken and dropped.
class CountedUnknown final : public IUnknown
{
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid != IID_IUnknown)
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }

    ULONG Refs() const { return m_refs; }

private:
    ULONG m_refs = 1;
};
} // namespace platform::com::testing
