// The music library a phone's profile follows: the one chosen for a new
// profile and what a stored one becomes when the PC's players changed,
// a link whose player went away dropping to none as a change.

#include "app/shell/main/MusicLibraries.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
TEST(MusicLibraries, ANewProfileFollowsThePlayerThePCCanUse)
{
    corvana::testing::ScopedRoot root;
    const struct Case
    {
        bool iTunes;
        bool wmp;
        std::u16string library;
        bool podcasts;
    } cases[] = {
        {true, true, u"iTunes", true},
        {true, false, u"iTunes", true},
        {false, true, u"WindoweMediaPlayer", false},
        {false, false, u"None", false},
    };
    for (const Case& c : cases)
    {
        const MusicLibraryChoice choice = ChooseMusicLibrary(c.iTunes, c.wmp);
        EXPECT_EQ(choice.library, c.library) << c.iTunes << c.wmp;
        EXPECT_EQ(choice.includePodcast, c.podcasts) << c.iTunes << c.wmp;
    }
}

TEST(MusicLibraries, AStoredLinkFollowsThePlayersThatCanBeUsedNow)
{
    corvana::testing::ScopedRoot root;
    const std::optional<bool> kept;
    const struct Case
    {
        std::u16string stored;
        bool iTunes;
        bool wmp;
        std::u16string library;
        std::optional<bool> podcasts;
        bool changed;
    } cases[] = {
        {u"None", true, true, u"iTunes", true, true},
        {u"None", true, false, u"iTunes", true, true},
        {u"None", false, true, u"WindoweMediaPlayer", kept, true},
        {u"None", false, false, u"None", kept, false},
        {u"iTunes", false, true, u"WindoweMediaPlayer", false, true},
        // The player went away: the link is dropped, which the managers
        // must follow as any other change.
        {u"iTunes", false, false, u"None", false, true},
        {u"iTunes", true, false, u"iTunes", kept, false},
        {u"WindoweMediaPlayer", true, false, u"iTunes", true, true},
        {u"WindoweMediaPlayer", false, false, u"None", kept, true},
        {u"WindoweMediaPlayer", true, true, u"WindoweMediaPlayer", kept, false},
        // Another value is left as it is.
        {u"", true, true, u"", kept, false},
    };
    for (const Case& c : cases)
    {
        const MusicLinkCheck check = CheckMusicLink(c.stored, c.iTunes, c.wmp);
        const std::string name = std::string(c.stored.begin(), c.stored.end()) + " " +
                                 std::to_string(c.iTunes) + std::to_string(c.wmp);
        EXPECT_EQ(check.library, c.library) << name;
        EXPECT_EQ(check.includePodcast, c.podcasts) << name;
        EXPECT_EQ(check.changed, c.changed) << name;
    }
}

TEST(MusicLibraries, NoProfileIsCheckedBeforeOneIsLoaded)
{
    corvana::testing::ScopedRoot root;
    EXPECT_FALSE(CheckMusicLinkLibrary());
}
} // namespace
