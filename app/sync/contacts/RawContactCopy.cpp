/*
 * Builds a second contact record from a given one, field by field, so that it can be changed and
 * sent without altering the source. Tables of member pointers say which fields of each entry type
 * go over; CopyList walks the entries of one kind and CarryFields moves the fields of one entry.
 * CopyRawContact runs these for the list kinds and handles name, nickname, photo and metadata
 * itself. Group memberships are not carried, so a caller that needs them sets them on the copy.
 */
#include "app/sync/contacts/RawContactCopy.h"

#include "app/sync/contacts/ContactKinds.h"

namespace
{
using namespace contacts;

// One text field to carry. With bOnlyWhenNotEmpty, a field that is set but empty stays unset on
// the copy.
template <class T>
struct CopiedText
{
    TextMember<T> member;
    bool bOnlyWhenNotEmpty = false;
};

// The fields of one entry type that go over. A field missing from its table is silently lost in
// the copy, so a new one has to be added there.
template <class T>
struct CopiedFields
{
    std::vector<CopiedText<T>> texts;
    std::vector<IntMember<T>> ints;
};

template <class T>
void CarryFields(T* source, T* target, const CopiedFields<T>& fields)
{
    for (const CopiedText<T>& text : fields.texts)
    {
        // Unset fields are skipped, not written as empty text, so the copy keeps the difference
        // between unset and empty.
        if (!(source->*text.member.valid)())
        {
            continue;
        }
        std::u16string value = (source->*text.member.get)();
        // A city that is set to empty text is carried as set and empty; a postal label in the same
        // state is left unset, because its table entry has the flag.
        if (!text.bOnlyWhenNotEmpty || !value.empty())
        {
            (target->*text.member.set)(std::move(value));
        }
    }
    for (const IntMember<T>& number : fields.ints)
    {
        // Validity decides and not the value, so a number that is set to 0 is carried too.
        if ((source->*number.valid)())
        {
            (target->*number.set)((source->*number.get)());
        }
    }
}

// Kind supplies the wrapper and item types and the access to them, so this one template serves
// each list kind. Entries keep their order.
template <class Kind>
void CopyList(ws::CPSRawContact* source, ws::CPSRawContact* copy, const Kind& kind,
              const CopiedFields<typename Kind::Item>& fields)
{
    CSmartPtr<typename Kind::Wrapper> from = (source->*kind.getWrapper)();
    // Returning before a wrapper is made leaves the list unset on the copy, not present and empty.
    if (!kind.HasEntries(from))
    {
        return;
    }
    CSmartPtr<typename Kind::Wrapper> to = kind.NewWrapper();
    for (const auto& item : kind.Items(from))
    {
        CSmartPtr<typename Kind::Item> copied = kind.NewItem();
        CarryFields<typename Kind::Item>(item, copied, fields);
        kind.Append(to, copied);
    }
    (copy->*kind.setWrapper)(to);
}

using ws::CPSEmailA, ws::CPSWebsiteA, ws::CPSPhoneA, ws::CPSEventA, ws::CPSStructuredPostalA,
    ws::CPSNoteA, ws::CPSOrganizationA, ws::CPSImA, ws::CPSRelationA;

// Labels, primary marks and the e-mail type are content the phone shows.
const CopiedFields<CPSEmailA> kEmailFields{
    {{CONTACT_TEXT(CPSEmailA, SEmailAddr)}, {CONTACT_TEXT(CPSEmailA, SLabel)}},
    {CONTACT_INT(CPSEmailA, IIsPrimary), CONTACT_INT(CPSEmailA, IEmailType)}};
const CopiedFields<CPSWebsiteA> kWebsiteFields{
    {{CONTACT_TEXT(CPSWebsiteA, SUrl)}, {CONTACT_TEXT(CPSWebsiteA, SLabel)}},
    {CONTACT_INT(CPSWebsiteA, IType), CONTACT_INT(CPSWebsiteA, IIsPrimary)}};
const CopiedFields<CPSPhoneA> kPhoneFields{
    {{CONTACT_TEXT(CPSPhoneA, SNumber)}, {CONTACT_TEXT(CPSPhoneA, SLabel)}},
    {CONTACT_INT(CPSPhoneA, IType), CONTACT_INT(CPSPhoneA, IIsPrimary)}};
const CopiedFields<CPSEventA> kEventFields{
    {{CONTACT_TEXT(CPSEventA, SStartDate)}, {CONTACT_TEXT(CPSEventA, SLabel)}},
    {CONTACT_INT(CPSEventA, IType)}};
// Label and street carry the flag; the other postal texts go over even when empty.
const CopiedFields<CPSStructuredPostalA> kPostalFields{
    {{CONTACT_TEXT(CPSStructuredPostalA, SCity)},
     {CONTACT_TEXT(CPSStructuredPostalA, SCountry)},
     {CONTACT_TEXT(CPSStructuredPostalA, SFormattedAddress)},
     {CONTACT_TEXT(CPSStructuredPostalA, SLabel), true},
     {CONTACT_TEXT(CPSStructuredPostalA, SNeighborhood)},
     {CONTACT_TEXT(CPSStructuredPostalA, SPoBox)},
     {CONTACT_TEXT(CPSStructuredPostalA, SPostCode)},
     {CONTACT_TEXT(CPSStructuredPostalA, SRegion)},
     {CONTACT_TEXT(CPSStructuredPostalA, SStreet), true}},
    {CONTACT_INT(CPSStructuredPostalA, IType)}};
const CopiedFields<CPSNoteA> kNoteFields{{{CONTACT_TEXT(CPSNoteA, SNote)}}, {}};
const CopiedFields<CPSOrganizationA> kOrganizationFields{
    {{CONTACT_TEXT(CPSOrganizationA, SCompany)},
     {CONTACT_TEXT(CPSOrganizationA, SDepartment)},
     {CONTACT_TEXT(CPSOrganizationA, SJobDescription)},
     {CONTACT_TEXT(CPSOrganizationA, SLabel)},
     {CONTACT_TEXT(CPSOrganizationA, SOfficeLocation)},
     {CONTACT_TEXT(CPSOrganizationA, SPhoneticName)},
     {CONTACT_TEXT(CPSOrganizationA, SSymbol)},
     {CONTACT_TEXT(CPSOrganizationA, STitle)}},
    {}};
const CopiedFields<CPSImA> kImFields{{{CONTACT_TEXT(CPSImA, SData)},
                                      {CONTACT_TEXT(CPSImA, SCustomProtocol)},
                                      {CONTACT_TEXT(CPSImA, SLabel), true}},
                                     {CONTACT_INT(CPSImA, IType)}};
const CopiedFields<CPSRelationA> kRelationFields{
    {{CONTACT_TEXT(CPSRelationA, SName)}, {CONTACT_TEXT(CPSRelationA, SLabel)}},
    {CONTACT_INT(CPSRelationA, IType)}};
} // namespace

