// The sync-control cache replayed to the companion app: what the phone
// refuses stays cached for the next sync, what it takes is gone.

#include "app/sync/contacts/SyncControlCache.h"
#include "outside/Cirrowisp/Cirrowisp.h"
#include "platform/base/last_error.h"
#include "platform/fs/paths.h"
#include "testing/net/phone_services.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
using namespace Cirrowisp;

// Replay and PhoneRecords name the same account and type, so the records counted are those that
// were sent.
constexpr const char16_t* kName = u"account";
constexpr const char16_t* kType = u"com.corvana.pc";

// The versions are the same for every item; the cases tell items apart by their two ids.
CSmartPtr<ws::CSyncControlItemA> ReplayItem(const char16_t* local, const char16_t* remote)
{
    CSmartPtr<ws::CSyncControlItemA> item = ws::CSyncControlItemA::CreateInstance();
    item->SetLocalEntryID(local);
    item->SetRemoteEntryID(remote);
    item->SetLocalVersionR(1);
    item->SetRemoteVersionR(2);
    item->SetLocalVersionW(1);
    item->SetRemoteVersionW(2);
    return item;
}

// Sends each cached list in one call and deletes its rows when the phone took it.
void Replay(CSyncControlCache& cache, ServiceClient& client)
{
    // Deletions go first, then additions, then updates, each list on its own: a refused list does
    // not keep the later ones from being sent.
    CSyncControlCache::IDs deletes;
    ASSERT_TRUE(cache.LoadDeleteIDs(deletes));
    // An empty list makes no call to the phone.
    if (!deletes.empty())
    {
        CSmartPtr<ws::CControlIDs> ids = ws::CControlIDs::CreateInstance();
        for (const auto& id : deletes)
        {
            ids->GetControlID()->Add(id);
        }
        // The rows leave the cache only after the phone has answered with success. Deleting them
        // before the call would lose the changes whenever it failed.
        if (ContactsService::DeleteSyncControl(&client, kName, kType, ids, nullptr))
        {
            EXPECT_TRUE(cache.DeleteLoadedDeleteIDs());
        }
    }
    CSyncControlCache::Items adds;
    ASSERT_TRUE(cache.LoadAddItems(adds));
    if (!adds.empty())
    {
        CSmartPtr<ws::CControlItems> items = ws::CControlItems::CreateInstance();
        for (const auto& item : adds)
        {
            items->GetSyncControlItem()->Add(item);
        }
        if (ContactsService::AddSyncControl(&client, kName, kType, items, nullptr))
        {
            // Removes the rows this cache object loaded above, so the load and the delete must go
            // through the same object.
            EXPECT_TRUE(cache.DeleteLoadedAddItems());
        }
    }
    CSyncControlCache::Items updates;
    ASSERT_TRUE(cache.LoadUpdateItems(updates));
    if (!updates.empty())
    {
        CSmartPtr<ws::CControlItems> items = ws::CControlItems::CreateInstance();
        for (const auto& item : updates)
        {
            items->GetSyncControlItem()->Add(item);
        }
        if (ContactsService::UpdateSyncControl(&client, kName, kType, items, nullptr))
        {
            EXPECT_TRUE(cache.DeleteLoadedUpdateItems());
        }
    }
}

// A call that fails counts as 0, just like an empty list, so a count above 0 also shows that the
// phone answered.
std::size_t PhoneRecords(ServiceClient& client)
{
    CSmartPtr<ws::CSyncControlItems> items =
        ContactsService::GetSyncControl(&client, kName, kType, nullptr);
    return items ? static_cast<std::size_t>(items->GetSyncControlItem()->GetCount()) : 0;
}

// Two additions and one update are cached, the phone refuses the additions once, and a second
// replay has to deliver them without sending the update again.
TEST(SyncControlReplay, AFailedSendLosesNothing)
{
    corvana::testing::ScopedRoot root;
    corvana::testing::PhoneServices phone(corvana::testing::PhoneServices::kCompanion);
    corvana::testing::CompanionAppService& service = phone.Companion();
    ServiceClient client;
    ASSERT_EQ(client.Initialize(service.Address().c_str(), 180000), 0);
    const std::u16string folder = platform::fs::WideFromPath(root.Root() / "data");
    {
        // Each step opens a cache object of its own in its own scope, so the rows it finds come
        // from the file and not from memory.
        CSyncControlCache cache(u"imei", folder);
        ASSERT_TRUE(cache.Open());
        ASSERT_TRUE(cache.SaveAddItems({ReplayItem(u"1", u"a"), ReplayItem(u"2", u"b")}));
        ASSERT_TRUE(cache.SaveUpdateItems({ReplayItem(u"3", u"c")}));
    }
    // Arms one failure for the addition call. The deletion list is empty and the update call is
    // untouched, so only the additions are refused in the first replay.
    ASSERT_TRUE(service.Control("fault?operation=AddSyncControl&kind=500"));
    {
        CSyncControlCache cache(u"imei", folder);
        ASSERT_TRUE(cache.Open());
        Replay(cache, client);
    }
    EXPECT_EQ(PhoneRecords(client), 1u); // the update went through
    {
        CSyncControlCache cache(u"imei", folder);
        ASSERT_TRUE(cache.Open());
        CSyncControlCache::Items adds;
        CSyncControlCache::Items updates;
        ASSERT_TRUE(cache.LoadAddItems(adds));
        ASSERT_TRUE(cache.LoadUpdateItems(updates));
        // Both additions are still there because they were sent as one list and refused as one;
        // the update's row is gone.
        EXPECT_EQ(adds.size(), 2u);
        EXPECT_TRUE(updates.empty());
        Replay(cache, client); // the next sync
    }
    // The record from the first replay plus the two additions: 1 + 2 = 3.
    EXPECT_EQ(PhoneRecords(client), 3u);
    CSyncControlCache cache(u"imei", folder);
    ASSERT_TRUE(cache.Open());
    CSyncControlCache::Items adds;
    ASSERT_TRUE(cache.LoadAddItems(adds));
    // After the second replay succeeded, a third would have no additions to send.
    EXPECT_TRUE(adds.empty());
}
} // namespace
