// Playlist plug-ins hosted by a session, through the exports, with fake
// plug-ins put into the test's program folder and loaded by name as the
// session loads them: collections and items read from the plug-in, edits
// carried to it, plug-ins that fail, lack calls or throw.

#include "lib/categories/tests/plugin_fixture.h"

#include <algorithm>
#include <functional>

namespace shelver_test
{
namespace
{
// Registers fake plug-ins with a session and checks both ends: the tree and answers the exports
// give, and the fake's own call log and instance count. A test installs and stocks the fake first,
// because registering it with a loaded session reads its collections at once; faults are set just
// before the call that should meet them. Edits go to the plug-in first, and the tree follows only
// if it agrees. The later tests cover calls that work without a session: information queries and
// the library holder.
TEST_F(PluginTest, CollectionsAndItemsComeFromThePlugin)
{
    const FakePlugin& fake = Install();
    Stock(fake);
    void* session = OpenWithPlugin();
    const ItemID road = Playlist(session, u"Road");
    const ItemID quiet = Playlist(session, u"Quiet");
    ASSERT_NE(road, 0u);
    ASSERT_NE(quiet, 0u);
    // The plug-in collections are the root's last sub-categories.
    const ItemID root = api.GetRootID(session);
    const int count = api.GetNum(session, root, 1);
    EXPECT_EQ(Child(session, root, count - 2, true), road);
    EXPECT_EQ(Child(session, root, count - 1, true), quiet);
    EXPECT_EQ(Labels(session, quiet), std::vector<std::u16string>{});
    std::vector<std::u16string> paths = Paths(session, road);
    // Sorted first, so the test does not depend on the order in which the items are shown.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"/media/one.mp3", u"/media/three.mp3",
                                                  u"/media/two.mp3"}));

    WCHAR type[MAX_PATH] = {};
    ASSERT_EQ(api.GetExternPlaylistType(session, road, type), 0);
    // The type text joins path, library and kind with plus signs. The library was registered as
    // Fakeshelf and is shown with .dll added; Quiet has no kind, so its text ends after the
    // library.
    EXPECT_EQ(std::u16string(type), u"/lists/road+Fakeshelf.dll+Kind");
    // Without a path of its own the collection is named by the plug-in name.
    ASSERT_EQ(api.GetExternPlaylistType(session, quiet, type), 0);
    EXPECT_EQ(std::u16string(type), u"Fake list+Fakeshelf.dll");

    // A collection without a path of its own takes the host's category path.
    WCHAR categoryPath[MAX_PATH] = {};
    ASSERT_EQ(api.GetItemAttribute(session, road, 9, categoryPath), 0);
    EXPECT_EQ(std::u16string(categoryPath), u"/lists/road");
    ASSERT_EQ(api.GetItemAttribute(session, quiet, 9, categoryPath), 0);
    EXPECT_EQ(std::u16string(categoryPath), Music());

    // The size is two decimal halves, the upper 32 bits first.
    const ItemID two = api.FindItemInFolder(session, road, u"/media/two.mp3", 3, 0);
    UINT64 size = 0;
    ASSERT_EQ(api.GetItemAttribute(session, two, 4, &size), 0);
    EXPECT_EQ(size, (UINT64{1} << 32) + 100);
}

TEST_F(PluginTest, ThePluginIsCreatedWithTheFilterAndParametersInOrder)
{
    const FakePlugin& fake = Install();
    OpenWithPlugin();
    const std::string log = fake.Log();
    const std::vector<std::string> calls = {
        "Create(.mp3;.wma;)", "SetParam(0,Fake list)", "SetParam(3,view)", "SetParam(2,.pls)",
        "SetParam(1,.mp3)",   "SetParam(1,.wma)",      "SetParam(12,1)",   "GetCollectionCount()"};
    // Each search starts where the last call was found, so the list must appear in this order,
    // with other calls allowed between. The parameters have to be in place before the plug-in is
    // first asked for its collections.
    std::size_t at = 0;
    for (const std::string& call : calls)
    {
        const std::size_t found = log.find(call + "\n", at);
        ASSERT_NE(found, std::string::npos) << call << " missing or out of order in\n" << log;
        at = found;
    }
}

