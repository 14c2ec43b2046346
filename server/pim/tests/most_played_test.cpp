// Play counts of music and podcast files: counting, the top list and files
// that are not there at the moment.

#include "platform/base/text.h"
#include "server/pim/tests/planwell_test_support.h"

#include <fstream>
#include <thread>

namespace planwell::testing
{
namespace
{
// The tests play files through an access object and check the counters both through the interface
// and by SQL on the tables. A play is an update naming a full path: the first makes an entry,
// later ones raise its counter. The list is ordered by counter, then by latest play, and passes
// over entries whose file is absent at that moment without deleting them. Music and podcasts have
// separate tables, so a play of one does not count for the other.
class MostPlayed : public PlanwellTest
{
protected:
    // The profile has to be current before the access objects are made, because they keep the one
    // they were given at creation.
    void SetUp() override
    {
        PlanwellTest::SetUp();
        UseNewProfile();
        m_music = Access<IMostFrequentlyPlayedMusic>();
        m_podcasts = Access<IMostFrequentlyPlayedPodcast>();
    }

    // The folder is made even when the file is not, so a test can take the path of an absent file
    // and create it later.
    std::u16string File(const char* name, bool create = true)
    {
        std::filesystem::path path = m_root.Root() / "music" / name;
        std::filesystem::create_directories(path.parent_path());
        if (create)
        {
            std::ofstream(path) << "x";
        }
        return platform::base::Utf8ToUtf16(path.string());
    }
    // Plays through m_music unless another access object is passed, which the threaded test uses
    // to mix two of them.
    HRESULT Play(const std::u16string& path, IMostFrequentlyPlayedMusic* music = nullptr)
    {
        Bstr fullPath(path);
        Bstr title(u"a title");
        // The 42 is a count the store must not take over: after the first play the counter is
        // expected to be 1.
        tagMostFrequentlyPlayedMusic entry{nullptr, nullptr, title.Get(), nullptr, fullPath.Get(),
                                           42,      0};
        return (music ? music : m_music.Get())->UpdateMostFrequentlyPlayedMusic(nullptr, &entry);
    }
    // The array has as many records as were asked for, and the first n are filled: with three
    // entries, Top() receives 99 records and returns 3. All are put under ownership before the
    // cut, so the unused ones are released too.
    std::vector<Owned<tagMostFrequentlyPlayedMusic>> Top(LONG count = 99)
    {
        LONG n = -1;
        SAFEARRAY* a = nullptr;
        EXPECT_EQ(m_music->GetMostFrequentlyPlayedMusics(nullptr, count, &n, &a), S_OK);
        auto entries = Own(TakeRecords<tagMostFrequentlyPlayedMusic>(a));
        EXPECT_EQ(entries.size(), static_cast<std::size_t>(count))
            << "as many records as asked for";
        entries.resize(static_cast<std::size_t>(n));
        return entries;
    }
    // Joins the counters of all rows with this path, so a duplicate entry shows as "1,1" rather
    // than "2", and no entry gives empty text.
    std::u16string Count(const std::u16string& path)
    {
        return Scalar(u"SELECT group_concat([Counter]) FROM [tMostFrequentlyPlayedMusic] WHERE "
                      u"[FullPath] = '" +
                      path + u"';");
    }

