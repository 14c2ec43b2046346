/*
 * Turns a short text into a raw contact and a raw contact back into such a text, so that tests can
 * give and compare contacts as strings. ContactFromText splits the text at semicolons and sets a
 * member or adds a list item for each part it knows, with NameOf and WrapperOf making the holder
 * at first use. TextOfContact walks the members in a fixed order, whatever order they were given
 * in. The two are not exact mirrors: the nickname's type and the city are set on the way in but
 * not shown on the way out.
 */
#include "app/sync/contacts/tests/contact_text.h"

#include "platform/base/text.h"

#include <sstream>
#include <vector>

namespace
{
std::u16string Wide(const std::string& text)
{
    return platform::base::Utf8ToUtf16(text);
}

std::string Narrow(const std::u16string& text)
{
    return platform::base::Utf16ToUtf8(text);
}

// "2:555" into 2 and "555".
std::pair<std::string, std::string> Split(const std::string& value)
{
    // Only the first colon splits, so the second half may hold more of them. Without a colon the
    // whole value is the first half and the second is empty.
    const auto colon = value.find(':');
    return {value.substr(0, colon), colon == std::string::npos ? "" : value.substr(colon + 1)};
}

// The display name and the family name live in one record, made by whichever comes first. A new
// record for each would drop the name set before it.
CSmartPtr<ws::CStructuredName_Nillable> NameOf(ws::CPSRawContact* contact)
{
    if (!contact->GetStructuredName())
    {
        contact->SetStructuredName(ws::CStructuredName_Nillable::CreateInstance());
    }
    return contact->GetStructuredName();
}

// Finds the holder of one kind of list, or makes it when the first item of that kind comes, so a
// contact given no phones has no phone holder at all. The getter and setter are passed as member
// pointers, which lets one template serve the six kinds of list. Callers add to the holder's
// collection with no check, so a new holder must already give one.
template <class Wrapper>
CSmartPtr<Wrapper> WrapperOf(ws::CPSRawContact* contact,
                             CSmartPtr<Wrapper> (ws::CPSRawContact::*get)(),
                             void (ws::CPSRawContact::*set)(Wrapper*))
{
    if (!(contact->*get)())
    {
        (contact->*set)(Wrapper::CreateInstance());
    }
    return (contact->*get)();
}

// Copies the items out in stored order, so callers can use a range loop and need no null check of
// their own. The element type comes from decltype, which doesn't evaluate its operand, so a null
// collection is not touched there. Dereferencing the iterator must give a value, as a vector can't
// hold references.
template <class Collection>
auto ItemsOf(const CSmartPtr<Collection>& collection)
{
    std::vector<decltype(*collection->begin())> items;
    if (collection)
    {
        for (auto it = collection->begin(); it != collection->end(); ++it)
        {
            items.push_back(*it);
        }
    }
    return items;
}
} // namespace