TEST_F(PluginTest, EditsOfACollectionReachThePluginWithItsIds)
{
    const FakePlugin& fake = Install();
    Stock(fake);
    Make("new.mp3");
    void* session = OpenWithPlugin();
    const ItemID road = Playlist(session, u"Road");
    // Item ids are the plug-in's hexadecimal property 7, else the item's index.
    struct Case
    {
        const char16_t* path;
        const char* removal;
    };
    // The fake was given "1A" and logs it back as 1a. two.mp3 has an empty ID, so its index 1 is
    // sent. That index dates from the load: one.mp3 has been removed by then, and two.mp3 is still
    // addressed as 1.
    for (const Case& c :
         {Case{u"/media/one.mp3", "RemoveItem(51,1a)"}, Case{u"/media/two.mp3", "RemoveItem(51,1)"},
          Case{u"/media/three.mp3", "RemoveItem(51,ff)"}})
    {
        const ItemID item = api.FindItemInFolder(session, road, c.path, 3, 0);
        ASSERT_NE(item, 0u) << U8(c.path);
        EXPECT_EQ(api.RemoveMedia(session, road, item), 1);
        EXPECT_TRUE(fake.Called(c.removal)) << fake.Log();
        EXPECT_EQ(api.FindItemInFolder(session, road, c.path, 3, 0), 0u);
    }

    const ItemID inserted = api.InsertMedia(session, road, Music("new.mp3").c_str());
    ASSERT_NE(inserted, 0u);
    EXPECT_TRUE(fake.Called("InsertItem(51," + PathU8("new.mp3") + ")")) << fake.Log();
    // The loop emptied the collection, so the inserted file is its only item.
    EXPECT_EQ(Paths(session, road), std::vector<std::u16string>{Music("new.mp3")});

    EXPECT_TRUE(api.RenameMedia(session, inserted, u"later"));
    // The inserted item goes by the ID 101, which the host must keep from the insert to address it
    // now.
    EXPECT_TRUE(fake.Called("RenameItem(51,101,later)")) << fake.Log();
    // The new path is the one the plug-in reports after the rename, not one the host puts together
    // from the old path and the new name.
    EXPECT_EQ(Text(session, inserted, 3), u"/renamed/later");

    EXPECT_TRUE(api.RenameCategory(session, road, u"Highway"));
    EXPECT_TRUE(fake.Called("RenameCollection(51,Highway)"));
    EXPECT_EQ(Text(session, road), u"Highway");

    EXPECT_TRUE(api.RemoveCategory(session, road));
    EXPECT_TRUE(fake.Called("RemoveCollection(51)"));
    EXPECT_EQ(Playlist(session, u"Highway"), 0u);
}

TEST_F(PluginTest, AnAnswerOfFailureLeavesTheTreeAsItWas)
{
    const FakePlugin& fake = Install();
    Stock(fake);
    void* session = OpenWithPlugin();
    const ItemID road = Playlist(session, u"Road");
    const ItemID one = api.FindItemInFolder(session, road, u"/media/one.mp3", 3, 0);
    // The faults are set after the load, so only the edits fail and there is a full tree to
    // compare with.
    fake.SetFault("RemoveItem", kFail);
    fake.SetFault("RenameCollection", kFail);
    fake.SetFault("RemoveCollection", kFail);
    // A failed removal answers -1, where a successful one answers 1.
    EXPECT_EQ(api.RemoveMedia(session, road, one), -1);
    // The same ID must be found again: an item taken out and put back would have a new node.
    EXPECT_EQ(api.FindItemInFolder(session, road, u"/media/one.mp3", 3, 0), one);
    EXPECT_FALSE(api.RenameCategory(session, road, u"Highway"));
    EXPECT_EQ(Text(session, road), u"Road");
    EXPECT_FALSE(api.RemoveCategory(session, road));
    EXPECT_EQ(Playlist(session, u"Road"), road);
}

