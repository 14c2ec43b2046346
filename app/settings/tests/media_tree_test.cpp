// The media trees of the PC's folders and of the simulated phone, built
// through the real category library, its playlist plug-ins and the
// metadata service.

#include "app/settings/ExternLibrary.h"
#include "app/settings/MetadataAccess.h"
#include "app/settings/StorageSummary.h"
#include "media_fixture.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace tsy_settings_test
{
namespace
{
using MediaTreeTest = MediaTest;

// For positions known to hold a group: the cast is unchecked, though a position past the end
// throws. The reference is into the section and ends with the item.
const CMediaGroupItem& Group(const MediaSection& section, std::size_t index)
{
    return static_cast<const CMediaGroupItem&>(*section.m_items.at(index));
}

TEST_F(MediaTreeTest, ThePCFoldersShowAsTrees)
{
    ASSERT_TRUE(Profiles().Load());
    PutMedia(MediaFile::Song, Music() / "Album One/a.mp3");
    PutMedia(MediaFile::Song, Music() / "Album One/b.mp3");
    PutMedia(MediaFile::Song, Music() / "Album Two/c.mp3");
    PutMedia(MediaFile::Picture, Pictures() / "Holiday/1.jpg");
    PutMedia(MediaFile::Picture, Pictures() / "Holiday/2.jpg");
    PutMedia(MediaFile::Picture, Pictures() / "apple/3.jpg");
    PutMedia(MediaFile::Video, Videos() / "clip.mp4");
    PutMedia(MediaFile::Video, Videos() / "Another clip.mp4");
    CreatePCManagers();

    const MediaSections& music = PC(enumMediaKind_Music).GetSections();
    ASSERT_EQ(music.size(), 1u) << "no media player linked: no playlist section";
    EXPECT_EQ(music[0]->m_strName, u"Music Library");
    // The songs lie in two album folders yet form one group of three: the music section does not
    // divide by folder.
    EXPECT_EQ(ItemNames(*music[0], true), std::vector<std::u16string>{u"My Music(3)"});
    EXPECT_EQ(Group(*music[0], 0).m_lOrder, 100);
    EXPECT_EQ(Group(*music[0], 0).m_lSourceKind, 2);

    const MediaSections& photos = PC(enumMediaKind_Photo).GetSections();
    ASSERT_EQ(photos.size(), 2u);
    // Folders count the pictures directly inside them, so Pictures shows 0 while its two
    // subfolders show 1 and 2. The order ignores case: by character codes "Holiday" would come
    // before "apple".
    EXPECT_EQ(ItemNames(*photos[0], true),
              (std::vector<std::u16string>{u"Pictures(0)", u"apple(1)", u"Holiday(2)"}));
    const CMediaGroupItem& holiday = Group(*photos[0], 2);
    EXPECT_EQ(holiday.m_lGroupType, 1);
    // The date's parts are checked only for being there, since the files are made while the test
    // runs and their dates differ from run to run.
    EXPECT_FALSE(holiday.m_strYear.empty() || holiday.m_strMonth.empty() ||
                 holiday.m_strDay.empty());
    EXPECT_EQ(U8(holiday.m_strPath), (Pictures() / "Holiday").string());
    // The second section gathers the same three pictures into one group, whatever folder they are
    // in.
    EXPECT_EQ(ItemNames(*photos[1], true), std::vector<std::u16string>{u"My Photos(3)"});

    const MediaSections& videos = PC(enumMediaKind_Video).GetSections();
    ASSERT_EQ(videos.size(), 2u);
    EXPECT_EQ(ItemNames(*videos[0], true), std::vector<std::u16string>{u"My Videos(2)"});
    // Put second but listed first: the files are ordered by name, not by when they were added.
    EXPECT_EQ(ItemNames(*videos[1]),
              (std::vector<std::u16string>{u"Another clip.mp4", u"clip.mp4"}));
    EXPECT_EQ(U8(videos[1]->m_items[1]->m_strPath), (Videos() / "clip.mp4").string());
    EXPECT_TRUE(videos[1]->m_items[1]->m_bIsFile);

    // Without the iTunes plug-in the PC's podcasts have no source.
    const MediaSections& podcasts = PC(enumMediaKind_Podcast).GetSections();
    ASSERT_EQ(podcasts.size(), 1u);
    EXPECT_TRUE(Group(*podcasts[0], 0).m_bRootGroup);
    EXPECT_FALSE(Group(*podcasts[0], 0).m_bThirdFlag);

    std::vector<std::u16string> paths;
    PC(enumMediaKind_Photo).CollectPlaylistItems(&paths);
    // Each picture appears once, although it is shown both under its folder and under My Photos;
    // counting both sections would give six.
    EXPECT_EQ(paths.size(), 3u);
    EXPECT_EQ(GetMediaMgt(enumMediaSide_PC, enumMediaKind_Map), nullptr);
    // There is no side numbered 2, and asking for it gives null just as an absent kind does.
    EXPECT_EQ(GetMediaMgt(2, enumMediaKind_Music), nullptr);
}

// Collects one entry per finished scan with the thread it reported from. Scans of different kinds
// can report at the same time, hence the lock.
struct ScanReports
{
    std::mutex lock;
    std::vector<std::pair<std::thread::id, INT32>> reports;
};

// The handler is a plain function with a context pointer, so the test passes its ScanReports
// through that pointer. It runs on the thread that did the scan.
void RecordScan(void* context, INT32 kind)
{
    auto* scans = static_cast<ScanReports*>(context);
    std::lock_guard guard(scans->lock);
    scans->reports.emplace_back(std::this_thread::get_id(), kind);
}

TEST_F(MediaTreeTest, TheFileCacheScanRunsOnAThreadOfItsOwn)
{
    ASSERT_TRUE(Profiles().Load());
    for (int i = 0; i < 40; ++i)
    {
        PutMedia(MediaFile::Song, Music() / ("Album " + std::to_string(i)) / "a.mp3");
    }
    ScanReports scans;
    // Set before the managers are made, because making them starts the scans and an early one
    // could otherwise finish unrecorded.
    SetCacheScanHandler(&RecordScan, &scans);
    CreatePCMediaMgts();
    for (INT32 kind : {0, 1, 2, 3})
    {
        // All four scans must have ended before the handler is removed and the local ScanReports
        // goes away, as a late report would write into an object that no longer exists.
        PC(kind).WaitForCacheScan();
    }
    SetCacheScanHandler(nullptr, nullptr);
    std::lock_guard guard(scans.lock);
    ASSERT_EQ(scans.reports.size(), 4u) << "one report per PC kind";
    std::vector<INT32> kinds;
    for (const auto& [thread, kind] : scans.reports)
    {
        EXPECT_NE(thread, std::this_thread::get_id()) << "the caller was kept waiting";
        kinds.push_back(kind);
    }
    // The scans run side by side and finish in no fixed order, so the kinds are sorted before they
    // are compared.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<INT32>{0, 1, 2, 3}));
    // What the scan found shows at the next build.
    PC(enumMediaKind_Music).BuildGroupTree();
    EXPECT_EQ(ItemNames(*PC(enumMediaKind_Music).GetSections()[0], true),
              std::vector<std::u16string>{u"My Music(40)"});
}

TEST_F(MediaTreeTest, AScanBeforeTheTreeRunsOnTheCallersThreadAndTheTreeShowsIt)
{
    ASSERT_TRUE(Profiles().Load());
    for (int i = 0; i < 40; ++i)
    {
        PutMedia(MediaFile::Song, Music() / ("Album " + std::to_string(i)) / "a.mp3");
    }
    ScanReports scans;
    SetCacheScanHandler(&RecordScan, &scans);
    // In this mode the scans run inside the call itself, so there is nothing to wait for and the
    // handler can be removed straight after it. Unlike the test above, no BuildGroupTree follows:
    // the tree must already show the forty songs.
    CreatePCMediaMgts(CacheScanMode::BeforeTree);
    SetCacheScanHandler(nullptr, nullptr);
    {
        std::lock_guard guard(scans.lock);
        ASSERT_EQ(scans.reports.size(), 4u) << "one report per PC kind";
        for (const auto& [thread, kind] : scans.reports)
        {
            EXPECT_EQ(thread, std::this_thread::get_id()) << kind;
        }
    }
    // Built once, from the scanned cache.
    EXPECT_EQ(ItemNames(*PC(enumMediaKind_Music).GetSections()[0], true),
              std::vector<std::u16string>{u"My Music(40)"});
}

TEST_F(MediaTreeTest, PhotoAlbumsAfterTheFirstAreSortedByName)
{
    ASSERT_TRUE(Profiles().Load());
    // Made out of order so that the result cannot come from the order of creation. "Pictures"
    // sorted with the others would fall between them, not in front, so its first place in the
    // expected list is a rule of its own. These names sort the same with or without regard to
    // case; "apple" before "Holiday" in ThePCFoldersShowAsTrees settles that point.
    for (const char* name : {"zulu", "Alpha", "mike", "Bravo"})
    {
        PutMedia(MediaFile::Picture, Pictures() / name / "1.jpg");
    }
    CreatePCManagers();
    // The library lists the root folder first, and it stays first.
    EXPECT_EQ(ItemNames(*PC(enumMediaKind_Photo).GetSections()[0]),
              (std::vector<std::u16string>{u"Pictures", u"Alpha", u"Bravo", u"mike", u"zulu"}));
}

TEST_F(MediaTreeTest, PodcastMetadataIsMatchedToItsFilesByPath)
{
    ASSERT_TRUE(Profiles().Load());
    CreatePCManagers();
    // More files than the service extracts in one batch.
    std::vector<std::unique_ptr<CMediaFileItem>> files;
    // The list holds plain pointers to items that the files vector owns. Moving a unique_ptr, or
    // the vector growing, does not move the item itself, so the pointers stay good.
    std::vector<CMediaFileItem*> list;
    for (int i = 0; i < 27; ++i)
    {
        const std::string name = "ep" + std::to_string(i);
        const stdfs::path file =
            PutMedia(MediaFile::Song, HomeFolder() / "Documents/Podcast" / (name + ".mp3"));
        // Titles are unique and albums alternate, so metadata that landed on a neighbouring file
        // would show in both texts. Episode 4 is "Episode ep4" of "Even Show", episode 5 is
        // "Episode ep5" of "Odd Show".
        ASSERT_TRUE(TagThroughMetadataService(file, U16("Episode " + name),
                                              i % 2 ? u"Odd Show" : u"Even Show"));
        auto item = std::make_unique<CMediaFileItem>();
        item->m_strPath = U16(file.string());
        item->m_llSize = static_cast<INT64>(stdfs::file_size(file));
        list.push_back(item.get());
        files.push_back(std::move(item));
    }
    // The same episode listed twice takes its metadata twice.
    auto twice = std::make_unique<CMediaFileItem>();
    // Shares nothing but the path with the first item, so the path alone has to bring it the
    // metadata. The list now has 28 entries for 27 files.
    twice->m_strPath = files[3]->m_strPath;
    list.push_back(twice.get());
    files.push_back(std::move(twice));

    PC(enumMediaKind_Podcast).ReadPodcastMetadata(list);
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        // Entry 27 is the repeated one and expects what episode 3 has: "Odd Show" and "Episode
        // ep3". The first text takes the album and the second the title.
        const int episode = i == 27 ? 3 : static_cast<int>(i);
        EXPECT_EQ(files[i]->m_strFirstText, episode % 2 ? u"Odd Show" : u"Even Show") << i;
        EXPECT_EQ(files[i]->m_strSecondText, U16("Episode ep" + std::to_string(episode))) << i;
    }
}

// Each album's episodes form a section, in the order the albums first
// appear; of those sections only the ones between the first and the last
// show their episodes newest first, the first and the last keep the order
// the episodes came in.
TEST_F(MediaTreeTest, PodcastSectionsFollowTheirAlbumsAndTheInnerOnesShowTheNewestFirst)
{
    ASSERT_TRUE(Profiles().Load());
    CreatePCManagers();
    CComMediaMgt& podcasts = PC(enumMediaKind_Podcast);
    // The three values go into an item's first text, its name and its date. Dates count in days,
    // so the larger number is the newer episode.
    struct Episode
    {
        const char16_t* album;
        const char16_t* name;
        DATE date;
    };
    struct Case
    {
        std::vector<Episode> episodes;
        std::vector<std::vector<std::u16string>> sections; // the album first, then its episodes
    };
    // With one or two albums no section lies between the first and the last, so every episode
    // keeps its place. With three, B alone is inner: its dates 2.0 and 7.0 turn round and b-new
    // comes first, while C keeps 3.0 before 8.0. With four, B and C both turn round, and A and D
    // do not. Albums are interleaved in the input to show that a section's place comes from its
    // album's first episode.
    const Case cases[] = {
        {{{u"A", u"a-old", 1.0}, {u"A", u"a-new", 9.0}}, {{u"A", u"a-old", u"a-new"}}},
        {{{u"A", u"a-old", 1.0},
          {u"B", u"b-old", 2.0},
          {u"A", u"a-new", 9.0},
          {u"B", u"b-new", 7.0}},
         {{u"A", u"a-old", u"a-new"}, {u"B", u"b-old", u"b-new"}}},
        {{{u"A", u"a-old", 1.0},
          {u"B", u"b-old", 2.0},
          {u"A", u"a-new", 9.0},
          {u"C", u"c-old", 3.0},
          {u"C", u"c-new", 8.0},
          {u"B", u"b-new", 7.0}},
         {{u"A", u"a-old", u"a-new"}, {u"B", u"b-new", u"b-old"}, {u"C", u"c-old", u"c-new"}}},
        {{{u"A", u"a-old", 1.0},
          {u"B", u"b-old", 2.0},
          {u"C", u"c-old", 3.0},
          {u"D", u"d-old", 4.0},
          {u"D", u"d-new", 8.0},
          {u"C", u"c-new", 9.0},
          {u"B", u"b-new", 7.0},
          {u"A", u"a-new", 6.0}},
         {{u"A", u"a-old", u"a-new"},
          {u"B", u"b-new", u"b-old"},
          {u"C", u"c-new", u"c-old"},
          {u"D", u"d-old", u"d-new"}}},
    };
    for (const Case& c : cases)
    {
        // The cases have one, two, three and four sections, so the number tells which one failed.
        SCOPED_TRACE(c.sections.size());
        // One manager serves all the cases, and the sections of the case before must not show up
        // in this one.
        podcasts.ResetSections();
        std::vector<std::unique_ptr<CMediaFileItem>> files;
        for (const Episode& episode : c.episodes)
        {
            auto file = std::make_unique<CMediaFileItem>();
            file->m_strFirstText = episode.album;
            file->m_strName = episode.name;
            file->m_date = episode.date;
            files.push_back(std::move(file));
        }
        // The call gets the vector by address and may take the items out of it, so from here on
        // the test reads only the manager's sections.
        podcasts.GroupPodcastFiles(&files);
        std::vector<std::vector<std::u16string>> shown;
        for (const auto& section : podcasts.GetSections())
        {
            // Built in the same shape as the expected sections, the album's name first and then
            // its episodes, so that one comparison covers names, grouping and order.
            shown.push_back({section->m_strName});
            for (const std::u16string& name : ItemNames(*section))
            {
                shown.back().push_back(name);
            }
        }
        EXPECT_EQ(shown, c.sections);
    }
}

TEST_F(MediaTreeTest, TheMusicFollowsTheLinkedMediaPlayer)
{
    ASSERT_TRUE(Profiles().Load());
    PutMedia(MediaFile::Song, Music() / "a.mp3");
    // The folder must be there before the checks below, as the player counts as enabled through
    // its library folder.
    stdfs::create_directories(Music() / "Playlists");
    CreatePCManagers();
    CComMediaMgt& music = PC(enumMediaKind_Music);
    EXPECT_EQ(GetMusicLinkLibrary(), -1);
    EXPECT_TRUE(IsWMPPluginEnabled(&music)) << "the player's library folder exists";
    EXPECT_TRUE(IsWMPPluginUsable(&music)) << "the player library answers version 12";
    EXPECT_FALSE(IsITunesPluginEnabled(&music)) << "there is no iTunes here";
    EXPECT_FALSE(IsITunesPluginUsable(&music));

    // The stored value, the link it means and the playlist section shown.
    const struct
    {
        const char* value;
        INT32 link;
        const char16_t* section;
    } cases[] = {
        {"iTunes", 0, u"iTunes"},
        {"WindoweMediaPlayer", 1, u"Windows Media Player"},
        {"ITUNES", 0, u"iTunes"},
        {"windoweMEDIAplayer", 1, u"Windows Media Player"},
        {"WindowsMediaPlayer", -1, nullptr}, // only the stored spelling counts
        {"None", -1, nullptr},
        {"", -1, nullptr},
    };
    // All values go through the same manager in turn, so each switch must also take away the
    // section of the player before: going from iTunes to Windows Media Player leaves two sections,
    // not three.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        // Succeeds for values that name no player too; they are stored like the others and mean
        // link -1.
        ASSERT_TRUE(SetMusicLinkLibrary(platform::base::Utf8ToUtf16(c.value).c_str(), &music));
        EXPECT_EQ(GetMusicLinkLibrary(), c.link);
        const ReadDocument profile = ReadSettingsFile(DataFolder() / "Default.config");
        // The profile is read from the disk again for each value and holds the text exactly as
        // given: "ITUNES" means the same link as "iTunes" but is not rewritten to it.
        EXPECT_EQ(profile.settings.at("MusicLinkLibrary").value, c.value)
            << "saved before the switch";
        const MediaSections& sections = music.GetSections();
        // The library section is there with any link, and a linked player adds its playlist
        // section as the second.
        ASSERT_EQ(sections.size(), c.section != nullptr ? 2u : 1u);
        if (c.section != nullptr)
        {
            EXPECT_EQ(sections[1]->m_strName, c.section);
        }
        std::vector<std::unique_ptr<SongTags>> songs;
        // The result tells whether a player is linked, not whether songs were found: with iTunes
        // linked it is true and the list is empty.
        EXPECT_EQ(LoadSongItems(&songs), c.link != -1);
        if (c.link == 0)
        {
            EXPECT_TRUE(songs.empty()) << "no iTunes playlists";
        }
    }
}

