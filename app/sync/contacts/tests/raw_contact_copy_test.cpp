/*
 * Checks what CopyRawContact takes from a contact into a new one and what it leaves behind. Each
 * case builds a source by hand, copies it and reads the copy back through its getters. Content
 * such as numbers, labels and types comes across, while row ids and versions do not, and a list or
 * photo without content leaves its member unset. Phones and metadata become objects of the copy's
 * own, but the photo is the same object in both contacts.
 */
#include "app/sync/contacts/RawContactCopy.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
// Sets the number and the type and nothing else, so the label and the row fields stay unset unless
// a case adds them.
CSmartPtr<ws::CPSPhoneA> Phone(const char16_t* number, int type)
{
    CSmartPtr<ws::CPSPhoneA> phone = ws::CPSPhoneA::CreateInstance();
    phone->SetSNumber(number);
    phone->SetIType(type);
    return phone;
}

TEST(RawContactCopy, EmptyAndMemberlessSources)
{
    corvana::testing::ScopedRoot root;
    // No source gives no copy, and callers can tell by testing the returned pointer.
    EXPECT_FALSE(CopyRawContact(nullptr));

    // This source has no metadata at all, yet its copy must come with some, because the caller
    // writes into it without asking first.
    CSmartPtr<ws::CPSRawContact> source = ws::CPSRawContact::CreateInstance();
    source->SetEmails(ws::CEmails_Nillable::CreateInstance()); // no items
    CSmartPtr<ws::CPSRawContact> copy = CopyRawContact(source);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->GetEmails());
    EXPECT_FALSE(copy->GetStructuredName());
    EXPECT_FALSE(copy->GetPhoto());
    EXPECT_FALSE(copy->GetGroupMemberships());
    // The caller writes LID and sSync2 into the copy's metadata.
    ASSERT_TRUE(copy->GetMetadata());
    // Writing to the copy must not make metadata appear on the source, which would happen if the
    // copy had created it there.
    copy->GetMetadata()->SetLID(7);
    EXPECT_FALSE(source->GetMetadata());
}

