/*
 * Moves the members of generated records between XML and their properties, driven by tables of
 * info objects. Each info object knows a name, a namespace and a property index; reading turns the
 * current element into a value and stores it in the owner under that index, and writing fetches
 * the value and emits it. Property access goes through CClassMetaData::Access with an LtVariant as
 * carrier. Simple values pass through the text conversions, while records and collections read and
 * write themselves. The info objects hold no state of a document, only what they were constructed
 * with.
 */
#include "outside/LtXmlLib9U_vc80/ElementInfo.h"

#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "outside/LtXmlLib9U_vc80/LtVariant.h"
#include "outside/LtXmlLib9U_vc80/SimpleContent.h"
#include "outside/LtXmlLib9U_vc80/XmlCollection.h"
#include "outside/LtXmlLib9U_vc80/XmlDocument.h"
#include "outside/LtXmlLib9U_vc80/XmlGeneratedClass.h"
#include "outside/LtXmlLib9U_vc80/XmlReader.h"
#include "outside/LtXmlLib9U_vc80/XmlWriter.h"
#include "platform/base/text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace LtXmlLib9
{
// A simple element may carry xsi:type and no other attribute. The first other one throws.
void RefuseAttributesOfSimpleElement(const CXmlElement& element)
{
    const std::vector<CXmlElement::CAttribute>& attributes = element.GetAttributes();
    if (attributes.empty())
    {
        return; // as nearly every simple element is
    }
    // Converted once, on the first element that has attributes, and kept for later calls.
    static const std::string xsi = platform::base::Utf16ToUtf8(kXsiNamespace);
    for (const CXmlElement::CAttribute& attribute : attributes)
    {
        // Both parts have to fit: a "type" attribute without the xsi namespace is refused as well.
        if (xsi != attribute.lpszNamespace || std::strcmp(attribute.lpszName, "type") != 0)
        {
            ThrowUnexpectedAttribute(attribute.lpszName);
        }
    }
}

void ThrowUnexpectedElement(const CXmlElement* pElement)
{
    throw CLtException(
        u"Unexpected Element [" + platform::base::Utf8ToUtf16(pElement->LocalNameUtf8()) +
        u"] found in namespace [" + platform::base::Utf8ToUtf16(pElement->NamespaceUtf8()) + u"].");
}

void ThrowUnexpectedAttribute(const char* lpszName)
{
    throw CLtException(u"Unexpected Attribute [" + platform::base::Utf8ToUtf16(lpszName) +
                       u"] found.");
}
} // namespace LtXmlLib9

namespace LtXmlLib9Data
{
using namespace LtXmlLib9;

// Keeps each name in UTF-16 and in UTF-8, so that matching and writing need no conversion. The
// UTF-8 strings are made from the UTF-16 members, which therefore have to be declared before them
// in the class.
CXmlName::CXmlName(const char16_t* lpctName, const char16_t* lpctNamespace)
    : m_wszName(lpctName), m_wszNamespace(lpctNamespace),
      m_szName(platform::base::Utf16ToUtf8(m_wszName)),
      m_szNamespace(platform::base::Utf16ToUtf8(m_wszNamespace))
{
}

// Returns one shared object for each pair of name and namespace, made on first use. Entries are
// never removed, so the object stays alive for as long as the map does.
std::shared_ptr<const CXmlName> CXmlName::Shared(const char16_t* lpctName,
                                                 const char16_t* lpctNamespace)
{
    static std::mutex mutex;
    static std::map<std::pair<std::u16string_view, std::u16string_view>,
                    std::shared_ptr<const CXmlName>>
        names; // keys view the names' own strings
    const std::u16string_view name(lpctName);
    const std::u16string_view ns(lpctNamespace);
    // Held over both the search and the insertion, so two threads asking for the same new name
    // cannot each make one.
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = names.find({name, ns}); it != names.end())
    {
        return it->second;
    }
    auto pName = std::make_shared<const CXmlName>(lpctName, lpctNamespace);
    // The keys have to view the strings inside pName, not the arguments, whose storage may end
    // after this call. The map holds pName too, so key and text live equally long.
    names.emplace(std::make_pair(std::u16string_view(pName->GetName()),
                                 std::u16string_view(pName->GetNamespace())),
                  pName);
    return pName;
}