// Needs no fixture, since the answer depends on nothing but the two arguments. The first value
// must be "true" in any case, and the leading number of the version must reach the wanted major
// version: "11.0.5721.5145" gives 11 and is enough for 11, "10.0" is not.
TEST(PlayerPresence, ALinkNeedsTheInstalledPlayerInAVersionThatCanBeLinked)
{
    const struct
    {
        // May hold fewer than two entries; a missing version makes the player unusable, as a
        // missing installed flag does.
        std::vector<std::u16string> values; // installed, version
        int major;
        bool usable;
    } cases[] = {
        {{u"TRUE", u"9.0.3.15"}, 8, true},
        {{u"true", u"7.7"}, 8, false},
        {{u"true", u"8"}, 8, true},
        {{u"True", u"11.0.5721.5145"}, 11, true},
        {{u"true", u"10.0"}, 11, false},
        {{u"true", u"12"}, 11, true},
        {{u"false", u"12.0"}, 11, false},
        {{u"", u"12.0"}, 11, false},
        {{u"true", u""}, 8, false},
        {{u"true"}, 8, false},
        {{}, 8, false},
        // The first non-empty part, trimmed, and its leading number.
        {{u"true", u" 9 .1"}, 8, true},
        {{u"true", u".9.1"}, 8, true},
        {{u"true", u"11b2.0"}, 11, true},
        {{u"true", u"v12.0"}, 11, false},
    };
    for (const auto& c : cases)
    {
        // The cases with one value or none have no version to print, so the size is checked before
        // the second value is read.
        EXPECT_EQ(IsPresenceUsable(c.values, c.major), c.usable)
            << (c.values.size() > 1 ? platform::base::Utf16ToUtf8(c.values[1]) : "") << " for "
            << c.major;
    }
}

