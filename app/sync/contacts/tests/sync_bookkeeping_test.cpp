// The bookkeeping of a contacts sync against the simulated companion app
// and a sync-control cache of the case's own: the changes of a transfer go
// in three calls, deletions first; a refused list stays cached while the
// others go, and the next sync's replay sends it; a sync killed before it
// sent leaves every change for the next one, which adds nothing the phone
// already took; the record of the phone's pairings tells one this PC sent
// from one it did not, and one behind the phone is taken from it again; a
// copy the phone stored is paired by what the phone lists, not by its
// answer; numbers a book could not take outlive the sync; an unreadable
// cache is set aside and told.

#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/SyncBookkeeping.h"
#include "app/sync/contacts/tests/recording_owner.h"
#include "platform/fs/paths.h"
#include "testing/net/phone_services.h"
#include "testing/scoped_root.h"
#include "testing/sqlite3_tool.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace
{
using namespace Cirrowisp;
using contacts_sync_testing::RecordingOwner;

// A pairing with its versions, as the phone holds it.
using Held = std::tuple<std::u16string, std::u16string, std::int64_t, std::int64_t>;

class SyncBookkeeping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_client.Initialize(Service().Address().c_str(), 180000), 0);
    }

    corvana::testing::CompanionAppService& Service() { return m_phone.Companion(); }
    std::u16string Folder() const { return platform::fs::WideFromPath(m_root.Root() / "data"); }

    // The bookkeeping of one sync with the phone, its cache replayed.
    std::unique_ptr<CSyncBookkeeping> NextSync()
    {
        auto bookkeeping =
            std::make_unique<CSyncBookkeeping>(u"imei", Folder(), &m_client, &m_owner);
        EXPECT_TRUE(bookkeeping->ReplayCachedSyncControl());
        bookkeeping->SetPhoneSyncControlItems(
            ContactsService::GetSyncControl(&m_client, u"account", u"type", nullptr));
        return bookkeeping;
    }

    std::set<Held> PhoneHolds()
    {
        std::set<Held> held;
        CSmartPtr<ws::CSyncControlItems> items =
            ContactsService::GetSyncControl(&m_client, u"account", u"type", nullptr);
        for (auto it = items->GetSyncControlItem()->begin();
             it != items->GetSyncControlItem()->end(); ++it)
        {
            CSmartPtr<ws::CSyncControlItemA> item = *it;
            held.emplace(item->GetLocalEntryID(), item->GetRemoteEntryID(),
                         item->GetLocalVersionW(), item->GetRemoteVersionW());
        }
        return held;
    }

    // Rows of the cache, of every kind.
    std::size_t CachedRows()
    {
        CSyncControlCache cache(u"imei", Folder());
        EXPECT_TRUE(cache.Open());
        CSyncControlCache::Items adds;
        CSyncControlCache::Items updates;
        CSyncControlCache::IDs ids;
        EXPECT_TRUE(cache.LoadAddItems(adds) && cache.LoadUpdateItems(updates) &&
                    cache.LoadDeleteIDs(ids));
        return adds.size() + updates.size() + ids.size();
    }

    // Two contacts paired in an earlier sync.
    void PairTwo()
    {
        std::unique_ptr<CSyncBookkeeping> first = NextSync();
        first->AppendItemToAdd(CSyncBookkeeping::NewPairing(u"1", 1, u"pc-a", 10));
        first->AppendItemToAdd(CSyncBookkeeping::NewPairing(u"2", 1, u"pc-b", 20));
        ASSERT_TRUE(first->SendSyncControl());
    }

    // The changes of a transfer: one pairing dropped, one made, one changed.
    static void ChangeEach(CSyncBookkeeping& bookkeeping)
    {
        bookkeeping.AddControlIdToDelete(u"1", u"pc-a");
        bookkeeping.AppendItemToAdd(CSyncBookkeeping::NewPairing(u"3", 1, u"pc-c", 30));
        bookkeeping.UpdatePairing(u"2", u"pc-b", 2, 21);
    }

    const std::set<Held> m_afterChanges{{u"2", u"pc-b", 2, 21}, {u"3", u"pc-c", 1, 30}};
    corvana::testing::ScopedRoot m_root;
    corvana::testing::PhoneServices m_phone{corvana::testing::PhoneServices::kCompanion};
    ServiceClient m_client;
    RecordingOwner m_owner;
};

TEST_F(SyncBookkeeping, ATransfersChangesReachThePhoneAndLeaveTheCache)
{
    PairTwo();
    std::unique_ptr<CSyncBookkeeping> sync = NextSync();
    // A transfer that changes nothing calls nothing: the armed fault waits
    // for the next call.
    ASSERT_TRUE(Service().Control("fault?operation=DeleteSyncControl&kind=500"));
    EXPECT_TRUE(sync->SendSyncControl());
    EXPECT_FALSE(ContactsService::DeleteSyncControl(
        &m_client, u"account", u"type", ws::CControlIDs::CreateInstance(u"controlIDs"), nullptr));

    ChangeEach(*sync);
    EXPECT_EQ(CachedRows(), 3u) << "each change is kept as it is made";
    EXPECT_TRUE(sync->SendSyncControl());
    EXPECT_EQ(PhoneHolds(), m_afterChanges);
    EXPECT_EQ(CachedRows(), 0u);
    EXPECT_TRUE(m_owner.records.empty());
}

