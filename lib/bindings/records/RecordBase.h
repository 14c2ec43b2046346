#pragma once

// What every generated record and collection is built from: the two common
// bases, the schema's target namespace and the member holders whose
// behaviour the records share (validity flags, the invalid-state text,
// whitespace on set, child and collection handling).

#include "outside/LtXmlLib9U_vc80/LtXmlLib9.h"

#include <cstdint>
#include <string>
#include <utility>

namespace Cirrobind
{
inline constexpr char16_t g_wszTargetNamespace[] = u"urn:corvana:lumbrel:services";

// The common virtual base of every record; adds nothing to the runtime's class.
class CORVANA_VISIBLE CXmlCommonBase : public LtXmlLib9::CXmlGeneratedClass
{
protected:
    CXmlCommonBase() = default;
    CXmlCommonBase(const CXmlCommonBase& rhs) = default;
    CXmlCommonBase& operator=(const CXmlCommonBase& rhs) = default;
    ~CXmlCommonBase() override;
};

// The common base of every typed collection; adds nothing to the runtime's collection.
class CORVANA_VISIBLE CXmlCollectionCommonBase : public LtXmlLib9::CXmlCollection
{
protected:
    CXmlCollectionCommonBase(const char16_t* lpctItemElementName, const char16_t* lpctNamespace,
                             long nMinOccurs, long nMaxOccurs);
    CXmlCollectionCommonBase(const CXmlCollectionCommonBase& rhs) = default;
    CXmlCollectionCommonBase& operator=(const CXmlCollectionCommonBase& rhs) = default;
    ~CXmlCollectionCommonBase() override;
};

// "The Property Get<stem> is not valid. Set<stem> must be called first"
[[noreturn]] CORVANA_VISIBLE void ThrowNotValid(const char16_t* lpctStem);
[[noreturn]] CORVANA_VISIBLE void ThrowUnknownPropertyIndex();
CORVANA_VISIBLE const LtXmlLib9::CPrimitiveRestrictions& NoRestrictions();

// How each simple type goes into and out of a variant, and what its setter does to it.
template <class T>
struct CValueKind;

template <>
struct CValueKind<std::u16string>
{
    static void Put(LtXmlLib9::LtVariant& v, const std::u16string& value) { v.SetString(value); }
    static std::u16string Take(LtXmlLib9::LtVariant& v) { return v.TakeString(); }
    // The preserve rule: carriage returns go, everything else stays.
    static std::u16string Normalize(std::u16string value)
    {
        // Returned by name, so that it moves: a conditional expression would copy it.
        if (value.find(u'\r') == std::u16string::npos)
        {
            return value;
        }
        return LtXmlLib9::CWhitespaceUtils::Preserve(value);
    }
};

template <>
struct CValueKind<std::int32_t>
{
    static void Put(LtXmlLib9::LtVariant& v, std::int32_t value) { v.SetI4(value); }
    static std::int32_t Take(LtXmlLib9::LtVariant& v) { return v.GetI4(); }
    static std::int32_t Normalize(std::int32_t value) { return value; }
};

template <>
struct CValueKind<std::int64_t>
{
    static void Put(LtXmlLib9::LtVariant& v, std::int64_t value) { v.SetI8(value); }
    static std::int64_t Take(LtXmlLib9::LtVariant& v) { return v.GetI8(); }
    static std::int64_t Normalize(std::int64_t value) { return value; }
};

template <>
struct CValueKind<bool>
{
    static void Put(LtXmlLib9::LtVariant& v, bool value) { v.SetBoolean(value); }
    static bool Take(LtXmlLib9::LtVariant& v) { return v.GetBoolean(); }
    static bool Normalize(bool value) { return value; }
};

template <>
struct CValueKind<LtXmlLib9::CBinaryData>
{
    static void Put(LtXmlLib9::LtVariant& v, const LtXmlLib9::CBinaryData& value)
    {
        v.SetBase64Binary(value);
    }
    static LtXmlLib9::CBinaryData Take(LtXmlLib9::LtVariant& v) { return v.GetBase64Binary(); }
    static LtXmlLib9::CBinaryData Normalize(LtXmlLib9::CBinaryData value) { return value; }
};

// An optional simple member: a value and its validity flag.
template <class T>
class COptional
{
public:
    T Get(const char16_t* lpctStem) const
    {
        if (!m_bValid)
        {
            ThrowNotValid(lpctStem);
        }
        return m_value;
    }
    void Set(T value)
    {
        m_value = CValueKind<T>::Normalize(std::move(value));
        m_bValid = true;
    }
    bool IsValid() const { return m_bValid; }
    // A change of the flag resets the value, so a member made valid starts empty.
    void SetValid(bool bValid)
    {
        if (bValid != m_bValid)
        {
            m_value = T();
            m_bValid = bValid;
        }
    }
    void Reset()
    {
        m_value = T();
        m_bValid = false;
    }
    void Access(bool bRead, LtXmlLib9::LtVariant& rValue)
    {
        if (bRead)
        {
            if (m_bValid)
            {
                CValueKind<T>::Put(rValue, m_value);
            }
            else
            {
                rValue.SetInvalid();
            }
        }
        else if (rValue.IsValid())
        {
            Set(CValueKind<T>::Take(rValue));
        }
        else
        {
            SetValid(false);
        }
    }

private:
    T m_value{};
    bool m_bValid = false;
};

// A mandatory simple member: always present, the reset value until set.
template <class T>
class CRequired
{
public:
    T Get() const { return m_value; }
    void Set(T value) { m_value = CValueKind<T>::Normalize(std::move(value)); }
    void Reset() { m_value = T(); }
    void Access(bool bRead, LtXmlLib9::LtVariant& rValue)
    {
        if (bRead)
        {
            CValueKind<T>::Put(rValue, m_value);
        }
        else
        {
            Set(CValueKind<T>::Take(rValue));
        }
    }

private:
    T m_value{};
};

// The text of a simple-content record, kept as given.
inline void AccessText(std::u16string& rText, bool bRead, LtXmlLib9::LtVariant& rValue)
{
    if (bRead)
    {
        rValue.SetString(rText);
    }
    else
    {
        rText = rValue.GetString();
    }
}

// A child record takes the member's name and the holder's reference; the
// new reference is taken before the old one goes, so re-setting the held
// child keeps it.
template <class Y>
void SetChild(CSmartPtr<Y>& rSlot, Y* pValue, const char16_t* lpctMemberName)
{
    if (pValue)
    {
        pValue->SetElementName(lpctMemberName);
    }
    rSlot = pValue;
}

// The variant's object as the member's class; null for any other class.
template <class Y>
Y* VariantObject(const LtXmlLib9::LtVariant& rValue)
{
    return dynamic_cast<Y*>(rValue.GetXmlObject().get());
}

template <class C>
void AccessCollection(const CSmartPtr<C>& pCollection, bool bRead, LtXmlLib9::LtVariant& rValue)
{
    if (!bRead)
    {
        throw LtXmlLib9::CLtException(u"Collections can not be set");
    }
    rValue.SetXmlCollection(pCollection);
}

template <class Y, class X>
CSmartPtr<Y> CloneChild(const CSmartPtr<X>& pChild)
{
    if (!pChild)
    {
        return nullptr;
    }
    return LtXmlLib9::dynamic_pointer_cast<Y>(pChild->Clone());
}

// Appends a clone of every item, renamed to the target collection's item name.
template <class C>
void CloneItems(const CSmartPtr<C>& pFrom, const CSmartPtr<C>& pTo)
{
    if (pFrom && pTo)
    {
        for (auto it = pFrom->begin(); it != pFrom->end(); ++it)
        {
            pTo->Add((*it)->Clone());
        }
    }
}

template <class L>
void CopyValues(const CSmartPtr<L>& pFrom, const CSmartPtr<L>& pTo)
{
    if (pFrom && pTo)
    {
        for (int i = 0; i < pFrom->GetCount(); ++i)
        {
            pTo->Add(pFrom->Item(i));
        }
    }
}
} // namespace Cirrobind
