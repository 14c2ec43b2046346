// PLS files written and read through the exports, broken inputs included,
// and the ".attr" side files of playlists.

#include "shelver_fixture.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace shelver_test
{
namespace
{
// Kills a child process and waits for it.
void KillAndWait(pid_t child)
{
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting makes sure the child has ended before the caller looks at the files, and leaves no
    // zombie behind. SIGKILL cannot be caught, so the child gets no chance to clean up.
    waitpid(child, &status, 0);
}

// Tests put playlist files in the lists folder, open a session on them and compare either the
// paths it shows or the exact bytes it writes back.
class PlaylistFileTest : public ShelverTest
{
protected:
    void SetUp() override
    {
        ShelverTest::SetUp();
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "Sub/d.mp3"})
        {
            Make(name, name);
        }
        // This name mixes two-byte and three-byte UTF-8 sequences. A hex escape swallows every hex
        // digit that follows it, so each one here is ended by a character that is none: "t", a
        // blank, a dot or the next backslash.
        Make("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.mp3", "non-ascii");
    }

    // The entries a file written by the test reads as.
    std::vector<std::u16string> ReadBack(const std::string& bytes, bool unique = false)
    {
        // The file has to be there before the session opens, and each call writes over the Mix.pls
        // of the call before.
        WriteList("Mix.pls", bytes);
        void* session = OpenPlaylists(u".pls", unique);
        return Paths(session, Playlist(session, u"Mix"));
    }
    // A file's full path in UTF-8, as a playlist line holds it; U16 of it is the form in which
    // Paths gives it back.
    std::string Entry(const std::string& relative) const { return PathU8(relative); }
};

TEST_F(PlaylistFileTest, APlaylistIsWrittenAsPlsLines)
{
    void* session = OpenPlaylists();
    const ItemID mix = api.NewCategory(session, api.GetRootID(session), u"Mix");
    ASSERT_NE(mix, 0u);
    EXPECT_EQ(ReadList("Mix.pls"), "[Playlist]\r\nNumberOfEntries=0\r\nVersion=2\r\n")
        << "a new playlist holds the empty form";
    // The names are inserted out of alphabetical order, so the File1 to File3 lines checked below
    // show that insertion order is kept.
    for (const char* name : {"b.mp3", "a.mp3", "Sub/d.mp3"})
    {
        ASSERT_NE(api.InsertMedia(session, mix, U16(PathU8(name)).c_str()), 0u) << name;
    }
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    EXPECT_EQ(ReadList("Mix.pls"),
              "[Playlist]\r\nFile1=" + Entry("b.mp3") + "\r\nFile2=" + Entry("a.mp3") +
                  "\r\nFile3=" + Entry("Sub/d.mp3") + "\r\nNumberOfEntries=3\r\nVersion=2\r\n");
    // Writing the file also settles the pending change; otherwise the playlist would still ask to
    // be saved.
    EXPECT_FALSE(api.IsNeedUpdatePlaylistFile(session, mix));
}

TEST_F(PlaylistFileTest, NonAsciiNamesGoOutAsUtf8AndComeBack)
{
    const std::string name = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.mp3";
    void* session = OpenPlaylists();
    // The playlist's own name is non-ASCII as well: U+00C4 has to become the bytes C3 84 in the
    // file name.
    const ItemID mix = api.NewCategory(session, api.GetRootID(session), u"Mix \u00C4");
    ASSERT_NE(mix, 0u);
    ASSERT_NE(api.InsertMedia(session, mix, U16(PathU8(name)).c_str()), 0u);
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    EXPECT_NE(ReadList("Mix \xC3\x84.pls").find("File1=" + Entry(name) + "\r\n"),
              std::string::npos);
    // The session is closed and opened again so that the paths come from the file and not from
    // what the first session held in memory.
    Close(session);
    session = OpenPlaylists();
    EXPECT_EQ(Paths(session, Playlist(session, u"Mix \u00C4")),
              (std::vector<std::u16string>{U16(PathU8(name))}));
}

