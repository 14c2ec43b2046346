/*
 * Tests how the metadata service reads audio CDs, with a cue sheet and its raw audio standing in
 * for a disc. NMetadata_GetCDMetadata turns a list of drives into one XML file, and a track URI
 * that names the drive, the track and that file is then resolved through NMetadata_GetMetadata.
 * The first test takes both steps in a row; the last writes the XML by hand, so that the URI step
 * is checked without a disc.
 */
#include "lib/metadata/tests/tagwell_fixture.h"

#include <tinyxml2.h>

namespace tagwell::testing
{
namespace
{
// A disc image of two two-second tracks (150 blocks each) with CD text,
// as a cue sheet and its raw audio.
class AudioCD : public TagwellTest
{
protected:
    void SetUp() override
    {
        TagwellTest::SetUp();
        std::filesystem::create_directories(Disc().parent_path());
        const auto audio = Disc().parent_path() / "disc.bin";
        // The samples carry no header, as the BINARY entry of the cue sheet needs. Four seconds of
        // 44,100 Hz in two 16-bit channels are 4 * 44,100 * 4 = 705,600 bytes, or 300 blocks of
        // 2,352 bytes.
        ASSERT_EQ(
            corvana::testing::Run(corvana::testing::Words(
                "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4"
                " -ac 2 -f s16le -c:a pcm_s16le",
                {audio.string()})),
            "");
        // The second track has no PERFORMER on purpose, so that the fallback to the disc's artist
        // can be seen. The stream is a temporary, so the sheet is flushed and closed at the end of
        // this statement.
        std::ofstream(Disc()) << "PERFORMER \"Disc Artist\"\n"
                                 "TITLE \"Disc Album\"\n"
                                 "FILE \"disc.bin\" BINARY\n"
                                 "  TRACK 01 AUDIO\n"
                                 "    TITLE \"First\"\n"
                                 "    PERFORMER \"One\"\n"
                                 "    INDEX 01 00:00:00\n"
                                 "  TRACK 02 AUDIO\n"
                                 "    TITLE \"Second\"\n"
                                 "    INDEX 01 00:02:00\n";
    }

    std::filesystem::path Disc() const { return m_root.Root() / "cd" / "disc.cue"; }

    MetadataRecord Track(const std::u16string& uri)
    {
        // Zeroed first, because a URI that leads to no track still returns S_OK here: a mediaType
        // left at 0 is how the tests below see that nothing was found.
        MetadataRecord record{};
        EXPECT_EQ(NMetadata_GetMetadata(m_hManager, nullptr, uri.c_str(), 0.0, 0, 0, &record),
                  S_OK);
        return record;
    }

    // The GUID part is the XML's file name without folder and extension, so a full path and a bare
    // name give the same URI. The "?|*|" trailer has to be there, as the last test shows.
    std::u16string UriOf(const std::u16string& drive, int track, const std::filesystem::path& xml)
    {
        return u"CDRipPlaylist://Driver=" + drive + u"&TrackNumber=" +
               platform::base::Format(u"%d", track) + u"&GUID=" + Wide(xml.stem()) + u"?|*|Name=x";
    }
};

std::string Text(tinyxml2::XMLElement* parent, const char* name)
{
    // A missing element and an element without text both give an empty string, so callers cannot
    // tell the two apart.
    tinyxml2::XMLElement* element = parent->FirstChildElement(name);
    return element != nullptr && element->GetText() != nullptr ? element->GetText() : "";
}

TEST_F(AudioCD, TheDiscsOfTheDriveListGoIntoOneFileWithTheirCdText)
{
    WCHAR xml[260] = {};
    // The missing disc comes first, so the test also shows that a drive that cannot be read does
    // not stop the ones after it. A space separates the drives.
    const std::u16string drives = Wide(m_root.Root() / "cd" / "missing.cue") + u" " + Wide(Disc());
    ASSERT_EQ(NMetadata_GetCDMetadata(m_hManager, drives.c_str(), xml, 0), S_OK);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile(Narrow(xml).c_str()), tinyxml2::XML_SUCCESS);
    tinyxml2::XMLElement* disc = document.FirstChildElement("CDS")->FirstChildElement("CD");
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->NextSiblingElement("CD"), nullptr) << "the missing disc gets no element";
    EXPECT_EQ(Text(disc, "DriverName"), Disc().string());
    EXPECT_EQ(Text(disc, "Album"), "Disc Album");
    EXPECT_FALSE(Text(disc, "TOC").empty());
    tinyxml2::XMLElement* first = disc->FirstChildElement("Tracks")->FirstChildElement("Track");
    ASSERT_NE(first, nullptr);
    tinyxml2::XMLElement* second = first->NextSiblingElement("Track");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Text(first, "TrackNumber"), "1");
    EXPECT_EQ(Text(first, "Title"), "First");
    EXPECT_EQ(Text(first, "Artist"), "One");
    EXPECT_EQ(Text(second, "Artist"), "Disc Artist") << "the disc's artist for a track without one";
    // The cue sheet names no year, so this is the value the service puts in for an unknown one.
    EXPECT_EQ(Text(first, "Year"), "1901");
    EXPECT_EQ(Text(first, "BlockStart"), "0");
    // A CD has 75 blocks a second, so the index 00:02:00 lies at block 2 * 75 = 150, and the other
    // 150 of the 300 blocks belong to this track.
    EXPECT_EQ(Text(second, "BlockStart"), "150");
    EXPECT_EQ(Text(second, "BlockCount"), "150");
    EXPECT_EQ(Text(first, "BlockSize"), "2352");

    // Goes the whole way round: the URI is built from the path the service has just returned, and
    // the answer has to come from that file.
    MetadataRecord track = Track(UriOf(Wide(Disc()), 2, Narrow(xml)));
    EXPECT_EQ(Narrow(track.title), "Second");
    EXPECT_EQ(Narrow(track.album), "Disc Album");
    EXPECT_EQ(track.mediaType, 2);
    EXPECT_EQ(track.version, 0) << "a CD track's record carries no file version";
}

