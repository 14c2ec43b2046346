#pragma once

// A contact's phone numbers as kind and number, for the numbers a PC
// address book could not take: found by comparing what was written with
// what the book holds after the write, kept for the phone contact, and
// given back to every copy of the book's contact that goes to the phone,
// so that a later sync never deletes them there.

#include "lib/bindings/contacts/ContactsRecords.h"

#include <cstdint>
#include <string>
#include <vector>

struct KindedNumber
{
    std::int32_t kind = 0; // the phone's type code
    std::u16string number;
    bool operator==(const KindedNumber&) const = default;
};
using KindedNumbers = std::vector<KindedNumber>;

// The contact's numbers that are not empty, in order.
[[nodiscard]] KindedNumbers NumbersOf(ws::CPSRawContact& contact);
// The numbers of `wanted` that `held` lacks, a number that comes twice
// counted twice; they are told apart by their text, so a number the other
// holds under another kind is held.
[[nodiscard]] KindedNumbers NumbersMissing(const KindedNumbers& wanted, const KindedNumbers& held);
// The numbers of `wanted` that `held` has too, in their order.
[[nodiscard]] KindedNumbers NumbersAlsoIn(const KindedNumbers& wanted, const KindedNumbers& held);
// Appends to the contact each of the numbers that it lacks.
void AddMissingNumbers(ws::CPSRawContact& contact, const KindedNumbers& numbers);
// "+1 555 0100, +1 555 0101" (for the sync's history).
[[nodiscard]] std::u16string NumbersText(const KindedNumbers& numbers);
