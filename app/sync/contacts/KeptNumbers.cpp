/*
 * Reduces a contact's phone list to pairs of kind and number, compares two such lists by their
 * text, and appends what a contact lacks. Both comparisons run through Matching, which uses up a
 * held number with each match. AddMissingNumbers compares against the contact's present numbers
 * first, so a second call with the same non-empty numbers adds nothing.
 */
#include "app/sync/contacts/KeptNumbers.h"

#include "app/sync/contacts/ContactKinds.h"

#include <algorithm>

KindedNumbers NumbersOf(ws::CPSRawContact& contact)
{
    using P = ws::CPSPhoneA;
    KindedNumbers numbers;
    for (const CSmartPtr<P>& item : contacts::kPhones.Items(contact.GetPhones()))
    {
        if (item->IsValidSNumber() && !item->GetSNumber().empty())
        {
            // An item without a valid type is still taken, with kind 0, so an untyped number is
            // not lost.
            numbers.push_back({item->IsValidIType() ? item->GetIType() : 0, item->GetSNumber()});
        }
    }
    return numbers;
}

namespace
{
// The numbers of `wanted` that `held` has (or lacks), each held number
// matching one wanted number at most.
KindedNumbers Matching(const KindedNumbers& wanted, const KindedNumbers& held, bool found)
{
    std::vector<std::u16string> unmatched;
    for (const KindedNumber& number : held)
    {
        unmatched.push_back(number.number);
    }
    KindedNumbers result;
    // With A, A wanted and A held, the first A matches and uses up the held one; the second finds
    // nothing. NumbersMissing and NumbersAlsoIn then return one A each.
    for (const KindedNumber& number : wanted)
    {
        const auto at = std::find(unmatched.begin(), unmatched.end(), number.number);
        if ((at != unmatched.end()) == found)
        {
            result.push_back(number);
        }
        if (at != unmatched.end())
        {
            unmatched.erase(at);
        }
    }
    return result;
}
} // namespace

KindedNumbers NumbersMissing(const KindedNumbers& wanted, const KindedNumbers& held)
{
    return Matching(wanted, held, false);
}

KindedNumbers NumbersAlsoIn(const KindedNumbers& wanted, const KindedNumbers& held)
{
    return Matching(wanted, held, true);
}

void AddMissingNumbers(ws::CPSRawContact& contact, const KindedNumbers& numbers)
{
    const KindedNumbers missing = NumbersMissing(numbers, NumbersOf(contact));
    if (missing.empty())
    {
        return;
    }
    CSmartPtr<ws::CPhones_Nillable> phones = contact.GetPhones();
    if (!phones)
    {
        phones = contacts::kPhones.NewWrapper();
        contact.SetPhones(phones);
    }
    // A list the contact already had may be marked nil, so the mark is cleared before items go in.
    phones->SetIsNil(false);
    for (const KindedNumber& number : missing)
    {
        CSmartPtr<ws::CPSPhoneA> item = contacts::kPhones.NewItem();
        item->SetIType(number.kind);
        item->SetSNumber(number.number);
        contacts::kPhones.Append(phones, item);
    }
}

std::u16string NumbersText(const KindedNumbers& numbers)
{
    std::u16string text;
    for (const KindedNumber& number : numbers)
    {
        text += (text.empty() ? u"" : u", ") + number.number;
    }
    return text;
}
