#pragma once

// Descriptors of a record's XML shape, one per member. Each knows how to
// read its member from the element being read and how to write it, going
// through the record's AccessProperty by its property index.

#include "outside/LtXmlLib9U_vc80/SmartPtr.h"
#include "outside/LtXmlLib9U_vc80/WhitespaceUtils.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace LtXmlLib9
{
class CXmlElement;
class CXmlReader;
class CXmlWriter;
class CXmlGeneratedClass;
class CXmlSerializationContext;
class LtVariant;
} // namespace LtXmlLib9

namespace LtXmlLib9Data
{
using LtXmlLib9::CXmlElement;
using LtXmlLib9::CXmlGeneratedClass;
using LtXmlLib9::CXmlObjectBase;
using LtXmlLib9::CXmlReader;
using LtXmlLib9::CXmlSerializationContext;
using LtXmlLib9::CXmlWriter;

// Makes the record of a class id under an element name (the class factory).
using ClassCreator = LtXmlLib9::CSmartPtr<CXmlObjectBase> (*)(int nClassId,
                                                              const char16_t* lpctElementName);
// Makes the record for an element of an abstract type, or null (chosen by xsi:type).
using ElementCreator = LtXmlLib9::CSmartPtr<CXmlObjectBase> (*)(CXmlElement* pElement);

enum GroupType
{
    GroupType_Sequence = 0,
    GroupType_Choice = 1,
    GroupType_All = 2
};

enum ElementType
{
    ElementType_Element = 0,
    // Stands for a content group: writes no element of its own; its
    // attributes and children belong to the element of its holder.
    ElementType_PseudoElement = 1
};

// The names a descriptor matches, in both encodings.
class CORVANA_VISIBLE CXmlName
{
public:
    CXmlName(const char16_t* lpctName, const char16_t* lpctNamespace);
    // One name for every holder of the same name and namespace, made once per process.
    static std::shared_ptr<const CXmlName> Shared(const char16_t* lpctName,
                                                  const char16_t* lpctNamespace);
    const std::u16string& GetName() const { return m_wszName; }
    const std::u16string& GetNamespace() const { return m_wszNamespace; }
    const std::string& NameUtf8() const { return m_szName; }
    const std::string& NamespaceUtf8() const { return m_szNamespace; }
    bool Matches(const CXmlElement* pElement) const;

private:
    std::u16string m_wszName, m_wszNamespace;
    std::string m_szName, m_szNamespace;
};

class CORVANA_VISIBLE CParentElementInfo : public CXmlName
{
public:
    CParentElementInfo(int nGroupType, int nElementType, const char16_t* lpctName,
                       const char16_t* lpctNamespace, int nTextPropertyIndex,
                       bool bFailIfAttributeUnknown, bool bHasBaseClasses);

    GroupType GetGroupType() const { return m_eGroupType; }
    ElementType GetElementType() const { return m_eElementType; }
    int GetTextPropertyIndex() const { return m_nTextPropertyIndex; }
    bool GetFailIfAttributeUnknown() const { return m_bFailIfAttributeUnknown; }
    bool GetHasBaseClasses() const { return m_bHasBaseClasses; }

private:
    GroupType m_eGroupType;
    ElementType m_eElementType;
    int m_nTextPropertyIndex;
    bool m_bFailIfAttributeUnknown;
    bool m_bHasBaseClasses;
};

class CORVANA_VISIBLE CElementInfo : public CXmlName
{
public:
    virtual ~CElementInfo();
    int GetPropertyIndex() const { return m_nPropertyIndex; }

    // A member that has no element of its own is offered the reader's position
    // without a name test; every other member only an element it matches.
    virtual bool IsPseudo() const { return false; }
    // A repeated member, read as a run of consecutive item elements.
    virtual bool IsRepeated() const { return false; }
    virtual bool IsRequired() const { return false; }
    // A member that holds records or a collection of them.
    virtual bool HoldsObjects() const { return false; }