TEST_F(PluginTest, NewCollectionsAndTheirFailures)
{
    const FakePlugin& fake = Install();
    void* session = OpenPlaylists();
    // Nothing registered yet.
    EXPECT_EQ(plugins.CreateExtrenPlaylist(session, 0, u"Early"), 0u);
    ASSERT_EQ(plugins.AddExternPlaylist(session, u"Fakeshelf", u"Fake list"), 0);
    // The second argument picks the registered plug-in, counted from 0, so a negative index is
    // refused. An empty name is refused as well.
    EXPECT_EQ(plugins.CreateExtrenPlaylist(session, -1, u"Negative"), 0u);
    EXPECT_EQ(plugins.CreateExtrenPlaylist(session, 0, u""), 0u);

    const ItemID made = plugins.CreateExtrenPlaylist(session, 0, u"Fresh");
    ASSERT_NE(made, 0u);
    EXPECT_EQ(Playlist(session, u"Fresh"), made);
    WCHAR type[MAX_PATH] = {};
    ASSERT_EQ(api.GetExternPlaylistType(session, made, type), 0);
    // The new collection has no path of its own, so its type begins with the plug-in's registered
    // name.
    EXPECT_EQ(std::u16string(type), u"Fake list+Fakeshelf.dll");

    // The plug-in's own code is the session's last error.
    fake.SetFault("CreateCollection", 5);
    EXPECT_EQ(plugins.CreateExtrenPlaylist(session, 0, u"Refused"), 0u);
    EXPECT_EQ(api.GetLastError(session), 5u);
    // A refused collection must leave no category behind.
    EXPECT_EQ(Playlist(session, u"Refused"), 0u);
}

TEST_F(PluginTest, OnePluginPerSessionAndRemovalByName)
{
    Install();
    void* session = OpenWithPlugin();
    // The same library spelled with .DLL is recognised as already registered, and the second
    // registration answers 1.
    EXPECT_EQ(plugins.AddExternPlaylist(session, u"Fakeshelf.DLL", u"Fake list"), 1);
    EXPECT_EQ(plugins.AddExternPlaylist(session, u"", u"x"), 1);
    // When a name is given, it must match as well as the library; here only the library does, so
    // nothing is removed.
    EXPECT_EQ(plugins.RemoveExternPlaylist(session, u"Fakeshelf", u"Other name"), 1);
    EXPECT_EQ(plugins.RemoveExternPlaylist(session, u"Another", nullptr), 1);
    // A null name removes whatever the name.
    EXPECT_EQ(plugins.RemoveExternPlaylist(session, u"FAKESHELF.dll", nullptr), 0);
    EXPECT_EQ(plugins.RemoveExternPlaylist(session, u"Fakeshelf", nullptr), 1);
    // After the removal the library is free again and can be registered under another name.
    EXPECT_EQ(plugins.AddExternPlaylist(session, u"Fakeshelf", u"Again"), 0);
}

TEST_F(PluginTest, RemovingThePluginTakesItsCollectionsAndEndsItsInstance)
{
    const FakePlugin& fake = Install();
    Stock(fake);
    void* session = OpenWithPlugin();
    const ItemID road = Playlist(session, u"Road");
    ASSERT_NE(road, 0u);
    EXPECT_EQ(fake.Instances(), 1);
    ASSERT_EQ(plugins.RemoveExternPlaylist(session, u"Fakeshelf", nullptr), 0);
    // The test's own handle keeps the image loaded, so the count can still be read after the
    // session has let the plug-in go.
    EXPECT_EQ(fake.Instances(), 0);
    // The IDs of the removed collections must stop being valid, since callers may still hold them.
    EXPECT_FALSE(api.CheckValidID(session, road, 1));
    EXPECT_EQ(Playlist(session, u"Quiet"), 0u);
}