// Builds one "key=value" line. The end can be replaced, which lets the cases below use a bare line
// feed, a bare carriage return or no line end at all.
std::string Line(const std::string& key, const std::string& value, const char* end = "\r\n")
{
    return key + "=" + value + end;
}

TEST_F(PlaylistFileTest, BrokenAndForeignFilesAreReadWhole)
{
    const std::string a = Entry("a.mp3");
    const std::string b = Entry("b.mp3");
    const std::string c = Entry("c.mp3");
    // Each case is a description and the file's bytes. In the second, File2=a, file1=b and File1=c
    // must read as a, b, c: the order of the lines counts and not their numbers, the key's case is
    // ignored, a repeated number drops nothing, and Title and Length lines are no entries.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no header line", Line("File1", a) + Line("File2", b)},
        {"numbered in disorder, with titles", "[playlist]\r\n" + Line("File2", a) +
                                                  Line("Title2", "x") + Line("Length2", "-1") +
                                                  Line("file1", b) + Line("File1", c)},
        {"an empty line between entries",
         "[Playlist]\r\n" + Line("File1", a) + Line("File2", b) + "\r\n" + Line("File3", c)},
        {"a last line without its end",
         "[Playlist]\r\n" + Line("File1", a) + Line("File2", b) + Line("File3", c, "")},
        {"line feeds only", "[Playlist]\n" + Line("File1", a, "\n") + Line("File2", b, "\n")},
        {"bare carriage returns",
         "[Playlist]\r" + Line("File1", a, "\r") + Line("File2", b, "\r") + Line("File3", c, "\r")},
        {"a byte-order mark", "\xEF\xBB\xBF[Playlist]\r\n" + Line("File1", a)},
        {"blanks before the value", "[Playlist]\r\nFile1=  \t" + a + "\r\n"},
    };
    // Matched to the cases by position, so a case added, removed or moved above needs the same
    // change here; the loop runs over the number of cases and indexes this list with it.
    const std::vector<std::vector<std::string>> expected = {
        {a, b}, {a, b, c}, {a, b, c}, {a, b, c}, {a, b}, {a, b, c}, {a}, {a},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        std::vector<std::u16string> wanted;
        for (const std::string& path : expected[i])
        {
            wanted.push_back(U16(path));
        }
        EXPECT_EQ(ReadBack(cases[i].second), wanted) << cases[i].first;
    }
}

TEST_F(PlaylistFileTest, ALongPlaylistIsReadAndSavedWhole)
{
    // Longer than the read window of a plug-in that cannot say it reads at
    // any position.
    const char* const names[] = {"a.mp3", "b.mp3", "c.mp3"};
    std::string content = "[Playlist]\r\n";
    constexpr int kEntries = 4000;
    for (int i = 0; i < kEntries; ++i)
    {
        // Line numbers start at 1 while i starts at 0, and the three names take turns: File1 is
        // a.mp3, File2 is b.mp3, File3 is c.mp3, File4 is a.mp3 again.
        content += Line("File" + std::to_string(i + 1), Entry(names[i % 3]));
    }
    // 131072 bytes over 4000 entries is about 33 bytes a line. Should the test folder's path ever
    // be too short for that, the test stops here and does not pass without having crossed the
    // window.
    ASSERT_GT(content.size(), 131072u);
    WriteList("Long.pls", content);
    void* session = OpenPlaylists();
    const ItemID list = Playlist(session, u"Long");
    ASSERT_EQ(api.GetNum(session, list, 0), kEntries);
    ASSERT_NE(api.InsertMedia(session, list, U16(Entry("Sub/d.mp3")).c_str()), 0u);
    ASSERT_EQ(api.UpdatePlaylistFile(session, list), 1);
    const std::string saved = ReadList("Long.pls");
    // The last old entry is number 4000 with index 3999, and 3999 % 3 is 0, so it names a.mp3.
    // Finding it, and the inserted file as number 4001, shows that the tail was neither lost nor
    // renumbered.
    EXPECT_NE(saved.find(Line("File" + std::to_string(kEntries), Entry(names[(kEntries - 1) % 3]))),
              std::string::npos);
    EXPECT_NE(saved.find(Line("File" + std::to_string(kEntries + 1), Entry("Sub/d.mp3"))),
              std::string::npos);
}

