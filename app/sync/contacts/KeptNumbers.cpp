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
            numbers.push_back({item->IsValidIType() ? item->GetIType() : 0, item->GetSNumber()});
        }
    }
    return numbers;
}

KindedNumbers NumbersMissing(const KindedNumbers& wanted, const KindedNumbers& held)
{
    std::vector<std::u16string> unmatched;
    for (const KindedNumber& number : held)
    {
        unmatched.push_back(number.number);
    }
    KindedNumbers missing;
    for (const KindedNumber& number : wanted)
    {
        const auto found = std::find(unmatched.begin(), unmatched.end(), number.number);
        if (found == unmatched.end())
        {
            missing.push_back(number);
        }
        else
        {
            unmatched.erase(found);
        }
    }
    return missing;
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
