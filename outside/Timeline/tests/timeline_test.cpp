// Timeline files as the suite's callers write them, and the ones that are
// refused with their reason.

#include "outside/Timeline/Timeline.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>

namespace
{
// Covers both kinds of entry in one file, with a comment between the tags that must not count as
// an entry.
TEST(TimelineFormat, ClipsAndPicturesFollowEachOtherForTheirLengths)
{
    const std::optional<timeline::Timeline> parsed = timeline::Parse(R"(<?xml version="1.0"?>
<timeline>
  <!-- the beach, then the sunset -->
  <clip source="/home/anna/Videos/Strand 2019.mp4" in="12.5" out="20"/>
  <picture source="/home/anna/Pictures/Sonnenuntergang.jpg" duration="3"/>
  <clip source="/home/anna/Music/Ça plane pour moi.mp3" in="0" out="0.25"/>
</timeline>)");
    ASSERT_TRUE(parsed);
    // Stops the test here if the count is wrong, since the lines below index the entries.
    ASSERT_EQ(parsed->entries.size(), 3u);
    const timeline::Entry& clip = parsed->entries[0];
    EXPECT_EQ(clip.kind, timeline::EntryKind::Clip);
    EXPECT_EQ(clip.source, "/home/anna/Videos/Strand 2019.mp4");
    EXPECT_DOUBLE_EQ(clip.start, 12.5);
    // The length is derived, not read: out 20 minus in 12.5.
    EXPECT_DOUBLE_EQ(clip.length, 7.5);
    const timeline::Entry& picture = parsed->entries[1];
    EXPECT_EQ(picture.kind, timeline::EntryKind::Picture);
    EXPECT_DOUBLE_EQ(picture.start, 0.0);
    EXPECT_DOUBLE_EQ(picture.length, 3.0);
    // The name has a letter outside ASCII, so the expected path is built from a u8 literal to
    // match the UTF-8 of the file.
    EXPECT_EQ(parsed->entries[2].source,
              std::filesystem::path(u8"/home/anna/Music/Ça plane pour moi.mp3"));
    // 7.5 + 3 + 0.25, the lengths of the three entries.
    EXPECT_DOUBLE_EQ(parsed->Duration(), 10.75);
}

TEST(TimelineFormat, WhatIsNoTimelineIsRefusedWithItsReason)
{
    struct Case
    {
        const char* text;
        const char* reason; // a part of the error
    };
    // Some rows break two rules, and the reason shows which check comes first. <Timeline/> has no
    // entries either, but the root's name is tested before that; "ot" also leaves "out" missing,
    // but unknown attributes are looked for first. The limit on times is exclusive, so 1000000000
    // itself is refused.
    const Case cases[] = {
        {"", "no XML"},
        {"<timeline><clip", "no XML"},
        {"<Timeline/>", "root element"},
        {"<timeline/>", "no entries"},
        {"<timeline version=\"2\"><picture source=\"/a.jpg\" duration=\"1\"/></timeline>",
         "unknown attribute \"version\""},
        {"<timeline><title/></timeline>", "<title> on line 1 is no entry"},
        {"<timeline><clip source=\"/a.mp3\" in=\"0\" ot=\"1\"/></timeline>",
         "unknown attribute \"ot\""},
        {"<timeline><clip source=\"a.mp3\" in=\"0\" out=\"1\"/></timeline>", "no absolute path"},
        {"<timeline><clip in=\"0\" out=\"1\"/></timeline>", "no \"source\""},
        {"<timeline><clip source=\"/a.mp3\" in=\"0\"/></timeline>", "no \"out\""},
        {"<timeline><clip source=\"/a.mp3\" in=\"2\" out=\"2\"/></timeline>", "not after"},
        {"<timeline><clip source=\"/a.mp3\" in=\"0\" out=\"2s\"/></timeline>", "no time"},
        {"<timeline><clip source=\"/a.mp3\" in=\"-1\" out=\"2\"/></timeline>", "no time"},
        {"<timeline><clip source=\"/a.mp3\" in=\"0\" out=\"inf\"/></timeline>", "no time"},
        {"<timeline><clip source=\"/a.mp3\" in=\"0\" out=\"1e3\"/></timeline>", "no time"},
        {"<timeline><clip source=\"/a.mp3\" in=\"0\" out=\"1000000000\"/></timeline>", "no time"},
        {"<timeline><picture source=\"/a.jpg\" duration=\"0\"/></timeline>", "duration is 0"},
    };
    for (const Case& c : cases)
    {
        // Adds the row's text to a failure message. With EXPECT in the loop, one failing row does
        // not keep the later ones from running.
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(timeline::Parse(c.text, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(TimelineFormat, AFileIsReadWhole)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path file = root.Root() / "edit.xml";
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before ReadFile opens it.
    std::ofstream(file) << "<timeline><picture source=\"/a.png\" duration=\"1.5\"/></timeline>";
    const std::optional<timeline::Timeline> parsed = timeline::ReadFile(file);
    ASSERT_TRUE(parsed);
    EXPECT_DOUBLE_EQ(parsed->Duration(), 1.5);
    std::string error;
    // This reason comes from ReadFile itself; the XML parser is not reached for a file that does
    // not open.
    EXPECT_FALSE(timeline::ReadFile(root.Root() / "missing.xml", &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}
} // namespace
