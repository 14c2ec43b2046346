#pragma once

// The counted object under every record and collection. Its reference count
// changes atomically, so references may be taken and dropped on any thread;
// the object itself is used by one thread at a time. It deletes itself when
// the last reference goes.

#include "platform/base/export.h"

#include <atomic>
#include <string>

namespace LtXmlLib9
{
class CXmlGeneratedClass;
class INillable;

class CORVANA_VISIBLE CXmlObjectBase
{
public:
    void AddRef() noexcept { m_lRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;
    long GetRefCount() const noexcept { return m_lRefCount.load(std::memory_order_relaxed); }

    // The local name under which the object is written when it is a document's root.
    const std::u16string& GetElementName() const { return m_wszElementName; }
    void SetElementName(const std::u16string& wszName) { m_wszElementName = wszName; }
    // Assigned in place, with no string made first: every record is named so when it is made.
    void SetElementName(const char16_t* lpctName) { m_wszElementName = lpctName ? lpctName : u""; }

    virtual std::u16string GetNamespace() const = 0;

    // The object as a record, or null (a collection): what a dynamic_cast
    // would give, without its search of the records' many bases.
    virtual CXmlGeneratedClass* AsRecord() { return nullptr; }

protected:
    CXmlObjectBase() = default;
    // A copy takes the element name, never the references of its source.
    CXmlObjectBase(const CXmlObjectBase& rhs) : m_wszElementName(rhs.m_wszElementName) {}
    CXmlObjectBase& operator=(const CXmlObjectBase& rhs);
    virtual ~CXmlObjectBase();

private:
    std::atomic<long> m_lRefCount{0};
    std::u16string m_wszElementName;
};

// Names every generated object with its class, so that a reader can tell
// which class the factory or a reader made.
class CORVANA_VISIBLE CInstanceMonitor
{
public:
    explicit CInstanceMonitor(const char16_t* lpctClassName) : m_lpctClassName(lpctClassName) {}
    virtual ~CInstanceMonitor();

    const char16_t* GetInstanceClassName() const { return m_lpctClassName; }

private:
    const char16_t* m_lpctClassName;
};

// The sink of the runtime's change events; the runtime raises none, records ignore them.
class CORVANA_VISIBLE IEventSink
{
public:
    enum MsgType
    {
        MsgType_ValueChanged
    };
    virtual void OnEvent(CXmlObjectBase* pSource, MsgType eType, void* pData) = 0;

protected:
    ~IEventSink() = default;
};

// An element that may be sent as nil (xsi:nil="true").
class CORVANA_VISIBLE INillable
{
public:
    virtual bool GetIsNil() const = 0;
    virtual void SetIsNil(bool bIsNil) = 0;

protected:
    ~INillable() = default;
};
} // namespace LtXmlLib9

using LtXmlLib9::CInstanceMonitor;
