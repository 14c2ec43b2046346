// The contacts choices as the PIM store keeps them (the stored record, its
// revision and the chosen group names, through the page's saves and a
// sync's end) and the last sync time in the profile settings.

#include "app/settings/ProgramLinks.h"
#include "app/settings/tests/settings_fixture.h"
#include "app/sync/contacts/ContactDataProvider.h"
#include "platform/base/time.h"

#include <functional>

namespace
{
// Runs the provider against the fixture's PIM store and profile, then reads both directly, so the
// checks see what was really stored and not what the provider remembers.
class ContactDataProviderTest : public tsy_settings_test::SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        ASSERT_TRUE(Profiles().Load());
    }

    // The record as the store has it.
    tagSyncOptions Stored()
    {
        platform::com::ComPtr<ISyncOption> option;
        tagSyncOptions record{};
        EXPECT_TRUE(
            SUCCEEDED(m_store.GetPimManagement()->GetSyncOption(nullptr, option.Receive())));
        EXPECT_TRUE(option && SUCCEEDED(option->GetSyncOption(
                                  nullptr, enumDataProviderType_Contacts, &record)));
        return record;
    }
    double LastSyncTime()
    {
        // A start value that no stored time would have, so a failed read cannot pass for a time of
        // 0.
        double value = -1;
        EXPECT_TRUE(Profile().GetValue(u"ContactLastSyncTime", &value));
        return value;
    }
};

TEST_F(ContactDataProviderTest, TheStoredRecordFollowsTheSavesAndASyncsEnd)
{
    struct Step
    {
        const char* name;
        std::function<void(CContactDataProvider&)> act;
        INT32 groupOption; // 1 all contacts, 2 the chosen groups
        // The record fields checked after the step; the revision shows whether the step wrote the
        // record at all.
        LONG optionFlag, included, strategy, revision;
    };
    // The steps share one provider and build on each other, so their order matters. The revision
    // goes 2, 3, 3, 4, 4, 4: it rises when a step stores something new and stays when a step only
    // reads or finds nothing to change.
    const Step steps[] = {
        {"the first run stores the defaults",
         [](CContactDataProvider& p) { ASSERT_TRUE(p.Init()); }, 1, 0, 0, kStrategyMerge, 2},
        {"the page's choices",
         [](CContactDataProvider& p)
         {
             p.AddEntry(0, u"Family");
             p.AddEntry(1, u"Team"); // of another mail client
             p.m_bAllContacts = false;
             p.m_lStrategy = kStrategyBookWinsOnce;
             p.m_bIncluded = true;
             p.m_bOptionFlag = true;
             ASSERT_TRUE(p.SaveSettings());
         },
         2, 1, 1, kStrategyBookWinsOnce, 3},
        {"a sync's end that kept the strategy", [](CContactDataProvider& p) { p.EndSync(); }, 2, 1,
         1, kStrategyBookWinsOnce, 3},
        // The group set-up of a sync ran the one-time strategy as its lasting form.
        {"a sync's end after a one-time strategy",
         [](CContactDataProvider& p)
         {
             // Sets by hand what a sync leaves behind. EndSync then stores the merge strategy, so
             // the next sync does not let the address book win again, and the revision goes from 3
             // to 4.
             p.m_lStrategy = kStrategyBookWins;
             p.m_bChanged = true;
             p.EndSync();
         },
         2, 1, 1, kStrategyMerge, 4},
        {"read again", [](CContactDataProvider& p) { ASSERT_TRUE(p.Refresh()); }, 2, 1, 1,
         kStrategyMerge, 4},
        // Nothing is dropped that cannot be read again.
        {"read again without the store",
         [this](CContactDataProvider& p)
         {
             SetPimStoreLink(nullptr);
             EXPECT_FALSE(p.Refresh());
             // Put back at once, so that whatever runs after this step reaches the store again.
             SetPimStoreLink(&m_store);
         },
         2, 1, 1, kStrategyMerge, 4},
    };
    CContactDataProvider provider;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.act(provider);
        // Read afresh from the store after each step, so a change held only in the provider would
        // not count.
        const tagSyncOptions stored = Stored();
        EXPECT_EQ(static_cast<INT32>(stored.eGroupOption), step.groupOption);
        EXPECT_EQ(stored.lOptionEx1, 1) << "kept as stored";
        EXPECT_EQ(stored.lOptionEx2, step.optionFlag);
        EXPECT_EQ(stored.lOptionEx3, step.included);
        EXPECT_EQ(stored.lOptionEx4, step.strategy);
        EXPECT_EQ(stored.lOptionEx5, 0);
        EXPECT_EQ(stored.lOptionEx7, step.revision);
    }
    // The last step was a failed Refresh, so these checks also prove that it left the provider's
    // choices as they were.
    EXPECT_FALSE(provider.m_bAllContacts);
    EXPECT_TRUE(provider.m_bOptionFlag);
    EXPECT_TRUE(provider.m_bIncluded);
    EXPECT_EQ(provider.m_lStrategy, kStrategyMerge) << "the one-time choice is gone";
    // "Team" was added with 1 as its first argument and is not among the chosen names, even after
    // the settings were read again.
    EXPECT_EQ(provider.m_chosenGroupNames, std::vector<std::u16string>{u"Family"});
}

TEST_F(ContactDataProviderTest, TheLastSyncTimeIsKeptOnlyForAnIncludedKind)
{
    for (const bool included : {false, true})
    {
        SCOPED_TRACE(included);
        CContactDataProvider provider;
        ASSERT_TRUE(provider.Init());
        // Set after Init, which loads the stored choices, and saved before the time is stored, so
        // provider and store agree on it.
        provider.m_bIncluded = included;
        ASSERT_TRUE(provider.SaveSettings());
        // Taken after the save, so any later difference can only come from StoreLastSyncTime.
        const double before = LastSyncTime();
        DATE start = 0;
        ASSERT_TRUE(
            platform::base::SystemTimeToVariantTime(platform::base::GetSystemTime(), &start));
        provider.StoreLastSyncTime();
        if (!included)
        {
            EXPECT_EQ(LastSyncTime(), before);
            continue;
        }
        // Dates count days, so 1/86400 allows one second of slack in case the stored time is
        // coarser than the clock reading.
        EXPECT_GE(LastSyncTime(), start - 1.0 / 86400) << "now, as a date";
        CContactDataProvider again;
        ASSERT_TRUE(again.Init());
        // A second provider has nothing in memory from the first, so the time must have come from
        // the profile.
        EXPECT_EQ(again.m_dtLastSyncTime, LastSyncTime()) << "read back";
    }
}
} // namespace
