// Sync options and albums per data type, and the album database's synced
// albums and podcasts as the main program reads them.

#include "server/pim/tests/planwell_test_support.h"

#include <cstring>
#include <thread>

namespace planwell::testing
{
namespace
{
// Each test starts on a new profile with one ISyncOption held in m_options. The pointer is fetched
// after the profile is made because an access goes on serving the profile it was obtained under:
// the album test below switches profile and still reads the first one's albums through m_options.
class SyncOptions : public PlanwellTest
{
protected:
    void SetUp() override
    {
        PlanwellTest::SetUp();
        UseNewProfile();
        m_options = Access<ISyncOption>();
    }

    // Checks with EXPECT, since the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    tagSyncOptions Get(LONG type)
    {
        tagSyncOptions options;
        // Fills the record with a non-zero pattern, so a zero seen by the caller was written by
        // GetSyncOption and is not just what the memory held before.
        std::memset(&options, 0x55, sizeof options);
        EXPECT_EQ(m_options->GetSyncOption(nullptr, type, &options), S_OK);
        return options;
    }
    std::vector<std::u16string> Albums(ISyncOption* options, LONG type)
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        EXPECT_EQ(options->GetSyncAlbums(nullptr, type, &n, &a), S_OK);
        std::vector<std::u16string> names;
        for (auto& album : Own(TakeRecords<tagSyncAlbumItem>(a)))
        {
            // AddAlbum passes 99 in the record, so this holds only if the type argument is what
            // gets stored and read back.
            EXPECT_EQ(album->lType, type);
            names.push_back(Text(album->bstrAlbumName));
        }
        return names;
    }
    // The ASSERT inside ends only this helper. A caller goes on after a failed add, with the
    // failure recorded.
    void AddAlbum(ISyncOption* options, LONG type, const char16_t* name)
    {
        Bstr text(name);
        tagSyncAlbumItem album{99, text.Get(), 1};
        ASSERT_EQ(options->AddSyncAlbum(nullptr, type, &album), S_OK);
    }

