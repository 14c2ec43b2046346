// M3U playlists through the exports: plain and extended files, both line
// ends, with and without a byte-order mark, relative paths; what the
// library writes is read again by the library and by another program's
// reading (a small Python reader).

#include "shelver_fixture.h"

namespace shelver_test
{
namespace
{
// A name in UTF-8 bytes beyond ASCII, which shows whether names survive reading and writing. Each
// hex escape ends at the first character that is not a hex digit, here t, a blank or a dot; a
// letter from a to f right behind one would be swallowed by it.
const std::string kOdd = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.mp3";

class M3uTest : public ShelverTest
{
protected:
    // The test framework calls only this override, so the fixture's own SetUp has to be called by
    // hand, and before files are made. Each file holds its own name as content.
    void SetUp() override
    {
        ShelverTest::SetUp();
        for (const std::string& name : {std::string("a.mp3"), std::string("b.mp3"),
                                        std::string("c.mp3"), std::string("Sub/d.mp3"), kOdd})
        {
            Make(name, name);
        }
    }
    std::string Entry(const std::string& relative) const { return PathU8(relative); }
    // Relative entries count from the folder the playlist file lies in, not from the working
    // directory, so the path is worked out from the lists folder.
    std::string Relative(const std::string& relative) const
    {
        return stdfs::relative(m_music / relative, m_root.Root() / "lists").string();
    }
    // Keeps the order given, because the order of the entries is part of what the playlist tests
    // check.
    std::vector<std::u16string> Wide(const std::vector<std::string>& relatives) const
    {
        std::vector<std::u16string> paths;
        for (const std::string& relative : relatives)
        {
            paths.push_back(U16(Entry(relative)));
        }
        return paths;
    }
    // The entries another program reads from a playlist file.
    std::string ReadByPython(const std::string& name)
    {
        const std::string script =
            std::string(CORVANA_SOURCE_DIR) + "/lib/categories/tests/read_m3u.py";
        const std::string output = (m_root.Root() / "parsed.txt").string();
        // The quotes keep paths with blanks in one piece for the shell. The output goes to a file
        // because std::system returns only a status; each call overwrites the result of the one
        // before.
        const std::string command =
            "python3 '" + script + "' '" + U8(Lists(name)) + "' > '" + output + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return Read(output);
    }
    void* OpenM3u() { return OpenPlaylists(u".m3u"); }
};

// Puts the line end behind every line, the last included, so two lines a and b give "a\r\nb\r\n"
// and an empty list gives an empty text.
std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n")
{
    std::string text;
    for (const std::string& line : lines)
    {
        text += line + end;
    }
    return text;
}

TEST_F(M3uTest, FilesOfEveryFormAreReadAndSavedWithWhatTheySaid)
{
    struct Case
    {
        const char* pszWhat;
        const char* pszBom;
        const char* pszEnd;
        // The lines are written to the file as they stand, while shown lists, relative to the
        // music folder and in order, the files the session must make of them.
        std::vector<std::string> lines;
        std::vector<std::string> shown;
    };
    const std::string a = Entry("a.mp3");
    const std::string b = Entry("b.mp3");
    const std::string odd = Entry(kOdd);
    const std::vector<Case> cases = {
        {"plain, CR LF", "", "\r\n", {a, b}, {"a.mp3", "b.mp3"}},
        {"plain, LF", "", "\n", {a, odd}, {"a.mp3", kOdd}},
        {"plain with a byte-order mark", "\xEF\xBB\xBF", "\n", {b, a}, {"b.mp3", "a.mp3"}},
        {"extended, CR LF",
         "",
         "\r\n",
         {"#EXTM3U", "#EXTINF:123,Artist - A", a, "#EXTINF:-1," + kOdd, odd},
         {"a.mp3", kOdd}},
        {"extended, LF, with a byte-order mark",
         "\xEF\xBB\xBF",
         "\n",
         {"#EXTM3U", "#EXTINF:5,B", b, "# a comment at the end"},
         {"b.mp3"}},
        {"relative paths",
         "",
         "\r\n",
         {"#EXTM3U", "#EXTINF:1,A", Relative("a.mp3"), "./" + Relative("Sub/d.mp3")},
         {"a.mp3", "Sub/d.mp3"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        WriteList("Mix.m3u", c.pszBom + Lines(c.lines, c.pszEnd));
        void* session = OpenM3u();
        const ItemID mix = Playlist(session, u"Mix");
        ASSERT_NE(mix, 0u);
        EXPECT_EQ(Paths(session, mix), Wide(c.shown));
        ASSERT_NE(api.InsertMedia(session, mix, U16(Entry("c.mp3")).c_str()), 0u);
        ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
        // The expected file is the old lines plus the new entry as a full path. Nothing old is
        // rewritten: relative entries stay relative, and a comment at the end stays where it was,
        // with the new entry after it. The new entry gets no information line, even in an extended
        // file.
        std::vector<std::string> saved = c.lines;
        saved.push_back(Entry("c.mp3"));
        EXPECT_EQ(ReadList("Mix.m3u"), Lines(saved))
            << "UTF-8 without a byte-order mark, CR LF, every line kept";
        std::string parsed;
        for (const std::string& relative : c.shown)
        {
            // The other reader is expected to give full paths, one to a line and without comments,
            // so relative entries must appear resolved here although the file keeps them relative.
            parsed += Entry(relative) + "\n";
        }
        EXPECT_EQ(ReadByPython("Mix.m3u"), parsed + Entry("c.mp3") + "\n");
        // Closing first makes sure that the second session shows what the file says and not what
        // the first one still had in memory. It also leaves the file free for the next case to
        // overwrite.
        Close(session);
        session = OpenM3u();
        std::vector<std::string> again = c.shown;
        again.push_back("c.mp3");
        EXPECT_EQ(Paths(session, Playlist(session, u"Mix")), Wide(again));
        Close(session);
    }
}

TEST_F(M3uTest, InformationLinesMoveAndGoWithTheirEntries)
{
    WriteList("Mix.m3u", Lines({"#EXTM3U", "#EXTINF:1,A", Entry("a.mp3"), "#EXTINF:2,B",
                                Entry("b.mp3"), "#EXTINF:3,C", Entry("c.mp3")}));
    void* session = OpenM3u();
    const ItemID mix = Playlist(session, u"Mix");
    ASSERT_EQ(api.GetNum(session, mix, 0), 3);
    ASSERT_TRUE(api.Sort(session, mix, 0, 1)) << "manual order";
    // The order goes from A, B, C to C, A, B, so the child at index 1 removed next is a.mp3 and C,
    // B remain. Each information line has to follow the entry below it, while the header stays at
    // the top.
    ASSERT_TRUE(api.ChangeItemOrder(session, mix, 2, 0));
    ASSERT_EQ(api.RemoveMedia(session, mix, Child(session, mix, 1)), 1) << "a.mp3 goes";
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    EXPECT_EQ(ReadList("Mix.m3u"),
              Lines({"#EXTM3U", "#EXTINF:3,C", Entry("c.mp3"), "#EXTINF:2,B", Entry("b.mp3")}));
}

TEST_F(M3uTest, LinesThatNameNoFileStayInTheirPlace)
{
    const std::vector<std::string> lines = {
        "#EXTM3U",
        "#EXTINF:9,Gone",
        Entry("gone.mp3"),
        "  " + Entry("a.mp3"),
        Entry("b.mp3"),
        "http://radio.example/stream",
        "#",
    };
    WriteList("Mix.m3u", Lines(lines));
    void* session = OpenM3u();
    const ItemID mix = Playlist(session, u"Mix");
    EXPECT_EQ(Paths(session, mix), Wide({"b.mp3"}))
        << "a line with leading blanks is taken whole and names no file";
    ASSERT_NE(api.InsertMedia(session, mix, U16(Entry("c.mp3")).c_str()), 0u);
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    // Six of the seven lines show nothing in the session, and all of them come back in their old
    // places. The new entry goes behind the last line, not behind the last shown entry.
    EXPECT_EQ(ReadList("Mix.m3u"),
              Lines({"#EXTM3U", "#EXTINF:9,Gone", Entry("gone.mp3"), "  " + Entry("a.mp3"),
                     Entry("b.mp3"), "http://radio.example/stream", "#", Entry("c.mp3")}));
}

TEST_F(M3uTest, PlaylistFilesAreFoundByTheirExtension)
{
    // The extension is compared without regard to case, so this one counts as a playlist, whereas
    // Other.pls is left out although its content is a proper list.
    WriteList("Loud.M3U", Lines({Entry("a.mp3")}));
    WriteList(".m3u", Lines({Entry("a.mp3")}));
    WriteList("Hash.m3u", Lines({"#"}));
    WriteList("Other.pls", "[Playlist]\r\nFile1=" + Entry("a.mp3") + "\r\n");
    void* session = OpenM3u();
    std::vector<std::u16string> names = Labels(session, api.GetRootID(session), true);
    // The order of the categories is not what is tested, so the labels are sorted; the empty label
    // of the library then comes first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"", u"Hash", u"Loud"}))
        << "the library and two playlists; a file whose whole name is the extension is none";
    // A file with nothing but a comment sign is still a playlist, only one without items.
    EXPECT_EQ(api.GetNum(session, Playlist(session, u"Hash"), 0), 0);
    EXPECT_EQ(api.GetNum(session, Playlist(session, u"Loud"), 0), 1);
}

TEST_F(M3uTest, NewAndEmptiedPlaylistsAreEmptyFiles)
{
    void* session = OpenM3u();
    const ItemID mix = api.NewCategory(session, api.GetRootID(session), u"New");
    ASSERT_NE(mix, 0u);
    // A new playlist has no header line, so its file is empty, and after the last entry is removed
    // and saved it must be empty again.
    EXPECT_EQ(ReadList("New.m3u"), "");
    const ItemID a = api.InsertMedia(session, mix, U16(Entry(kOdd)).c_str());
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    EXPECT_EQ(ReadByPython("New.m3u"), Entry(kOdd) + "\n");
    ASSERT_EQ(api.RemoveMedia(session, mix, a), 1);
    // The removal changes the list in the session; this call writes it, so it has to come before
    // the file is read.
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    EXPECT_EQ(ReadList("New.m3u"), "");
}

} // namespace
} // namespace shelver_test