TEST_F(SyncBookkeeping, ARefusedListStaysForTheNextSyncAndTheOthersGo)
{
    PairTwo();
    {
        std::unique_ptr<CSyncBookkeeping> sync = NextSync();
        ChangeEach(*sync);
        ASSERT_TRUE(Service().Control("fault?operation=AddSyncControl&kind=500"));
        EXPECT_FALSE(sync->SendSyncControl());
        EXPECT_EQ(m_owner.records, std::vector<std::int32_t>{kResultServiceFailed});
        EXPECT_EQ(PhoneHolds(), (std::set<Held>{{u"2", u"pc-b", 2, 21}}))
            << "the deletion and the update went";
        EXPECT_EQ(CachedRows(), 1u);
    }
    NextSync();
    EXPECT_EQ(PhoneHolds(), m_afterChanges);
    EXPECT_EQ(CachedRows(), 0u);
}

TEST_F(SyncBookkeeping, ASyncKilledBeforeItSentLeavesEveryChangeForTheNext)
{
    PairTwo();
    {
        std::unique_ptr<CSyncBookkeeping> killed = NextSync();
        ChangeEach(*killed);
        // The phone took the addition before the kill; its rows stayed.
        CSmartPtr<ws::CControlItems> items = ws::CControlItems::CreateInstance(u"controlItems");
        items->GetSyncControlItem()->Add(killed->ItemsToAdd().front());
        ASSERT_TRUE(
            ContactsService::AddSyncControl(&m_client, u"account", u"type", items, nullptr));
    }
    NextSync();
    EXPECT_EQ(PhoneHolds(), m_afterChanges) << "the addition is there once";
    EXPECT_EQ(CachedRows(), 0u);
}

TEST_F(SyncBookkeeping, ThePhonesPairingsAreToldFromOnesThisPcNeverSent)
{
    {
        CSyncBookkeeping unrecorded(u"imei", Folder(), &m_client, &m_owner);
        ASSERT_TRUE(unrecorded.ReplayCachedSyncControl());
        EXPECT_TRUE(unrecorded.SentPairing({u"9", u"pc-z"})) << "no record yet: taken at its word";
    }
    PairTwo();
    std::unique_ptr<CSyncBookkeeping> sync = NextSync();
    EXPECT_TRUE(sync->SentPairing({u"1", u"pc-a"}));
    EXPECT_FALSE(sync->SentPairing({u"1", u"pc-b"}));
    EXPECT_FALSE(sync->SentPairing({u"9", u"pc-z"}));
    EXPECT_TRUE(sync->FindSyncControlItem(u"2", u"pc-b"));
    EXPECT_FALSE(sync->FindSyncControlItem(u"2", u"pc-a")) << "both ids must match";
}

TEST_F(SyncBookkeeping, ARecordBehindThePhoneIsTakenFromItAgain)
{
    PairTwo();
    // Paired by this PC in a sync the record, restored from an older copy, missed.
    CSmartPtr<ws::CControlItems> items = ws::CControlItems::CreateInstance(u"controlItems");
    items->GetSyncControlItem()->Add(CSyncBookkeeping::NewPairing(u"9", 1, u"pc-z", 90));
    ASSERT_TRUE(ContactsService::AddSyncControl(&m_client, u"account", u"type", items, nullptr));
    const CSyncBookkeeping::Pairings held{{u"1", u"pc-a"}, {u"2", u"pc-b"}, {u"9", u"pc-z"}};
    {
        std::unique_ptr<CSyncBookkeeping> sync = NextSync();
        EXPECT_FALSE(sync->SentPairing({u"9", u"pc-z"}));
        EXPECT_FALSE(sync->RecordBehindPhone({{u"1", u"pc-a"}, {u"9", u"pc-y"}}))
            << "asked again, the phone names others: the first answer was wrong";
        EXPECT_TRUE(sync->RecordBehindPhone(held));
        EXPECT_TRUE(sync->SentPairing({u"9", u"pc-z"}));
        sync->SetPhoneSyncControlItems(
            ContactsService::GetSyncControl(&m_client, u"account", u"type", nullptr));
    }
    std::unique_ptr<CSyncBookkeeping> next = NextSync();
    EXPECT_TRUE(next->SentPairing({u"9", u"pc-z"})) << "the record is kept anew";
    EXPECT_FALSE(next->SentPairing({u"8", u"pc-y"}));
    EXPECT_TRUE(m_owner.records.empty());
}

