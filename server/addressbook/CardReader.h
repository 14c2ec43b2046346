#pragma once

// The records of the interfaces read from a vCard: what a contact
// item hands out. Records come with new strings the caller frees (through
// the record information, or RecordArrayOf's copies and ClearRecords).

#include "server/addressbook/RolodeckLib.h"
#include "server/addressbook/VCard.h"

#include <string>
#include <string_view>
#include <vector>

enum class CardKind
{
    Outlook,    // the MAPI kind: the desktop's address-book service
    SystemBook, // the system address-book kind: the vCard folder
};

_tagStructuredName ReadStructuredName(const CVCard& card);
_tagOrganization ReadOrganization(const CVCard& card);
std::vector<_tagPhone> ReadPhones(const CVCard& card);
std::vector<_tagWebsite> ReadWebsites(const CVCard& card);
std::vector<_tagStructuredPostal> ReadPostals(const CVCard& card);
std::vector<_tagEmail> ReadEmails(const CVCard& card, CardKind kind);
std::vector<_tagEvent> ReadEvents(const CVCard& card);
std::vector<_tagIM> ReadIms(const CVCard& card);
std::vector<_tagRelation> ReadRelations(const CVCard& card);

std::u16string ReadText(const CVCard& card, std::string_view name);
// The card's UID ("" without one).
std::string ReadUid(const CVCard& card);
// The UID line's value of a card's text that cannot be parsed ("" without
// one), so that the card can still be named.
std::string FindUidLine(std::string_view text);
// REV as a DATE of its UTC clock reading; 0 when absent or unreadable.
DATE ReadRevision(const CVCard& card);
std::vector<std::string> ReadCategories(const CVCard& card);
// The picture's bytes: embedded, or a local file the card names.
std::optional<std::string> ReadPicture(const CVCard& card, std::string* type);
// A date value ("1980-05-17", "19800517", "1980-05-16T18:30:00Z", ...) as
// the local calendar day's DATE at midnight; an instant in UTC is taken to
// the local day with the zone's whole offset at that instant.
std::optional<DATE> ParseCardDate(std::string_view value);
// The card is a group (KIND:group, or the address-book server form).
bool IsGroupCard(const CVCard& card);
// The UIDs a group card names as members.
std::vector<std::string> GroupMembers(const CVCard& card);

// Frees the strings of records made by the readers.
template <class Record>
void ClearRecords(std::vector<Record>& records);
void ClearRecord(_tagStructuredName& record);
void ClearRecord(_tagOrganization& record);