TEST_F(PlaylistFileTest, Utf16FilesAreRead)
{
    for (bool bigEndian : {false, true})
    {
        const std::u16string text = u"[Playlist]\r\nFile1=" + U16(Entry("a.mp3")) + u"\r\nFile2=" +
                                    U16(Entry("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.mp3")) +
                                    u"\r\nNumberOfEntries=2\r\n";
        // The byte-order mark tells the reader the order: FE FF for big-endian, FF FE for
        // little-endian.
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t unit : text)
        {
            // Units are split by value, so the result does not depend on the machine's own byte
            // order. "F" is 0x0046 and becomes 46 00 in little-endian and 00 46 in big-endian.
            const char low = static_cast<char>(unit & 0xFF);
            const char high = static_cast<char>(unit >> 8);
            // The braces build a string of exactly two characters, so the zero byte of an ASCII
            // unit is kept; a C string would end at it.
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        EXPECT_EQ(ReadBack(bytes).size(), 2u) << (bigEndian ? "big-endian" : "little-endian");
    }
}

TEST_F(PlaylistFileTest, RelativePathsNameFilesBesideThePlaylist)
{
    // The path is worked out from the lists folder, because a relative entry is resolved against
    // the folder of its playlist and not against the working directory. The second line spells the
    // same path with "./" in front, and both must come back as the same full path.
    const std::string relative =
        stdfs::relative(m_music / "a.mp3", m_root.Root() / "lists").string();
    EXPECT_EQ(ReadBack("[Playlist]\r\nFile1=" + relative + "\r\nFile2=./" + relative + "\r\n"),
              (std::vector<std::u16string>{U16(Entry("a.mp3")), U16(Entry("a.mp3"))}));
}

TEST_F(PlaylistFileTest, EntriesThatCannotBeShownStayInTheFile)
{
    // Four entries cannot be shown, each for its own reason: the file is missing, its type is not
    // in the library's filter, the path is a Windows one, or its bytes are not valid UTF-8. In the
    // last, E9 would open a three-byte sequence but a dot follows.
    const std::string gone = Entry("gone.mp3");
    const std::string text = Entry("notes.txt");
    const std::string windows = "C:\\Music\\old.mp3";
    const std::string latin1 = PathU8("caf\xE9.mp3");
    WriteList("Mix.pls", "[Playlist]\r\n" + Line("File1", gone) + Line("File2", Entry("a.mp3")) +
                             Line("File3", text) + Line("File4", windows) + Line("File5", latin1) +
                             Line("File6", Entry("b.mp3")) + "NumberOfEntries=6\r\nVersion=2\r\n");
    void* session = OpenPlaylists();
    const ItemID mix = Playlist(session, u"Mix");
    // Two of the six entries are shown, yet the other four keep their places in the file.
    EXPECT_EQ(Paths(session, mix),
              (std::vector<std::u16string>{U16(Entry("a.mp3")), U16(Entry("b.mp3"))}));
    // The new entry is the third one shown but must be written as File7, behind the hidden ones,
    // and NumberOfEntries counts those too.
    ASSERT_NE(api.InsertMedia(session, mix, U16(Entry("c.mp3")).c_str()), 0u);
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    EXPECT_EQ(ReadList("Mix.pls"),
              "[Playlist]\r\n" + Line("File1", gone) + Line("File2", Entry("a.mp3")) +
                  Line("File3", text) + Line("File4", windows) + Line("File5", latin1) +
                  Line("File6", Entry("b.mp3")) + Line("File7", Entry("c.mp3")) +
                  "NumberOfEntries=7\r\nVersion=2\r\n")
        << "saving keeps every entry that was in the file, in its place";
}