// An empty text gives a contact with no members, not null. A semicolon always ends a part, so no
// value can contain one, and a part with an unknown key is passed over in silence, which makes a
// mistyped key look like a missing member.
CSmartPtr<ws::CPSRawContact> ContactFromText(const std::string& text)
{
    CSmartPtr<ws::CPSRawContact> contact = ws::CPSRawContact::CreateInstance();
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ';'))
    {
        // Doubled or leading semicolons give empty parts.
        if (part.empty())
        {
            continue;
        }
        const auto equals = part.find('=');
        const std::string key = part.substr(0, equals);
        const std::string value = part.substr(equals + 1);
        // Done for each key, but only the kinds with a type or label use the halves. Names,
        // nicknames, notes and photos take the value whole, so a colon in a note stays in it.
        const auto [left, right] = Split(value);
        if (key == "name")
        {
            NameOf(contact)->SetSDisplayName(Wide(value));
        }
        else if (key == "family")
        {
            NameOf(contact)->SetSFamilyName(Wide(value));
        }
        else if (key == "nick")
        {
            CSmartPtr<ws::CNickname_Nillable> nickname = ws::CNickname_Nillable::CreateInstance();
            nickname->SetSName(Wide(value));
            // The same type for each nickname, so two of them made here differ by name alone.
            nickname->SetIType(1);
            contact->SetNickname(nickname);
        }
        else if (key == "photo")
        {
            CSmartPtr<ws::CPhoto_Nillable> photo = ws::CPhoto_Nillable::CreateInstance();
            // The characters go in as raw bytes, without the UTF-16 conversion the other texts
            // get.
            photo->SetBytePhoto(LtXmlLib9::CBinaryData(
                reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
            contact->SetPhoto(photo);
        }
        else if (key == "phone")
        {
            auto item = ws::CPSPhoneA::CreateInstance();
            // std::stoi throws when the text before the colon doesn't start with a number, so a
            // malformed row fails the test instead of giving a wrong type. With "phone=2:" the
            // number is set to an empty text, and the item is still added.
            item->SetIType(std::stoi(left));
            item->SetSNumber(Wide(right));
            WrapperOf(contact.get(), &ws::CPSRawContact::GetPhones, &ws::CPSRawContact::SetPhones)
                ->GetPSPhone()
                ->Add(item);
        }
        else if (key == "email")
        {
            auto item = ws::CPSEmailA::CreateInstance();
            // The label is text such as email-1, so it is not parsed as a number.
            item->SetSLabel(Wide(left));
            item->SetSEmailAddr(Wide(right));
            WrapperOf(contact.get(), &ws::CPSRawContact::GetEmails, &ws::CPSRawContact::SetEmails)
                ->GetPSEmail()
                ->Add(item);
        }
        else if (key == "event")
        {
            auto item = ws::CPSEventA::CreateInstance();
            item->SetIType(std::stoi(left));
            item->SetSStartDate(Wide(right));
            WrapperOf(contact.get(), &ws::CPSRawContact::GetEvents, &ws::CPSRawContact::SetEvents)
                ->GetPSEvent()
                ->Add(item);
        }
        else if (key == "note")
        {
            auto item = ws::CPSNoteA::CreateInstance();
            item->SetSNote(Wide(value));
            WrapperOf(contact.get(), &ws::CPSRawContact::GetNotes, &ws::CPSRawContact::SetNotes)
                ->GetPSNote()
                ->Add(item);
        }
        else if (key == "street")
        {
            auto item = ws::CPSStructuredPostalA::CreateInstance();
            item->SetIType(std::stoi(left));
            item->SetSStreet(Wide(right));
            // The same city for each address, so two addresses with different streets still agree
            // on something.
            item->SetSCity(u"Leeds");
            WrapperOf(contact.get(), &ws::CPSRawContact::GetStructuredPostals,
                      &ws::CPSRawContact::SetStructuredPostals)
                ->GetPSStructuredPostal()
                ->Add(item);
        }
        else if (key == "company")
        {
            auto item = ws::CPSOrganizationA::CreateInstance();
            item->SetIType(std::stoi(left));
            item->SetSCompany(Wide(right));
            WrapperOf(contact.get(), &ws::CPSRawContact::GetOrganizations,
                      &ws::CPSRawContact::SetOrganizations)
                ->GetPSOrganization()
                ->Add(item);
        }
    }
    return contact;
}

std::string TextOfContact(ws::CPSRawContact* contact)
{
    // Keeps a missing contact apart from one with no members, which gives an empty text.
    if (!contact)
    {
        return "<none>";
    }
    std::vector<std::string> parts;
    auto add = [&](const std::string& key, const std::string& value)
    { parts.push_back(key + "=" + value); };
    // The flag only decides what is shown: the getter passed as the second argument has already
    // run by then, even for an unset value.
    auto text = [](bool valid, const std::u16string& value)
    { return valid ? Narrow(value) : std::string(); };
    if (auto name = contact->GetStructuredName())
    {
        // An empty name is left out just like an unset one. The nickname below is tested for being
        // set only, so a set but empty one reads "nick=".
        if (name->IsValidSDisplayName() && !name->GetSDisplayName().empty())
        {
            add("name", Narrow(name->GetSDisplayName()));
        }
        if (name->IsValidSFamilyName() && !name->GetSFamilyName().empty())
        {
            add("family", Narrow(name->GetSFamilyName()));
        }
    }
    if (auto nickname = contact->GetNickname(); nickname && nickname->IsValidSName())
    {
        add("nick", Narrow(nickname->GetSName()));
    }
    if (auto phones = contact->GetPhones())
    {
        for (auto& item : ItemsOf(phones->GetPSPhone()))
        {
            // An item is written even without its number, as "phone=2:", so that an emptied number
            // can be told from a removed phone.
            add("phone", std::to_string(item->GetIType()) + ":" +
                             text(item->IsValidSNumber(), item->GetSNumber()));
        }
    }
    if (auto emails = contact->GetEmails())
    {
        for (auto& item : ItemsOf(emails->GetPSEmail()))
        {
            add("email", text(item->IsValidSLabel(), item->GetSLabel()) + ":" +
                             text(item->IsValidSEmailAddr(), item->GetSEmailAddr()));
        }
    }
    if (auto events = contact->GetEvents())
    {
        for (auto& item : ItemsOf(events->GetPSEvent()))
        {
            add("event", std::to_string(item->GetIType()) + ":" +
                             text(item->IsValidSStartDate(), item->GetSStartDate()));
        }
    }
    if (auto notes = contact->GetNotes())
    {
        for (auto& item : ItemsOf(notes->GetPSNote()))
        {
            add("note", text(item->IsValidSNote(), item->GetSNote()));
        }
    }
    if (auto photo = contact->GetPhoto(); photo && photo->IsValidBytePhoto())
    {
        const LtXmlLib9::CBinaryData data = photo->GetBytePhoto();
        // The length is passed because the bytes need not end in a zero. The local copy above
        // keeps them alive while the string is built.
        add("photo", std::string(reinterpret_cast<const char*>(data.GetData()), data.GetLength()));
    }
    if (auto postals = contact->GetStructuredPostals())
    {
        for (auto& item : ItemsOf(postals->GetPSStructuredPostal()))
        {
            add("street", std::to_string(item->GetIType()) + ":" +
                              text(item->IsValidSStreet(), item->GetSStreet()));
        }
    }
    if (auto organizations = contact->GetOrganizations())
    {
        for (auto& item : ItemsOf(organizations->GetPSOrganization()))
        {
            add("company", std::to_string(item->GetIType()) + ":" +
                               text(item->IsValidSCompany(), item->GetSCompany()));
        }
    }
    std::string joined;
    for (const std::string& part : parts)
    {
        // An empty result marks the first part, which gets no semicolon before it. This holds
        // because each part contains at least its key and "=".
        joined += (joined.empty() ? "" : ";") + part;
    }
    return joined;
}