// A null element matches nothing. Otherwise the name and the namespace both have to be equal, byte
// for byte.
bool CXmlName::Matches(const CXmlElement* pElement) const
{
    // Most names a member is offered are another member's: the first letter tells.
    return pElement && m_szName[0] == pElement->LocalNameUtf8()[0] &&
           std::strcmp(m_szName.c_str(), pElement->LocalNameUtf8()) == 0 &&
           std::strcmp(m_szNamespace.c_str(), pElement->NamespaceUtf8()) == 0;
}

// The group and element types arrive as plain integers and are cast without a range check, so the
// caller has to pass values of the enumerations.
CParentElementInfo::CParentElementInfo(int nGroupType, int nElementType, const char16_t* lpctName,
                                       const char16_t* lpctNamespace, int nTextPropertyIndex,
                                       bool bFailIfAttributeUnknown, bool bHasBaseClasses)
    : CXmlName(lpctName, lpctNamespace), m_eGroupType(static_cast<GroupType>(nGroupType)),
      m_eElementType(static_cast<ElementType>(nElementType)),
      m_nTextPropertyIndex(nTextPropertyIndex), m_bFailIfAttributeUnknown(bFailIfAttributeUnknown),
      m_bHasBaseClasses(bHasBaseClasses)
{
}

CElementInfo::CElementInfo(const char16_t* lpctName, const char16_t* lpctNamespace,
                           int nPropertyIndex)
    : CXmlName(lpctName, lpctNamespace), m_nPropertyIndex(nPropertyIndex)
{
}

CElementInfo::~CElementInfo() = default;

// Turns a property value into the text written to the document. The item type picks the getter, so
// it has to agree with what the variant holds.
std::string ValueToText(const LtVariant& value, ItemType eItemType)
{
    switch (eItemType)
    {
    case ItemType_string:
    {
        // The strict conversion gives no result for text such as a lone surrogate, and that
        // becomes an exception instead of altered text in the document.
        const auto utf8 = platform::base::Utf16ToUtf8Strict(value.GetString());
        if (!utf8)
        {
            throw CLtException(u"The text is not valid UTF-16");
        }
        return *utf8;
    }
    case ItemType_i4:
        return std::to_string(value.GetI4());
    case ItemType_i8:
        return std::to_string(value.GetI8());
    case ItemType_boolean:
        return value.GetBoolean() ? "true" : "false";
    case ItemType_base64Binary:
        return value.GetBase64Binary().ToBase64();
    }
    // Reached only with a value outside the enumeration.
    throw CLtException(u"Unknown item type");
}

namespace
{
// The collapsed text: the text itself when it has no blank to collapse.
std::string_view Collapsed(std::string_view text, std::string& buffer)
{
    // The result views either the text or the buffer, so both have to outlive it. Text without
    // blanks, the usual case for a number, is passed on without a copy.
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
    {
        return text;
    }
    buffer = CWhitespaceUtils::Collapse(text);
    return buffer;
}
} // namespace

