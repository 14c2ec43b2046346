/*
 * Reads and writes the repeated simple values of a record, one element per value. A traits struct
 * for each value type pairs a schema type code with the matching LtVariant setter and getter, so
 * one template body serves strings and both integer widths. On writing, a value goes through a
 * variant to text; on reading, the text goes through a variant back to a value, under the
 * whitespace rule given at construction.
 */
#include "outside/LtXmlLib9U_vc80/PrimitiveCollections.h"

#include "outside/LtXmlLib9U_vc80/LtVariant.h"
#include "outside/LtXmlLib9U_vc80/SimpleContent.h"
#include "outside/LtXmlLib9U_vc80/XmlDocument.h"
#include "outside/LtXmlLib9U_vc80/XmlReader.h"
#include "outside/LtXmlLib9U_vc80/XmlWriter.h"

namespace LtXmlLib9
{
namespace
{
// Declared without a body, so instantiating the collection for a type that has no specialization
// fails to compile.
template <class T>
struct CValueTraits;

template <>
struct CValueTraits<std::u16string>
{
    static constexpr ItemType kType = ItemType_string;
    static void Put(LtVariant& v, const std::u16string& value) { v.SetString(value); }
    static std::u16string Take(const LtVariant& v) { return v.GetString(); }
};

template <>
struct CValueTraits<std::int32_t>
{
    static constexpr ItemType kType = ItemType_i4;
    static void Put(LtVariant& v, std::int32_t value) { v.SetI4(value); }
    static std::int32_t Take(const LtVariant& v) { return v.GetI4(); }
};

template <>
struct CValueTraits<std::int64_t>
{
    static constexpr ItemType kType = ItemType_i8;
    static void Put(LtVariant& v, std::int64_t value) { v.SetI8(value); }
    static std::int64_t Take(const LtVariant& v) { return v.GetI8(); }
};
} // namespace

template <class T>
CPrimitiveCollection<T>::CPrimitiveCollection(const char16_t* lpctItemName,
                                              const char16_t* lpctNamespace, long nMinOccurs,
                                              long nMaxOccurs,
                                              const CPrimitiveRestrictions& restrictions,
                                              CWhitespaceUtils::WhitespaceRule eRule)
    : CXmlCollectionBase(lpctItemName, lpctNamespace, nMinOccurs, nMaxOccurs),
      m_restrictions(restrictions), m_eRule(eRule)
{
}

template <class T>
CPrimitiveCollection<T>::~CPrimitiveCollection() = default;

template <class T>
T CPrimitiveCollection<T>::Item(int nIndex) const
{
    CheckIndex(nIndex, GetCount());
    return m_values[static_cast<std::size_t>(nIndex)];
}

template <class T>
void CPrimitiveCollection<T>::Remove(int nIndex)
{
    CheckIndex(nIndex, GetCount());
    m_values.erase(m_values.begin() + nIndex);
}

template <class T>
void CPrimitiveCollection<T>::ToXml_Int(CXmlWriter& writer) const
{
    // Checked before the first element is started, so a wrong count throws with none of the items
    // written.
    ValidateCount(writer.GetContext());
    for (const T& value : m_values)
    {
        LtVariant v;
        CValueTraits<T>::Put(v, value);
        writer.StartElement(ItemName().NamespaceUtf8(), ItemName().NameUtf8());
        writer.Text(LtXmlLib9Data::ValueToText(v, CValueTraits<T>::kType));
        writer.EndElement();
    }
}

template <class T>
void CPrimitiveCollection<T>::FromXml_Int(CXmlReader& reader, const CXmlSerializationContext&)
{
    // Values are appended to those already held; nothing is cleared first. ReadText is the step
    // that has to move the reader past the element, or the loop would not end.
    while (ItemName().Matches(reader.Current()))
    {
        RefuseAttributesOfSimpleElement(*reader.Current());
        LtVariant v;
        LtXmlLib9Data::TextToValue(reader.ReadText(), CValueTraits<T>::kType, m_eRule, v);
        m_values.push_back(CValueTraits<T>::Take(v));
        // Tested after each value, so a long run stops early: with a maximum of 2, the third value
        // makes the count 3 and throws. A negative maximum means unbounded, and too few values are
        // not noticed here.
        if (GetMaxOccurs() >= 0 && GetCount() > GetMaxOccurs())
        {
            ValidateCount(CXmlSerializationContext::m_defaultContext);
        }
    }
}

// These match the extern template declarations in the header. A further value type needs a traits
// specialization and both lines.
template class CPrimitiveCollection<std::u16string>;
template class CPrimitiveCollection<std::int32_t>;
template class CPrimitiveCollection<std::int64_t>;

CstringCol::~CstringCol() = default;
Ci4Col::~Ci4Col() = default;
Ci8Col::~Ci8Col() = default;
} // namespace LtXmlLib9
