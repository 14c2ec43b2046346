#pragma once

// Holds one reference to a COM interface, as CComPtr does: copying adds a
// reference, destruction and Reset release it.

#include "platform/base/export.h"
#include "platform/com/unknown.h"

#include <utility>

CORVANA_PLATFORM_API_BEGIN

namespace platform::com
{
template <class T>
class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to `p`.
    explicit ComPtr(T* p) : m_p(p)
    {
        if (m_p)
        {
            m_p->AddRef();
        }
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComPtr() { Reset(); }

    // Takes over a reference the caller already owns.
    static ComPtr Adopt(T* p)
    {
        ComPtr result;
        result.m_p = p;
        return result;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void Reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
        {
            p->Release();
        }
    }
    T* Detach() { return std::exchange(m_p, nullptr); }
    // Releases the held reference and hands out the slot for an [out] T**.
    T** Receive()
    {
        Reset();
        return &m_p;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

    // QueryInterface for another interface of the same object.
    template <class U>
    ComPtr<U> As() const
    {
        ComPtr<U> result;
        if (m_p)
        {
            m_p->QueryInterface(IidOf<U>, result.ReceiveVoid());
        }
        return result;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.m_p == b.m_p; }

private:
    T* m_p = nullptr;
};
} // namespace platform::com
CORVANA_PLATFORM_API_END
