/*
 * Lets generic code read, compare and rebuild contact records without naming their classes. Tables
 * of member pointers stand in for hand-written code per field, and one constant per repeated kind
 * leads from a raw contact to its wrapper, then to the collection and its items. Reading goes
 * through HasValue, ValueOf, Items and HasEntries, which accept a null object at each step.
 * Writing goes through NewWrapper, NewItem and Append, which expect real objects.
 */
#pragma once

// The data kinds of a raw contact written once as data: each kind's wrapper,
// collection and item classes, their element names and the member accessors
// that the copy and the merge walk.

#include "lib/bindings/contacts/ContactsRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace contacts
{
// Describes one text field of T through pointers to its accessors. An accessor is called on an
// object with (object->*member.get)(), so one routine can serve a city, a note or a family name.
template <class T>
struct TextMember
{
    const char16_t* name;
    std::u16string (T::*get)();
    void (T::*set)(std::u16string);
    // Tells whether the field is set at all. HasValue and ValueOf ask this before they call get.
    bool (T::*valid)();
    void (T::*setValid)(bool);
};

// The same idea for a number. There is no setValid here, so code that works through this table can
// write a number but cannot mark it unset.
template <class T>
struct IntMember
{
    const char16_t* name;
    std::int32_t (T::*get)();
    void (T::*set)(std::int32_t);
    bool (T::*valid)();
};

// Builds the table entry from the bare member name, so the accessors must follow the Get, Set,
// IsValid and SetValid naming. The name becomes text as written: SCity gives u"SCity", with the
// capital S that the merge lowers before it logs the field.
#define CONTACT_TEXT(T, Member)                                                                    \
    ::contacts::TextMember<T>                                                                      \
    {                                                                                              \
        u## #Member, &T::Get##Member, &T::Set##Member, &T::IsValid##Member, &T::SetValid##Member   \
    }
// Needs just three accessors; a class without a SetValid for the number still fits.
#define CONTACT_INT(T, Member)                                                                     \
    ::contacts::IntMember<T>                                                                       \
    {                                                                                              \
        u## #Member, &T::Get##Member, &T::Set##Member, &T::IsValid##Member                         \
    }

// Set and not empty: an unset text and a set, empty one count alike.
template <class T>
bool HasValue(T* object, const TextMember<T>& member)
{
    // The order matters: the null test guards the member calls, and get runs only on a field that
    // is set.
    return object && (object->*member.valid)() && !(object->*member.get)().empty();
}

// Gives an empty text for a null object as well as for an unset field, so a merge can read a side
// or a base that is missing without a test of its own. The result cannot tell these cases from a
// field set to an empty text.
template <class T>
std::u16string ValueOf(T* object, const TextMember<T>& member)
{
    return object && (object->*member.valid)() ? (object->*member.get)() : std::u16string();
}

// One repeated kind: the raw contact's member, its wrapper's collection and
// the element names of a new wrapper and a new item.
template <class Wrapper_, class Collection_, class Item_>
struct ListKind
{
    using Wrapper = Wrapper_;
    using Collection = Collection_;
    using Item = Item_;

    // The constants below fill these five members by position, so a change of their order here has
    // to be made there too.
    const char16_t* wrapperElement;
    const char16_t* itemElement;
    CSmartPtr<Wrapper> (ws::CPSRawContact::*getWrapper)();
    void (ws::CPSRawContact::*setWrapper)(Wrapper*);
    // Leads to the collection inside the wrapper. Items and HasEntries allow for a null
    // collection; Append does not.
    CSmartPtr<Collection> (Wrapper::*getItems)();

    // Puts the items into a vector in collection order, so that the merge can address them by
    // index and keep a flag per index. The vector holds pointers to the wrapper's own items, not
    // copies, so a change to one changes the source record. A null wrapper or collection gives an
    // empty vector.
    std::vector<CSmartPtr<Item>> Items(Wrapper* wrapper) const
    {
        std::vector<CSmartPtr<Item>> items;
        if (wrapper)
        {
            CSmartPtr<Collection> collection = (wrapper->*getItems)();
            if (collection)
            {
                for (auto it = collection->begin(); it != collection->end(); ++it)
                {
                    items.push_back(*it);
                }
            }
        }
        return items;
    }
    // Set, with at least one item.
    bool HasEntries(Wrapper* wrapper) const
    {
        if (!wrapper)
        {
            return false;
        }
        // A wrapper that is set but holds an empty collection counts as having no entries, the
        // same as a missing wrapper.
        CSmartPtr<Collection> collection = (wrapper->*getItems)();
        return collection && collection->GetCount() > 0;
    }
    // The new wrapper belongs to no contact until setWrapper hands it to one.
    CSmartPtr<Wrapper> NewWrapper() const { return Wrapper::CreateInstance(wrapperElement); }
    CSmartPtr<Item> NewItem() const { return Item::CreateInstance(itemElement); }
    // Needs a wrapper whose collection exists, since neither is tested. The merge passes one item
    // to several wrappers, so an appended item has to be treated as shared and not edited
    // afterwards.
    void Append(Wrapper* wrapper, Item* item) const { (wrapper->*getItems)()->Add(item); }
};

using EmailKind = ListKind<ws::CEmails_Nillable, ws::CPSEmailACol, ws::CPSEmailA>;
using WebsiteKind = ListKind<ws::CWebsites_Nillable, ws::CPSWebsiteACol, ws::CPSWebsiteA>;
using PhoneKind = ListKind<ws::CPhones_Nillable, ws::CPSPhoneACol, ws::CPSPhoneA>;
using EventKind = ListKind<ws::CEvents_Nillable, ws::CPSEventACol, ws::CPSEventA>;
using PostalKind = ListKind<ws::CStructuredPostals_Nillable, ws::CPSStructuredPostalACol,
                            ws::CPSStructuredPostalA>;
using NoteKind = ListKind<ws::CNotes_Nillable, ws::CPSNoteACol, ws::CPSNoteA>;
using OrganizationKind =
    ListKind<ws::COrganizations_Nillable, ws::CPSOrganizationACol, ws::CPSOrganizationA>;
using ImKind = ListKind<ws::CIms_Nillable, ws::CPSImACol, ws::CPSImA>;
using RelationKind = ListKind<ws::CRelations_Nillable, ws::CPSRelationACol, ws::CPSRelationA>;

// In each of these constants the compiler checks that the member pointers fit the kind's classes,
// but the two element names are plain text: a wrong or swapped name compiles and goes to
// CreateInstance as it is.
inline const EmailKind kEmails{u"emails_Nillable", u"PSEmail", &ws::CPSRawContact::GetEmails,
                               &ws::CPSRawContact::SetEmails, &ws::CEmails_Nillable::GetPSEmail};
inline const WebsiteKind kWebsites{u"websites_Nillable", u"PSWebsite",
                                   &ws::CPSRawContact::GetWebsites, &ws::CPSRawContact::SetWebsites,
                                   &ws::CWebsites_Nillable::GetPSWebsite};
inline const PhoneKind kPhones{u"phones_Nillable", u"PSPhone", &ws::CPSRawContact::GetPhones,
                               &ws::CPSRawContact::SetPhones, &ws::CPhones_Nillable::GetPSPhone};
inline const EventKind kEvents{u"events_Nillable", u"PSEvent", &ws::CPSRawContact::GetEvents,
                               &ws::CPSRawContact::SetEvents, &ws::CEvents_Nillable::GetPSEvent};
inline const PostalKind kPostals{u"structuredPostals_Nillable", u"PSStructuredPostal",
                                 &ws::CPSRawContact::GetStructuredPostals,
                                 &ws::CPSRawContact::SetStructuredPostals,
                                 &ws::CStructuredPostals_Nillable::GetPSStructuredPostal};
inline const NoteKind kNotes{u"notes_Nillable", u"PSNote", &ws::CPSRawContact::GetNotes,
                             &ws::CPSRawContact::SetNotes, &ws::CNotes_Nillable::GetPSNote};
inline const OrganizationKind kOrganizations{
    u"organizations_Nillable", u"PSOrganization", &ws::CPSRawContact::GetOrganizations,
    &ws::CPSRawContact::SetOrganizations, &ws::COrganizations_Nillable::GetPSOrganization};
inline const ImKind kIms{u"ims_Nillable", u"PSIm", &ws::CPSRawContact::GetIms,
                         &ws::CPSRawContact::SetIms, &ws::CIms_Nillable::GetPSIm};
inline const RelationKind kRelations{
    u"relations_Nillable", u"PSRelation", &ws::CPSRawContact::GetRelations,
    &ws::CPSRawContact::SetRelations, &ws::CRelations_Nillable::GetPSRelation};

// The nine fields of a structured name, in merge order.
inline const std::vector<TextMember<ws::CStructuredName_Nillable>>& StructuredNameFields()
{
    using N = ws::CStructuredName_Nillable;
    // A merge that rebuilds a name copies the fields listed here and nothing else, so a field left
    // out would be lost from the rebuilt name. The list is built on the first call and the
    // returned reference stays valid afterwards.
    static const std::vector<TextMember<N>> fields{CONTACT_TEXT(N, SDisplayName),
                                                   CONTACT_TEXT(N, SFamilyName),
                                                   CONTACT_TEXT(N, SGivenName),
                                                   CONTACT_TEXT(N, SMiddleName),
                                                   CONTACT_TEXT(N, SPhoneticFamilyName),
                                                   CONTACT_TEXT(N, SPhoneticGivenName),
                                                   CONTACT_TEXT(N, SPhoneticMiddleName),
                                                   CONTACT_TEXT(N, SPrefix),
                                                   CONTACT_TEXT(N, SSuffix)};
    return fields;
}
} // namespace contacts