// Runs the same test once per link. The parameter is the id prefix that ConnectPhone takes, so it
// decides both how the phone connects and what the test expects.
class PhoneTreeTest : public MediaTest, public ::testing::WithParamInterface<const char16_t*>
{
protected:
    // Compared as a view because the parameter is a plain pointer, and == on two pointers would
    // compare addresses instead of text.
    bool MassStorage() const { return std::u16string_view(GetParam()) == u"MSC:"; }
};

TEST_P(PhoneTreeTest, ThePhonesStorageShowsAsTrees)
{
    ASSERT_TRUE(Profiles().Load());
    ConnectPhone(GetParam());
    // A mass-storage phone gets its files through its folder on the disk, which is known only
    // after ConnectPhone. The portable phone gets nothing added, so the two songs and two photos
    // expected below must be in its fixture text.
    if (MassStorage())
    {
        PutMedia(MediaFile::Song, PhoneVolume() / "Music/Artist/one.mp3");
        PutMedia(MediaFile::Song, PhoneVolume() / "Music/Artist/two.mp3");
        PutMedia(MediaFile::Picture, PhoneVolume() / "Pictures/Holiday/cat.jpg");
        PutMedia(MediaFile::Picture, PhoneVolume() / "Pictures/dog.jpg");
        PutMedia(MediaFile::Song, PhoneVolume() / "Podcast/ep1.mp3");
        PutMedia(MediaFile::Song, PhoneVolume() / "Podcast/ep2.mp3");
        // The playlist names its episodes by paths from the root of the phone's storage, and the
        // tree gives them back in that form.
        WriteFile(
            PhoneVolume() / "mobile/podcast/Show.tsy",
            "[playlist]\nFile1=/Podcast/ep1.mp3\nFile2=/Podcast/ep2.mp3\nNumberOfEntries=2\n");
    }
    // The settings are selected from the connected phone before its managers are made. The file
    // name in the next check comes from the model "rw512" that ConnectPhone put into the record.
    ASSERT_TRUE(Profiles().SelectDeviceSettings(m_facade.GetCurrentDevice().get()));
    EXPECT_EQ(ApplicationValue(u"LastUsedDevice"), u"configs/rw512.config");
    CreateDeviceMediaMgts();

    EXPECT_EQ(ItemNames(*Phone(enumMediaKind_Music).GetSections()[0], true),
              std::vector<std::u16string>{u"My Music(2)"});
    const MediaSections& photos = Phone(enumMediaKind_Photo).GetSections();
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(ItemNames(*photos[1], true), std::vector<std::u16string>{u"My Photos(2)"});
    if (MassStorage())
    {
        // The photo folder itself first, as the library lists it.
        EXPECT_EQ(ItemNames(*photos[0], true),
                  (std::vector<std::u16string>{u"Pictures(1)", u"Holiday(1)"}));
        // Paths on the phone start at its storage root, unlike those of the PC's groups, which are
        // full paths on the disk.
        EXPECT_EQ(photos[0]->m_items[1]->m_strPath, u"/Pictures/Holiday");
        // The podcasts of the phone's playlists, one section per playlist
        // source, the episodes grouped by their album.
        const MediaSections& podcasts = Phone(enumMediaKind_Podcast).GetSections();
        // Gathered over all the sections, so the check does not depend on which of them the
        // episode was grouped into.
        std::vector<std::u16string> episodes;
        for (const auto& section : podcasts)
        {
            for (const auto& item : section->m_items)
            {
                if (item->m_bIsFile)
                {
                    episodes.push_back(item->m_strPath);
                }
            }
        }
        EXPECT_NE(std::find(episodes.begin(), episodes.end(), u"/Podcast/ep2.mp3"), episodes.end());
    }
    else
    {
        // The portable phone shows one folder group holding both photos.
        EXPECT_EQ(ItemNames(*photos[0], true), std::vector<std::u16string>{u"Pictures(2)"});
    }
    EXPECT_EQ(GetMediaMgt(enumMediaSide_Device, enumMediaKind_Map), nullptr) << "no fitness phone";

    RefreshStorageSummary(nullptr);
    const StorageSummary& summary = GetStorageSummary();
    // The mass-storage phone holds four MP3 files, but the two under Podcast are not counted as
    // songs.
    EXPECT_EQ(summary.strSongCount, u"2 Songs");
    EXPECT_EQ(summary.strPhotoCount, u"2 Photos");
    EXPECT_EQ(summary.strVideoCount, u"0 Videos");
    EXPECT_GT(summary.fCapacityMB, 0.0f);
    EXPECT_EQ(summary.strDevice, Profiles().GetShortModelName());
}