void TextToValue(std::string_view text, ItemType eItemType, CWhitespaceUtils::WhitespaceRule eRule,
                 LtVariant& rValue)
{
    // Declared out here so that it outlives the view that Collapsed returns into it while the
    // value is parsed.
    std::string collapsed;
    switch (eItemType)
    {
    case ItemType_string:
        // The whitespace rule matters for strings only. Numbers and booleans are collapsed
        // whatever the rule says.
        switch (eRule)
        {
        case CWhitespaceUtils::WhitespaceRule_Preserve:
            rValue.SetString(CWhitespaceUtils::PreserveUtf8(text));
            return;
        case CWhitespaceUtils::WhitespaceRule_Collapse:
            rValue.SetString(platform::base::Utf8ToUtf16(CWhitespaceUtils::Collapse(text)));
            return;
        case CWhitespaceUtils::WhitespaceRule_Replace:
            rValue.SetString(platform::base::Utf8ToUtf16(CWhitespaceUtils::Replace(text)));
            return;
        case CWhitespaceUtils::WhitespaceRule_None:
            rValue.SetString(platform::base::Utf8ToUtf16(text));
            return;
        }
        // Left only by a rule outside the four cases, which then ends in the exception below.
        break;
    case ItemType_i4:
        rValue.SetI4(lexical::ParseI4(Collapsed(text, collapsed)));
        return;
    case ItemType_i8:
        rValue.SetI8(lexical::ParseI8(Collapsed(text, collapsed)));
        return;
    case ItemType_boolean:
        rValue.SetBoolean(lexical::ParseBoolean(Collapsed(text, collapsed)));
        return;
    case ItemType_base64Binary:
        // Passed on uncollapsed, because the decoder drops blanks anywhere in the text by itself.
        rValue.SetBase64Binary(CBinaryData::FromBase64(text));
        return;
    }
    throw CLtException(u"Unknown item type");
}

CElementInfoPrimitive::CElementInfoPrimitive(const char16_t* lpctName,
                                             const char16_t* lpctNamespace, int nPropertyIndex,
                                             ItemType eItemType, const char16_t*,
                                             CWhitespaceUtils::WhitespaceRule eRule,
                                             const CPrimitiveRestrictions& restrictions,
                                             bool bRequired)
    : CElementInfo(lpctName, lpctNamespace, nPropertyIndex), m_eItemType(eItemType), m_eRule(eRule),
      m_restrictions(restrictions), m_bRequired(bRequired)
{
}

// Attributes are checked and the text is converted before the property is touched, so an element
// that is refused leaves the owner's earlier value in place.
void CElementInfoPrimitive::Read(CXmlGeneratedClass& rOwner, CXmlReader& reader,
                                 const CXmlSerializationContext&) const
{
    RefuseAttributesOfSimpleElement(*reader.Current());
    LtVariant value;
    TextToValue(reader.ReadText(), m_eItemType, m_eRule, value);
    CClassMetaData::Access(rOwner, GetPropertyIndex(), false, value);
}

void CElementInfoPrimitive::Write(CXmlGeneratedClass& rOwner, CXmlWriter& writer) const
{
    LtVariant value;
    CClassMetaData::Access(rOwner, GetPropertyIndex(), true, value);
    // A value that is not valid leaves the element out altogether, which differs from a valid
    // empty string: that one is written as an element with no text.
    if (!value.IsValid())
    {
        return;
    }
    writer.StartElement(NamespaceUtf8(), NameUtf8());
    writer.Text(ValueToText(value, m_eItemType));
    writer.EndElement();
}

// Differs from the mandatory form below only in the flag handed to the base.
CElementInfoAllPrimOpt::CElementInfoAllPrimOpt(const char16_t* lpctName,
                                               const char16_t* lpctNamespace, int nPropertyIndex,
                                               ItemType eItemType, const char16_t* lpctDefault,
                                               CWhitespaceUtils::WhitespaceRule eRule,
                                               const CPrimitiveRestrictions& restrictions)
    : CElementInfoPrimitive(lpctName, lpctNamespace, nPropertyIndex, eItemType, lpctDefault, eRule,
                            restrictions, false)
{
}

// Marks the member as required; reading and writing are those of the base.
CElementInfoAllPrimMnd::CElementInfoAllPrimMnd(const char16_t* lpctName,
                                               const char16_t* lpctNamespace, int nPropertyIndex,
                                               ItemType eItemType, const char16_t* lpctDefault,
                                               CWhitespaceUtils::WhitespaceRule eRule,
                                               const CPrimitiveRestrictions& restrictions)
    : CElementInfoPrimitive(lpctName, lpctNamespace, nPropertyIndex, eItemType, lpctDefault, eRule,
                            restrictions, true)
{
}