TEST_F(PlaylistFileTest, UniqueEntriesShowAFileOnce)
{
    const std::string twice =
        "[Playlist]\r\n" + Line("File1", Entry("a.mp3")) + Line("File2", Entry("a.mp3"));
    // The last argument asks for unique entries: the same two lines give one entry with it and two
    // without.
    EXPECT_EQ(ReadBack(twice, true).size(), 1u);
    EXPECT_EQ(ReadBack(twice, false).size(), 2u);
}

TEST_F(PlaylistFileTest, AFailedSaveKeepsTheOldFileAndTheChange)
{
    WriteList("Mix.pls", "[Playlist]\r\n" + Line("File1", Entry("a.mp3")));
    void* session = OpenPlaylists();
    const BYTE off = 0;
    ASSERT_EQ(api.SetItemAttribute(session, api.GetRootID(session), 10, &off), 0);
    const ItemID mix = Playlist(session, u"Mix");
    ASSERT_NE(api.InsertMedia(session, mix, U16(Entry("b.mp3")).c_str()), 0u);
    {
        // Eight bytes are fewer than the ten of the "[Playlist]" header, so no form of the
        // playlist fits. The limit ends with this block, before the save that has to succeed.
        FileSizeLimit full(8);
        EXPECT_EQ(api.UpdatePlaylistFile(session, mix), 0);
        EXPECT_EQ(api.SaveChanges(session, nullptr), E_FAIL) << "the failure is passed on";
    }
    // The old file has no NumberOfEntries line, which any completed save would have added, so
    // equality shows that it was left as it was.
    EXPECT_EQ(ReadList("Mix.pls"), "[Playlist]\r\n" + Line("File1", Entry("a.mp3")));
    // No edit is made between the failed save and this one: the insertion must have stayed pending
    // for it to be written now.
    EXPECT_EQ(api.SaveChanges(session, nullptr), S_OK);
    EXPECT_NE(ReadList("Mix.pls").find(Line("File2", Entry("b.mp3"))), std::string::npos);
}

TEST_F(PlaylistFileTest, AFileThatCannotBeReadIsNeverWrittenOver)
{
    const std::string content = "[Playlist]\r\n" + Line("File1", Entry("a.mp3"));
    WriteList("Mix.pls", content);
    // Hidden before the session opens, so that the playlist is listed but its content is never
    // read.
    HideFilePlugin();
    void* session = OpenPlaylists();
    const ItemID mix = Playlist(session, u"Mix");
    EXPECT_EQ(api.GetNum(session, mix, 0), 0) << "without the file plug-in nothing is read";
    ASSERT_NE(api.InsertMedia(session, mix, U16(Entry("b.mp3")).c_str()), 0u);
    // The session holds b.mp3 and knows nothing of the a.mp3 in the file. Writing would lose that
    // entry, so the save is refused even though the insertion itself was accepted.
    EXPECT_EQ(api.UpdatePlaylistFile(session, mix), 0);
    EXPECT_EQ(ReadList("Mix.pls"), content);
    EXPECT_NE(api.NewCategory(session, api.GetRootID(session), u"New"), 0u)
        << "a new playlist is written all the same";
}

