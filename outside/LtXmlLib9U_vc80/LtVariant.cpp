/*
 * Gives typed access to the one value a variant holds. The getters go through Held, which converts
 * nothing and throws on a type mismatch, an invalid variant included. GetXmlObject alone answers a
 * mismatch with null.
 */
#include "outside/LtXmlLib9U_vc80/LtVariant.h"

#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "outside/LtXmlLib9U_vc80/XmlCollection.h"

namespace LtXmlLib9
{
namespace
{
template <class T, class V>
const T& Held(const V& value)
{
    if (const T* p = std::get_if<T>(&value))
    {
        return *p;
    }
    throw CLtException(u"The variant does not hold a value of the requested type");
}
} // namespace

LtVariant::LtVariant() = default;
LtVariant::~LtVariant() = default;

void LtVariant::SetXmlCollection(CSmartPtr<CXmlCollectionBase> value)
{
    // The wrapper keeps a collection apart from the record alternative, so GetXmlObject gives null
    // for it.
    m_value = CCollectionRef{std::move(value)};
}

const std::u16string& LtVariant::GetString() const
{
    return Held<std::u16string>(m_value);
}
std::u16string LtVariant::TakeString()
{
    // GetString checks the type first, so a mismatch throws before the string is moved.
    return std::move(const_cast<std::u16string&>(GetString()));
}

std::int32_t LtVariant::GetI4() const
{
    return Held<std::int32_t>(m_value);
}
std::int64_t LtVariant::GetI8() const
{
    return Held<std::int64_t>(m_value);
}
bool LtVariant::GetBoolean() const
{
    return Held<bool>(m_value);
}
const CBinaryData& LtVariant::GetBase64Binary() const
{
    return Held<CBinaryData>(m_value);
}

CSmartPtr<CXmlObjectBase> LtVariant::GetXmlObject() const
{
    if (const auto* p = std::get_if<CSmartPtr<CXmlObjectBase>>(&m_value))
    {
        return *p;
    }
    // Reached for other types too: after SetI4(5) the result is null although IsValid() is true.
    return nullptr;
}

CSmartPtr<CXmlCollectionBase> LtVariant::GetXmlCollection() const
{
    return Held<CCollectionRef>(m_value).p;
}
} // namespace LtXmlLib9