// Null in gives null out. Any other source gives a copy that has metadata, which MembershipPass
// relies on when it sets the LID.
CSmartPtr<ws::CPSRawContact> CopyRawContact(const CSmartPtr<ws::CPSRawContact>& source)
{
    if (!source)
    {
        return nullptr;
    }
    CSmartPtr<ws::CPSRawContact> copy = ws::CPSRawContact::CreateInstance(u"PSRawContact");

    if (CSmartPtr<ws::CStructuredName_Nillable> name = source->GetStructuredName())
    {
        CSmartPtr<ws::CStructuredName_Nillable> copied =
            ws::CStructuredName_Nillable::CreateInstance(u"structuredName_Nillable");
        CopiedFields<ws::CStructuredName_Nillable> fields;
        for (const auto& field : StructuredNameFields())
        {
            // The flag keeps its default of false, so name parts that are set but empty are
            // carried as they are.
            fields.texts.push_back({field});
        }
        CarryFields<ws::CStructuredName_Nillable>(name, copied, fields);
        copy->SetStructuredName(copied);
    }
    CopyList(source, copy, kEmails, kEmailFields);
    CopyList(source, copy, kWebsites, kWebsiteFields);
    CopyList(source, copy, kPhones, kPhoneFields);
    CopyList(source, copy, kEvents, kEventFields);
    CopyList(source, copy, kPostals, kPostalFields);
    if (CSmartPtr<ws::CNickname_Nillable> nickname = source->GetNickname();
        nickname && nickname->IsValidSName())
    {
        CSmartPtr<ws::CNickname_Nillable> copied =
            ws::CNickname_Nillable::CreateInstance(u"nickname_Nillable");
        copied->SetSName(nickname->GetSName());
        copy->SetNickname(copied);
    }
    CopyList(source, copy, kNotes, kNoteFields);
    if (CSmartPtr<ws::CPhoto_Nillable> photo = source->GetPhoto();
        photo && photo->IsValidBytePhoto())
    {
        // The source's photo object itself is passed on, not a clone as with the metadata below.
        copy->SetPhoto(photo);
    }
    CopyList(source, copy, kOrganizations, kOrganizationFields);
    CopyList(source, copy, kIms, kImFields);
    CopyList(source, copy, kRelations, kRelationFields);

    CSmartPtr<ws::CMetadata_Nillable> metadata = source->GetMetadata();
    // Cloned because callers write the LID and sync fields into the copy's metadata; sharing the
    // object would change the source as well.
    copy->SetMetadata(metadata ? metadata->Clone()
                               : ws::CMetadata_Nillable::CreateInstance(u"metadata_Nillable"));
    return copy;
}
