#pragma once

// The base of every generated record. A record describes its XML shape with
// three descriptors (the class, its member elements, its attributes) and
// exposes its members by property index through AccessProperty; this class
// reads and writes XML from those alone.
//
// Reading is strict: a child element or attribute that the record does not
// declare, a repeated or missing mandatory member, stray text, a value that
// does not convert and xsi:nil on an element that is not nillable all end
// the read with CLtException. Reading starts from a reset record (Init), so
// a failed read leaves a reset or partly filled record, never a mix with its
// old content.
//
// A child is always written under the name of the member or collection that
// holds it, whatever element name the child object carries, so one object
// held by two parents is written correctly under each.

#include "outside/LtXmlLib9U_vc80/BinaryData.h"
#include "outside/LtXmlLib9U_vc80/SerializationContext.h"
#include "outside/LtXmlLib9U_vc80/SmartPtr.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace LtXmlLib9Data
{
class CParentElementInfo;
class CElementInfo;
class CAttributeInfo;
class CClassMetaData;
} // namespace LtXmlLib9Data

namespace LtXmlLib9
{
class CXmlWriter;
class CXmlElement;
class CXmlReader;
class LtVariant;

class CORVANA_VISIBLE CCriticalSection
{
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    // So that a lock guard can hold it.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::mutex m_mutex;
};

class CORVANA_VISIBLE CXmlGeneratedClass : public CXmlObjectBase, public IEventSink
{
public:
    virtual CXmlObjectBase* GetBase() = 0;
    CXmlGeneratedClass* AsRecord() final { return this; }
    // The record as an element that may be nil, or null when it may not be
    // (records that may be nil say so).
    virtual INillable* AsNillable() { return nullptr; }
    const INillable* AsNillable() const
    {
        return const_cast<CXmlGeneratedClass*>(this)->AsNillable();
    }
    virtual std::u16string GetTargetNamespace() const = 0;

    // The record as a document: wide text (declaration without encoding) or UTF-8 bytes.
    std::u16string ToXml() const;
    std::u16string ToXml(const CXmlSerializationContext& context) const;
    CBinaryData ToXmlStream() const;
    CBinaryData ToXmlStream(const CXmlSerializationContext& context) const;

    // Reads a document's root element into this record. Text, bytes and
    // files are read as a stream (CXmlStreamReader) and keep no tree.
    void FromXml(const char16_t* lpctXml);
    void FromXml(const char16_t* lpctXml, const CXmlSerializationContext& context);
    void FromXmlFile(const char16_t* lpctPath);
    void FromXmlFile(const char16_t* lpctPath, const CXmlSerializationContext& context);
    void FromXmlStream(const CBinaryData& data);
    void FromXmlStream(const CBinaryData& data, const CXmlSerializationContext& context);
    void FromXmlElement(CXmlElement* pElement);
    void FromXmlElement(CXmlElement* pElement, const CXmlSerializationContext& context);

    // Throws CLtInvalidParamException when pHolder can be reached from pHeld
    // (pHeld itself included) through record members, content groups and
    // collection items: putting pHeld into pHolder would make pHolder hold
    // itself, and writing or cloning it would never end. Costs one walk of
    // what pHeld holds; the records call it only where their types allow a cycle.
    static void RefuseCycle(const CXmlObjectBase* pHolder, const CXmlObjectBase* pHeld);

    // The runtime's own entry points, used between records, collections and descriptors.
    // Writes the record as an element of that name (or, for a record that stands
    // for a content group, its elements only).
    virtual void ToXml_Int(CXmlWriter& writer, const std::string& szNamespace,
                           std::string_view name) const;
    // Writes the record as an element of that name, also when it stands for a content group.
    void ElementToXml_Int(CXmlWriter& writer, const std::string& szNamespace,
                          std::string_view name) const;
    virtual void AttributesToXml_Int(CXmlWriter& writer) const;
    void ContentToXml_Int(CXmlWriter& writer) const;
    // Reads the element the reader stands on into this record, which its
    // reader has just made (by the class factory or its holder's reset), or,
    // for a content group, the enclosing element's attributes and the children
    // from the reader's position on; leaves the reader on the first element
    // not read.
    virtual void FromXml_Int(CXmlReader& reader, const CXmlSerializationContext& context);
    // Resets the record and reads the element the reader stands on, as FromXmlElement does.
    void FromXmlReader(CXmlReader& reader, const CXmlSerializationContext& context);

protected:
    CXmlGeneratedClass() = default;
    CXmlGeneratedClass(const CXmlGeneratedClass& rhs) = default;
    CXmlGeneratedClass& operator=(const CXmlGeneratedClass& rhs) = default;
    ~CXmlGeneratedClass() override;

    virtual void AccessProperty(int iPropertyIndex, bool bRead, LtVariant& rValue) = 0;
    virtual const LtXmlLib9Data::CParentElementInfo* GetClassInfoW() const = 0;
    virtual LtXmlLib9Data::CElementInfo* const* GetClassElementInfo() const = 0;
    virtual LtXmlLib9Data::CAttributeInfo* const* GetClassAttributeInfo() const = 0;
    virtual void Init() = 0;

    // Builds a descriptor once, however many threads ask for it first.
    template <class T, class F>
    static T* BuildMetaData(std::atomic<T*>& rSlot, F make)
    {
        if (T* p = rSlot.load(std::memory_order_acquire))
        {
            return p;
        }
        std::lock_guard<CCriticalSection> guard(m_csInit);
        T* p = rSlot.load(std::memory_order_relaxed);
        if (!p)
        {
            p = make();
            rSlot.store(p, std::memory_order_release);
        }
        return p;
    }
    // Frees a class's descriptors and clears them, so the next use builds them again.
    static void CleanMetaData(std::atomic<LtXmlLib9Data::CParentElementInfo*>& rParent,
                              std::atomic<LtXmlLib9Data::CElementInfo**>& rElements,
                              std::atomic<LtXmlLib9Data::CAttributeInfo**>& rAttributes);

public:
    static CCriticalSection m_csInit;

private:
    // Reads the element the reader stands on into a reset record.
    void ReadElement(CXmlReader& reader, const CXmlSerializationContext& context);
    // Whether an xsi:nil was read.
    bool ReadAttributes(const CXmlElement& element, const CXmlSerializationContext& context,
                        bool bOwnElement);
    void ReadContent(CXmlReader& reader, const CXmlSerializationContext& context);
    void SetElementNameUtf8(const char* lpszName);
    bool DeclaresAttribute(const char* lpszNamespace, const char* lpszName);
    std::string ToXmlUtf8(const CXmlSerializationContext& context, std::string_view encoding) const;

    friend class LtXmlLib9Data::CClassMetaData;
};

// The record an object is, or null (none, or a collection).
inline CSmartPtr<CXmlGeneratedClass> RecordOf(CXmlObjectBase* pObject)
{
    return pObject ? pObject->AsRecord() : nullptr;
}
} // namespace LtXmlLib9