TEST_F(PluginTest, EachCollectionShowsOnceAcrossReloadsAndTwinsShowAsTwo)
{
    const FakePlugin& fake = Install();
    Stock(fake);
    // Two of one name in the plug-in are two collections.
    fake.AddCollection(0x53, "Twin", nullptr);
    fake.AddItem(0x53, "/media/first.mp3", "first");
    fake.AddCollection(0x54, "Twin", nullptr);
    fake.AddItem(0x54, "/media/second.mp3", "second");
    void* session = OpenWithPlugin();
    // Two forced reloads in a row: a reload that added the collections without dropping the old
    // ones would show Road three times.
    api.Update(session, api.GetRootID(session), 1);
    api.Update(session, api.GetRootID(session), 1);
    int roads = 0;
    const ItemID root = api.GetRootID(session);
    for (int i = 0; i < api.GetNum(session, root, 1); ++i)
    {
        roads += Text(session, Child(session, root, i, true)) == u"Road" ? 1 : 0;
    }
    EXPECT_EQ(roads, 1);
    EXPECT_EQ(Paths(session, Playlist(session, u"Road")).size(), 3u);
    const int count = api.GetNum(session, root, 1);
    // The twins were added last, so they are the root's last two sub-categories. Their items tell
    // them apart, as a match by name alone would give both the same ones.
    EXPECT_EQ(Paths(session, Child(session, root, count - 2, true)),
              std::vector<std::u16string>{u"/media/first.mp3"});
    EXPECT_EQ(Paths(session, Child(session, root, count - 1, true)),
              std::vector<std::u16string>{u"/media/second.mp3"});
    // A reload reads the collections again through the instance already there and makes no second
    // one.
    EXPECT_EQ(fake.Instances(), 1);
}

TEST_F(PluginTest, APluginRegisteredBeforeTheFirstLoadShowsItsCollectionsThen)
{
    const FakePlugin& fake = Install();
    Stock(fake);
    // Opened but not loaded. Registration then creates the instance and leaves the collections
    // unread until the tree is first built.
    void* session = Open(Music(), Music(), u".mp3;.wma", Lists(), u".pls");
    ASSERT_EQ(plugins.AddExternPlaylist(session, u"Fakeshelf", u"Fake list"), 0);
    EXPECT_TRUE(fake.Called("Create(.mp3;.wma;)"));
    EXPECT_FALSE(fake.Called("GetCollectionCount()"));
    // An update that is not forced is enough, since nothing has been loaded yet.
    api.Update(session, api.GetRootID(session), 0);
    EXPECT_NE(Playlist(session, u"Road"), 0u);
    EXPECT_EQ(fake.Instances(), 1);
}

TEST_F(PluginTest, AFolderSessionShowsThePluginAfterItsFolders)
{
    const FakePlugin& fake = Install();
    Stock(fake);
    Make("rock/a.mp3");
    // With no playlist folder the session shows the music folders instead, so rock is the first
    // sub-category. The two collections follow it and make three.
    void* session = Open(Music(), Music(), u".mp3", u"", u".xyz");
    api.Update(session, api.GetRootID(session), 1);
    ASSERT_EQ(plugins.AddExternPlaylist(session, u"Fakeshelf", u"Fake list"), 0);
    const ItemID root = api.GetRootID(session);
    ASSERT_EQ(api.GetNum(session, root, 1), 3);
    WCHAR type[MAX_PATH] = {};
    ASSERT_EQ(api.GetExternPlaylistType(session, Child(session, root, 0, true), type), 0);
    EXPECT_EQ(std::u16string(type), u"Normal");
    EXPECT_EQ(Text(session, Child(session, root, 1, true)), u"Road");
    // A forced reload sweeps the folders and reads the plug-in again.
    api.Update(session, root, 1);
    EXPECT_EQ(Labels(session, root, true),
              (std::vector<std::u16string>{u"rock", u"Road", u"Quiet"}));
    EXPECT_EQ(fake.Instances(), 1);
}

TEST_F(PluginTest, ParametersAndPathChangesReachThePlugin)
{
    const FakePlugin& fake = Install();
    const std::string old = PathU8("old.mp3");
    Make("old.mp3");
    Make("new.mp3");
    fake.AddCollection(0x51, "Road", "/lists/road");
    fake.AddItem(0x51, old.c_str(), "old");
    void* session = OpenWithPlugin();
    // Session parameter 11 is the plug-in's flag, its parameter 9.
    const BYTE on = 1;
    EXPECT_EQ(api.OperateParam(session, 11, &on), S_OK);
    EXPECT_TRUE(fake.Called("SetParam(9,1)"));
    fake.SetFault("SetParam", kFail);
    // The plug-in's own code is returned unchanged, so the caller sees why the parameter was
    // refused.
    EXPECT_EQ(api.OperateParam(session, 11, &on), kFail);

    // The replacement reaches the plug-in with the old and the new path, and the collection's item
    // then shows the new one.
    EXPECT_TRUE(api.ReplaceItem(session, Music("old.mp3").c_str(), Music("new.mp3").c_str()));
    EXPECT_TRUE(fake.Called("UpdateItem(" + old + "," + PathU8("new.mp3") + ")")) << fake.Log();
    EXPECT_EQ(Paths(session, Playlist(session, u"Road")),
              std::vector<std::u16string>{Music("new.mp3")});
}

