#pragma once

// The address-book side of the conversion tests: a contact as plain values,
// a contact item that serves one, a property contact that collects what is
// set on it, and the records' descriptors as the server registers them.

#include "platform/com/record_info.h"
#include "platform/com/safearray.h"
#include "server/addressbook/RolodeckLib.h"

#include <optional>
#include <string>
#include <vector>

struct AbPhone
{
    LONG type = 0;
    std::u16string number;
    std::optional<std::u16string> label;
    LONG primary = 0;
    bool operator==(const AbPhone&) const = default;
};
struct AbEmail
{
    LONG type = 0;
    std::optional<std::u16string> address;
    std::optional<std::u16string> label;
    LONG primary = 0;
    bool operator==(const AbEmail&) const = default;
};
struct AbEvent
{
    LONG type = 0;
    DATE date = 0;
    std::optional<std::u16string> label;
    bool operator==(const AbEvent&) const = default;
};
struct AbWebsite
{
    LONG type = 0;
    std::u16string url;
    std::optional<std::u16string> label;
    LONG primary = 0;
    bool operator==(const AbWebsite&) const = default;
};
struct AbPostal
{
    LONG type = 0;
    std::optional<std::u16string> street;
    std::optional<std::u16string> city;
    std::optional<std::u16string> country;
    bool operator==(const AbPostal&) const = default;
};
struct AbIm
{
    LONG type = 0;
    std::u16string data;
    std::optional<std::u16string> protocol;
    bool operator==(const AbIm&) const = default;
};
struct AbRelation
{
    LONG type = 0;
    std::u16string name;
    bool operator==(const AbRelation&) const = default;
};

struct AbContact
{
    std::optional<std::u16string> displayName;
    std::optional<std::u16string> familyName;
    std::optional<std::u16string> givenName;
    std::vector<AbPhone> phones;
    std::vector<AbEmail> emails;
    std::vector<AbEvent> events;
    std::vector<AbWebsite> websites;
    std::vector<AbPostal> postals;
    std::vector<AbIm> ims;
    std::vector<AbRelation> relations;
    std::optional<std::u16string> nickname;
    std::optional<std::u16string> note;
    bool bNoteRtf = false;
    std::optional<std::u16string> company;
    std::optional<std::u16string> title;
    std::string photo;                         // the picture file's bytes
    std::optional<std::u16string> picturePath; // what the contact item hands out
    std::vector<std::u16string> groups;
    bool operator==(const AbContact&) const = default;
};

// Registers the records of RolodeckLib for the process (once).
void RegisterAddressBookRecords();

// A contact item serving `contact`; its picture is written to a file in the
// temporary folder when the contact has photo bytes.
INContactItem* NewContactItem(const AbContact& contact);
// A property contact that fills `contact` as it is set.
INPropertyContact* NewPropertyContact(AbContact* contact);