namespace
{
// Fetches the record a property holds. The result may be null when the property holds none, which
// the writing methods take as nothing to write.
CSmartPtr<CXmlGeneratedClass> HeldRecord(CXmlGeneratedClass& rOwner, int nPropertyIndex)
{
    LtVariant value;
    CClassMetaData::Access(rOwner, nPropertyIndex, true, value);
    return RecordOf(value.GetXmlObject());
}

// Shared by the members that hold a single record; they differ in how they create the object.
void ReadInto(CSmartPtr<CXmlObjectBase> pObject, CXmlGeneratedClass& rOwner, int nPropertyIndex,
              CXmlReader& reader, const CXmlSerializationContext& context)
{
    CSmartPtr<CXmlGeneratedClass> pRecord = RecordOf(pObject);
    // Checked before anything is read, so the message can still name the element that is current.
    if (!pRecord)
    {
        throw CLtException(u"No record can be made for the element [" +
                           platform::base::Utf8ToUtf16(reader.Current()->LocalNameUtf8()) + u"]");
    }
    // The record is filled first and stored afterwards. If its content is refused, the exception
    // leaves the owner's property as it was.
    pRecord->FromXml_Int(reader, context);
    LtVariant value;
    value.SetXmlObject(pObject);
    CClassMetaData::Access(rOwner, nPropertyIndex, false, value);
}
} // namespace

CElementInfoClass::CElementInfoClass(const char16_t* lpctName, const char16_t* lpctNamespace,
                                     int nPropertyIndex, int nElementType, ClassCreator pfnCreate,
                                     int nClassId, bool bRequired)
    : CElementInfo(lpctName, lpctNamespace, nPropertyIndex),
      m_eElementType(static_cast<ElementType>(nElementType)), m_pfnCreate(pfnCreate),
      m_nClassId(nClassId), m_bRequired(bRequired)
{
}

// An ordinary member creates a new record for its element. A pseudo member has no element of its
// own: its record already exists in the owner and takes its content from the owner's element.
void CElementInfoClass::Read(CXmlGeneratedClass& rOwner, CXmlReader& reader,
                             const CXmlSerializationContext& context) const
{
    if (IsPseudo())
    {
        // The group record made by the holder's reset reads the holder's own element.
        HeldRecord(rOwner, GetPropertyIndex())->FromXml_Int(reader, context);
        return;
    }
    // The element matched this member, so it bears the member's name.
    ReadInto(m_pfnCreate(m_nClassId, GetName().c_str()), rOwner, GetPropertyIndex(), reader,
             context);
}

// A record of an ordinary member is written as an element under the member's name. A pseudo member
// adds only its content, straight into the element the owner has open.
void CElementInfoClass::Write(CXmlGeneratedClass& rOwner, CXmlWriter& writer) const
{
    if (auto pChild = HeldRecord(rOwner, GetPropertyIndex()))
    {
        if (IsPseudo())
        {
            pChild->ContentToXml_Int(writer);
        }
        else
        {
            pChild->ToXml_Int(writer, NamespaceUtf8(), NameUtf8());
        }
    }
}

// Attributes belong in the start tag, before any content, so a group's attributes are written in
// this separate step. An ordinary member writes nothing here, as its record writes its own start
// tag.
void CElementInfoClass::WriteAttributes(CXmlGeneratedClass& rOwner, CXmlWriter& writer) const
{
    if (IsPseudo())
    {
        if (auto pChild = HeldRecord(rOwner, GetPropertyIndex()))
        {
            pChild->AttributesToXml_Int(writer);
        }
    }
}

// Tells whether an attribute found on the owner's element belongs to the group record of a pseudo
// member. For an ordinary member the answer is false, since its attributes stand on its own
// element.
bool CElementInfoClass::DeclaresAttribute(CXmlGeneratedClass& rOwner, const char* lpszNamespace,
                                          const char* lpszName) const
{
    if (!IsPseudo())
    {
        return false;
    }
    auto pChild = HeldRecord(rOwner, GetPropertyIndex());
    if (!pChild)
    {
        return false;
    }
    // The attribute table ends with a null pointer, not a count, so a table without that entry
    // would be read past its end.
    for (CAttributeInfo* const* pp = CClassMetaData::Attributes(*pChild); *pp; ++pp)
    {
        if ((*pp)->NameUtf8() == lpszName && (*pp)->NamespaceUtf8() == lpszNamespace)
        {
            return true;
        }
    }
    return false;
}