    ComPtr<IMostFrequentlyPlayedMusic> m_music;
    ComPtr<IMostFrequentlyPlayedPodcast> m_podcasts;
};

TEST_F(MostPlayed, CountsEachPlayOfAFile)
{
    std::u16string song = File("song.mp3");
    ASSERT_EQ(Play(song), S_OK);
    EXPECT_EQ(Count(song), u"1") << "a new file starts at one play, whatever the record says";
    ASSERT_EQ(Play(song), S_OK);
    EXPECT_EQ(Count(song), u"2");
    std::u16string upper = File("SONG.mp3");
    ASSERT_EQ(Play(upper), S_OK);
    EXPECT_EQ(Count(upper), u"1") << "paths differing in case are different files";

    Bstr path(song);
    tagMostFrequentlyPlayedMusic query{};
    query.bstrFullPath = path.Get();
    VARIANT_BOOL exists = VARIANT_FALSE;
    ASSERT_EQ(m_music->QueryMfpmEntry(nullptr, &query, &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_TRUE);
    EXPECT_FALSE(Text(query.bstrEntryID).empty());
    Bstr id;
    // The query filled in the entry id, and the caller owns that string; id takes it over and
    // frees it.
    id.Attach(query.bstrEntryID);
    // This variant counts one more play, 2 to 3, while ModifyMfpmEntryByID below stores the
    // record's lCounter as given, 10.
    ASSERT_EQ(m_music->ModifyMfpmEntryByIDEx(nullptr, id.Get(), &query), S_OK);
    EXPECT_EQ(Count(song), u"3");
    query.lCounter = 10;
    // id owns the string now, so the record lets go of it and the entry is named by the argument
    // alone.
    query.bstrEntryID = nullptr;
    ASSERT_EQ(m_music->ModifyMfpmEntryByID(nullptr, id.Get(), &query), S_OK);
    EXPECT_EQ(Count(song), u"10");
}

TEST_F(MostPlayed, PlaysAtOnceMakeOneEntry)
{
    std::u16string song = File("shared.mp3");
    ComPtr<IMostFrequentlyPlayedMusic> other = Access<IMostFrequentlyPlayedMusic>();
    std::vector<std::thread> players;
    // Four threads share two access objects, two threads on each. With 10 plays apiece the total
    // is 40; a lost update would give less, and a second entry would show as two numbers.
    for (IMostFrequentlyPlayedMusic* music :
         {m_music.Get(), other.Get(), m_music.Get(), other.Get()})
    {
        players.emplace_back(
            [&, music]
            {
                for (int i = 0; i < 10; ++i)
                {
                    EXPECT_EQ(Play(song, music), S_OK);
                }
            });
    }
    for (std::thread& player : players)
    {
        player.join();
    }
    EXPECT_EQ(Count(song), u"40") << "one entry, every play counted";
}

TEST_F(MostPlayed, ListsTheTopEntriesOfFilesThatAreThere)
{
    std::u16string nine = File("nine.mp3");
    std::u16string fiveOld = File("five-old.mp3");
    std::u16string fiveNew = File("five-new.mp3");
    std::u16string unplugged = File("unplugged.mp3", false);
    for (const std::u16string& path : {nine, fiveOld, fiveNew, unplugged})
    {
        // Playing a path whose file is absent succeeds as well; the file's presence matters when
        // listing.
        ASSERT_EQ(Play(path), S_OK);
    }
    // Plays alone would leave all counters at 1, so they are set directly. The two fives differ in
    // date to test the tie, and the absent file gets the highest count, so that its absence from
    // the list cannot be due to its rank.
    ASSERT_EQ(Sql(u"UPDATE [tMostFrequentlyPlayedMusic] SET [Counter] = 9 WHERE [FullPath] = '" +
                  nine +
                  u"';"
                  u"UPDATE [tMostFrequentlyPlayedMusic] SET [Counter] = 5, [LastPlayed] = "
                  u"'2010-01-01 00:00:00' "
                  u"WHERE [FullPath] = '" +
                  fiveOld +
                  u"';"
                  u"UPDATE [tMostFrequentlyPlayedMusic] SET [Counter] = 5, [LastPlayed] = "
                  u"'2011-01-01 00:00:00' "
                  u"WHERE [FullPath] = '" +
                  fiveNew +
                  u"';"
                  u"UPDATE [tMostFrequentlyPlayedMusic] SET [Counter] = 50 WHERE [FullPath] = '" +
                  unplugged + u"';"),
              S_OK);
    auto top = Top();
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(Text(top[0]->bstrFullPath), nine);
    EXPECT_EQ(Text(top[1]->bstrFullPath), fiveNew) << "the one played last first";
    EXPECT_EQ(Text(top[2]->bstrFullPath), fiveOld);
    EXPECT_EQ(top[0]->lCounter, 9);
    EXPECT_EQ(Text(top[0]->bstrTitle), u"a title");
    // Three entries qualify here, so this shows the limit at work.
    EXPECT_EQ(Top(2).size(), 2u);

    EXPECT_EQ(Count(unplugged), u"50") << "an entry whose file is missing is kept";
    // Creating the file is enough to bring the entry back: there is no new play, and the counter
    // of 50 puts it first.
    std::ofstream(std::filesystem::path(platform::base::Utf16ToUtf8(unplugged))) << "back";
    top = Top();
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(Text(top[0]->bstrFullPath), unplugged) << "and listed again once the file is back";
}

TEST_F(MostPlayed, AsksForOneToNinetyNineEntries)
{
    // 0 and 100 lie just outside the accepted range of 1 to 99, whose two ends are tried below.
    for (LONG count : std::initializer_list<LONG>{0, 100, -1})
    {
        LONG n = 7;
        SAFEARRAY* a = nullptr;
        LONG error = 0;
        EXPECT_EQ(m_music->GetMostFrequentlyPlayedMusics(&error, count, &n, &a), E_INVALIDARG)
            << count;
        EXPECT_EQ(error, PimErrorId_InvalidArgument);
        EXPECT_EQ(n, 7) << "outputs left as they were";
    }
    // Nothing has been played yet, so the call succeeds with no filled entries, though Top still
    // checks that 99 records, then 1, came back.
    EXPECT_TRUE(Top(99).empty());
    EXPECT_TRUE(Top(1).empty());
}

TEST_F(MostPlayed, PodcastsCountApart)
{
    std::u16string episode = File("episode.mp3");
    Bstr path(episode);
    Bstr released(u"any text, not a date");
    tagMostFrequentlyPlayedPodcast entry{};
    entry.bstrFullPath = path.Get();
    // The release date is kept as plain text, so a value that is no date must come back unchanged.
    entry.bstrReleaseDate = released.Get();
    ASSERT_EQ(m_podcasts->UpdateMostFrequentlyPlayedPodcast(nullptr, &entry), S_OK);
    ASSERT_EQ(m_podcasts->UpdateMostFrequentlyPlayedPodcast(nullptr, &entry), S_OK);
    EXPECT_EQ(Count(episode), u"") << "not a music entry";
    LONG n = 0;
    SAFEARRAY* a = nullptr;
    ASSERT_EQ(m_podcasts->GetMostFrequentlyPlayedPodcasts(nullptr, 5, &n, &a), S_OK);
    auto top = Own(TakeRecords<tagMostFrequentlyPlayedPodcast>(a));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(top[0]->lCounter, 2);
    EXPECT_EQ(Text(top[0]->bstrReleaseDate), u"any text, not a date");
    Bstr id(Text(top[0]->bstrEntryID));
    ASSERT_EQ(m_podcasts->DeleteMfppEntryByID(nullptr, id.Get()), S_OK);
    // Two plays had made a single entry, so deleting that one id leaves the table empty.
    EXPECT_EQ(Scalar(u"SELECT count(*) FROM [tMostFrequentlyPlayedPodcast];"), u"0");
}
} // namespace
} // namespace planwell::testing