    // Reads the member from the reader's position on and leaves the reader
    // on the first element not read.
    virtual void Read(CXmlGeneratedClass& rOwner, CXmlReader& reader,
                      const CXmlSerializationContext& context) const = 0;
    virtual void Write(CXmlGeneratedClass& rOwner, CXmlWriter& writer) const = 0;
    // Attributes that a content-group member puts on its holder's element.
    virtual void WriteAttributes(CXmlGeneratedClass&, CXmlWriter&) const {}
    virtual bool DeclaresAttribute(CXmlGeneratedClass&, const char*, const char*) const
    {
        return false;
    }

protected:
    CElementInfo(const char16_t* lpctName, const char16_t* lpctNamespace, int nPropertyIndex);

private:
    int m_nPropertyIndex;
};

// A member of a simple type.
class CORVANA_VISIBLE CElementInfoPrimitive : public CElementInfo
{
public:
    CElementInfoPrimitive(const char16_t* lpctName, const char16_t* lpctNamespace,
                          int nPropertyIndex, LtXmlLib9::ItemType eItemType,
                          const char16_t* lpctDefault,
                          LtXmlLib9::CWhitespaceUtils::WhitespaceRule eRule,
                          const LtXmlLib9::CPrimitiveRestrictions& restrictions, bool bRequired);
    bool IsRequired() const override { return m_bRequired; }
    LtXmlLib9::ItemType GetItemType() const { return m_eItemType; }
    void Read(CXmlGeneratedClass& rOwner, CXmlReader& reader,
              const CXmlSerializationContext& context) const override;
    void Write(CXmlGeneratedClass& rOwner, CXmlWriter& writer) const override;

private:
    LtXmlLib9::ItemType m_eItemType;
    LtXmlLib9::CWhitespaceUtils::WhitespaceRule m_eRule;
    LtXmlLib9::CPrimitiveRestrictions m_restrictions;
    bool m_bRequired;
};

class CORVANA_VISIBLE CElementInfoAllPrimOpt : public CElementInfoPrimitive
{
public:
    CElementInfoAllPrimOpt(const char16_t* lpctName, const char16_t* lpctNamespace,
                           int nPropertyIndex, LtXmlLib9::ItemType eItemType,
                           const char16_t* lpctDefault,
                           LtXmlLib9::CWhitespaceUtils::WhitespaceRule eRule,
                           const LtXmlLib9::CPrimitiveRestrictions& restrictions);
};

class CORVANA_VISIBLE CElementInfoAllPrimMnd : public CElementInfoPrimitive
{
public:
    CElementInfoAllPrimMnd(const char16_t* lpctName, const char16_t* lpctNamespace,
                           int nPropertyIndex, LtXmlLib9::ItemType eItemType,
                           const char16_t* lpctDefault,
                           LtXmlLib9::CWhitespaceUtils::WhitespaceRule eRule,
                           const LtXmlLib9::CPrimitiveRestrictions& restrictions);
};

// A member that holds one record, made by the class factory when read.
class CORVANA_VISIBLE CElementInfoClass : public CElementInfo
{
public:
    CElementInfoClass(const char16_t* lpctName, const char16_t* lpctNamespace, int nPropertyIndex,
                      int nElementType, ClassCreator pfnCreate, int nClassId, bool bRequired);
    bool IsPseudo() const override { return m_eElementType == ElementType_PseudoElement; }
    bool IsRequired() const override { return m_bRequired && !IsPseudo(); }
    bool HoldsObjects() const override { return true; }
    void Read(CXmlGeneratedClass& rOwner, CXmlReader& reader,
              const CXmlSerializationContext& context) const override;
    void Write(CXmlGeneratedClass& rOwner, CXmlWriter& writer) const override;
    void WriteAttributes(CXmlGeneratedClass& rOwner, CXmlWriter& writer) const override;
    bool DeclaresAttribute(CXmlGeneratedClass& rOwner, const char* lpszNamespace,
                           const char* lpszName) const override;
    int GetClassId() const { return m_nClassId; }

private:
    ElementType m_eElementType;
    ClassCreator m_pfnCreate;
    int m_nClassId;
    bool m_bRequired;
};

class CORVANA_VISIBLE CElementInfoAllClsOpt : public CElementInfoClass
{
public:
    CElementInfoAllClsOpt(const char16_t* lpctName, const char16_t* lpctNamespace,
                          int nPropertyIndex, int nElementType, ClassCreator pfnCreate,
                          int nClassId);
};

class CORVANA_VISIBLE CElementInfoSeqClsMnd : public CElementInfoClass
{
public:
    CElementInfoSeqClsMnd(const char16_t* lpctName, const char16_t* lpctNamespace,
                          int nPropertyIndex, int nElementType, ClassCreator pfnCreate,
                          int nClassId, bool bUnused);
};

class CORVANA_VISIBLE CElementInfoChoiceClsOpt : public CElementInfoClass
{
public:
    CElementInfoChoiceClsOpt(const char16_t* lpctName, const char16_t* lpctNamespace,
                             int nPropertyIndex, int nElementType, ClassCreator pfnCreate,
                             int nClassId);
};

// A member of an abstract type, its class chosen by the element's xsi:type.
class CORVANA_VISIBLE CElementInfoAllAbsClsOpt : public CElementInfo
{
public:
    CElementInfoAllAbsClsOpt(const char16_t* lpctName, const char16_t* lpctNamespace,
                             int nPropertyIndex, int nElementType, ElementCreator pfnCreate);
    bool HoldsObjects() const override { return true; }
    void Read(CXmlGeneratedClass& rOwner, CXmlReader& reader,
              const CXmlSerializationContext& context) const override;
    void Write(CXmlGeneratedClass& rOwner, CXmlWriter& writer) const override;

private:
    ElementCreator m_pfnCreate;
};

// A repeated member held in a collection; the collection reads and writes the items.
class CORVANA_VISIBLE CElementInfoCollection : public CElementInfo
{
public:
    CElementInfoCollection(const char16_t* lpctItemName, const char16_t* lpctNamespace,
                           int nPropertyIndex, int nElementType);
    bool IsPseudo() const override { return m_eElementType == ElementType_PseudoElement; }
    bool IsRepeated() const override { return true; }
    bool HoldsObjects() const override { return true; }
    void Read(CXmlGeneratedClass& rOwner, CXmlReader& reader,
              const CXmlSerializationContext& context) const override;
    void Write(CXmlGeneratedClass& rOwner, CXmlWriter& writer) const override;

private:
    ElementType m_eElementType;
};

class CORVANA_VISIBLE CElementInfoSeqClsCol : public CElementInfoCollection
{
public:
    CElementInfoSeqClsCol(const char16_t* lpctItemName, const char16_t* lpctNamespace,
                          int nPropertyIndex, int nElementType);
};

class CORVANA_VISIBLE CElementInfoSeqAbsClsCol : public CElementInfoCollection
{
public:
    CElementInfoSeqAbsClsCol(const char16_t* lpctItemName, const char16_t* lpctNamespace,
                             int nPropertyIndex, int nElementType);
};

class CORVANA_VISIBLE CElementInfoSeqPrimCol : public CElementInfoCollection
{
public:
    CElementInfoSeqPrimCol(const char16_t* lpctItemName, const char16_t* lpctNamespace,
                           int nPropertyIndex);
};

class CORVANA_VISIBLE CAttributeInfo : public CXmlName
{
public:
    virtual ~CAttributeInfo();
    int GetPropertyIndex() const { return m_nPropertyIndex; }
    LtXmlLib9::ItemType GetItemType() const { return m_eItemType; }
    LtXmlLib9::CWhitespaceUtils::WhitespaceRule GetWhitespaceRule() const { return m_eRule; }

protected:
    CAttributeInfo(const char16_t* lpctName, const char16_t* lpctNamespace, int nPropertyIndex,
                   LtXmlLib9::ItemType eItemType,
                   LtXmlLib9::CWhitespaceUtils::WhitespaceRule eRule);

private:
    int m_nPropertyIndex;
    LtXmlLib9::ItemType m_eItemType;
    LtXmlLib9::CWhitespaceUtils::WhitespaceRule m_eRule;
};

class CORVANA_VISIBLE CAttributeInfoPrimitive : public CAttributeInfo
{
public:
    CAttributeInfoPrimitive(const char16_t* lpctName, const char16_t* lpctNamespace,
                            int nPropertyIndex, bool bOptional, LtXmlLib9::ItemType eItemType,
                            const char16_t* lpctDefault,
                            LtXmlLib9::CWhitespaceUtils::WhitespaceRule eRule,
                            const LtXmlLib9::CPrimitiveRestrictions& restrictions,
                            const void* pUnused);
};

// A null-terminated descriptor array, as the metadata getters return it.
template <class T>
T** MakeInfoArray(std::initializer_list<T*> infos)
{
    T** pArray = new T*[infos.size() + 1];
    std::size_t i = 0;
    for (T* p : infos)
    {
        pArray[i++] = p;
    }
    pArray[i] = nullptr;
    return pArray;
}

// What the runtime and its tests see of a record's shape and members.
class CORVANA_VISIBLE CClassMetaData
{
public:
    static const CParentElementInfo& ClassInfo(const CXmlGeneratedClass& rObject);
    static CElementInfo* const* Elements(const CXmlGeneratedClass& rObject);
    static CAttributeInfo* const* Attributes(const CXmlGeneratedClass& rObject);
    static void Access(CXmlGeneratedClass& rObject, int iPropertyIndex, bool bRead,
                       LtXmlLib9::LtVariant& rValue);
    static void Init(CXmlGeneratedClass& rObject);
};

// The text of a simple value, and the value of a text, by item type.
CORVANA_VISIBLE std::string ValueToText(const LtXmlLib9::LtVariant& value,
                                        LtXmlLib9::ItemType eItemType);
CORVANA_VISIBLE void TextToValue(std::string_view text, LtXmlLib9::ItemType eItemType,
                                 LtXmlLib9::CWhitespaceUtils::WhitespaceRule eRule,
                                 LtXmlLib9::LtVariant& rValue);
} // namespace LtXmlLib9Data