// A playlist file holds one entry per line, and its readers drop tabs: a
// name with a line end or a tab in it would come back as another entry, or
// as none. Such a name is refused with an error the caller can read, and
// the file keeps only what it can give back.
TEST_F(PlaylistFileTest, NamesALineCannotCarryAreRefused)
{
    const std::vector<std::string> names = {"line\nfeed.mp3", "carriage\rreturn.mp3",
                                            "with\ttab.mp3"};
    for (const std::string& name : names)
    {
        Make(name);
    }
    // Beside the playlists, where a split line would name it.
    stdfs::create_directories(U8(Lists()));
    // Split at its line feed, the first name would leave "feed.mp3" alone on a line, which in an
    // ".m3u" list is a relative path to this file. Without the file such an entry would not be
    // shown and the mistake could pass unseen. The temporary stream closes at the end of the
    // statement, so the file is complete.
    std::ofstream(U8(Lists("feed.mp3"))) << "x";
    for (const char16_t* kind : {u".pls", u".m3u"})
    {
        SCOPED_TRACE(U8(kind));
        void* session = OpenPlaylists(kind);
        const ItemID mix = api.NewCategory(session, api.GetRootID(session), u"Mix");
        ASSERT_NE(mix, 0u);
        for (const std::string& name : names)
        {
            EXPECT_EQ(api.InsertMedia(session, mix, U16(PathU8(name)).c_str()), 0u) << name;
            EXPECT_EQ(api.GetLastError(session), ERROR_INVALID_NAME) << name;
        }
        const ItemID a = api.InsertMedia(session, mix, U16(PathU8("a.mp3")).c_str());
        ASSERT_NE(a, 0u);
        // A rename could bring in the same characters by another way, so it is checked as well,
        // and it must be refused before the file on disk is touched.
        EXPECT_FALSE(api.RenameMedia(session, a, u"new\nname"));
        EXPECT_EQ(api.GetLastError(session), ERROR_INVALID_NAME);
        EXPECT_TRUE(stdfs::exists(PathU8("a.mp3"))) << "the file keeps its name";
        // The refusals must not leave the playlist unable to save: the one good entry is still
        // written.
        ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
        const std::string file = ReadList(std::string("Mix") + U8(kind));
        EXPECT_EQ(file.find("feed"), std::string::npos) << file;
        Close(session);
        // A new session reads the saved file, which proves that a.mp3 comes back as the single
        // entry.
        session = OpenPlaylists(kind);
        EXPECT_EQ(Paths(session, Playlist(session, u"Mix")),
                  (std::vector<std::u16string>{U16(PathU8("a.mp3"))}));
        Close(session);
    }
}

// A playlist file that is a symbolic link (to a playlist kept elsewhere)
// stays a link when it is saved: the file it names gets the new content.
TEST_F(PlaylistFileTest, SavingAPlaylistThatIsALinkWritesTheFileItNames)
{
    const stdfs::path elsewhere = m_root.Root() / "elsewhere";
    stdfs::create_directories(elsewhere);
    const std::string empty = "[Playlist]\r\nNumberOfEntries=0\r\nVersion=2\r\n";
    std::ofstream(elsewhere / "Far.pls") << empty;
    std::ofstream(elsewhere / "Near.pls") << empty;
    stdfs::create_directories(U8(Lists()));
    stdfs::create_symlink(elsewhere / "Far.pls", U8(Lists("Far.pls")));
    // A relative target is resolved from the folder that holds the link, here the lists folder.
    // Far.pls has an absolute target, so both ways of naming the file are covered.
    stdfs::create_symlink("../elsewhere/Near.pls", U8(Lists("Near.pls")));
    void* session = OpenPlaylists();
    for (const char* name : {"Far", "Near"})
    {
        SCOPED_TRACE(name);
        const ItemID list = Playlist(session, U16(name));
        ASSERT_NE(list, 0u);
        ASSERT_NE(api.InsertMedia(session, list, U16(PathU8("a.mp3")).c_str()), 0u);
        ASSERT_EQ(api.UpdatePlaylistFile(session, list), 1);
        const std::string file = std::string(name) + ".pls";
        // Replacing the path with a freshly written file would turn the link into a regular file
        // and leave the old content in the file it named.
        EXPECT_TRUE(stdfs::is_symlink(U8(Lists(file))));
        EXPECT_EQ(Read(elsewhere / file), "[Playlist]\r\nFile1=" + Entry("a.mp3") +
                                              "\r\nNumberOfEntries=1\r\nVersion=2\r\n");
        EXPECT_EQ(Text(session, list, 3), Lists(file)) << "the playlist keeps its own path";
    }
}

