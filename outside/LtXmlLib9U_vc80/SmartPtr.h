#pragma once

// The counted pointer through which every record and collection is passed.
// It holds one reference while it points at an object; a null pointer holds
// none.

#include "outside/LtXmlLib9U_vc80/XmlObjectBase.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace LtXmlLib9
{
template <class T>
class CSmartPtr
{
public:
    CSmartPtr() noexcept = default;
    CSmartPtr(std::nullptr_t) noexcept {}
    CSmartPtr(T* p) : m_p(p) { Acquire(); }
    CSmartPtr(const CSmartPtr& rhs) : m_p(rhs.m_p) { Acquire(); }
    CSmartPtr(CSmartPtr&& rhs) noexcept : m_p(std::exchange(rhs.m_p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CSmartPtr(const CSmartPtr<U>& rhs) : m_p(rhs.get())
    {
        Acquire();
    }
    ~CSmartPtr() { Drop(); }

    CSmartPtr& operator=(const CSmartPtr& rhs)
    {
        CSmartPtr(rhs).swap(*this);
        return *this;
    }
    CSmartPtr& operator=(CSmartPtr&& rhs) noexcept
    {
        CSmartPtr(std::move(rhs)).swap(*this);
        return *this;
    }
    CSmartPtr& operator=(T* p)
    {
        CSmartPtr(p).swap(*this);
        return *this;
    }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    operator T*() const noexcept { return m_p; }
    void swap(CSmartPtr& rhs) noexcept { std::swap(m_p, rhs.m_p); }

private:
    void Acquire()
    {
        if (m_p)
        {
            static_cast<CXmlObjectBase*>(m_p)->AddRef();
        }
    }
    void Drop()
    {
        if (m_p)
        {
            static_cast<CXmlObjectBase*>(m_p)->Release();
        }
    }

    T* m_p = nullptr;
};

// The object as another class of its hierarchy, or null when it is none.
template <class T, class U>
CSmartPtr<T> dynamic_pointer_cast(const CSmartPtr<U>& p)
{
    return CSmartPtr<T>(dynamic_cast<T*>(p.get()));
}
} // namespace LtXmlLib9

using LtXmlLib9::CSmartPtr;
