// The remaining-time estimate of a contacts sync and the sync metadata of a
// PC contact.

#include "app/sync/contacts/PIMRemainingTime.h"
#include "app/sync/contacts/SyncMetadata.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
// One row of the table: the planned steps, the steps done with the time each took, and the seconds
// that must remain.
struct EstimateCase
{
    const char* name;
    // Indexed by the Kind value, so a count's place in the braces decides its kind.
    DWORD planned[CPIMRemainingTime::kKinds];
    std::vector<std::pair<CPIMRemainingTime::Kind, DWORD>> done;
    double seconds;
};

TEST(RemainingTime, EstimatesFromDefaultsUntilStepsAreTimed)
{
    corvana::testing::ScopedRoot root;
    using K = CPIMRemainingTime;
    // The first row implies defaults of 0.5, 0.1, 0.06, 0.5 and 0.1 seconds a step. In the second,
    // one of three updates took 900 ms, leaving 2 x 0.9 = 1.8. In the last, a step of 0 ms gives
    // no measure, so the two left count 2 x 0.1 = 0.2.
    const EstimateCase cases[] = {
        {"defaults per kind", {2, 10, 100, 4, 10}, {}, 1.0 + 1.0 + 6.0 + 2.0 + 1.0},
        {"timed phone updates", {0, 0, 0, 3, 0}, {{K::kPhoneUpdates, 900}}, 1.8},
        {"more done than planned adds nothing",
         {0, 1, 0, 0, 0},
         {{K::kBookCreations, 50}, {K::kBookCreations, 50}},
         0.0},
        {"steps under a tick keep the default", {0, 0, 0, 0, 3}, {{K::kMerges, 0}}, 0.2},
    };
    for (const EstimateCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPIMRemainingTime* estimate = CPIMRemainingTime::GetInstance();
        for (int kind = 0; kind < K::kKinds; ++kind)
        {
            estimate->SetPlanned(static_cast<K::Kind>(kind), c.planned[kind]);
        }
        for (const auto& [kind, elapsed] : c.done)
        {
            estimate->AddDone(kind, elapsed);
        }
        EXPECT_NEAR(estimate->CalculateRemainingTime(), c.seconds, 1e-9);
        // The estimate is one shared instance; without this the next row would start with the
        // steps done in this one.
        CPIMRemainingTime::DeleteInstance();
    }
}

TEST(SyncMetadata, NamesTheAccountAndThePcContact)
{
    corvana::testing::ScopedRoot root;
    // Set before the metadata is built, which takes its account type from here.
    SetSyncAccountType(u"com.corvana.pc");
    CSmartPtr<ws::CMetadata_Nillable> metadata = BuildSyncMetadata(u"ABC0", 0);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->GetSSync1(), u"ABC0");
    EXPECT_EQ(metadata->GetSSync2(), u"0");
    EXPECT_EQ(metadata->GetIDeleted(), 0);
    EXPECT_EQ(metadata->GetSAccountType(), u"com.corvana.pc");
    // A search from position 0 that may only match there, so this tests the beginning of the name
    // and leaves the rest open.
    EXPECT_EQ(metadata->GetSAccountName().rfind(u"Outlook Contacts (", 0), 0u);
    // 1970-01-02 00:00:00.4 rounds to the second.
    EXPECT_EQ(BuildSyncMetadataFromDate(u"ABC0", 25570.0 + 0.4 / 86400)->GetSSync2(), u"86400000");
}
} // namespace