// A save that is killed on its way leaves nothing in the user's temporary
// folder, and what it left beside the playlist goes with the next save;
// the playlist is always either the old file or the new one.
TEST_F(PlaylistFileTest, KilledSavesLeaveNoTemporaryFiles)
{
    WriteList("Mix.pls", "[Playlist]\r\nFile1=" + Entry("a.mp3") + "\r\n");
    // This folder is listed at the end together with the lists folder, and nothing may be left in
    // it.
    const stdfs::path temp = *platform::fs::GetKnownFolder(platform::fs::KnownFolder::Temp, true);
    // Twenty children are killed after 40 to 173 milliseconds (40 + 7 * 19), so that the kills
    // fall at different points of opening, editing and saving.
    for (int kill = 0; kill < 20; ++kill)
    {
        // The parent has opened no session in this test yet, so the child shares none with it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            void* session = OpenPlaylists();
            const ItemID mix = Playlist(session, u"Mix");
            // The loop has no end: the child leaves it by being killed and never runs on into the
            // parent's part of the test. Round 0 inserts c.mp3, round 1 b.mp3 and so on, and a
            // save follows each insertion so that there is always something new to write.
            for (int round = 0;; ++round)
            {
                api.InsertMedia(session, mix, U16(PathU8(round % 2 ? "b.mp3" : "c.mp3")).c_str());
                api.UpdatePlaylistFile(session, mix);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 7 * kill));
        KillAndWait(child);
    }
    // rfind with position 0 matches only at the start of the text. The first entry is never
    // edited, so it must head the file however many rounds were saved.
    EXPECT_EQ(ReadList("Mix.pls").rfind("[Playlist]\r\nFile1=" + Entry("a.mp3") + "\r\n", 0), 0u)
        << "the playlist is whole";
    void* session = OpenPlaylists();
    // One complete save is made before the folders are listed, since that is what clears away what
    // killed saves left beside the playlist.
    ASSERT_EQ(api.UpdatePlaylistFile(session, Playlist(session, u"Mix")), 1);
    std::vector<std::string> left;
    for (const stdfs::path& folder : {temp, stdfs::path(U8(Lists()))})
    {
        for (const auto& entry : stdfs::directory_iterator(folder))
        {
            left.push_back(entry.path().filename().string());
        }
    }
    // One list is filled from both folders, so this demands an empty temporary folder and nothing
    // but the playlist in the other.
    EXPECT_EQ(left, std::vector<std::string>{"Mix.pls"});
}

TEST_F(PlaylistFileTest, AnotherProgramsPlsParserReadsOurFiles)
{
    void* session = OpenPlaylists();
    const ItemID mix = api.NewCategory(session, api.GetRootID(session), u"Shared");
    const std::string odd = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.mp3";
    for (const std::string& name : {std::string("a.mp3"), odd, std::string("Sub/d.mp3")})
    {
        ASSERT_NE(api.InsertMedia(session, mix, U16(PathU8(name)).c_str()), 0u);
    }
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    const std::string script =
        std::string(CORVANA_SOURCE_DIR) + "/lib/categories/tests/read_pls.py";
    const std::string output = (m_root.Root() / "parsed.txt").string();
    // The single quotes keep blanks in the paths from splitting the arguments, and the redirection
    // puts the script's output where the test can read it.
    const std::string command =
        "python3 '" + script + "' '" + U8(Lists("Shared.pls")) + "' > '" + output + "'";
    // A status other than 0 also comes back when python3 cannot be started, so the test needs it
    // on the machine.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(Read(output), Entry("a.mp3") + "\n" + Entry(odd) + "\n" + Entry("Sub/d.mp3") + "\n");
}

// Adds one playlist, Mix, with a single entry, so that each test can look for Mix.attr beside
// Mix.pls.
class SideFileTest : public PlaylistFileTest
{
protected:
    void SetUp() override
    {
        PlaylistFileTest::SetUp();
        WriteList("Mix.pls", "[Playlist]\r\n" + Line("File1", Entry("a.mp3")));
    }
};