TEST(RawContactCopy, CarriesContentAndDropsRowBookkeeping)
{
    corvana::testing::ScopedRoot root;
    CSmartPtr<ws::CPSRawContact> source = ws::CPSRawContact::CreateInstance();

    CSmartPtr<ws::CPhones_Nillable> phones = ws::CPhones_Nillable::CreateInstance();
    CSmartPtr<ws::CPSPhoneA> labelled = Phone(u"+44 20 7946 0000", 3);
    labelled->SetSLabel(u"Büro");
    labelled->SetIIsPrimary(1);
    // These four belong to the row the phone was read from. They are set here so that their
    // absence in the copy proves they were dropped, not that they were never there.
    labelled->Set_ID(11);
    labelled->SetLRawContactId(12);
    labelled->SetIDataVersion(13);
    labelled->SetIIsSuperPrimary(1);
    phones->GetPSPhone()->Add(labelled);
    phones->GetPSPhone()->Add(Phone(u"555", 2));
    source->SetPhones(phones);

    CSmartPtr<ws::CEmails_Nillable> emails = ws::CEmails_Nillable::CreateInstance();
    CSmartPtr<ws::CPSEmailA> email = ws::CPSEmailA::CreateInstance();
    email->SetSEmailAddr(u"ann@example.org");
    email->SetSLabel(u"email-2");
    email->SetIEmailType(2);
    email->SetIIsPrimary(1);
    emails->GetPSEmail()->Add(email);
    source->SetEmails(emails);

    CSmartPtr<ws::CEvents_Nillable> events = ws::CEvents_Nillable::CreateInstance();
    CSmartPtr<ws::CPSEventA> event = ws::CPSEventA::CreateInstance();
    // The date travels as text: this value is negative and far beyond 32 bits, and must come back
    // character for character.
    event->SetSStartDate(u"-2500000000000");
    event->SetIType(3);
    event->SetSLabel(u"Geburtstag");
    events->GetPSEvent()->Add(event);
    source->SetEvents(events);

    CSmartPtr<ws::CStructuredPostals_Nillable> postals =
        ws::CStructuredPostals_Nillable::CreateInstance();
    CSmartPtr<ws::CPSStructuredPostalA> postal = ws::CPSStructuredPostalA::CreateInstance();
    // Street and city are both set but empty, and the copy treats them differently: the street is
    // left out, the city stays as an empty value.
    postal->SetSStreet(u"");
    postal->SetSCity(u"");
    postal->SetIType(1);
    postals->GetPSStructuredPostal()->Add(postal);
    source->SetStructuredPostals(postals);

    CSmartPtr<ws::CPhoto_Nillable> photo = ws::CPhoto_Nillable::CreateInstance();
    const std::uint8_t bytes[] = {1, 2, 3};
    // Three bytes are enough to make the photo worth carrying; the last case shows one without
    // any.
    photo->SetBytePhoto(LtXmlLib9::CBinaryData(bytes, sizeof bytes));
    source->SetPhoto(photo);

    CSmartPtr<ws::CMetadata_Nillable> metadata = ws::CMetadata_Nillable::CreateInstance();
    metadata->SetSSync1(u"entry");
    metadata->SetLID(5);
    source->SetMetadata(metadata);
    // An empty membership object is present on the source, so its absence from the copy is the
    // copy's doing.
    source->SetGroupMemberships(ws::CGroupMemberships_Nillable::CreateInstance());

    CSmartPtr<ws::CPSRawContact> copy = CopyRawContact(source);
    ASSERT_TRUE(copy);

    std::vector<CSmartPtr<ws::CPSPhoneA>> copied;
    for (auto it = copy->GetPhones()->GetPSPhone()->begin();
         it != copy->GetPhones()->GetPSPhone()->end(); ++it)
    {
        copied.push_back(*it);
    }
    ASSERT_EQ(copied.size(), 2u);
    // A phone of the copy's own: changing it later leaves the source's phone alone.
    EXPECT_NE(copied[0].get(), labelled.get());
    EXPECT_EQ(copied[0]->GetSNumber(), u"+44 20 7946 0000");
    EXPECT_EQ(copied[0]->GetIType(), 3);
    EXPECT_EQ(copied[0]->GetSLabel(), u"Büro");
    EXPECT_EQ(copied[0]->GetIIsPrimary(), 1);
    EXPECT_FALSE(copied[0]->IsValid_ID());
    EXPECT_FALSE(copied[0]->IsValidLRawContactId());
    EXPECT_FALSE(copied[0]->IsValidIDataVersion());
    // The primary flag is carried, the super-primary one is not, though both were set to 1.
    EXPECT_FALSE(copied[0]->IsValidIIsSuperPrimary());
    EXPECT_EQ(copied[1]->GetSNumber(), u"555");
    // A label that was never set stays unset and does not turn into an empty text.
    EXPECT_FALSE(copied[1]->IsValidSLabel());

    auto copiedEmail = *copy->GetEmails()->GetPSEmail()->begin();
    EXPECT_EQ(copiedEmail->GetSEmailAddr(), u"ann@example.org");
    EXPECT_EQ(copiedEmail->GetSLabel(), u"email-2");
    EXPECT_EQ(copiedEmail->GetIEmailType(), 2);
    EXPECT_EQ(copiedEmail->GetIIsPrimary(), 1);

    auto copiedEvent = *copy->GetEvents()->GetPSEvent()->begin();
    EXPECT_EQ(copiedEvent->GetSStartDate(), u"-2500000000000");
    EXPECT_EQ(copiedEvent->GetSLabel(), u"Geburtstag");

    auto copiedPostal = *copy->GetStructuredPostals()->GetPSStructuredPostal()->begin();
    EXPECT_FALSE(copiedPostal->IsValidSStreet());
    EXPECT_TRUE(copiedPostal->IsValidSCity());
    EXPECT_EQ(copiedPostal->GetSCity(), u"");

    // The photo is shared by pointer, so a change to its bytes through either contact shows in
    // both.
    EXPECT_EQ(copy->GetPhoto().get(), photo.get());
    EXPECT_FALSE(copy->GetGroupMemberships());

    // The copy's metadata is its own: the source keeps its values.
    ASSERT_TRUE(copy->GetMetadata());
    EXPECT_NE(copy->GetMetadata().get(), metadata.get());
    EXPECT_EQ(copy->GetMetadata()->GetSSync1(), u"entry");
    // Both writes go to the copy alone: the source keeps its LID of 5 and still has no sSync2.
    copy->GetMetadata()->SetLID(99);
    copy->GetMetadata()->SetSSync2(u"1000");
    EXPECT_EQ(metadata->GetLID(), 5);
    EXPECT_FALSE(metadata->IsValidSSync2());
}

// A photo object with no bytes set counts as no photo, even though the source's member is not
// null.
TEST(RawContactCopy, PhotoWithoutBytesIsNotCarried)
{
    corvana::testing::ScopedRoot root;
    CSmartPtr<ws::CPSRawContact> source = ws::CPSRawContact::CreateInstance();
    source->SetPhoto(ws::CPhoto_Nillable::CreateInstance());
    EXPECT_FALSE(CopyRawContact(source)->GetPhoto());
}
} // namespace
