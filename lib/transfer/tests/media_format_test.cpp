// The format lists: parsing, lookups by extension with their codec rules,
// and target extensions.

#include "lib/transfer/MediaFormat.h"
#include "testing/scoped_root.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace
{
class MediaFormatTest : public ::testing::Test
{
protected:
    // A record with the given video and audio codecs filled in.
    static std::unique_ptr<StreamInfoRecord> Streams(std::initializer_list<const char16_t*> video,
                                                     std::initializer_list<const char16_t*> audio)
    {
        // make_unique zeroes the record, so slots beyond the given codecs stay empty. The codec
        // lists must fit the record's arrays, since i is not checked against their size.
        auto record = std::make_unique<StreamInfoRecord>();
        int i = 0;
        for (const char16_t* codec : video)
        {
            record->video[i].version = MEDIA_RECORD_VERSION;
            // The length plus one copies the terminator as well: h264 takes 5 characters, 10
            // bytes. The index moves on only here, after the version has gone into the same slot.
            std::memcpy(record->video[i++].streamFormat, codec,
                        (std::char_traits<char16_t>::length(codec) + 1) * sizeof(WCHAR));
        }
        i = 0;
        for (const char16_t* codec : audio)
        {
            record->audio[i].version = MEDIA_RECORD_VERSION;
            std::memcpy(record->audio[i++].streamFormat, codec,
                        (std::char_traits<char16_t>::length(codec) + 1) * sizeof(WCHAR));
        }
        return record;
    }

    corvana::testing::ScopedRoot m_root;
};

TEST_F(MediaFormatTest, EntriesAreParsedIntoExtensionsAndCodecRules)
{
    CMediaForamt list;
    // Semicolons separate entries, and empty ones are skipped, so these seven pieces give five
    // entries. Within an entry, a dot starts the extension, a plus an accepted codec and a minus a
    // refused one, and all are stored in lower case. Repeated extensions are kept as separate
    // entries.
    list.Parse(u".MP4+h264+AAC-wmv3;mp4.MP4;;.wav;+aac;.tar.gz");
    ASSERT_EQ(list.Entries().size(), 5u);
    const CFormat& first = *list.Entries()[0];
    EXPECT_EQ(first.m_strExtension, u".mp4");
    EXPECT_EQ(first.m_vecAccepted, (std::vector<std::u16string>{u"h264", u"aac"}));
    EXPECT_EQ(first.m_vecRefused, (std::vector<std::u16string>{u"wmv3"}));
    EXPECT_EQ(list.Entries()[1]->m_strExtension, u".mp4") << "text before the dot is ignored";
    EXPECT_EQ(list.Entries()[2]->m_strExtension, u".wav");
    EXPECT_EQ(list.Entries()[3]->m_strExtension, u"") << "an entry without an extension";
    EXPECT_EQ(list.Entries()[4]->m_strExtension, u".gz") << "a later extension replaces one";

    // Each Parse replaces the earlier entries instead of adding to them, and a null list counts as
    // an empty one.
    list.Parse(nullptr);
    EXPECT_TRUE(list.Entries().empty());
    list.Parse(u";;");
    EXPECT_TRUE(list.Entries().empty());
}

TEST_F(MediaFormatTest, LookupsFollowTheCodecRulesOfTheFilesRealStreams)
{
    CMediaForamt video;
    video.Parse(u".mp4+h264+aac-wmv3;.wmv-wmv3;.avi");
    CMediaForamt music;
    music.Parse(u".mp3;.wma;;.m4a+aac");
    struct Case
    {
        const char* what;
        // A reference, so video and music must be declared before the table and outlive it.
        const CMediaForamt& list;
        const char16_t* extension;
        std::unique_ptr<StreamInfoRecord> record;
        bool supported;
    };
    // Where an entry names accepted codecs, every stream present must be among them: .mp4 takes
    // h264 with aac, but h264 with mp3 fails on the audio track alone. An entry with refusals
    // only, such as .wmv, fails on the named codec. An empty record passes because no stream
    // breaks a rule, while a missing record fails even for .avi, which has no rules.
    const Case cases[] = {
        {"accepted codecs", video, u".MP4", Streams({u"H264"}, {u"aac"}), true},
        {"a codec not accepted", video, u".mp4", Streams({u"mpeg4"}, {u"aac"}), false},
        {"no streams found", video, u".mp4", Streams({}, {}), true},
        {"a refused codec", video, u".wmv", Streams({u"WMV3"}, {}), false},
        {"no codec rules", video, u".avi", Streams({u"anything"}, {u"pcm"}), true},
        {"an unknown extension", video, u".mkv", Streams({u"h264"}, {}), false},
        {"no record", video, u".avi", nullptr, false},
        {"case is ignored", music, u".MP3", Streams({}, {u"mp3"}), true},
        {"not in the list", music, u".wav", Streams({}, {u"pcm_s16le"}), false},
        {"music in the accepted codec", music, u".m4a", Streams({}, {u"aac"}), true},
        {"music in another codec", music, u".m4a", Streams({}, {u"alac"}), false},
        {"an audio track refused", video, u".mp4", Streams({u"h264"}, {u"mp3"}), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.list.IsSupported(c.extension, c.record.get()), c.supported) << c.what;
    }
}

TEST_F(MediaFormatTest, TargetExtensionsComeFromTheFirstEntryOfEachList)
{
    // The first three lists answer kinds 2, 1 and 0 in that order, the next three kinds 99, 100
    // and 101, and the null one kind 102.
    CMediaFormatManager manager(u".3gp+h263;.mp4", u".mp3;.wma;;.m4a+aac", u".jpg", u".m4v",
                                u".m4a", u".wmv", nullptr);
    ASSERT_TRUE(manager.Init());
    struct Case
    {
        int kind;
        bool result;
        std::u16string extension;
    };
    // Only the extension of the first entry is given, without its codec rules: .3gp+h263 yields
    // .3gp. A known kind with an empty list succeeds with an empty string, whereas the unknown
    // kind 5 fails and leaves the buffer alone.
    const Case cases[] = {
        {0, true, u".jpg"},   {1, true, u".mp3"},   {2, true, u".3gp"}, {99, true, u".m4v"},
        {100, true, u".m4a"}, {101, true, u".wmv"}, {102, true, u""},   {5, false, u"x"},
    };
    for (const Case& c : cases)
    {
        // The preset x tells a buffer that was cleared from one that was never touched.
        WCHAR buffer[16] = u"x";
        EXPECT_EQ(manager.GetTargetExtension(c.kind, buffer, std::size(buffer)), c.result)
            << c.kind;
        EXPECT_EQ(std::u16string(buffer), c.extension) << c.kind;
    }
    // The copy never runs past the caller's buffer.
    WCHAR small[4] = u"ab";
    // The extension .jpg needs 5 elements with its terminator. With 4 the call fails and empties
    // the buffer instead of leaving a cut-off extension; the array of 5 below is the smallest that
    // works.
    EXPECT_FALSE(manager.GetTargetExtension(0, small, std::size(small)));
    EXPECT_EQ(small[0], 0);
    WCHAR exact[5];
    EXPECT_TRUE(manager.GetTargetExtension(0, exact, std::size(exact)));
    EXPECT_EQ(std::u16string(exact), u".jpg");
}

TEST_F(MediaFormatTest, AResetParsesTheListsAgain)
{
    CMediaFormatManager manager(u".mp4", u".mp3", u".jpg", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(manager.Init());
    // Reparse replaces every list, so a null argument empties one that was filled before: music
    // loses .mp3 and then gives an empty extension, still with a true result.
    manager.Reparse(u".3gp", nullptr, u".png;.jpg", nullptr, nullptr, nullptr, nullptr);
    WCHAR buffer[16];
    ASSERT_TRUE(manager.GetTargetExtension(2, buffer, std::size(buffer)));
    EXPECT_EQ(std::u16string(buffer), u".3gp");
    ASSERT_TRUE(manager.GetTargetExtension(1, buffer, std::size(buffer)));
    EXPECT_EQ(std::u16string(buffer), u"");
    EXPECT_EQ(manager.List(enumMediaFormatList_Photo)->Entries().size(), 2u);
    // Before Init there are no lists, and no extension to give.
    CMediaFormatManager fresh(u".mp4", u".mp3", u".jpg", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(fresh.List(enumMediaFormatList_Video), nullptr);
    // Preset so that the check below proves the call wrote the empty string itself.
    buffer[0] = u'x';
    EXPECT_TRUE(fresh.GetTargetExtension(2, buffer, std::size(buffer)));
    EXPECT_EQ(buffer[0], 0);
}
} // namespace