// A record member that may be absent; it passes false as the required flag.
CElementInfoAllClsOpt::CElementInfoAllClsOpt(const char16_t* lpctName,
                                             const char16_t* lpctNamespace, int nPropertyIndex,
                                             int nElementType, ClassCreator pfnCreate, int nClassId)
    : CElementInfoClass(lpctName, lpctNamespace, nPropertyIndex, nElementType, pfnCreate, nClassId,
                        false)
{
}

// A record member that is required: the base always gets true, and the last argument has no
// influence on it.
CElementInfoSeqClsMnd::CElementInfoSeqClsMnd(const char16_t* lpctName,
                                             const char16_t* lpctNamespace, int nPropertyIndex,
                                             int nElementType, ClassCreator pfnCreate, int nClassId,
                                             bool)
    : CElementInfoClass(lpctName, lpctNamespace, nPropertyIndex, nElementType, pfnCreate, nClassId,
                        true)
{
}

// One alternative of a choice. It is not marked as required, since another alternative may stand
// in its place.
CElementInfoChoiceClsOpt::CElementInfoChoiceClsOpt(const char16_t* lpctName,
                                                   const char16_t* lpctNamespace,
                                                   int nPropertyIndex, int nElementType,
                                                   ClassCreator pfnCreate, int nClassId)
    : CElementInfoClass(lpctName, lpctNamespace, nPropertyIndex, nElementType, pfnCreate, nClassId,
                        false)
{
}

// Takes a creator that is given the element itself instead of a class id, so the class can be
// decided for each element as it is read.
CElementInfoAllAbsClsOpt::CElementInfoAllAbsClsOpt(const char16_t* lpctName,
                                                   const char16_t* lpctNamespace,
                                                   int nPropertyIndex, int,
                                                   ElementCreator pfnCreate)
    : CElementInfo(lpctName, lpctNamespace, nPropertyIndex), m_pfnCreate(pfnCreate)
{
}

void CElementInfoAllAbsClsOpt::Read(CXmlGeneratedClass& rOwner, CXmlReader& reader,
                                    const CXmlSerializationContext& context) const
{
    // The creator looks at the current element before the new record starts to read it. If it
    // returns no usable record, ReadInto throws.
    ReadInto(m_pfnCreate(reader.Current()), rOwner, GetPropertyIndex(), reader, context);
}

// Written under the member's name, whichever class the record has.
void CElementInfoAllAbsClsOpt::Write(CXmlGeneratedClass& rOwner, CXmlWriter& writer) const
{
    if (auto pChild = HeldRecord(rOwner, GetPropertyIndex()))
    {
        pChild->ToXml_Int(writer, NamespaceUtf8(), NameUtf8());
    }
}

// The name is that of the items, so the member matches each item element and not an element around
// the list.
CElementInfoCollection::CElementInfoCollection(const char16_t* lpctItemName,
                                               const char16_t* lpctNamespace, int nPropertyIndex,
                                               int nElementType)
    : CElementInfo(lpctItemName, lpctNamespace, nPropertyIndex),
      m_eElementType(static_cast<ElementType>(nElementType))
{
}

namespace
{
// Fetches the list the owner holds. Null means that the list was released, and both callers then
// do nothing.
CSmartPtr<CXmlCollectionBase> HeldCollection(CXmlGeneratedClass& rOwner, int nPropertyIndex)
{
    LtVariant value;
    CClassMetaData::Access(rOwner, nPropertyIndex, true, value);
    return value.GetXmlCollection();
}
} // namespace