    ComPtr<ISyncOption> m_options;
};

TEST_F(SyncOptions, ReadAsZerosUntilStoredThenAsStored)
{
    tagSyncOptions none = Get(4);
    EXPECT_EQ(none.lType, 0);
    EXPECT_EQ(none.lOptionEx7, 0) << "the sign for the main program to store its defaults";

    // The fields run lType, eGroupOption, then lOptionEx0 to lOptionEx7, so Ex0 is 1 and Ex7 is 8
    // here. The 77 differs from the type argument 4 on purpose, to show which of the two is
    // stored.
    tagSyncOptions first{77, enumSyncGroupOption_Groups, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(m_options->UpdateSyncOption(nullptr, 4, &first), S_OK);
    // Every option differs from the first record and most are negative, so a leftover value or a
    // lost sign shows. The row count below then proves that the second update replaced the row
    // instead of adding one.
    tagSyncOptions second{77, enumSyncGroupOption_All, -1, -2, -3, -4, -5, -6, -7, 0x7FFFFFFF};
    ASSERT_EQ(m_options->UpdateSyncOption(nullptr, 4, &second), S_OK);
    tagSyncOptions stored = Get(4);
    EXPECT_EQ(stored.lType, 4) << "the type asked for, not the record's";
    EXPECT_EQ(stored.eGroupOption, enumSyncGroupOption_All);
    EXPECT_EQ(stored.lOptionEx0, -1);
    EXPECT_EQ(stored.lOptionEx7, 0x7FFFFFFF);
    EXPECT_EQ(Scalar(u"SELECT count(*) FROM [tSyncOption];"), u"1");
    EXPECT_EQ(Get(5).lType, 0) << "each data type apart";
}

TEST_F(SyncOptions, WritersAtOnceKeepOneRow)
{
    ComPtr<ISyncOption> other = Access<ISyncOption>();
    std::vector<std::thread> writers;
    // Two pointers with two threads each make four writers of 20 updates, 80 in all on type 14. If
    // looking for the row and inserting it were not one step, two writers could both insert, and
    // the count below would exceed 1.
    for (ISyncOption* options : {m_options.Get(), other.Get()})
    {
        for (int t = 0; t < 2; ++t)
        {
            writers.emplace_back(
                [options, t]
                {
                    for (LONG i = 0; i < 20; ++i)
                    {
                        tagSyncOptions value{0, enumSyncGroupOption_All, t, i, 0, 0, 0, 0, 0, 1};
                        EXPECT_EQ(options->UpdateSyncOption(nullptr, 14, &value), S_OK);
                    }
                });
        }
    }
    for (std::thread& writer : writers)
    {
        writer.join();
    }
    EXPECT_EQ(Scalar(u"SELECT count(*) FROM [tSyncOption] WHERE [SyncDataType] = 14;"), u"1");
    // Each writer stores i in lOptionEx1 in rising order, so the last write overall is the final
    // one of some writer, where i is 19. Which writer that was, kept in lOptionEx0, is left open.
    EXPECT_EQ(Get(14).lOptionEx1, 19) << "the last write of a writer stands";
}

TEST_F(SyncOptions, AlbumsAreListedPerTypeAndProfile)
{
    AddAlbum(m_options.Get(), 14, u"Family");
    // The same name is added twice because duplicates are kept as separate rows; the single
    // removal below must then take both.
    AddAlbum(m_options.Get(), 14, u"Family");
    // The apostrophe has to survive both the insert and the later removal by name, where an
    // unescaped one would end the SQL text early.
    AddAlbum(m_options.Get(), 14, u"O'Neil's");
    AddAlbum(m_options.Get(), 4, u"Rock");
    UseNewProfile(u"Other");
    ComPtr<ISyncOption> others = Access<ISyncOption>();
    AddAlbum(others.Get(), 14, u"Theirs");

    EXPECT_EQ(Albums(m_options.Get(), 14),
              (std::vector<std::u16string>{u"Family", u"Family", u"O'Neil's"}));
    Bstr family(u"Family");
    ASSERT_EQ(m_options->RemoveSyncAlbum(nullptr, 14, family.Get()), S_OK);
    Bstr quoted(u"O'Neil's");
    ASSERT_EQ(m_options->RemoveSyncAlbum(nullptr, 14, quoted.Get()), S_OK);
    EXPECT_TRUE(Albums(m_options.Get(), 14).empty()) << "one removal takes every row of the name";
    EXPECT_EQ(m_options->RemoveSyncAlbum(nullptr, 14, family.Get()), S_OK) << "a name not listed";
    ASSERT_EQ(m_options->ClearSyncAlbums(nullptr, 4), S_OK);
    EXPECT_TRUE(Albums(m_options.Get(), 4).empty());
    // The other profile's album has the same type 14, so it would be gone if a removal or clear
    // ignored the profile.
    EXPECT_EQ(Albums(others.Get(), 14), std::vector<std::u16string>{u"Theirs"});

    // A null name is refused, and the reason comes back through the optional error pointer, for
    // which the other calls pass null.
    tagSyncAlbumItem unnamed{14, nullptr, 0};
    LONG error = 0;
    EXPECT_EQ(m_options->AddSyncAlbum(&error, 14, &unnamed), E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
}

TEST_F(SyncOptions, ReadTheAlbumDatabasesSyncedAlbumsAndPodcasts)
{
    const std::u16string p = m_profileID;
    // Album 3 belongs to profile 999 and must stay out of both lists. Of the three files only pc-1
    // passes both podcast conditions: pc-2 has SyncingFlag 0, and pc-3 is flagged but lies in
    // album 1, whose type is 0 and not 3.
    ASSERT_EQ(
        Sql(u"INSERT INTO [tAlbum] ([AlbumID], [ProfileID], [Name], [PathOnPc], [PathOnDevice], "
            u"[LocationOnPc], "
            u"[LocationOnDevice], [Filter], [Recursive], [Type], [SyncAnchor]) VALUES "
            u"(1, '" +
            p +
            u"', 'Photos', 'pc', 'dev', 'lpc', 'ldev', '*.jpg', 1, 0, '2010-09-30 12:00:00'), "
            u"(2, '" +
            p +
            u"', 'Podcasts', '', '', '', '', '', 0, 3, NULL), "
            u"(3, '999', 'VersionControl', '', '', '', '', '1.2', 0, 999, NULL);"
            u"INSERT INTO [tFile] ([AlbumID], [ObjectIDOnPc], [ObjectIDOnDevice], [SyncingFlag]) "
            u"VALUES "
            u"(2, 'pc-1', 'dev-1', 1), (2, 'pc-2', 'dev-2', 0), (1, 'pc-3', 'dev-3', 1);"),
        S_OK);
    LONG n = 0;
    SAFEARRAY* a = nullptr;
    ASSERT_EQ(m_options->GetSyncedAlbums(nullptr, &n, &a), S_OK);
    auto albums = Own(TakeRecords<tagSyncedAlbumItem>(a));
    ASSERT_EQ(albums.size(), 2u) << "the profile's albums of every type";
    EXPECT_EQ(Text(albums[0]->bstrName), u"Photos");
    EXPECT_EQ(Text(albums[0]->bstrLocationOnDevice), u"ldev");
    EXPECT_EQ(albums[0]->bRecursive, 1);
    // The stored text 2010-09-30 12:00:00 is day 40451 counted from 1899-12-30, and noon adds the
    // half.
    EXPECT_DOUBLE_EQ(albums[0]->dtSyncAnchor, 40451.5);
    EXPECT_EQ(albums[1]->lType, 3);

    ASSERT_EQ(m_options->GetSyncedPodcasts(nullptr, &n, &a), S_OK);
    auto podcasts = Own(TakeRecords<tagSyncedAlbumItem>(a));
    ASSERT_EQ(podcasts.size(), 1u) << "only synced files of podcast albums";
    EXPECT_EQ(Text(podcasts[0]->bstrPathOnPC), u"pc-1");
    EXPECT_EQ(Text(podcasts[0]->bstrPathOnDevice), u"dev-1");
    // A podcast record describes a file, so the name stays empty although its album is called
    // Podcasts.
    EXPECT_EQ(Text(podcasts[0]->bstrName), u"");
}
} // namespace
} // namespace planwell::testing
