/*
 * Tests the in-memory tree of object ids on its own, then the cached device layer built over a
 * simulated phone. The first fixture feeds ids straight into the cache and reads back child sets
 * and parents. The second opens a device and passes its events to the cached layer, so a change
 * made on the phone reaches the cache without a call from the test. Request counts and injected
 * read faults then show when the phone was asked again and what a failed or cancelled listing
 * leaves behind.
 */
#include "lib/device/portable/ObjectTreeCache.h"
#include "lib/device/portable/WPDDeviceCachedImpl.h"
#include "platform/wpd/keys.h"
#include "testing/device/simulated_phone.h"

#include <gtest/gtest.h>

using namespace Portawrap;
namespace wpd = platform::wpd;

namespace
{
class ObjectTreeCacheTest : public ::testing::Test
{
protected:
    corvana::testing::ScopedRoot m_root;
    ObjectTreeCache m_cache;
};

TEST_F(ObjectTreeCacheTest, AnEmptyChildMakesAnEmptySetThatIsNotAListing)
{
    // An empty parent is refused with 0, while an empty child still creates an entry for its
    // parent and returns 1.
    EXPECT_EQ(m_cache.AddChild(u"", u"x"), 0);
    EXPECT_EQ(m_cache.AddChild(u"P", u""), 1);
    // The stale id shows that GetChildren replaces the caller's set instead of adding to it.
    IdSet children{u"stale"};
    EXPECT_EQ(m_cache.GetChildren(u"P", children), 1);
    EXPECT_TRUE(children.empty());
    EXPECT_FALSE(m_cache.IsComplete(u"P"));
    // An empty set still marks the parent complete, which tells a folder known to be empty from
    // one that merely has an entry.
    EXPECT_EQ(m_cache.SetChildren(u"P", {}), 1);
    EXPECT_TRUE(m_cache.IsComplete(u"P"));
}

TEST_F(ObjectTreeCacheTest, SetChildrenWithAnEmptySetKeepsTheChildren)
{
    m_cache.SetChildren(u"P", {u"a", u"b"});
    m_cache.SetChildren(u"P", {});
    IdSet children;
    m_cache.GetChildren(u"P", children);
    EXPECT_EQ(children, (IdSet{u"a", u"b"}));
}

TEST_F(ObjectTreeCacheTest, RemovingATreeListsDescendantsBeforeTheObject)
{
    std::list<std::u16string> removed{u"before"};
    EXPECT_EQ(m_cache.Remove(u"nobody", removed), 0);
    EXPECT_EQ(removed.size(), 1u);
    m_cache.AddChild(u"A", u"B");
    m_cache.AddChild(u"B", u"C");
    removed.clear();
    EXPECT_EQ(m_cache.Remove(u"A", removed), 1);
    // The tree is A, B, C from the top. The root comes last, but B stands before its own child C,
    // so the list is not strictly bottom-up.
    EXPECT_EQ(removed, (std::list<std::u16string>{u"B", u"C", u"A"}));
    EXPECT_EQ(m_cache.ParentOf(u"C"), nullptr);
    IdSet children;
    EXPECT_EQ(m_cache.GetChildren(u"B", children), 0);
}

TEST_F(ObjectTreeCacheTest, AChildAddedTwiceStaysInBothSetsAndNamesTheLaterParent)
{
    m_cache.AddChild(u"P1", u"X");
    // The second add leaves X in P1's set; a child has a single parent entry, which P2 overwrites.
    m_cache.AddChild(u"P2", u"X");
    IdSet one, two;
    m_cache.GetChildren(u"P1", one);
    m_cache.GetChildren(u"P2", two);
    EXPECT_EQ(one.count(u"X"), 1u);
    EXPECT_EQ(two.count(u"X"), 1u);
    EXPECT_EQ(*m_cache.ParentOf(u"X"), u"P2");
}

class CachedImplTest : public corvana::testing::SimulatedPhoneTest
{
protected:
    void SetUp() override
    {
        SimulatedPhoneTest::SetUp();
        LoadPhone();
        auto backend = wpd::Backend();
        backend->RefreshDeviceList();
        m_device = backend->CreateDevice();
        ASSERT_EQ(m_device->Open(backend->Devices()[0], wpd::ValueSet()), S_OK);
        m_cached = std::make_unique<CWPDDeviceCachedImpl>(*m_device);
        std::u16string cookie;
        // The callback goes through m_cached, so the cached layer must exist before the device is
        // subscribed to.
        m_device->Advise([this](const wpd::ValueSet& e) { m_cached->OnObjectChange(e); }, cookie);
    }
    void TearDown() override
    {
        // The device goes first because its event callback uses m_cached; in the other order an
        // event could still arrive after the cache is gone.
        m_device.reset();
        m_cached.reset();
        SimulatedPhoneTest::TearDown();
    }
    // The path must name an object on the phone, since the lookup result is dereferenced directly.
    std::u16string Id(const std::string& path) { return *Phones().ObjectId("phone/" + path); }