void CElementInfoCollection::Read(CXmlGeneratedClass& rOwner, CXmlReader& reader,
                                  const CXmlSerializationContext& context) const
{
    // A record whose list was released reads none: the items are then left over and refused.
    if (auto pCollection = HeldCollection(rOwner, GetPropertyIndex()))
    {
        // The items go into the list the owner already has, so nothing is stored back through
        // Access as it is for a single record.
        pCollection->FromXml_Int(reader, context);
    }
}

void CElementInfoCollection::Write(CXmlGeneratedClass& rOwner, CXmlWriter& writer) const
{
    // The list writes its own items; a released list leaves no trace in the document.
    if (auto pCollection = HeldCollection(rOwner, GetPropertyIndex()))
    {
        pCollection->ToXml_Int(writer);
    }
}

CElementInfoSeqClsCol::CElementInfoSeqClsCol(const char16_t* lpctItemName,
                                             const char16_t* lpctNamespace, int nPropertyIndex,
                                             int nElementType)
    : CElementInfoCollection(lpctItemName, lpctNamespace, nPropertyIndex, nElementType)
{
}

CElementInfoSeqAbsClsCol::CElementInfoSeqAbsClsCol(const char16_t* lpctItemName,
                                                   const char16_t* lpctNamespace,
                                                   int nPropertyIndex, int nElementType)
    : CElementInfoCollection(lpctItemName, lpctNamespace, nPropertyIndex, nElementType)
{
}

// Primitive items have no element type to choose, so the constructor takes none and passes the
// plain element type on.
CElementInfoSeqPrimCol::CElementInfoSeqPrimCol(const char16_t* lpctItemName,
                                               const char16_t* lpctNamespace, int nPropertyIndex)
    : CElementInfoCollection(lpctItemName, lpctNamespace, nPropertyIndex, ElementType_Element)
{
}

CAttributeInfo::CAttributeInfo(const char16_t* lpctName, const char16_t* lpctNamespace,
                               int nPropertyIndex, ItemType eItemType,
                               CWhitespaceUtils::WhitespaceRule eRule)
    : CXmlName(lpctName, lpctNamespace), m_nPropertyIndex(nPropertyIndex), m_eItemType(eItemType),
      m_eRule(eRule)
{
}

CAttributeInfo::~CAttributeInfo() = default;

// Only the name, namespace, property index, item type and whitespace rule reach the base; the
// arguments without a name are not kept.
CAttributeInfoPrimitive::CAttributeInfoPrimitive(const char16_t* lpctName,
                                                 const char16_t* lpctNamespace, int nPropertyIndex,
                                                 bool, ItemType eItemType, const char16_t*,
                                                 CWhitespaceUtils::WhitespaceRule eRule,
                                                 const CPrimitiveRestrictions&, const void*)
    : CAttributeInfo(lpctName, lpctNamespace, nPropertyIndex, eItemType, eRule)
{
}

// Returns a reference, so the generated class has to supply a class info that is not null.
const CParentElementInfo& CClassMetaData::ClassInfo(const CXmlGeneratedClass& rObject)
{
    return *rObject.GetClassInfoW();
}

CElementInfo* const* CClassMetaData::Elements(const CXmlGeneratedClass& rObject)
{
    return rObject.GetClassElementInfo();
}

// The table is owned by the generated class and ends with a null pointer, which DeclaresAttribute
// relies on.
CAttributeInfo* const* CClassMetaData::Attributes(const CXmlGeneratedClass& rObject)
{
    return rObject.GetClassAttributeInfo();
}

// The one path by which the info objects reach a property. With bRead true the property is copied
// into rValue; with false rValue is stored in the property. The index is passed on unchecked, so
// it has to be one the generated class knows.
void CClassMetaData::Access(CXmlGeneratedClass& rObject, int iPropertyIndex, bool bRead,
                            LtVariant& rValue)
{
    rObject.AccessProperty(iPropertyIndex, bRead, rValue);
}

void CClassMetaData::Init(CXmlGeneratedClass& rObject)
{
    rObject.Init();
}
} // namespace LtXmlLib9Data
