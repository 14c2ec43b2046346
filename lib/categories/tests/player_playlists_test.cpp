// Media-player playlist libraries as sessions (".wmp" over Queuesmith,
// ".its" over the iTunes plug-in Songsheaf), against fake plug-ins of
// those names in the test's program folder.

#include "lib/categories/tests/plugin_fixture.h"

#include <functional>

namespace shelver_test
{
namespace
{
// The fake must be installed, or hidden, before OpenPlayer runs, because opening and updating the
// session is when the plug-in is created and read. The calls it received are then checked as text
// in its log.
class PlayerPlaylistsTest : public PluginTest
{
protected:
    // A session of the player's kind, loaded.
    void* OpenPlayer(const char16_t* extension = u".wmp")
    {
        // The lists folder is made first, then the session is opened on the music folder with the
        // extension choosing the kind: ".wmp" or ".its".
        stdfs::create_directories(U8(Lists()));
        void* session = Open(Music(), Music(), u".mp3;.wma", Lists(), extension);
        EXPECT_NE(session, nullptr);
        // EXPECT_NE records a failure but lets the code run on, so this check keeps the update
        // from being called with a null session.
        if (session != nullptr)
        {
            api.Update(session, api.GetRootID(session), 1);
        }
        return session;
    }
    // The tests expect a player playlist's property 3 to be this path, a plus sign and the
    // collection's name, as in ".../Queuesmith.dll+Road".
    std::u16string PluginPath(const std::string& name) const
    {
        return U16((m_root.ProgramFolder() / name).string());
    }
};

TEST_F(PlayerPlaylistsTest, ThePlayersPlaylistsAreTheSubCategories)
{
    const FakePlugin& fake = Install("Queuesmith");
    // A collection without an id is passed over.
    fake.AddCollection(0, "No id", nullptr);
    Stock(fake);
    void* session = OpenPlayer();
    const ItemID root = api.GetRootID(session);
    // The collection without an id was added ahead of the stocked ones, so seeing both names shows
    // that it is skipped and does not end the listing.
    EXPECT_EQ(Labels(session, root, true), (std::vector<std::u16string>{u"Road", u"Quiet"}));
    const ItemID road = Playlist(session, u"Road");
    EXPECT_EQ(Text(session, road, 3), PluginPath("Queuesmith.dll") + u"+Road");
    EXPECT_EQ(Paths(session, road).size(), 3u);
    WCHAR type[MAX_PATH] = {};
    ASSERT_EQ(api.GetExternPlaylistType(session, road, type), 0);
    EXPECT_EQ(std::u16string(type), u"DYRPlaylist");
    // Removal passes the plug-in's item id: property 7, else the index.
    const ItemID two = api.FindItemInFolder(session, road, u"/media/two.mp3", 3, 0);
    const ItemID three = api.FindItemInFolder(session, road, u"/media/three.mp3", 3, 0);
    // Counting from zero, "two" is the second of three items and goes out as 1. The ff sent for
    // "three" cannot be an index in so short a list, so it is the property 7 value.
    EXPECT_EQ(api.RemoveMedia(session, road, two), 1);
    EXPECT_TRUE(fake.Called("RemoveItem(51,1)")) << fake.Log();
    EXPECT_EQ(api.RemoveMedia(session, road, three), 1);
    EXPECT_TRUE(fake.Called("RemoveItem(51,ff)")) << fake.Log();
    EXPECT_EQ(Paths(session, road), std::vector<std::u16string>{u"/media/one.mp3"});
}

TEST_F(PlayerPlaylistsTest, ThePluginIsCreatedWithTheFilterThenItsParameters)
{
    const FakePlugin& fake = Install("Queuesmith");
    void* session = OpenPlayer();
    // The log is cut at the first GetCollectionCount, which proves that creation and parameters
    // come before any reading. Create gets the filter whole with a closing semicolon, while
    // SetParam(1) is called once per extension, so ".mp3;.wma" gives two calls.
    EXPECT_EQ(fake.Log().substr(0, fake.Log().find("GetCollectionCount")),
              "Create(.mp3;.wma;)\nSetParam(8,1)\nSetParam(10,)\nSetParam(1,.mp3)\n"
              "SetParam(1,.wma)\n");
    // Session parameter 11 goes to the loaded plug-in as its parameter 10.
    EXPECT_EQ(api.OperateParam(session, 11, u"watch"), S_OK);
    EXPECT_TRUE(fake.Called("SetParam(10,watch)"));
}

TEST_F(PlayerPlaylistsTest, EditsReachThePlugin)
{
    const FakePlugin& fake = Install("Queuesmith");
    Stock(fake);
    Make("new.mp3");
    void* session = OpenPlayer();
    const ItemID root = api.GetRootID(session);
    const ItemID road = Playlist(session, u"Road");

    const ItemID inserted = api.InsertMedia(session, road, Music("new.mp3").c_str());
    ASSERT_NE(inserted, 0u);
    EXPECT_TRUE(fake.Called("InsertItem(51," + PathU8("new.mp3") + ")"));
    // The plug-in gets the collection's id, the item's id and the new name without an extension.
    // The path expected below lies in another folder than the inserted file, so the session must
    // take it from the plug-in and not build it from the old one.
    EXPECT_TRUE(api.RenameMedia(session, inserted, u"later"));
    EXPECT_TRUE(fake.Called("RenameItem(51,101,later)")) << fake.Log();
    EXPECT_EQ(Text(session, inserted, 3), u"/renamed/later");

    ASSERT_TRUE(api.RenameCategory(session, road, u"Highway"));
    EXPECT_TRUE(fake.Called("RenameCollection(51,Highway)"));
    EXPECT_EQ(Text(session, road, 3), PluginPath("Queuesmith.dll") + u"+Highway");

    const ItemID made = api.NewCategory(session, root, u"Fresh");
    ASSERT_NE(made, 0u);
    EXPECT_TRUE(fake.Called("CreateCollection(Fresh)"));
    // 102 is the id the plug-in gave the collection just created, so the session must have kept it
    // from CreateCollection to remove the right one.
    EXPECT_TRUE(api.RemoveCategory(session, made));
    EXPECT_TRUE(fake.Called("RemoveCollection(102)")) << fake.Log();
    EXPECT_EQ(Playlist(session, u"Fresh"), 0u);

    // An id that is not the collection's reaches nothing.
    const ItemID quiet = Playlist(session, u"Quiet");
    const std::size_t before = fake.Log().size();
    EXPECT_LT(api.RemoveMedia(session, quiet, inserted), 0);
    EXPECT_EQ(fake.Log().size(), before);
}

TEST_F(PlayerPlaylistsTest, NewCollectionNamesUpToTheLimit)
{
    Install("Queuesmith");
    void* session = OpenPlayer();
    const ItemID root = api.GetRootID(session);
    // With its terminator a name of 259 characters fills MAX_PATH, which is 260; one more
    // character is refused.
    const std::u16string longest(259, u'n');
    const ItemID made = api.NewCategory(session, root, longest.c_str());
    ASSERT_NE(made, 0u);
    // For a short name property 3 is the plug-in's path, a plus sign and the name. That would
    // exceed 259 characters here, yet the text read back stops at 259.
    EXPECT_EQ(Text(session, made, 3).size(), 259u);
    const std::u16string tooLong(260, u'n');
    EXPECT_EQ(api.NewCategory(session, root, tooLong.c_str()), 0u);
    EXPECT_EQ(api.GetLastError(session), 5u);
}

TEST_F(PlayerPlaylistsTest, WithoutThePlayerThereIsNothingAndNoEditSucceeds)
{
    Hide("Queuesmith");
    void* session = OpenPlayer();
    const ItemID root = api.GetRootID(session);
    EXPECT_EQ(api.GetNum(session, root, 1), 0);
    EXPECT_EQ(api.NewCategory(session, root, u"Fresh"), 0u);
    // Error 1 stands for the absent plug-in, unlike the 5 given for a name that is too long.
    EXPECT_EQ(api.GetLastError(session), 1u);
    // Once it is there a later update finds it.
    Stock(Install("Queuesmith"));
    api.Update(session, root, 1);
    EXPECT_EQ(Labels(session, root, true), (std::vector<std::u16string>{u"Road", u"Quiet"}));
}

TEST_F(PlayerPlaylistsTest, APluginThatMakesNoInstanceIsNotAskedAgain)
{
    const FakePlugin& fake = Install("Queuesmith");
    Stock(fake);
    // The fault is set before the session opens, since the first attempt to create an instance is
    // made by the time OpenPlayer returns.
    fake.SetFault("Create", 1);
    void* session = OpenPlayer();
    const ItemID root = api.GetRootID(session);
    api.Update(session, root, 1);
    EXPECT_EQ(api.GetNum(session, root, 1), 0);
    const std::string log = fake.Log();
    // The first and the last "Create(" are at the same position when there is no second one,
    // although the tree was updated twice.
    EXPECT_EQ(log.find("Create("), log.rfind("Create(")) << log;
    EXPECT_EQ(log.find("GetCollectionCount"), std::string::npos);
}

TEST_F(PlayerPlaylistsTest, OnlyTheItunesKindSavesThroughItsPlugin)
{
    const std::u16string file = Lists("changes.xml");
    {
        const FakePlugin& wmp = Install("Queuesmith");
        void* session = OpenPlayer(u".wmp");
        EXPECT_EQ(api.SaveChanges(session, file.c_str()), S_OK);
        EXPECT_EQ(wmp.Log().find("SaveUpdateAsFile"), std::string::npos);
        Close(session);
    }
    const FakePlugin& itunes = Install("Songsheaf");
    Stock(itunes);
    void* session = OpenPlayer(u".its");
    EXPECT_EQ(Labels(session, api.GetRootID(session), true),
              (std::vector<std::u16string>{u"Road", u"Quiet"}));
    EXPECT_EQ(api.SaveChanges(session, file.c_str()), S_OK);
    EXPECT_TRUE(itunes.Called("SaveUpdateAsFile(" + U8(file) + ")"));
    // The same save that gave S_OK above must now fail, which shows that the plug-in's result
    // reaches the caller.
    itunes.SetFault("SaveUpdateAsFile", 0x201);
    EXPECT_EQ(api.SaveChanges(session, file.c_str()), kFail);
}

TEST_F(PlayerPlaylistsTest, APluginThatThrowsWhileReadingIsUnloaded)
{
    // The throw comes at three stages: counting collections, reading an item and creating the
    // instance. Each must leave no instance alive and a session whose root is still valid.
    for (const char* function : {"GetCollectionCount", "GetMediaPropertyByIndex", "Create"})
    {
        SCOPED_TRACE(function);
        const FakePlugin& fake = Install("Queuesmith");
        Stock(fake);
        fake.SetFault(function, kThrow);
        void* session = OpenPlayer();
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(fake.Instances(), 0);
        const ItemID root = api.GetRootID(session);
        EXPECT_TRUE(api.CheckValidID(session, root, 1));
        EXPECT_EQ(api.NewCategory(session, root, u"Fresh"), 0u);
        Close(session);
        // The fakes are dropped after the session is closed, so that each round installs its own.
        m_fakes.clear();
    }
}

TEST_F(PlayerPlaylistsTest, AFaultDuringAnEditIsReportedOnce)
{
    const FakePlugin& fake = Install("Queuesmith");
    Stock(fake);
    Make("new.mp3");
    void* session = OpenPlayer();
    const ItemID road = Playlist(session, u"Road");
    // The fault is set after the playlists were read, so that it strikes the edit and not the
    // loading.
    fake.SetFault("InsertItem", kThrow);
    EXPECT_EQ(api.InsertMedia(session, road, Music("new.mp3").c_str()), 0u);
    EXPECT_EQ(api.GetLastError(session), kPluginFault);
    EXPECT_EQ(fake.Instances(), 0);
    // What was read stays; the plug-in is not reached again.
    EXPECT_EQ(Paths(session, road).size(), 3u);
    EXPECT_FALSE(api.RenameCategory(session, road, u"Highway"));
    // This rename fails too, but with another error: the fault belongs to the call that met it.
    EXPECT_NE(api.GetLastError(session), kPluginFault);
    EXPECT_FALSE(fake.Called("RenameCollection(51,Highway)"));
}
} // namespace
} // namespace shelver_test
