#pragma once

// Automation strings. A BSTR points at UTF-16 text that is preceded by its
// length in bytes (32 bits) and followed by a terminator, so it may hold
// embedded zeros and knows its length without scanning. A null BSTR is a
// valid empty string everywhere: its length is 0 and freeing it does
// nothing. BSTRs come from SysAllocString* and go back through
// SysFreeString; the allocator is this module's, not the C library's.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <string_view>
#include <utility>

CORVANA_PLATFORM_API_BEGIN

using OLECHAR = WCHAR;
using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

namespace platform::com
{
// A copy of a terminated text; null for a null text or when memory runs out.
BSTR SysAllocString(LPCOLESTR text);
// A string of `length` characters copied from `text`, or zero-filled when
// `text` is null; null when memory runs out or the length cannot be stored.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
// Replace *target with a new copy; false (and *target kept) when memory runs out.
BOOL SysReAllocString(BSTR* target, LPCOLESTR text);
BOOL SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length);

// The text of a BSTR with its full length; empty for null.
inline std::u16string_view BstrView(BSTR text)
{
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}
// A new BSTR holding exactly `text`; null when memory runs out.
inline BSTR AllocBstr(std::u16string_view text)
{
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Owns one BSTR, as CComBSTR does; a moved-from or default Bstr holds null.
class Bstr
{
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text) : m_bstr(AllocBstr(text)) {}
    Bstr(const Bstr& other) : m_bstr(other.Copy()) {}
    Bstr(Bstr&& other) noexcept : m_bstr(std::exchange(other.m_bstr, nullptr)) {}
    Bstr& operator=(Bstr other) noexcept
    {
        std::swap(m_bstr, other.m_bstr);
        return *this;
    }
    ~Bstr() { SysFreeString(m_bstr); }

    BSTR Get() const { return m_bstr; }
    std::u16string_view View() const { return BstrView(m_bstr); }
    UINT Length() const { return SysStringLen(m_bstr); }
    bool IsEmpty() const { return Length() == 0; }
    // A new copy the caller owns.
    BSTR Copy() const { return m_bstr ? SysAllocStringLen(m_bstr, SysStringLen(m_bstr)) : nullptr; }
    void Attach(BSTR text)
    {
        SysFreeString(m_bstr);
        m_bstr = text;
    }
    BSTR Detach() { return std::exchange(m_bstr, nullptr); }
    // Frees the held string and hands out its slot for an [out] BSTR*.
    BSTR* Receive()
    {
        Attach(nullptr);
        return &m_bstr;
    }

private:
    BSTR m_bstr = nullptr;
};
} // namespace platform::com
CORVANA_PLATFORM_API_END
