#pragma once

// The value that passes between the runtime and a record's AccessProperty:
// invalid (an unset member), one simple value, a record or a collection.
// Reading a value of another type than the one held throws CLtException.

#include "outside/LtXmlLib9U_vc80/BinaryData.h"
#include "outside/LtXmlLib9U_vc80/SmartPtr.h"
#include "outside/LtXmlLib9U_vc80/XmlCollection.h"

#include <cstdint>
#include <string>
#include <variant>

namespace LtXmlLib9
{
class CXmlCollectionBase;

class CORVANA_VISIBLE LtVariant
{
public:
    LtVariant();
    ~LtVariant();

    bool IsValid() const { return m_value.index() != 0; }
    void SetInvalid() { m_value = std::monostate{}; }

    void SetString(std::u16string value) { m_value = std::move(value); }
    void SetI4(std::int32_t value) { m_value = value; }
    void SetI8(std::int64_t value) { m_value = value; }
    void SetBoolean(bool value) { m_value = value; }
    void SetBase64Binary(CBinaryData value) { m_value = std::move(value); }
    void SetXmlObject(CSmartPtr<CXmlObjectBase> value) { m_value = std::move(value); }
    void SetXmlCollection(CSmartPtr<CXmlCollectionBase> value);

    const std::u16string& GetString() const;
    // Moves the string out, leaving the variant holding an empty one.
    std::u16string TakeString();
    std::int32_t GetI4() const;
    std::int64_t GetI8() const;
    bool GetBoolean() const;
    const CBinaryData& GetBase64Binary() const;
    // Null when the variant holds no object (an empty record member).
    CSmartPtr<CXmlObjectBase> GetXmlObject() const;
    CSmartPtr<CXmlCollectionBase> GetXmlCollection() const;

private:
    struct CCollectionRef
    {
        CSmartPtr<CXmlCollectionBase> p;
    };
    std::variant<std::monostate, std::u16string, std::int32_t, std::int64_t, bool, CBinaryData,
                 CSmartPtr<CXmlObjectBase>, CCollectionRef>
        m_value;
};
} // namespace LtXmlLib9
