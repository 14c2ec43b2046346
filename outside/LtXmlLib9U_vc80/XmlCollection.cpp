/*
 * Implements the count and index checks common to all collections, and the storage, writing and
 * reading of record collections. The three read loops differ in how they create an item and when
 * they stop, but each lets the item read itself from the shared reader and then hands it to
 * KeepReadItem, which enforces the maximum. The minimum is checked by ValidateCount, which
 * ToXml_Int calls before writing. Items are held by counted pointers, so removing one gives up the
 * collection's reference only.
 */
#include "outside/LtXmlLib9U_vc80/XmlCollection.h"

#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "outside/LtXmlLib9U_vc80/XmlDocument.h"
#include "outside/LtXmlLib9U_vc80/XmlReader.h"
#include "outside/LtXmlLib9U_vc80/XmlWriter.h"
#include "platform/base/text.h"

#include <string>
#include <utility>

namespace LtXmlLib9
{
namespace
{
std::u16string Number(long n)
{
    return platform::base::Utf8ToUtf16(std::to_string(n));
}
} // namespace

CXmlCollectionBase::CXmlCollectionBase(const char16_t* lpctItemName, const char16_t* lpctNamespace,
                                       long nMinOccurs, long nMaxOccurs)
    : m_pItemName(LtXmlLib9Data::CXmlName::Shared(lpctItemName, lpctNamespace)),
      m_nMinOccurs(nMinOccurs), m_nMaxOccurs(nMaxOccurs)
{
}

CXmlCollectionBase::~CXmlCollectionBase() = default;

// A negative maximum means unbounded: bounds of 1 and -1 accept any count from 1 up and refuse 0.
bool CXmlCollectionBase::IsValidCount(const CXmlSerializationContext&) const
{
    const long n = GetCount();
    return n >= m_nMinOccurs && (m_nMaxOccurs < 0 || n <= m_nMaxOccurs);
}

void CXmlCollectionBase::ValidateCount(const CXmlSerializationContext& context) const
{
    if (!IsValidCount(context))
    {
        throw CLtException(
            u"The collection [" + GetItemElementName() + u"] holds " + Number(GetCount()) +
            u" items, outside " + Number(m_nMinOccurs) + u" - " +
            (m_nMaxOccurs < 0 ? std::u16string(u"unbounded") : Number(m_nMaxOccurs)));
    }
}

// The limit is exclusive. Access to an existing item passes the count, while insertion passes the
// count plus one, so that with 3 items index 3 is valid for inserting but not for reading.
void CXmlCollectionBase::CheckIndex(int nIndex, int nLimit) const
{
    if (nIndex < 0 || nIndex >= nLimit)
    {
        throw CLtInvalidParamException(u"Index " + Number(nIndex) + u" is out of range, use 0 - " +
                                       Number(GetCount()));
    }
}

CXmlCollection::~CXmlCollection() = default;

CXmlGeneratedClass* CXmlCollection::GetNodeAtIndex(int nIndex) const
{
    CheckIndex(nIndex, GetCount());
    return m_items[static_cast<std::size_t>(nIndex)].get();
}

void CXmlCollection::Remove(int nIndex)
{
    CheckIndex(nIndex, GetCount());
    m_items.erase(m_items.begin() + nIndex);
}

void CXmlCollection::AppendItem(CXmlGeneratedClass* pItem)
{
    AddItemAt(GetCount(), pItem);
}

// Both checks come before the rename, so a refused call leaves the item's name and the list as
// they were. Items from nIndex on move up by one.
void CXmlCollection::AddItemAt(int nIndex, CXmlGeneratedClass* pItem)
{
    if (!pItem)
    {
        throw CLtInvalidParamException(u"A collection item may not be NULL");
    }
    CheckIndex(nIndex, GetCount() + 1);
    pItem->SetElementName(GetItemElementName());
    m_items.insert(m_items.begin() + nIndex, CSmartPtr<CXmlGeneratedClass>(pItem));
}

// Compares object identity, not content. An item added twice is found at its first position, and
// -1 means that it is absent.
int CXmlCollection::GetNodeForItem(const CXmlGeneratedClass* pItem) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        if (m_items[i].get() == pItem)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void CXmlCollection::RemoveNode(const CXmlGeneratedClass* pItem)
{
    const int nIndex = GetNodeForItem(pItem);
    if (nIndex < 0)
    {
        throw CLtInvalidParamException(u"The item is not in the collection [" +
                                       GetItemElementName() + u"]");
    }
    Remove(nIndex);
}

void CXmlCollection::ToXml_Int(CXmlWriter& writer) const
{
    ValidateCount(writer.GetContext());
    for (const auto& pItem : m_items)
    {
        pItem->ToXml_Int(writer, ItemName().NamespaceUtf8(), ItemName().NameUtf8());
    }
}

void CXmlCollection::KeepReadItem(CSmartPtr<CXmlGeneratedClass> pItem)
{
    // Room for a few at once: most collections of a record hold one to four items.
    if (m_items.capacity() == 0)
    {
        m_items.reserve(4);
    }
    m_items.push_back(std::move(pItem));
    // Counted after the push, so with a maximum of 2 the third item ends the read with an
    // exception instead of letting the run go on.
    if (GetMaxOccurs() >= 0 && GetCount() > GetMaxOccurs())
    {
        throw CLtException(u"The collection [" + GetItemElementName() + u"] may hold at most " +
                           Number(GetMaxOccurs()) + u" items");
    }
}

// Every item is made from the same class id. The loop relies on the item's FromXml_Int to move the
// reader past its element.
void CXmlCollection::ReadItems(CXmlReader& reader, const CXmlSerializationContext& context,
                               LtXmlLib9Data::ClassCreator pfnCreate, int nClassId)
{
    while (ItemName().Matches(reader.Current()))
    {
        CSmartPtr<CXmlGeneratedClass> pItem =
            RecordOf(pfnCreate(nClassId, GetItemElementName().c_str()));
        pItem->FromXml_Int(reader, context);
        KeepReadItem(std::move(pItem));
    }
}

void CXmlCollection::ReadAbstractItems(CXmlReader& reader, const CXmlSerializationContext& context,
                                       LtXmlLib9Data::ElementCreator pfnCreate)
{
    while (ItemName().Matches(reader.Current()))
    {
        // The creator is given the element itself, not a fixed class id, so it can choose the
        // concrete class from it. On null nothing has been read yet, and the reader stays on that
        // element for the caller.
        CSmartPtr<CXmlGeneratedClass> pItem = RecordOf(pfnCreate(reader.Current()));
        if (!pItem)
        {
            break;
        }
        pItem->FromXml_Int(reader, context);
        KeepReadItem(std::move(pItem));
    }
}

// There is no item name to match here, so the loop tries a new item until the elements run out or
// an item reads nothing. For a group that takes A then B, the run A B A B C gives two items and
// leaves the reader on C.
void CXmlCollection::ReadGroupItems(CXmlReader& reader, const CXmlSerializationContext& context,
                                    LtXmlLib9Data::ClassCreator pfnCreate, int nClassId)
{
    while (reader.Current())
    {
        CSmartPtr<CXmlGeneratedClass> pItem =
            RecordOf(pfnCreate(nClassId, GetItemElementName().c_str()));
        // Taken before the item reads, because an unchanged position is the only sign that the
        // group took nothing; without that test the loop would repeat on the same element forever.
        const std::size_t nPosition = reader.Position();
        pItem->FromXml_Int(reader, context);
        if (reader.Position() == nPosition)
        {
            break; // the group took nothing: the run is over and the new item is dropped
        }
        KeepReadItem(std::move(pItem));
    }
}
} // namespace LtXmlLib9