TEST_F(SideFileTest, ClearingBitTwelveWritesTheStateWord)
{
    void* session = OpenPlaylists();
    const ItemID mix = Playlist(session, u"Mix");
    EXPECT_TRUE(api.SetOperateState(session, mix, 3, 1)) << "setting a bit writes nothing";
    EXPECT_FALSE(stdfs::exists(U8(Lists("Mix.attr"))));
    EXPECT_TRUE(api.SetOperateState(session, mix, 12, 0));
    // After the four letters comes the state word, lowest byte first: FF EF 00 00 is 0x0000EFFF,
    // sixteen set bits without bit 12 (0x1000). The length 8 is given because the text holds zero
    // bytes, at which a plain C string would end.
    EXPECT_EQ(ReadList("Mix.attr"), std::string("rtta\xFF\xEF\x00\x00", 8));
    EXPECT_TRUE(api.SetOperateState(session, mix, 9, 0));
    // Clearing bit 9 (0x0200) takes 0xEFFF to 0xEDFF, so the second byte goes from EF to ED and
    // bit 12 stays clear.
    EXPECT_EQ(ReadList("Mix.attr"), std::string("rtta\xFF\xED\x00\x00", 8))
        << "clearing bit 9 through the session writes it too";
}

TEST_F(SideFileTest, ListingThePlaylistsReadsBitsZeroToEleven)
{
    // The word is 5, which has bits 0 and 2 set and the rest clear.
    WriteList("Mix.attr", std::string("rtta\x05\x00\x00\x00", 8));
    void* session = OpenPlaylists();
    const ItemID mix = Playlist(session, u"Mix");
    std::string bits;
    for (int bit = 0; bit < 16; ++bit)
    {
        bits += api.CheckOperateState(session, mix, bit) ? '1' : '0';
    }
    // The first character is bit 0. Bits 0 to 11 follow the file, while bits 12 to 15 are still
    // set although the file has them clear.
    EXPECT_EQ(bits, "1010000000001111");
}

TEST_F(SideFileTest, ShortOrForeignSideFilesAreIgnored)
{
    // The first content ends after two of the word's four bytes; the second has the full length
    // but begins with other letters.
    for (const std::string& content :
         {std::string("rtta\x05\x00", 6), std::string("attr\x05\x00\x00\x00", 8)})
    {
        WriteList("Mix.attr", content);
        void* session = OpenPlaylists();
        // Both words have bit 1 clear, so finding it set shows that the file was not applied.
        EXPECT_TRUE(api.CheckOperateState(session, Playlist(session, u"Mix"), 1));
        Close(session);
    }
}

TEST_F(SideFileTest, TheLibraryHasNoSideFile)
{
    void* session = OpenPlaylists();
    const ItemID library = Child(session, api.GetRootID(session), 0, true);
    // The same call that writes Mix.attr for a playlist succeeds here too, but must leave no such
    // file in the music folder.
    EXPECT_TRUE(api.SetOperateState(session, library, 12, 0));
    for (const auto& entry : stdfs::directory_iterator(m_music))
    {
        EXPECT_NE(entry.path().extension(), ".attr") << entry.path();
    }
}

TEST_F(SideFileTest, AutoSaveWritesAPendingChangeBeforeCounting)
{
    void* session = OpenPlaylists();
    const ItemID mix = Playlist(session, u"Mix");
    ASSERT_NE(api.InsertMedia(session, mix, U16(Entry("b.mp3")).c_str()), 0u);
    // No save is asked for here. Counting the playlist writes the pending insertion, so the file
    // is read after the count.
    EXPECT_EQ(api.GetNum(session, mix, 0), 2);
    EXPECT_NE(ReadList("Mix.pls").find(Line("File2", Entry("b.mp3"))), std::string::npos);
}
} // namespace
} // namespace shelver_test
