/*
 * Reads and writes records as XML, driven by the null-terminated descriptor arrays each record
 * returns and by AccessProperty, which fetches or stores a member by its index. The public writing
 * calls build a CXmlWriter and pass through ElementToXml_Int, which writes the start tag, the
 * attributes and then the nil mark, text or content. The public reading calls wrap their input in
 * a reader and meet in FromXmlReader, which resets the record and hands over to ReadElement.
 * ReadElement reads attributes before text or children, and refuses whatever ReadContent leaves
 * unread. Descriptors are built and freed under one lock shared by all record classes.
 */
#include "outside/LtXmlLib9U_vc80/XmlGeneratedClass.h"

#include "outside/LtXmlLib9U_vc80/ClassfactoryBase.h"
#include "outside/LtXmlLib9U_vc80/ElementInfo.h"
#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "outside/LtXmlLib9U_vc80/LtVariant.h"
#include "outside/LtXmlLib9U_vc80/SimpleContent.h"
#include "outside/LtXmlLib9U_vc80/XmlCollection.h"
#include "outside/LtXmlLib9U_vc80/XmlDocument.h"
#include "outside/LtXmlLib9U_vc80/XmlReader.h"
#include "outside/LtXmlLib9U_vc80/XmlStreamReader.h"
#include "outside/LtXmlLib9U_vc80/XmlWriter.h"
#include "platform/base/text.h"