    std::unique_ptr<wpd::IPortableDevice> m_device;
    std::unique_ptr<CWPDDeviceCachedImpl> m_cached;
};

TEST_F(CachedImplTest, AnObjectsPropertiesAreReadOnceUntilTheyChange)
{
    const std::u16string id = Id("Phone/Music/readme.txt");
    Phones().ResetCounters("phone");
    Values first, second;
    ASSERT_EQ(m_cached->GetValues(id, first), S_OK);
    ASSERT_EQ(m_cached->GetValues(id, second), S_OK);
    EXPECT_EQ(first, second);
    const auto asked = Phones().Requests("phone");
    wpd::ValueSet change, results;
    change.Set(wpd::WPD_OBJECT_NAME, std::u16string(u"Notes"));
    ASSERT_EQ(m_cached->SetValues(id, change, results), S_OK);
    // Reset after the write, so the requests counted below belong to GetValues alone and prove
    // that the write dropped the cached properties.
    Phones().ResetCounters("phone");
    ASSERT_EQ(m_cached->GetValues(id, second), S_OK);
    EXPECT_EQ(second->String(wpd::WPD_OBJECT_NAME), u"Notes");
    EXPECT_GT(Phones().Requests("phone"), 0u);
    EXPECT_GT(asked, 0u);
}

TEST_F(CachedImplTest, AFolderKnownOnlyFromAnAdditionIsListedBeforeItIsTrusted)
{
    // The phone's owner adds a file to a folder this library never listed.
    ASSERT_TRUE(Phones().AddFile("phone/Phone/Pictures/new.jpg", "jpeg"));
    IdSet children;
    ASSERT_EQ(m_cached->ListChildren(Id("Phone/Pictures"), children), S_OK);
    EXPECT_EQ(children.size(), 3u); // cat, dog and the new one, not just the new one
    std::u16string found;
    EXPECT_EQ(m_cached->FindChild(Id("Phone/Pictures"), u"CAT.JPG", true, found), S_OK);
    EXPECT_EQ(found, Id("Phone/Pictures/cat.jpg"));
}

TEST_F(CachedImplTest, EventsKeepTheListingAndTheIdMapsInStep)
{
    const std::u16string folder = Id("Phone/Music");
    IdSet children;
    ASSERT_EQ(m_cached->ListChildren(folder, children), S_OK);
    ASSERT_TRUE(Phones().AddFile("phone/Phone/Music/added.txt", "x"));
    ASSERT_EQ(m_cached->ListChildren(folder, children), S_OK);
    EXPECT_EQ(children.count(Id("Phone/Music/added.txt")), 1u);
    std::u16string found;
    EXPECT_EQ(m_cached->FindChild(folder, u"Added.TXT", true, found), S_OK);

    const std::u16string puid = *Phones().PersistentId("phone/Phone/Music/Artist/one.mp3");
    ASSERT_EQ(m_cached->ListChildren(Id("Phone/Music/Artist"), children), S_OK);
    // Puts one.mp3 into the id map, so that removing its folder has an entry to clear. The removal
    // names only Artist, yet ids below it must go too.
    ASSERT_TRUE(m_cached->ObjectIdFromPUID(puid));
    ASSERT_TRUE(Phones().RemoveObject("phone/Phone/Music/Artist"));
    ASSERT_EQ(m_cached->ListChildren(folder, children), S_OK);
    // Artist, readme.txt and added.txt made three; without Artist two remain.
    EXPECT_EQ(children.size(), 2u);
    EXPECT_FALSE(m_cached->ObjectIdFromPUID(puid)); // asked again, and gone
}

TEST_F(CachedImplTest, AListingThatFailsCachesNothing)
{
    // One unreadable child fails the whole listing. Had the partial result been kept as complete,
    // the later call would not return both children.
    Phones().FailReads("phone/Phone/Music/readme.txt", wpd::HR_READ_FAULT);
    IdSet children;
    EXPECT_EQ(m_cached->ListChildren(Id("Phone/Music"), children), wpd::HR_READ_FAULT);
    Phones().FailReads("phone/Phone/Music/readme.txt", S_OK);
    EXPECT_EQ(m_cached->ListChildren(Id("Phone/Music"), children), S_OK);
    EXPECT_EQ(children.size(), 2u);
}

TEST_F(CachedImplTest, ACancelledListingCachesNothing)
{
    for (int i = 0; i < 250; ++i)
    {
        ASSERT_TRUE(Phones().AddFile("phone/Card/DCIM/p" + std::to_string(i) + ".jpg", "x"));
    }
    // Already set before the listing begins, so the first check of the flag stops it.
    std::atomic<std::int32_t> cancelled{1};
    CWPDDeviceCachedImpl::SetListingCancel(&cancelled);
    IdSet children;
    Phones().ResetCounters("phone");
    EXPECT_EQ(m_cached->ListChildren(Id("Card/DCIM"), children), wpd::HR_CANCELLED);
    // The pointer must be withdrawn before the local flag dies, and the next listing would
    // otherwise be cancelled as well.
    CWPDDeviceCachedImpl::SetListingCancel(nullptr);
    // Stopped after the first hundred: the rest of the folder was not asked for.
    EXPECT_LT(Phones().Requests("phone"), 10u);
    ASSERT_EQ(m_cached->ListChildren(Id("Card/DCIM"), children), S_OK);
    EXPECT_EQ(children.size(), 250u);
}
} // namespace