TEST_F(PluginTest, SavingReportsAFailedPluginSave)
{
    const FakePlugin& fake = Install();
    Stock(fake);
    void* session = OpenWithPlugin();
    const std::u16string file = Lists("changes.xml");
    EXPECT_EQ(api.SaveChanges(session, file.c_str()), S_OK);
    EXPECT_TRUE(fake.Called("SaveUpdateAsFile(" + U8(file) + ")"));
    // Only the low 8 bits of the plug-in's answer tell failure.
    fake.SetFault("SaveUpdateAsFile", 0x100);
    EXPECT_EQ(api.SaveChanges(session, file.c_str()), S_OK);
    // The 0x100 above has zero in its low 8 bits and passes as success; 1 does not.
    fake.SetFault("SaveUpdateAsFile", 1);
    EXPECT_EQ(api.SaveChanges(session, file.c_str()), kFail);
}

// Each plug-in call that throws: the session lives on, answers failure,
// reports the fault and lets the plug-in go.
TEST_F(PluginTest, APluginThatThrowsIsUnloadedAndReported)
{
    struct Case
    {
        const char* function;
        // Runs the call that reaches the throwing function; its answer.
        std::function<bool(void*)> act;
    };
    // The first two functions are reached while the collections are read, so the registration
    // itself answers 1. The others throw only after a registration that succeeded, in the call
    // made next.
    const Case cases[] = {
        {"GetCollectionCount",
         [this](void* s) { return plugins.AddExternPlaylist(s, u"Fakeshelf", u"Fake list") == 1; }},
        {"GetMediaPropertyByIndex",
         [this](void* s) { return plugins.AddExternPlaylist(s, u"Fakeshelf", u"Fake list") == 1; }},
        {"CreateCollection",
         [this](void* s)
         {
             return plugins.AddExternPlaylist(s, u"Fakeshelf", u"Fake list") == 0 &&
                    plugins.CreateExtrenPlaylist(s, 0, u"New") == 0;
         }},
        {"RemoveItem",
         [this](void* s)
         {
             plugins.AddExternPlaylist(s, u"Fakeshelf", u"Fake list");
             const ItemID road = Playlist(s, u"Road");
             // A throw gives the caller the same -1 as a plug-in that answers failure; only the
             // last error tells them apart.
             return api.RemoveMedia(s, road, Child(s, road, 0)) == -1;
         }},
        {"SaveUpdateAsFile",
         [this](void* s)
         {
             plugins.AddExternPlaylist(s, u"Fakeshelf", u"Fake list");
             return api.SaveChanges(s, u"/nowhere/changes") == kFail;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.function);
        const FakePlugin& fake = Install();
        Stock(fake);
        // Set before the session is opened, so that a function used during registration throws
        // there already.
        fake.SetFault(c.function, kThrow);
        void* session = OpenPlaylists();
        EXPECT_TRUE(c.act(session));
        EXPECT_EQ(api.GetLastError(session), kPluginFault);
        // The fault must end the instance at once and not wait for the session to close, which
        // happens only further down.
        EXPECT_EQ(fake.Instances(), 0) << "the instance outlived the fault";
        EXPECT_TRUE(fake.Called("Destroy(c0ffee)"));
        // The session lives on.
        EXPECT_TRUE(api.CheckValidID(session, api.GetRootID(session), 1));
        // The session is closed before the test drops its handle on the fake. The next round then
        // installs a fresh copy, with no fault or log carried over.
        Close(session);
        m_fakes.clear();
    }
}

TEST_F(PluginTest, APluginWithoutItsCallsShowsNothing)
{
    const FakePlugin& fake = Install("Bareshelf");
    void* session = OpenPlaylists();
    const int before = api.GetNum(session, api.GetRootID(session), 1);
    // The registration still answers 0, although the plug-in lacks the calls that would list its
    // collections. The unchanged count shows that nothing was added.
    EXPECT_EQ(plugins.AddExternPlaylist(session, u"Bareshelf", u"Bare"), 0);
    EXPECT_EQ(api.GetNum(session, api.GetRootID(session), 1), before);
    EXPECT_EQ(plugins.CreateExtrenPlaylist(session, 0, u"New"), 0u);
    WCHAR keys[1][MAX_PATH] = {u"Key"};
    WCHAR values[1][MAX_PATH] = {};
    EXPECT_EQ(plugins.GetExternPlaylistInfos(u"Bareshelf.dll", keys, values, 1, nullptr), kFail);
    // The instance was created all the same and stays with the session.
    EXPECT_EQ(fake.Instances(), 1);
}

TEST_F(PluginTest, PluginsAreLoadedOnlyFromTheProgramFolder)
{
    // Beside the test's own tree, not in the program folder.
    const stdfs::path outside = m_root.Root() / "elsewhere";
    stdfs::create_directories(outside);
    stdfs::copy_file(stdfs::path(CORVANA_TEST_MODULE_DIR) / "fake_plugin_Fakeshelf" /
                         "Fakeshelf.so",
                     outside / "Fakeshelf.so");
    void* session = OpenPlaylists();
    const int before = api.GetNum(session, api.GetRootID(session), 1);
    WCHAR keys[1][MAX_PATH] = {u"Key"};
    WCHAR values[1][MAX_PATH] = {};
    // Three ways to name the library: by its plain name, by its full path, and by a relative path
    // that climbs out of the program folder. Each must fail, or a file from elsewhere would run
    // inside the program.
    for (const std::u16string& name :
         {std::u16string(u"Fakeshelf.dll"), U16((outside / "Fakeshelf.so").string()),
          std::u16string(u"../elsewhere/Fakeshelf.dll")})
    {
        SCOPED_TRACE(U8(name));
        EXPECT_EQ(plugins.GetExternPlaylistInfos(name.c_str(), keys, values, 1, nullptr), kFail);
        EXPECT_EQ(plugins.CreateExternLibraryHolder(name.c_str()), nullptr);
    }
    // Registration answers 0 even though no library was found, so the test looks at the number of
    // sub-categories to see that none came in.
    EXPECT_EQ(plugins.AddExternPlaylist(session, u"Fakeshelf", u"Fake list"), 0);
    EXPECT_EQ(api.GetNum(session, api.GetRootID(session), 1), before);
}

TEST_F(PluginTest, InformationWithoutASession)
{
    const FakePlugin& fake = Install();
    WCHAR keys[2][MAX_PATH] = {u"WMPAppExist", u"WMPAppVersion"};
    WCHAR values[2][MAX_PATH] = {};
    // Filled with -1, so that a 0 afterwards was surely written by the call.
    INT32 results[2] = {-1, -1};
    EXPECT_EQ(plugins.GetExternPlaylistInfos(u"Fakeshelf.dll", keys, values, 2, results), 0);
    EXPECT_EQ(std::u16string(values[1]), u"general WMPAppVersion");
    EXPECT_EQ(results[1], 0);
    // Asking for zero keys is refused, not answered with an empty success.
    EXPECT_EQ(plugins.GetExternPlaylistInfos(u"Fakeshelf.dll", keys, values, 0, results), kFail);
    EXPECT_EQ(plugins.GetExternPlaylistInfos(u"Missing.dll", keys, values, 2, results), kFail);
    // This form takes the count before the arrays, and a null session is allowed: the library is
    // then asked directly.
    EXPECT_EQ(plugins.GetExternPlaylistInfosEx(nullptr, u"Fakeshelf.dll", 1, keys, values), 0);
    fake.SetFault("GetGeneralInfos", kThrow);
    // Even without a session to report it to, the throw must be caught and turned into a plain
    // failure.
    EXPECT_EQ(plugins.GetExternPlaylistInfos(u"Fakeshelf.dll", keys, values, 2, results), kFail);
}

TEST_F(PluginTest, InformationAndMetadataThroughTheSession)
{
    const FakePlugin& fake = Install();
    Stock(fake);
    void* session = OpenWithPlugin();
    WCHAR keys[2][MAX_PATH] = {u"First", u"Second"};
    WCHAR values[2][MAX_PATH] = {};
    EXPECT_EQ(plugins.GetExternPlaylistInfosEx(session, u"Fakeshelf.dll", 2, keys, values), 0);
    // The fake begins its answers with "info" when its instance in the session is asked and with
    // "general" when the library is asked without one, so the text shows which way the call went.
    EXPECT_EQ(std::u16string(values[1]), u"info Second");
    // Another library's information comes from that library alone.
    const FakePlugin& other = Install("Songsheaf");
    EXPECT_EQ(plugins.GetExternPlaylistInfosEx(session, u"Songsheaf.dll", 2, keys, values), 0);
    EXPECT_EQ(std::u16string(values[0]), u"general First");
    EXPECT_TRUE(other.Called("GetGeneralInfos(2)"));

    const ItemID road = Playlist(session, u"Road");
    // The ID 0 in the middle names no item. Its place in the output is skipped and not closed up,
    // so one.mp3 still answers at index 2.
    const ItemID ids[3] = {api.FindItemInFolder(session, road, u"/media/three.mp3", 3, 0), 0,
                           api.FindItemInFolder(session, road, u"/media/one.mp3", 3, 0)};
    WCHAR out[3][MAX_PATH] = {};
    INT32 count = 3;
    EXPECT_EQ(plugins.GetMediaStringValue(session, ids, u"Artist", out, &count), 0);
    // The count goes in as the number of IDs, 3, and comes back as the number of values found, 2.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::u16string(out[0]), u"Artist of ff");
    EXPECT_EQ(std::u16string(out[2]), u"Artist of 1a");
    // A count of zero on entry is refused.
    count = 0;
    EXPECT_EQ(plugins.GetMediaStringValue(session, ids, u"Artist", out, &count), kFail);
}

TEST_F(PluginTest, FilesBelowThePluginFolderAreCounted)
{
    Install();
    Make("a.mp3", "12345");
    Make("deep/er/b.wma", "123");
    Make("deep/c.txt", "123456789");
    void* session = OpenPlaylists();
    ASSERT_EQ(plugins.AddExternPlaylist(session, u"Fakeshelf", Music().c_str()), 0);
    // Starts at 99 so that both calls are seen to write it, the second with 0.
    UINT64 bytes = 99;
    // Two files match the session's extensions, a.mp3 with 5 bytes and b.wma two folders down with
    // 3, which makes 8. The text file is passed over.
    EXPECT_EQ(
        plugins.GetTotalFileNumOfExternPlaylist(session, u"Fakeshelf", Music().c_str(), &bytes), 2);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(plugins.GetTotalFileNumOfExternPlaylist(session, u"Other", Music().c_str(), &bytes),
              0);
    EXPECT_EQ(bytes, 0u);
}

TEST_F(PluginTest, TheLibraryHolderKeepsOneInstance)
{
    const FakePlugin& fake = Install();
    EXPECT_EQ(plugins.CreateExternLibraryHolder(u""), nullptr);
    // The holder creates its own instance without any session and keeps it until the holder is
    // destroyed.
    void* holder = plugins.CreateExternLibraryHolder(u"Fakeshelf.dll");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(fake.Instances(), 1);
    // A block that is no holder is left alone.
    std::uint32_t notAHolder[8] = {0x1234FFFF, 0, 0, 0, 0xFFFF1234};
    plugins.DestroyExternLibraryHolder(notAHolder);
    // The block must come back unchanged: the call has to recognise its own holders before it
    // writes to or frees anything.
    EXPECT_EQ(notAHolder[0], 0x1234FFFFu);
    plugins.DestroyExternLibraryHolder(holder);
    EXPECT_EQ(fake.Instances(), 0);
    // A holder destroyed already is refused, not followed.
    plugins.DestroyExternLibraryHolder(holder);
    // A plug-in that makes no instance gives no holder.
    fake.SetFault("Create", 1);
    // The library loads but its Create fails, so the caller gets null and never a holder without
    // an instance.
    EXPECT_EQ(plugins.CreateExternLibraryHolder(u"Fakeshelf.dll"), nullptr);
}
} // namespace
} // namespace shelver_test