// The names are given by position because the parameters contain a colon, which a test name may
// not. Another link added to the values would need a name of its own here, since names in a suite
// must differ.
INSTANTIATE_TEST_SUITE_P(Links, PhoneTreeTest, ::testing::Values(u"MSC:", u"MTP:"),
                         [](const auto& info)
                         { return info.index == 0 ? "MassStorage" : "Portable"; });

// The device panel's free space is what the phone's volume tells: a
// volume its files fill shows no room, and what they take as other data.
TEST_F(MediaTest, AFullPhoneVolumeShowsNoFreeSpace)
{
    ASSERT_TRUE(Profiles().Load());
    ConnectPhone(u"MSC:");
    PutMedia(MediaFile::Song, PhoneVolume() / "Music/Artist/one.mp3");
    ASSERT_TRUE(Profiles().SelectDeviceSettings(m_facade.GetCurrentDevice().get()));
    CreateDeviceMediaMgts();
    RefreshStorageSummary(nullptr);
    // The volume of 1073741824 bytes is 1024 MB, and the single short song takes far less than the
    // 24 MB that would bring it to the limit.
    EXPECT_GT(GetStorageSummary().fFreeMB, 1000.0f) << "an empty phone of 1 GB";

    constexpr std::uintmax_t kVolumeBytes = 1073741824;
    // Summed before the filler exists, and over whatever is on the volume, not just the song put
    // there. Folders count as 0.
    std::uintmax_t held = 0;
    for (const auto& entry : stdfs::recursive_directory_iterator(PhoneVolume()))
    {
        held += entry.is_regular_file() ? entry.file_size() : 0;
    }
    // A file of the room left, without its blocks: the volume counts its size.
    {
        // The temporary stream creates the file and closes it at once; resize_file works only on a
        // file that exists.
        std::ofstream(PhoneVolume() / "filler.bin");
    }
    // Brings the sum of the file sizes to exactly the volume's size: held plus kVolumeBytes minus
    // held. The subtraction is unsigned, so the files already there must not exceed the volume.
    stdfs::resize_file(PhoneVolume() / "filler.bin", kVolumeBytes - held);
    // The summary keeps the values of its last refresh, so the filler shows only after another
    // one.
    RefreshStorageSummary(nullptr);
    const StorageSummary& summary = GetStorageSummary();
    EXPECT_EQ(summary.strFreeSize, u"0.0 B");
    EXPECT_EQ(summary.fFreeMB, 0.0f);
    // Exactly 1 GB is still written in MB, because a size has to exceed a unit to be written in
    // it.
    EXPECT_EQ(summary.strCapacity, u"1024.0 MB");
    // The filler is neither song, photo nor video, so nearly the whole 1024 MB falls to the other
    // data.
    EXPECT_GT(summary.fOtherMB, 1000.0f);
}

// The limits are strict: 1048576 bytes are exactly 1 MB and stay "1024.0 KB", and one byte more
// gives "1.0 MB". 1610612736 divided by 1073741824 is 1.5, hence "1.5 GB". A negative size is
// written like zero.
TEST(StorageSizes, AreWrittenInTheLargestUnitTheyExceed)
{
    const struct
    {
        INT64 bytes;
        const char16_t* text;
    } cases[] = {
        {0, u"0.0 B"},           {-5, u"0.0 B"},       {512, u"512.0 B"},
        {1048576, u"1024.0 KB"}, {1048577, u"1.0 MB"}, {1073741824, u"1024.0 MB"},
        {1610612736, u"1.5 GB"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(FormatStorageSize(c.bytes), c.text) << c.bytes;
    }
}
} // namespace
} // namespace tsy_settings_test
