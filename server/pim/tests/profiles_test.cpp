// Profiles: the main program adds them, lists them and deletes those whose
// folders have gone.

#include "server/pim/tests/planwell_test_support.h"

namespace planwell::testing
{
namespace
{
// Adds a profile access object to the opened store. UseNewProfile fetches an access object of its
// own, so these tests also see profiles written through one object and read through another.
class Profiles : public PlanwellTest
{
protected:
    void SetUp() override
    {
        // Must come first, as it creates and opens m_management, which the next line uses.
        PlanwellTest::SetUp();
        ASSERT_EQ(m_management->GetProfileAccess(nullptr, m_profiles.Receive()), S_OK);
    }

    // TakeRecords destroys the array and Own takes charge of the copied strings, so callers have
    // nothing to free.
    std::vector<Owned<tagProfileInfo>> All()
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        EXPECT_EQ(m_profiles->GetAllProfiles(nullptr, &n, &a), S_OK);
        return Own(TakeRecords<tagProfileInfo>(a));
    }
    std::vector<std::u16string> Names()
    {
        std::vector<std::u16string> names;
        for (auto& profile : All())
        {
            names.push_back(Text(profile->bstrName));
        }
        return names;
    }

    ComPtr<IProfileAccess> m_profiles;
};

TEST_F(Profiles, DeletingOneLeavesTheOthersAndTheRowsThatCarryItsId)
{
    // The contact is added while "Gone" is the current profile and so carries its id. "Kept"
    // becomes current before "Gone" is deleted.
    std::u16string gone = UseNewProfile(u"Gone");
    tagContactInfo contact{};
    Bstr name(u"Stays");
    contact.bstrLastName = name.Get();
    Bstr contactID;
    ASSERT_EQ(Access<IContactAccess>()->AddContact(nullptr, &contact, contactID.Receive()), S_OK);
    UseNewProfile(u"Kept");

    Bstr id(gone);
    ASSERT_EQ(m_profiles->DeleteProfileByID(nullptr, id.Get()), S_OK);
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"Kept"});
    EXPECT_EQ(Scalar(u"SELECT [ProfileID] FROM [tContact];"), gone)
        << "the profile's rows are not deleted with it";
    EXPECT_EQ(m_profiles->DeleteProfileByID(nullptr, id.Get()), S_OK) << "gone already";
    // Pasted between quotes into a statement, this text would turn the condition into one that
    // holds for every row and "Kept" would vanish too. Taken as a value, it matches no profile.
    Bstr sneaky(u"1' OR '1' = '1");
    EXPECT_EQ(m_profiles->DeleteProfileByID(nullptr, sneaky.Get()), S_OK);
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"Kept"}) << "an id is only ever an id";

    Bstr empty(u"");
    LONG error = 0;
    EXPECT_EQ(m_profiles->DeleteProfileByID(&error, empty.Get()), E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
    EXPECT_EQ(m_profiles->DeleteProfileByID(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"Kept"});
}

TEST_F(Profiles, ModifyingSetsEveryFieldOfTheOneProfile)
{
    Bstr first(UseNewProfile(u"First"));
    UseNewProfile(u"Second");
    Bstr imei(u"35-209900-176148-1");
    Bstr sn(u"TSY(ZORI)");
    // The apostrophe checks that a quote inside a value is stored as text.
    Bstr rkdid(u"rk'd");
    Bstr model(u"Z1");
    Bstr renamed(u"First+Removable SD Card");
    // The id field is null, yet the stored key must survive: the profile is chosen by the id
    // argument and not by the record.
    tagProfileInfo changed{nullptr, imei.Get(), sn.Get(), rkdid.Get(), model.Get(), renamed.Get()};
    ASSERT_EQ(m_profiles->ModifyProfileByID(nullptr, first.Get(), &changed), S_OK);
    auto all = All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(Text(all[0]->bstrProfileID), Text(first.Get())) << "the key stays";
    // Completes the expected record with the key, so that the comparison can run with nothing
    // ignored.
    changed.bstrProfileID = first.Get();
    ExpectSameFields(changed, all[0].value, {});
    EXPECT_EQ(Text(all[1]->bstrName), u"Second");

    Bstr empty(u"");
    // Only the name is emptied. The refusal must leave the profile as the first change set it,
    // which the list of names at the end confirms.
    changed.bstrName = empty.Get();
    LONG error = 0;
    EXPECT_EQ(m_profiles->ModifyProfileByID(&error, first.Get(), &changed), E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
    EXPECT_EQ(m_profiles->ModifyProfileByID(nullptr, first.Get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"First+Removable SD Card", u"Second"}));
}
} // namespace
} // namespace planwell::testing
