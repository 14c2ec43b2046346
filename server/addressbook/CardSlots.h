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

// The kind of a TEL, URL, ADR or LABEL line by its types (VOICE, INTERNET
// and a PREF beside other types do not count), as a comparable key.
std::string ClassOfLine(const CVCardLine& line);
std::string ClassOfSlot(const CardSlot& slot);
bool MatchesSlot(const CVCardLine& line, const CardSlot& slot);
CVCardLine* FindSlotLine(CVCard& card, const CardSlot& slot);