TEST_F(AudioCD, DrivesWithoutADiscGiveNoFile)
{
    WCHAR xml[260] = {};
    const std::u16string drives = Wide(m_root.Root() / "cd" / "missing.cue");
    // A list whose drives hold no disc is a failure of the work, while the empty list below is
    // refused as a bad argument.
    EXPECT_EQ(NMetadata_GetCDMetadata(m_hManager, drives.c_str(), xml, 0), E_FAIL);
    EXPECT_EQ(xml[0], 0);
    EXPECT_EQ(NMetadata_GetCDMetadata(m_hManager, u"", xml, 0), E_INVALIDARG);
}

TEST_F(AudioCD, TrackUrisAreReadFromTheCacheFile)
{
    // The service looks for the file in this folder by the GUID of the URI, so a file put there by
    // hand serves as well as one it wrote itself.
    const auto xml = Base() / "ThumbCache" / "{0A1B2C3D-0000-0000-0000-000000000001}.xml";
    std::filesystem::create_directories(xml.parent_path());
    std::ofstream(xml)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?><CDS><CD><DriverName>e:</DriverName>"
           "<Tracks><Track><TrackNumber>3</TrackNumber><Title></Title>"
           "<Artist>Somebody</Artist></Track></Tracks></CD></CDS>";
    // The file says "e:" and the URI "E:", so drive names match whatever their case. The empty
    // title is replaced by one made from the track number, padded to two digits: 3 gives
    // "Track03".
    MetadataRecord track = Track(UriOf(u"E:", 3, xml));
    EXPECT_EQ(Narrow(track.title), "Track03");
    EXPECT_EQ(Narrow(track.artist), "Somebody");
    EXPECT_EQ(track.mediaType, 2);

    const std::u16string lowerKey =
        u"CDRipPlaylist://driver=E:&TrackNumber=3&GUID=" + Wide(xml.stem()) + u"?|*|a=b";
    EXPECT_EQ(Track(lowerKey).mediaType, 0) << "keys are case-sensitive";
    EXPECT_EQ(Track(UriOf(u"E:", 3, Base() / "ThumbCache" / "{unknown}.xml")).mediaType, 0);

    // Track() cannot be used here, since it expects S_OK: without the trailer the call itself
    // fails instead of returning an empty record.
    MetadataRecord record{};
    const std::u16string noTrailer =
        u"CDRipPlaylist://Driver=E:&TrackNumber=3&GUID=" + Wide(xml.stem());
    EXPECT_EQ(NMetadata_GetMetadata(m_hManager, nullptr, noTrailer.c_str(), 0.0, 0, 0, &record),
              E_FAIL);
}
} // namespace
} // namespace tagwell::testing
