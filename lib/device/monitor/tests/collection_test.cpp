/*
 * Tests the keyed collection that holds device records, the filters that pick records out of it,
 * and the property store of a single device node. Most collection tests fill a collection with
 * watches and read them back by an enumeration, so the effect of a filter shows as a list of
 * owners in walking order. Other tests hand one record straight to a filter's Reject, where zero
 * means the record passes and nonzero that it is left out. Items and filters are handed over as
 * unique pointers, so each call needs a newly made one.
 */
#include "lib/device/monitor/Collection.h"
#include "lib/device/monitor/DeviceNode.h"

#include <gtest/gtest.h>

namespace Plugwatch
{
namespace
{
std::unique_ptr<CDeviceWatch> Watch(const char16_t* owner, const char16_t* cls)
{
    return std::make_unique<CDeviceWatch>(owner, cls);
}

// The owners of the watches an enumeration with the filter walks, in order.
std::vector<std::u16string> Walk(KeyedCollection& watches,
                                 std::unique_ptr<ICollectionEnumFilter> filter)
{
    // A null filter lets every watch through, which is how a test reads the whole collection. The
    // filter is moved into the enumeration and can't be used again after the call.
    std::vector<std::u16string> owners;
    ScopedEnumeration<CDeviceWatch> walk(watches, std::move(filter));
    while (CDeviceWatch* w = walk.Next())
    {
        owners.push_back(w->Owner());
    }
    return owners;
}

TEST(KeyedCollections, KeepOneItemPerKeyAndMakeKeysForEmptyOnes)
{
    KeyedCollection items;
    EXPECT_EQ(items.Add(u"a", Watch(u"A", u"x")), 1);
    // A key in use is refused with 0 and the first item stays: the lookup below still finds owner
    // A, not B.
    EXPECT_EQ(items.Add(u"a", Watch(u"B", u"x")), 0);
    // With an empty key the collection makes one of its own, so these two adds don't clash with
    // each other: "a" and two made keys give the count of 3.
    EXPECT_EQ(items.Add({}, Watch(u"C", u"x")), 1);
    EXPECT_EQ(items.Add({}, Watch(u"D", u"x")), 1);
    EXPECT_EQ(items.Count(nullptr), 3u);
    ICollectionData* found = nullptr;
    ASSERT_EQ(items.Find(u"a", &found), 1);
    // The cast is unchecked. It holds because this test puts nothing but watches into the
    // collection.
    EXPECT_EQ(static_cast<CDeviceWatch*>(found)->Owner(), u"A");
    EXPECT_EQ(items.Find(u"A", nullptr), 0); // ordinal keys without a comparer
    EXPECT_EQ(items.Remove(u"a"), 1);
    EXPECT_EQ(items.Remove(u"a"), 0);
    items.Clear();
    EXPECT_EQ(items.Count(nullptr), 0u);
}

TEST(KeyedCollections, EnumerateASnapshotWhileItemsComeAndGo)
{
    KeyedCollection items;
    for (const char16_t* key : {u"1", u"2", u"3", u"4"})
    {
        items.Add(key, Watch(key, u"x"));
    }
    // The returned id names this enumeration in each later call, and the keys to walk are fixed
    // here.
    BSTR id = items.BeginEnumeration(nullptr);
    ASSERT_TRUE(id);
    std::u16string key;
    ASSERT_EQ(items.Next(id, &key, nullptr), 1);
    EXPECT_EQ(key, u"1");
    // Takes out the item that Next returned last, here "1". A second call without another Next has
    // no current item and returns 0.
    EXPECT_EQ(items.RemoveCurrent(id), 1);
    EXPECT_EQ(items.RemoveCurrent(id), 0); // nothing returned since
    items.Remove(u"3");                    // gone before its turn: skipped
    items.Add(u"5", Watch(u"5", u"x"));    // after the snapshot: not walked
    std::vector<std::u16string> rest;
    while (items.Next(id, &key, nullptr))
    {
        rest.push_back(key);
    }
    // The snapshot holds 1, 2, 3 and 4. Next has already returned 1, 3 was removed before its turn
    // and 5 came too late, so 2 and 4 are left.
    EXPECT_EQ(rest, (std::vector<std::u16string>{u"2", u"4"}));
    EXPECT_EQ(items.EndEnumeration(id), 1);
    BSTR unknown = platform::com::AllocBstr(u"{00000000-0000-0000-0000-000000000000}");
    // An id that belongs to no enumeration gives 0 from both calls, the same value as a walk that
    // has run out.
    EXPECT_EQ(items.Next(unknown, &key, nullptr), 0);
    EXPECT_EQ(items.EndEnumeration(unknown), 0);
    // Four items, less 1 and 3, plus 5. The late item is in the collection although the walk
    // passed it by.
    EXPECT_EQ(items.Count(nullptr), 3u);
}

TEST(KeyedCollections, RemoveAndCountWhatTheFilterAccepts)
{
    KeyedCollection watches;
    watches.Add({}, Watch(u"usb", u"disk"));
    watches.Add({}, Watch(u"usb", u"net"));
    watches.Add({}, Watch(u"disk", u"volume"));
    EXPECT_EQ(watches.Count(std::make_unique<CDeviceWatchEnumFilter>(u"usb", 0, false)), 2u);
    // The result is a success flag and not the number of removed items: it is 1 although two usb
    // watches go.
    EXPECT_EQ(watches.RemoveAll(std::make_unique<CDeviceWatchEnumFilter>(u"usb", 0, false)), 1);
    EXPECT_EQ(Walk(watches, nullptr), std::vector<std::u16string>{u"disk"});
}

TEST(CompositeFilters, CombineTwoFiltersAndRejectWhenOneIsMissing)
{
    struct Case
    {
        const char* name;
        const char16_t* first;  // owner accepted by the first filter, null for no filter
        const char16_t* second; // owner accepted by the second
        // 1 passes an item that either filter accepts, 0 an item that both accept.
        int mode;
        std::vector<std::u16string> passed;
    };
    for (const Case& c :
         {Case{"either", u"a", u"b", 1, {u"a", u"b"}}, Case{"both", u"a", u"b", 0, {}},
          Case{"both, the same", u"a", u"a", 0, {u"a"}},
          Case{"either, one missing", u"a", nullptr, 1, {}}})
    {
        KeyedCollection watches;
        for (const char16_t* owner : {u"a", u"b", u"c"})
        {
            watches.Add(owner, Watch(owner, u"x"));
        }
        // A null owner yields a null filter. The composite then rejects everything, even in mode
        // 1, where the filter for "a" alone would have let "a" pass.
        const auto filter = [](const char16_t* owner) -> std::unique_ptr<ICollectionEnumFilter>
        { return owner ? std::make_unique<CDeviceWatchEnumFilter>(owner, 0, false) : nullptr; };
        EXPECT_EQ(Walk(watches, std::make_unique<CCollectionEnumCompositeFilter>(
                                    filter(c.first), filter(c.second), c.mode)),
                  c.passed)
            << c.name;
    }
    CCollectionEnumCompositeFilter any(std::make_unique<CDeviceWatchEnumFilter>(u"a", 0, false),
                                       std::make_unique<CDeviceWatchEnumFilter>(u"b", 0, false), 1);
    // A null item is rejected in the "either" mode too.
    EXPECT_NE(any.Reject(nullptr), 0);
}

TEST(RecordFilters, SelectRelationsWatchesAndNodes)
{
    const CDeviceRelation usbToDisk(u"usb", u"disk", 2);
    const CDeviceRelation diskToVolume(u"disk", u"volume", 1);
    struct RelationCase
    {
        const char16_t* path;
        // 0 compares the path with the relation's first name, 1 with its second. The comparison is
        // case-sensitive, so "DISK" doesn't match "disk".
        int side;
        // 0 leaves the relation's number out of the test. Otherwise one shared bit is enough: mask
        // 3 passes a relation with 2, while mask 2 fails one with 1.
        std::int32_t mask;
        const CDeviceRelation* relation;
        bool passes;
    };
    for (const RelationCase& c : {RelationCase{u"usb", 0, 0, &usbToDisk, true},
                                  RelationCase{u"disk", 0, 0, &usbToDisk, false},
                                  RelationCase{u"disk", 1, 0, &usbToDisk, true},
                                  RelationCase{u"DISK", 1, 0, &usbToDisk, false},
                                  RelationCase{u"disk", 0, 1, &diskToVolume, true},
                                  RelationCase{u"disk", 0, 2, &diskToVolume, false},
                                  RelationCase{u"usb", 0, 3, &usbToDisk, true}})
    {
        CDeviceRelationEnumFilter filter(c.path, c.side, c.mask);
        EXPECT_EQ(filter.Reject(c.relation) == 0, c.passes)
            << std::u16string(c.path).size() << " " << c.side << " " << c.mask;
    }
    const CDeviceWatch watch(u"usb", u"disk");
    // The watch has the owner "usb", yet it is rejected because a relation filter checks the type
    // of the record before it can match.
    EXPECT_NE(CDeviceRelationEnumFilter(u"usb", 0, 0).Reject(&watch), 0); // another class

    CDeviceNode node;
    // Stored in lower case and asked for in upper case: the node filter ignores case, unlike the
    // relation filter above.
    node.SetString(enumNodeProperty_Class, u"{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
    EXPECT_EQ(
        CDeviceNodeEnumFilter(u"{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}", enumNodeProperty_Class)
            .Reject(&node),
        0);
    // A node that doesn't have the property at all is rejected.
    EXPECT_NE(CDeviceNodeEnumFilter(u"x", enumNodeProperty_Path).Reject(&node), 0);
    EXPECT_NE(CDeviceNodeEnumFilter(u"usb", enumNodeProperty_Class).Reject(&watch), 0);
}

TEST(RecordFilters, LetOneWatchPerOwnerPassWhenUnique)
{
    KeyedCollection watches;
    watches.Add(u"1", Watch(u"usb", u"disk"));
    watches.Add(u"2", Watch(u"usb", u"disk"));
    watches.Add(u"3", Watch(u"phone", u"disk"));
    watches.Add(u"4", Watch(u"phone", u"net"));
    // The class "disk" matches watches 1, 2 and 3. With the last argument true the second usb
    // watch is dropped as a repeated owner; with false both usb watches come through.
    EXPECT_EQ(Walk(watches, std::make_unique<CDeviceWatchEnumFilter>(u"disk", 1, true)),
              (std::vector<std::u16string>{u"usb", u"phone"}));
    EXPECT_EQ(Walk(watches, std::make_unique<CDeviceWatchEnumFilter>(u"disk", 1, false)),
              (std::vector<std::u16string>{u"usb", u"usb", u"phone"}));
}

TEST(NodeKeys, CompareWithoutCaseAndPutNullFirst)
{
    const CDeviceNodeKeyComparer comparer;
    const WCHAR* text = u"abc";
    EXPECT_EQ(comparer.Compare(text, text), 0);
    EXPECT_EQ(comparer.Compare(u"ABC", u"abc"), 0);
    EXPECT_LT(comparer.Compare(nullptr, u"abc"), 0);
    EXPECT_GT(comparer.Compare(u"abc", nullptr), 0);
    EXPECT_LT(comparer.Compare(u"abc", u"ABD"), 0);
    // The comparer given here decides both lookup and duplicates: the upper-case spelling finds
    // the node and is refused as a second key. A collection without a comparer would treat the two
    // spellings as different keys.
    KeyedCollection nodes(std::make_unique<CDeviceNodeKeyComparer>());
    nodes.Add(u"\\\\?\\usb#vid_1a2b", std::make_unique<CDeviceNode>());
    EXPECT_EQ(nodes.Find(u"\\\\?\\USB#VID_1A2B", nullptr), 1);
    EXPECT_EQ(nodes.Add(u"\\\\?\\USB#VID_1A2B", std::make_unique<CDeviceNode>()), 0);
}

TEST(DeviceNodes, HoldTypedPropertiesAndTheirPreviousState)
{
    CDeviceNode node;
    // The length must be given, since a string made from the pointer alone would end at the first
    // NUL. The 26 units are 10 + 1 + 10 + 3 + 1 and the literal's own closing NUL.
    node.SetString(enumNodeProperty_ClassCodes, std::u16string(u"{08-06-50}\0{FF-FF-00}MTP\0", 26));
    EXPECT_EQ(node.GetString(enumNodeProperty_ClassCodes)->size(), 26u); // NULs kept
    EXPECT_EQ(node.GetUI4(enumNodeProperty_ClassCodes), std::nullopt);   // not a number
    node.SetInt(enumNodeProperty_MediaState, -1);
    // Signed numbers are kept as VT_UI4, so -1 is stored as 0xFFFFFFFF and turned back into -1 on
    // reading.
    EXPECT_EQ(node.GetInt(enumNodeProperty_MediaState), -1);
    EXPECT_EQ(node.Get(enumNodeProperty_MediaState)->vt, VT_UI4);
    // The value needs more than 32 bits; cut to 32 it would read back as 0x23456789.
    node.SetUI8(enumNodeProperty_RelationState, 0x123456789ull);
    EXPECT_EQ(node.GetUI8(enumNodeProperty_RelationState), 0x123456789ull);

    node.SetState(enumDeviceState_Unavailable); // no state before: no previous one
    EXPECT_EQ(node.Get(enumNodeProperty_PreviousState), nullptr);
    // Setting a state moves the one it replaces into the previous state, so Unavailable is found
    // there now.
    node.SetState(enumDeviceState_OK);
    EXPECT_EQ(node.GetInt(enumNodeProperty_PreviousState), enumDeviceState_Unavailable);
    node.Clear(enumNodeProperty_State);
    EXPECT_EQ(node.GetInt(enumNodeProperty_State), std::nullopt);
    // A number without a state name gets a fixed text.
    EXPECT_TRUE(std::u16string(DeviceStateName(7)) == u"Not Defined");
}
} // namespace
} // namespace Plugwatch
