/*
 * Keeps a list of plain values behind the CXmlCollectionBase interface, so a record can count,
 * write and read it like its other collections. The template does the work, and the named classes
 * only fix the value type and inherit its constructors. Destructors are protected, so an object is
 * not deleted directly or placed on the stack but lives by the reference count that CSmartPtr
 * drives.
 */
#pragma once

// Collections of simple values (a record's repeated simple members): strings,
// 32-bit and 64-bit integers. Values are stored as given; the whitespace
// rule applies when they are read from XML.

#include "outside/LtXmlLib9U_vc80/XmlCollection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace LtXmlLib9
{
template <class T>
class CORVANA_VISIBLE CPrimitiveCollection : public CXmlCollectionBase
{
public:
    CPrimitiveCollection(const char16_t* lpctItemName, const char16_t* lpctNamespace,
                         long nMinOccurs, long nMaxOccurs,
                         const CPrimitiveRestrictions& restrictions,
                         CWhitespaceUtils::WhitespaceRule eRule);
    CPrimitiveCollection(const CPrimitiveCollection& rhs) = default;

    // Does not look at maxOccurs; a surplus value is reported when ToXml_Int validates the count.
    void Add(T value) { m_values.push_back(std::move(value)); }
    // Returns a copy, and throws CLtInvalidParamException for an index outside the list.
    T Item(int nIndex) const;
    int GetCount() const override { return static_cast<int>(m_values.size()); }
    void Clear() override { m_values.clear(); }
    void Remove(int nIndex) override;

    void ToXml_Int(CXmlWriter& writer) const override;
    void FromXml_Int(CXmlReader& reader, const CXmlSerializationContext& context) override;

protected:
    ~CPrimitiveCollection() override;

private:
    CPrimitiveRestrictions m_restrictions;
    CWhitespaceUtils::WhitespaceRule m_eRule;
    std::vector<T> m_values;
};

// Stops including sources from instantiating the members themselves; they link to the
// instantiations in PrimitiveCollections.cpp.
extern template class CPrimitiveCollection<std::u16string>;
extern template class CPrimitiveCollection<std::int32_t>;
extern template class CPrimitiveCollection<std::int64_t>;

class CORVANA_VISIBLE CstringCol : public CPrimitiveCollection<std::u16string>
{
public:
    using CPrimitiveCollection::CPrimitiveCollection;

protected:
    ~CstringCol() override;
};

class CORVANA_VISIBLE Ci4Col : public CPrimitiveCollection<std::int32_t>
{
public:
    using CPrimitiveCollection::CPrimitiveCollection;

protected:
    ~Ci4Col() override;
};

class CORVANA_VISIBLE Ci8Col : public CPrimitiveCollection<std::int64_t>
{
public:
    using CPrimitiveCollection::CPrimitiveCollection;

protected:
    ~Ci8Col() override;
};
} // namespace LtXmlLib9
