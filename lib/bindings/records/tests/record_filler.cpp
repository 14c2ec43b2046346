/*
 * Builds records and fills them through the runtime's metadata, so no record class is named here.
 * FillEveryMember walks the attributes, the text and then the elements, and puts each value in
 * through a variant and the property index. It and FillCollection call each other for nested
 * records, each level passing a smaller depth, while a pseudo element is filled in place at the
 * same depth. Create makes the records and Xml gives the text that tests compare.
 */
#include "lib/bindings/records/tests/record_filler.h"

#include "platform/base/text.h"

namespace Cirrobind::testing
{
namespace
{
using namespace LtXmlLib9;
using namespace LtXmlLib9Data;

// The seed makes neighbouring members differ, so a mix-up of two members shows. Seed 1 gives
// -100001, 9000000001 (too large for 32 bits), false and a last byte of 1; seed 2 gives true. An
// item type without a case leaves the variant as it was.
void PutSample(LtVariant& v, ItemType eType, int nSeed)
{
    switch (eType)
    {
    case ItemType_string:
        // The carriage return goes when the member is set; the rest stays.
        v.SetString(u"text " + platform::base::Utf8ToUtf16(std::to_string(nSeed)) + u" <&>\r\n\"'");
        break;
    case ItemType_i4:
        v.SetI4(-100000 - nSeed);
        break;
    case ItemType_i8:
        v.SetI8(9000000000LL + nSeed);
        break;
    case ItemType_boolean:
        v.SetBoolean(nSeed % 2 == 0);
        break;
    case ItemType_base64Binary:
    {
        const std::uint8_t bytes[] = {0, 1, 2, 0xFE, 0xFF, static_cast<std::uint8_t>(nSeed)};
        v.SetBase64Binary(CBinaryData(bytes, sizeof bytes));
        break;
    }
    }
}

// A record of the abstract type: the concrete class that has an extra group.
CSmartPtr<CXmlGeneratedClass> MakeConcrete()
{
    return Create(215);
} // CPSValueAggregate

void FillCollection(CXmlCollectionBase& rCollection, int nDepth)
{
    if (auto* pStrings = dynamic_cast<CstringCol*>(&rCollection))
    {
        pStrings->Add(u" one ");
        pStrings->Add(u"two");
        return;
    }
    if (auto* pInts = dynamic_cast<Ci4Col*>(&rCollection))
    {
        pInts->Add(-7);
        pInts->Add(2147483647);
        return;
    }
    if (auto* pLongs = dynamic_cast<Ci8Col*>(&rCollection))
    {
        pLongs->Add(-9000000000LL);
        pLongs->Add(5);
        return;
    }
    // Simple lists are filled above at any depth; record collections stay empty once the depth is
    // used up, which ends the recursion.
    if (nDepth <= 0)
    {
        return;
    }
    auto& rRecords = dynamic_cast<CXmlCollection&>(rCollection);
    // A collection class missing from the map makes at() throw, so a new collection must be listed
    // there.
    const int nItemId = CollectionItemClassIds().at(
        dynamic_cast<CInstanceMonitor&>(rCollection).GetInstanceClassName());
    for (int i = 0; i < 2; ++i)
    {
        auto pItem = nItemId ? Create(nItemId) : MakeConcrete();
        FillEveryMember(*pItem, nDepth - 1);
        rRecords.AppendItem(pItem);
    }
}
} // namespace

CSmartPtr<CXmlGeneratedClass> Create(int nClassId)
{
    // Some classes have no element name in the table; they are made under the name "item". The id
    // is not checked against the table's size.
    const char* lpszName = Cirrobind::g_apszElementNames[nClassId];
    return dynamic_pointer_cast<CXmlGeneratedClass>(ws::CClassFactory::CreateClass(
        nClassId, platform::base::Utf8ToUtf16(lpszName ? lpszName : "item").c_str()));
}

void FillEveryMember(CXmlGeneratedClass& rRecord, int nDepth)
{
    // Counts on from the attributes into the simple elements, and starts again at 0 for each
    // nested record.
    int nSeed = 0;
    for (CAttributeInfo* const* pp = CClassMetaData::Attributes(rRecord); *pp; ++pp)
    {
        LtVariant v;
        PutSample(v, (*pp)->GetItemType(), ++nSeed);
        CClassMetaData::Access(rRecord, (*pp)->GetPropertyIndex(), false, v);
    }
    // Only records whose text is property 0 have content text to fill.
    if (CClassMetaData::ClassInfo(rRecord).GetTextPropertyIndex() == 0)
    {
        LtVariant v;
        v.SetString(u"  text with\r\nbreaks & marks  ");
        CClassMetaData::Access(rRecord, 0, false, v);
    }
    for (CElementInfo* const* pp = CClassMetaData::Elements(rRecord); *pp; ++pp)
    {
        const int nIndex = (*pp)->GetPropertyIndex();
        LtVariant v;
        if (auto* pPrimitive = dynamic_cast<CElementInfoPrimitive*>(*pp))
        {
            PutSample(v, pPrimitive->GetItemType(), ++nSeed);
            CClassMetaData::Access(rRecord, nIndex, false, v);
        }
        else if (auto* pClass = dynamic_cast<CElementInfoClass*>(*pp))
        {
            if (pClass->IsPseudo())
            {
                // The group object already belongs to the record, so it is read out and filled in
                // place.
                CClassMetaData::Access(rRecord, nIndex, true, v);
                FillEveryMember(dynamic_cast<CXmlGeneratedClass&>(*v.GetXmlObject()), nDepth);
            }
            else if (nDepth > 0)
            {
                auto pChild = Create(pClass->GetClassId());
                FillEveryMember(*pChild, nDepth - 1);
                v.SetXmlObject(pChild.get());
                CClassMetaData::Access(rRecord, nIndex, false, v);
            }
        }
        else if (dynamic_cast<CElementInfoAllAbsClsOpt*>(*pp))
        {
            // There is no depth test here: the child is made even at depth 0, so the concrete
            // class must not hold such a member itself, or the recursion would not end.
            auto pChild = MakeConcrete();
            FillEveryMember(*pChild, nDepth - 1);
            v.SetXmlObject(pChild.get());
            CClassMetaData::Access(rRecord, nIndex, false, v);
        }
        else
        {
            // Collections are read and added to, because setting one throws.
            CClassMetaData::Access(rRecord, nIndex, true, v);
            FillCollection(*v.GetXmlCollection(), nDepth);
        }
    }
}

std::string Xml(const CXmlGeneratedClass& rRecord)
{
    // The length comes from the data, so no terminating null is needed.
    const CBinaryData bytes = rRecord.ToXmlStream();
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetLength());
}
} // namespace Cirrobind::testing