TEST_F(SyncBookkeeping, ACopyIsPairedByWhatThePhoneListsNotByItsAnswer)
{
    // The phone's copies of two PC contacts, each naming its PC contact.
    auto copyOf = [&](const char16_t* pcId)
    {
        CSmartPtr<ws::CPSRawContact> contact = ws::CPSRawContact::CreateInstance(u"PSRawContact");
        CSmartPtr<ws::CMetadata_Nillable> metadata =
            ws::CMetadata_Nillable::CreateInstance(u"metadata_Nillable");
        metadata->SetSSync1(pcId);
        contact->SetMetadata(metadata);
        CSmartPtr<ws::CPSRawContactMetaData> stored =
            ContactsService::AddRawContact(&m_client, contact, nullptr);
        EXPECT_TRUE(stored);
        return stored ? stored->GetLID() : 0;
    };
    const std::u16string right = FormatInt64(copyOf(u"pc-c"));
    const std::u16string misnamed = FormatInt64(copyOf(u"pc-d"));
    std::unique_ptr<CSyncBookkeeping> sync = NextSync();
    sync->AppendAnsweredCopy(CSyncBookkeeping::NewPairing(right, 1, u"pc-c", 30));
    sync->AppendAnsweredCopy(CSyncBookkeeping::NewPairing(
        FormatInt64(ParseInt64(misnamed.c_str()) + 7), 1, u"pc-d", 40));
    EXPECT_TRUE(sync->ItemsToAdd().empty()) << "nothing paired before the phone is asked";
    EXPECT_TRUE(sync->ConfirmAnsweredCopies());
    EXPECT_TRUE(m_owner.records.empty()) << "a misnamed copy the phone lists is mended";
    ASSERT_TRUE(sync->SendSyncControl());
    EXPECT_EQ(PhoneHolds(), (std::set<Held>{{right, u"pc-c", 1, 30}, {misnamed, u"pc-d", 1, 40}}));

    // A copy the phone does not list as one stays unpaired, told.
    sync->AppendAnsweredCopy(CSyncBookkeeping::NewPairing(u"99", 1, u"pc-e", 50));
    EXPECT_FALSE(sync->ConfirmAnsweredCopies());
    EXPECT_EQ(m_owner.records, std::vector<std::int32_t>{kResultServiceFailed});
    EXPECT_TRUE(sync->ItemsToAdd().empty());
}

TEST_F(SyncBookkeeping, NumbersABookCouldNotTakeOutliveTheSync)
{
    CSmartPtr<ws::CPSRawContact> lee = ws::CPSRawContact::CreateInstance(u"PSRawContact");
    CSmartPtr<ws::CStructuredName_Nillable> name =
        ws::CStructuredName_Nillable::CreateInstance(u"structuredName_Nillable");
    name->SetSDisplayName(u"Lee Kind");
    lee->SetStructuredName(name);
    const KindedNumbers kept{{17, u"+1 555 0117"}, {20, u"+1 555 0120"}};
    NextSync()->KeepNumbers(u"7", lee, kept);
    EXPECT_EQ(m_owner.history, (std::vector<std::pair<std::int32_t, std::u16string>>{
                                   {kEntryNumbersKept, u"Lee Kind: +1 555 0117, +1 555 0120"}}));
    EXPECT_EQ(NextSync()->KeptNumbersOf(u"7"), kept);
    NextSync()->KeepNumbers(u"7", nullptr, {});
    EXPECT_TRUE(NextSync()->KeptNumbersOf(u"7").empty());
    EXPECT_EQ(m_owner.history.size(), 1u) << "nothing told of a contact that keeps none";
}

// A file that is no database, and one whose pending changes cannot be read.
TEST_F(SyncBookkeeping, AnUnreadableCacheIsSetAsideAndTold)
{
    const std::filesystem::path folder = m_root.Root() / "data/SyncControl";
    const auto unreadable = [&](bool database)
    {
        if (!database)
        {
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "ControlCache.db") << "not a database, but not empty either";
            return;
        }
        PairTwo();
        ASSERT_NE(corvana::testing::Sqlite(folder / "ControlCache.db",
                                           "DROP TABLE SyncControl; CREATE TABLE SyncControl (IMEI "
                                           "TEXT, controlType INTEGER)"),
                  "<failed>");
    };
    for (const bool database : {false, true})
    {
        SCOPED_TRACE(database ? "its changes unreadable" : "no database");
        std::filesystem::remove_all(folder);
        m_owner.records.clear();
        unreadable(database);
        CSyncBookkeeping sync(u"imei", Folder(), &m_client, &m_owner);
        EXPECT_FALSE(sync.ReplayCachedSyncControl());
        EXPECT_EQ(m_owner.records, std::vector<std::int32_t>{kResultCacheUnreadable});
        EXPECT_FALSE(std::filesystem::exists(folder / "ControlCache.db"));
        EXPECT_GE(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
            << "the file lies beside, under another name";
        EXPECT_TRUE(NextSync()->Cache()) << "the next sync starts a new one";
    }
}
} // namespace