#include <bitset>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace LtXmlLib9
{
using namespace LtXmlLib9Data;

// The mutex is not recursive: a builder passed to BuildMetaData runs with it held, so it must not
// build another descriptor through BuildMetaData or it would wait on itself.
CCriticalSection CXmlGeneratedClass::m_csInit;

namespace
{
// The most members a record of an all group may have (the schema's largest has 52).
constexpr std::size_t kMaxMembers = 128;

const std::string& XsiNamespace()
{
    // Converted once, on the first call; later calls return the same string, so callers may keep
    // the reference and compare against it for each attribute.
    static const std::string ns = platform::base::Utf16ToUtf8(kXsiNamespace);
    return ns;
}

// xsi:nil is an xs:boolean: "true", "false", "1" or "0", nothing else.
bool ParseNil(const std::string& value)
{
    try
    {
        // Whitespace is collapsed first, as for other xs:boolean values. A conversion error is
        // replaced below by one that names the attribute.
        return lexical::ParseBoolean(CWhitespaceUtils::Collapse(value));
    }
    catch (const CLtException&)
    {
        throw CLtException(u"Unexpected Value for Attribute [nil] found.");
    }
}

// The index of the member from nFrom on that takes the element, or of the terminator.
std::size_t FindMember(CElementInfo* const* ppInfos, std::size_t nFrom, const CXmlElement* pElement)
{
    // Pseudo members are passed over because they stand for no element of their own. The result
    // always indexes a valid slot, so the caller tests ppInfos[i] for null instead of comparing
    // with a count. nFrom must not lie beyond the terminator.
    std::size_t i = nFrom;
    while (ppInfos[i] && (ppInfos[i]->IsPseudo() || !ppInfos[i]->Matches(pElement)))
    {
        ++i;
    }
    return i;
}
} // namespace

CXmlGeneratedClass::~CXmlGeneratedClass() = default;

// Descriptor pointers handed out earlier dangle after this call, and their users hold no lock, so
// no record of the class may be in use meanwhile. Each slot is set to null before its object is
// deleted, which sends the unlocked check in BuildMetaData on to the lock; a second call finds
// null and does nothing.
void CXmlGeneratedClass::CleanMetaData(std::atomic<CParentElementInfo*>& rParent,
                                       std::atomic<CElementInfo**>& rElements,
                                       std::atomic<CAttributeInfo**>& rAttributes)
{
    std::lock_guard<CCriticalSection> guard(m_csInit);
    delete rParent.exchange(nullptr);
    // The array owns its entries and must itself come from new[]. The entries go first, since the
    // null that ends the loop is stored in the array.
    if (CElementInfo** pp = rElements.exchange(nullptr))
    {
        for (CElementInfo** p = pp; *p; ++p)
        {
            delete *p;
        }
        delete[] pp;
    }
    if (CAttributeInfo** pp = rAttributes.exchange(nullptr))
    {
        for (CAttributeInfo** p = pp; *p; ++p)
        {
            delete *p;
        }
        delete[] pp;
    }
}

// Walks everything reachable from pHeld with an explicit stack and returns quietly if pHolder is
// not met. If A already holds B and A is now to be put into B, the call is RefuseCycle(B, A): the
// walk starts at A, reaches B, which is the holder, and throws. The call belongs before the
// assignment.
void CXmlGeneratedClass::RefuseCycle(const CXmlObjectBase* pHolder, const CXmlObjectBase* pHeld)
{
    // Iterative, and each object visited once: what is held may be deep and shared.
    std::vector<const CXmlObjectBase*> todo{pHeld};
    std::unordered_set<const CXmlObjectBase*> seen;
    while (!todo.empty())
    {
        const CXmlObjectBase* p = todo.back();
        todo.pop_back();
        // Unset members and a null pHeld arrive here as null. An object that two parents share is
        // expanded only the first time it is popped.
        if (!p || !seen.insert(p).second)
        {
            continue;
        }
        if (p == pHolder)
        {
            throw CLtInvalidParamException(u"The record would hold itself");
        }
        if (const auto* pCollection = dynamic_cast<const CXmlCollection*>(p))
        {
            for (int i = 0; i < pCollection->GetCount(); ++i)
            {
                todo.push_back(pCollection->GetNodeAtIndex(i));
            }
            continue;
        }
        // The cast is needed because AsRecord and AccessProperty are not const; the walk only
        // fetches values and changes nothing.
        auto* pRecord = const_cast<CXmlObjectBase*>(p)->AsRecord();
        if (!pRecord)
        {
            continue;
        }
        for (CElementInfo* const* pp = pRecord->GetClassElementInfo(); *pp; ++pp)
        {
            // Members with simple values cannot lead to another object, so they are not fetched.
            if ((*pp)->HoldsObjects())
            {
                LtVariant value;
                pRecord->AccessProperty((*pp)->GetPropertyIndex(), true, value);
                // The holder keeps what it holds alive while the walk goes on.
                todo.push_back((*pp)->IsRepeated() ? value.GetXmlCollection().get()
                                                   : value.GetXmlObject().get());
            }
        }
    }
}

// Writing.

std::string CXmlGeneratedClass::ToXmlUtf8(const CXmlSerializationContext& context,
                                          std::string_view encoding) const
{
    CXmlWriter writer(context);
    writer.WriteDeclaration(encoding);
    // The root has no holder to supply its name, so the record's own is used. A name that cannot
    // be converted to UTF-8 is refused just like an empty one.
    const auto utf8Name = platform::base::Utf16ToUtf8Strict(GetElementName());
    if (!utf8Name || utf8Name->empty())
    {
        throw CLtInvalidStateException(u"The record has no element name to be written under");
    }
    // ElementToXml_Int is called directly, not ToXml_Int, so that a record standing for a content
    // group still gets a root element around its members.
    ElementToXml_Int(writer, platform::base::Utf16ToUtf8(GetNamespace()), *utf8Name);
    return std::move(writer.Output());
}

std::u16string CXmlGeneratedClass::ToXml() const
{
    return ToXml(CXmlSerializationContext::m_defaultContext);
}

std::u16string CXmlGeneratedClass::ToXml(const CXmlSerializationContext& context) const
{
    // No encoding is declared because the result becomes UTF-16 text, for which a declared "UTF-8"
    // would be false.
    return platform::base::Utf8ToUtf16(ToXmlUtf8(context, ""));
}

CBinaryData CXmlGeneratedClass::ToXmlStream() const
{
    return ToXmlStream(CXmlSerializationContext::m_defaultContext);
}

CBinaryData CXmlGeneratedClass::ToXmlStream(const CXmlSerializationContext& context) const
{
    const std::string text = ToXmlUtf8(context, "UTF-8");
    return CBinaryData(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void CXmlGeneratedClass::ToXml_Int(CXmlWriter& writer, const std::string& szNamespace,
                                   std::string_view name) const
{
    // A content group ignores the given name and namespace. Its attributes are not written here:
    // they belong in the enclosing start tag, where AttributesToXml_Int has already asked each
    // member descriptor for them.
    if (GetClassInfoW()->GetElementType() == ElementType_PseudoElement)
    {
        ContentToXml_Int(writer);
        return;
    }
    ElementToXml_Int(writer, szNamespace, name);
}

void CXmlGeneratedClass::ElementToXml_Int(CXmlWriter& writer, const std::string& szNamespace,
                                          std::string_view name) const
{
    const CParentElementInfo& info = *GetClassInfoW();
    writer.StartElement(szNamespace, name);
    // A record of a derived type written under another name says which type it is.
    if (info.GetHasBaseClasses() && writer.GetContext().GetWriteTypeAttribute() &&
        name != info.NameUtf8())
    {
        // The type is a qualified name: prefix "p" and type "T" give "p:T", while an empty prefix
        // gives just "T".
        const std::string prefix = writer.PrefixFor(info.NamespaceUtf8());
        writer.Attribute(XsiNamespace(), "type",
                         prefix.empty() ? info.NameUtf8() : prefix + ":" + info.NameUtf8());
    }
    // Attributes have to come before any text or child, while the start tag can still take them. A
    // nil element keeps its attributes too.
    AttributesToXml_Int(writer);
    // Nil wins over values: text or members still set in a nil record are not written, which
    // matches ReadElement refusing content in a nil element.
    if (const INillable* pNillable = AsNillable(); pNillable && pNillable->GetIsNil())
    {
        writer.Attribute(XsiNamespace(), "nil", "true");
    }
    else if (info.GetTextPropertyIndex() == 0)
    {
        // Property 0 is the text of the element. It is written as a string, just as ReadElement
        // stores it.
        LtVariant text;
        const_cast<CXmlGeneratedClass*>(this)->AccessProperty(0, true, text);
        writer.Text(ValueToText(text, ItemType_string));
    }
    else
    {
        ContentToXml_Int(writer);
    }
    writer.EndElement();
}

void CXmlGeneratedClass::AttributesToXml_Int(CXmlWriter& writer) const
{
    auto* pThis = const_cast<CXmlGeneratedClass*>(this);
    for (CAttributeInfo* const* pp = GetClassAttributeInfo(); *pp; ++pp)
    {
        LtVariant value;
        pThis->AccessProperty((*pp)->GetPropertyIndex(), true, value);
        // An unset value is left out altogether rather than written as an empty attribute.
        if (value.IsValid())
        {
            writer.Attribute((*pp)->NamespaceUtf8(), (*pp)->NameUtf8(),
                             ValueToText(value, (*pp)->GetItemType()));
        }
    }
    // Members can add attributes to this same element. On reading, FromXml_Int fetches those of a
    // content group from the enclosing element.
    for (CElementInfo* const* pp = GetClassElementInfo(); *pp; ++pp)
    {
        (*pp)->WriteAttributes(*pThis, writer);
    }
}

void CXmlGeneratedClass::ContentToXml_Int(CXmlWriter& writer) const
{
    auto* pThis = const_cast<CXmlGeneratedClass*>(this);
    // Array order becomes document order. For a sequence, ReadContent expects the elements in this
    // same order, so reordering a descriptor array changes the format both ways.
    for (CElementInfo* const* pp = GetClassElementInfo(); *pp; ++pp)
    {
        (*pp)->Write(*pThis, writer);
    }
}

// Reading.

void CXmlGeneratedClass::FromXml(const char16_t* lpctXml)
{
    FromXml(lpctXml, CXmlSerializationContext::m_defaultContext);
}

void CXmlGeneratedClass::FromXml(const char16_t* lpctXml, const CXmlSerializationContext& context)
{
    CXmlStreamReader reader(lpctXml);
    // The lambda captures the reader and the context by reference, so it may run only during this
    // call.
    reader.Read([&] { FromXmlReader(reader, context); });
}

void CXmlGeneratedClass::FromXmlFile(const char16_t* lpctPath)
{
    FromXmlFile(lpctPath, CXmlSerializationContext::m_defaultContext);
}

void CXmlGeneratedClass::FromXmlFile(const char16_t* lpctPath,
                                     const CXmlSerializationContext& context)
{
    auto pReader = CXmlStreamReader::OpenFile(lpctPath);
    pReader->Read([&] { FromXmlReader(*pReader, context); });
}

void CXmlGeneratedClass::FromXmlStream(const CBinaryData& data)
{
    FromXmlStream(data, CXmlSerializationContext::m_defaultContext);
}

void CXmlGeneratedClass::FromXmlStream(const CBinaryData& data,
                                       const CXmlSerializationContext& context)
{
    CXmlStreamReader reader(reinterpret_cast<const char*>(data.GetData()), data.GetLength(), false);
    reader.Read([&] { FromXmlReader(reader, context); });
}

void CXmlGeneratedClass::FromXmlElement(CXmlElement* pElement)
{
    FromXmlElement(pElement, CXmlSerializationContext::m_defaultContext);
}

void CXmlGeneratedClass::FromXmlElement(CXmlElement* pElement,
                                        const CXmlSerializationContext& context)
{
    // The tree reader works on an element owned by its CXmlDocument, so that document must outlive
    // the call.
    CXmlTreeReader reader(pElement);
    FromXmlReader(reader, context);
}

void CXmlGeneratedClass::FromXmlReader(CXmlReader& reader, const CXmlSerializationContext& context)
{
    // An element that names its type may stand in any namespace; any other must be this record's.
    CXmlElement* pElement = reader.Current();
    if (!pElement)
    {
        throw CLtException(u"The document has no root element");
    }
    // Only the namespace is compared. The local name is not checked here; ReadElement takes it
    // over as the record's name.
    if (CClassfactoryBase::GetElementType(pElement).empty() &&
        platform::base::Utf16ToUtf8(GetNamespace()) != pElement->NamespaceUtf8())
    {
        ThrowUnexpectedElement(pElement);
    }
    // The reset comes after both checks, so a missing root or a wrong namespace leaves the old
    // content in place. Errors from here on do not.
    Init();
    ReadElement(reader, context);
}

void CXmlGeneratedClass::FromXml_Int(CXmlReader& reader, const CXmlSerializationContext& context)
{
    if (GetClassInfoW()->GetElementType() == ElementType_PseudoElement)
    {
        // The group has no element of its own, so it reads from the one around it and neither
        // enters nor leaves. Children it does not take stay current for the enclosing record to
        // read or refuse.
        ReadAttributes(*reader.Enclosing(), context, false);
        ReadContent(reader, context);
        return;
    }
    ReadElement(reader, context);
}

void CXmlGeneratedClass::ReadElement(CXmlReader& reader, const CXmlSerializationContext& context)
{
    const CParentElementInfo& info = *GetClassInfoW();
    // Current must not be null here; FromXmlReader checks this for the root.
    const CXmlElement& element = *reader.Current();
    // A record that stands for a content group keeps its name.
    if (info.GetElementType() == ElementType_Element)
    {
        SetElementNameUtf8(element.LocalNameUtf8());
    }
    // A record is reset before it is read, so only an xsi:nil can make it nil.
    // (ReadAttributes reads a nil only into a record that may be nil.)
    if (ReadAttributes(element, context, true) && AsNillable()->GetIsNil())
    {
        // A nil element has no content: whatever it holds would be lost.
        reader.Enter();
        // Once the reader has entered the element, Current is its first child, or null if it has
        // none.
        if (reader.Current() || reader.HasStrayText())
        {
            throw CLtException(u"The element [" +
                               platform::base::Utf8ToUtf16(reader.Enclosing()->LocalNameUtf8()) +
                               u"] is nil and may have no content.");
        }
        reader.Leave();
        return;
    }
    if (info.GetTextPropertyIndex() == 0)
    {
        // The text is handed over as a plain string, without the type conversion and whitespace
        // rule that attributes go through. ReadText replaces the Enter, ReadContent and Leave
        // steps below.
        LtVariant text;
        text.SetString(platform::base::Utf8ToUtf16(reader.ReadText()));
        AccessProperty(0, false, text);
        return;
    }
    reader.Enter();
    ReadContent(reader, context);
    // Elements out of order in a sequence surface here. With optional members a and b and a
    // document holding b then a, member a is passed over, b is read, and the remaining a is
    // refused.
    if (CXmlElement* pLeft = reader.Current())
    {
        ThrowUnexpectedElement(pLeft);
    }
    // Text directly inside an element that holds elements only has no member to go to.
    if (reader.HasStrayText())
    {
        throw CLtException(u"Unexpected text found in the element [" +
                           platform::base::Utf8ToUtf16(reader.Enclosing()->LocalNameUtf8()) +
                           u"].");
    }
    // Leaving moves the reader past this element, so the holder goes on with what follows it.
    reader.Leave();
}

void CXmlGeneratedClass::SetElementNameUtf8(const char* lpszName)
{
    // Most records are read under the name they were made with: keep it then.
    const std::u16string& current = GetElementName();
    // Compares without converting, to spare an allocation per element. A byte of 0x80 or more is
    // part of a multi-byte character and cannot be compared with one UTF-16 unit, so such names
    // take the slower path and are simply set again.
    std::size_t i = 0;
    for (; lpszName[i] && i < current.size(); ++i)
    {
        if (static_cast<unsigned char>(lpszName[i]) >= 0x80 ||
            current[i] != static_cast<char16_t>(lpszName[i]))
        {
            break;
        }
    }
    // Both names must end together: for "ab" against "abc" the loop stops at 2, the size is 3, and
    // the name is replaced.
    if (lpszName[i] || i != current.size())
    {
        SetElementName(platform::base::Utf8ToUtf16(lpszName));
    }
}

bool CXmlGeneratedClass::DeclaresAttribute(const char* lpszNamespace, const char* lpszName)
{
    // Lets the enclosing record accept an attribute that it does not list itself but one of its
    // members does.
    for (CElementInfo* const* pp = GetClassElementInfo(); *pp; ++pp)
    {
        if ((*pp)->DeclaresAttribute(*this, lpszNamespace, lpszName))
        {
            return true;
        }
    }
    return false;
}

bool CXmlGeneratedClass::ReadAttributes(const CXmlElement& element,
                                        const CXmlSerializationContext& context, bool bOwnElement)
{
    bool bNil = false;
    const CParentElementInfo& info = *GetClassInfoW();
    CAttributeInfo* const* ppAttributes = GetClassAttributeInfo();
    // The context can waive the check for a class that asks for it, but cannot impose it on one
    // that does not.
    const bool bFailIfUnknown =
        info.GetFailIfAttributeUnknown() && !context.GetIgnoreUnknownAttributes();
    for (const CXmlElement::CAttribute& attribute : element.GetAttributes())
    {
        const char* lpszName = attribute.lpszName;
        const char* lpszNamespace = attribute.lpszNamespace;
        if (XsiNamespace() == lpszNamespace)
        {
            // These describe the document rather than a member. When a content group reads the
            // enclosing element, every xsi attribute is skipped, so that element's nil is not
            // applied to the group. Other xsi names fall through to the ordinary lookup.
            if (!std::strcmp(lpszName, "type") || !std::strcmp(lpszName, "schemaLocation") ||
                !std::strcmp(lpszName, "noNamespaceSchemaLocation") || !bOwnElement)
            {
                continue;
            }
            if (!std::strcmp(lpszName, "nil"))
            {
                INillable* pNillable = AsNillable();
                if (!pNillable)
                {
                    ThrowUnexpectedAttribute(lpszName);
                }
                pNillable->SetIsNil(ParseNil(attribute.value));
                // Records that the attribute was present, not that it was true: after
                // xsi:nil="false" the caller still asks GetIsNil and goes on to read the content.
                bNil = true;
                continue;
            }
        }
        const CAttributeInfo* pInfo = nullptr;
        for (CAttributeInfo* const* pp = ppAttributes; *pp; ++pp)
        {
            // Both name and namespace must agree; an attribute without a prefix has the namespace
            // "".
            if ((*pp)->NameUtf8() == lpszName && (*pp)->NamespaceUtf8() == lpszNamespace)
            {
                pInfo = *pp;
                break;
            }
        }
        if (pInfo)
        {
            LtVariant value;
            TextToValue(attribute.value, pInfo->GetItemType(), pInfo->GetWhitespaceRule(), value);
            AccessProperty(pInfo->GetPropertyIndex(), false, value);
        }
        else if (bFailIfUnknown && !DeclaresAttribute(lpszNamespace, lpszName))
        {
            ThrowUnexpectedAttribute(lpszName);
        }
    }
    return bNil;
}

void CXmlGeneratedClass::ReadContent(CXmlReader& reader, const CXmlSerializationContext& context)
{
    CElementInfo* const* ppInfos = GetClassElementInfo();
    // Used by the all group only; bit i belongs to ppInfos[i].
    std::bitset<kMaxMembers> seen;
    switch (GetClassInfoW()->GetGroupType())
    {
    case GroupType_Sequence:
        for (CElementInfo* const* pp = ppInfos; *pp; ++pp)
        {
            // Pseudo and repeated members are called even if the current element is not theirs, so
            // their Read must cope with taking nothing. Current is null once the children run out,
            // so Matches must accept null as well.
            if ((*pp)->IsPseudo() || (*pp)->IsRepeated() || (*pp)->Matches(reader.Current()))
            {
                (*pp)->Read(*this, reader, context);
            }
            else if ((*pp)->IsRequired())
            {
                throw CLtException(u"The mandatory element [" + (*pp)->GetName() +
                                   u"] is missing.");
            }
        }
        return;
    case GroupType_All:
        for (CElementInfo* const* pp = ppInfos; *pp; ++pp)
        {
            // Indexes 0 to 127 fit the bitset. A member at index 128 is refused here, before the
            // loops below could use seen[128], which is out of range.
            if (pp - ppInfos >= static_cast<std::ptrdiff_t>(kMaxMembers))
            {
                throw CLtException(u"The record has more members than the runtime reads");
            }
            // Pseudo members get their turn first, because FindMember passes over them and the
            // loop below would not reach them.
            if ((*pp)->IsPseudo())
            {
                (*pp)->Read(*this, reader, context);
            }
        }
        for (std::size_t nFrom = 0; CXmlElement* pElement = reader.Current();)
        {
            // Members mostly come in schema order: look from the last one on, then from the start.
            std::size_t i = FindMember(ppInfos, nFrom, pElement);
            // With members a, b, c and a document holding c then a, c is found at 2 and nFrom
            // becomes 3, the terminator. The search for a fails there at once and is repeated from
            // 0.
            if (!ppInfos[i] && nFrom)
            {
                i = FindMember(ppInfos, 0, pElement);
            }
            if (!ppInfos[i])
            {
                // An unknown element is not reported here. The check for mandatory members still
                // runs first, so a missing one is the error given when both apply.
                break;
            }
            nFrom = i + 1;
            // A repeated member may come back after other elements; any other member may be read
            // once only.
            if (seen[i] && !ppInfos[i]->IsRepeated())
            {
                throw CLtException(u"The element [" + ppInfos[i]->GetName() +
                                   u"] appears more than once.");
            }
            seen[i] = true;
            ppInfos[i]->Read(*this, reader, context);
        }
        // Since the order is free, a member can be called missing only after all matching elements
        // have been read.
        for (std::size_t i = 0; ppInfos[i]; ++i)
        {
            if (ppInfos[i]->IsRequired() && !seen[i])
            {
                throw CLtException(u"The mandatory element [" + ppInfos[i]->GetName() +
                                   u"] is missing.");
            }
        }
        return;
    case GroupType_Choice:
        for (CElementInfo* const* pp = ppInfos; *pp; ++pp)
        {
            // The first matching member is read and ends the choice. A second alternative, or an
            // element that matches none, stays current and is left to the caller; an empty choice
            // raises no error here.
            if (!(*pp)->IsPseudo() && (*pp)->Matches(reader.Current()))
            {
                (*pp)->Read(*this, reader, context);
                return;
            }
        }
        return;
    }
}
} // namespace LtXmlLib9
