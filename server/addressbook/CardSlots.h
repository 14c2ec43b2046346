#pragma once

// Where a property tag's value lives on a vCard (ContactProps.h), shared by
// the writers and the readers: the n-th line of a name whose types match,
// and the component of its structured value (-1: the whole value).

#include "platform/base/wintypes.h"
#include "server/addressbook/VCard.h"

#include <array>
#include <string>

struct CardSlot
{
    ULONG tag;
    const char* name;
    std::array<const char*, 2> types;
    int component;
    int ordinal;
};

// The parameter on which a TEL line of a kind the tags have no place for
// carries that kind's type code.
inline constexpr char kPhoneKindParam[] = "X-CORVANA-KIND";

// The place a tag names; null for a tag no line holds.
const CardSlot* SlotOf(ULONG tag);
// No place of the same kind of line comes after this one: it names every
// line of its kind from its own on (the second home number names the third).
bool IsLastPlace(const CardSlot& slot);
// A new line of the place's name and types, its value empty.
CVCardLine NewSlotLine(const CardSlot& slot);

// The kind of a TEL, URL, ADR or LABEL line by its types (VOICE, INTERNET
// and a PREF beside other types do not count), as a comparable key; a TEL
// line that carries its kind's code is of that kind alone.
std::string ClassOfLine(const CVCardLine& line);
std::string ClassOfSlot(const CardSlot& slot);
bool MatchesSlot(const CVCardLine& line, const CardSlot& slot);
CVCardLine* FindSlotLine(CVCard& card, const CardSlot& slot);
