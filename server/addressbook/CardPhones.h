#pragma once

// The phone numbers of a card as the property values name them: every
// number a TEL line of its own, with the types of its kind. A kind's tag
// names all the lines of that kind (home and business: the first line by
// the first tag, every later one by the second), so two mobile numbers are
// two CELL lines and a third home number a third HOME line; a kind the
// tags have no place for keeps its code on its line (X-CORVANA-KIND), so
// it is read back as the same kind. Lines of other programs are read by
// their types (a work mobile is WORK and CELL); the cards written with one
// line per place read as before. A number's own label ("Boat") is a label
// line in the number's group (X-ABLABEL, as phones and other systems write
// it); a write gives each number it writes its label or none.

#include "server/addressbook/ContactProps.h"
#include "server/addressbook/VCard.h"

#include <span>

// The phone tags: a place of the tag table, the kind tag or the label tag.
bool IsPhoneValueTag(ULONG tag);
// Writes the values of phone tags; values of other tags are left alone.
// The values of one tag replace the lines that tag names, in their order;
// the lines it names beyond its values go.
void SetCardPhones(CVCard& card, std::span<const SPropValue> values);
// Deletes the lines the phone tags of the list name.
void DeleteCardPhones(CVCard& card, std::span<const ULONG> tagList);
// The phone record's type code of a TEL line.
LONG PhoneKindOfLine(const CVCardLine& line);
// The number's own label ("Boat"), or "" for none.
std::string PhoneLabelOfLine(const CVCard& card, const CVCardLine& line);
