#pragma once

// Collections of a record's repeated members. A collection knows its item
// element name, namespace and occurrence bounds; its items are written under
// that name whatever name the item objects carry, and read from a run of
// consecutive sibling elements of that name. Positions are checked: an index
// outside the list throws CLtInvalidParamException and changes nothing.

#include "outside/LtXmlLib9U_vc80/ElementInfo.h"
#include "outside/LtXmlLib9U_vc80/SmartPtr.h"
#include "outside/LtXmlLib9U_vc80/XmlGeneratedClass.h"

#include <memory>
#include <string>
#include <vector>

namespace LtXmlLib9
{
class CORVANA_VISIBLE CXmlCollectionBase : public CXmlObjectBase
{
public:
    const std::u16string& GetItemElementName() const { return m_pItemName->GetName(); }
    const std::u16string& GetItemNamespace() const { return m_pItemName->GetNamespace(); }
    long GetMinOccurs() const { return m_nMinOccurs; }
    long GetMaxOccurs() const { return m_nMaxOccurs; }
    std::u16string GetNamespace() const override { return m_pItemName->GetNamespace(); }

    virtual int GetCount() const = 0;
    virtual void Clear() = 0;
    virtual void Remove(int nIndex) = 0;
    // Throws CLtException when the item count is outside minOccurs..maxOccurs.
    virtual void ValidateCount(const CXmlSerializationContext& context) const;
    virtual bool IsValidCount(const CXmlSerializationContext& context) const;

    virtual void ToXml_Int(CXmlWriter& writer) const = 0;
    // Reads the run of item elements from the reader's position on and leaves
    // the reader on the first element not read.
    virtual void FromXml_Int(CXmlReader& reader, const CXmlSerializationContext& context) = 0;

protected:
    CXmlCollectionBase(const char16_t* lpctItemName, const char16_t* lpctNamespace, long nMinOccurs,
                       long nMaxOccurs);
    CXmlCollectionBase(const CXmlCollectionBase& rhs) = default;
    CXmlCollectionBase& operator=(const CXmlCollectionBase& rhs) = default;
    ~CXmlCollectionBase() override;

    const LtXmlLib9Data::CXmlName& ItemName() const { return *m_pItemName; }
    void CheckIndex(int nIndex, int nLimit) const;

private:
    // Shared by every collection of the same item name: records make many.
    std::shared_ptr<const LtXmlLib9Data::CXmlName> m_pItemName;
    long m_nMinOccurs;
    long m_nMaxOccurs;
};

// A collection of records.
class CORVANA_VISIBLE CXmlCollection : public CXmlCollectionBase
{
public:
    int GetCount() const override { return static_cast<int>(m_items.size()); }
    void Clear() override { m_items.clear(); }
    void Remove(int nIndex) override;
    void ToXml_Int(CXmlWriter& writer) const override;

    CXmlGeneratedClass* GetNodeAtIndex(int nIndex) const;
    // Each renames the item to the item element name and holds a reference to
    // it; the typed collections pass only items of their class.
    void AppendItem(CXmlGeneratedClass* pItem);
    void AddItemAt(int nIndex, CXmlGeneratedClass* pItem);
    int GetNodeForItem(const CXmlGeneratedClass* pItem) const;
    void RemoveNode(const CXmlGeneratedClass* pItem);

protected:
    using CXmlCollectionBase::CXmlCollectionBase;
    CXmlCollection(const CXmlCollection& rhs) = default;
    CXmlCollection& operator=(const CXmlCollection& rhs) = default;
    ~CXmlCollection() override;

    // Reads items made by the class factory, one per item element.
    void ReadItems(CXmlReader& reader, const CXmlSerializationContext& context,
                   LtXmlLib9Data::ClassCreator pfnCreate, int nClassId);
    // Reads items of an abstract type; stops at the first element no class is made for.
    void ReadAbstractItems(CXmlReader& reader, const CXmlSerializationContext& context,
                           LtXmlLib9Data::ElementCreator pfnCreate);
    // Reads items that stand for a content group and have no element of their
    // own: one item per run of elements the group takes.
    void ReadGroupItems(CXmlReader& reader, const CXmlSerializationContext& context,
                        LtXmlLib9Data::ClassCreator pfnCreate, int nClassId);

private:
    void CheckReadCount() const;

    std::vector<CSmartPtr<CXmlGeneratedClass>> m_items;
};

// Walks a collection's items in order; the default iterator is the end.
template <class T>
class CLtIterator
{
public:
    CLtIterator() = default;
    CLtIterator(const CXmlCollection* pCollection, int nIndex)
        : m_pCollection(pCollection), m_nIndex(nIndex)
    {
    }

    CSmartPtr<T> operator*() const { return CSmartPtr<T>(Get()); }
    T* operator->() const { return Get(); }
    CLtIterator& operator++()
    {
        ++m_nIndex;
        return *this;
    }
    bool operator==(const CLtIterator& rhs) const
    {
        return AtEnd() == rhs.AtEnd() &&
               (AtEnd() || (m_pCollection == rhs.m_pCollection && m_nIndex == rhs.m_nIndex));
    }
    bool operator!=(const CLtIterator& rhs) const { return !(*this == rhs); }

private:
    bool AtEnd() const { return !m_pCollection || m_nIndex >= m_pCollection->GetCount(); }
    T* Get() const { return dynamic_cast<T*>(m_pCollection->GetNodeAtIndex(m_nIndex)); }

    const CXmlCollection* m_pCollection = nullptr;
    int m_nIndex = 0;
};
} // namespace LtXmlLib9
