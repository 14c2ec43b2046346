// The version row of the album tables: a database whose file names are in
// the current form is left alone; an older one has its names migrated once.

#include "lib/albumsync/tests/tidewell_fixture.h"

namespace tidewell_test
{
namespace
{
struct VersionCase
{
    const char* stored; // the version row's Filter, or null for no row
    const char* nameAfter;
    const char* versionAfter;
};

class TidewellVersion : public TidewellTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(TidewellVersion, MigratesOnlyAnOlderForm)
{
    const VersionCase& c = GetParam();
    std::string script = "insert into tFile (AlbumID, NameOnPc, NameOnDevice, ObjectIDOnPc) "
                         "values (5, 'song.mp3', 'song.mp3', '/pc/Blue/song.mp3');";
    if (c.stored != nullptr)
    {
        script += std::string("insert into tAlbum (ProfileID, Name, Type, Filter) values (999, "
                              "'VersionControl', 999, '") +
                  c.stored + "');";
    }
    ASSERT_EQ(Sqlite(script), "");
    for (int create = 0; create < 2; ++create)
    {
        AlbumSyncInfo info = Info();
        HTidewell handle = api.NTidewell_Create(&info);
        ASSERT_TRUE(handle);
        api.NTidewell_Destroy(handle);
    }
    EXPECT_EQ(Sqlite("select NameOnPc from tFile;"), std::string(c.nameAfter) + "\n");
    EXPECT_EQ(Sqlite("select Filter from tAlbum where Name = 'VersionControl';"),
              std::string(c.versionAfter) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, TidewellVersion,
                         ::testing::Values(VersionCase{nullptr, "song", "1.2"},
                                           VersionCase{"1.1", "song", "1.2"},
                                           VersionCase{"1.2", "song.mp3", "1.2"},
                                           VersionCase{"1.10", "song.mp3", "1.10"},
                                           VersionCase{"2.0", "song.mp3", "2.0"},
                                           VersionCase{"new", "song", "1.2"}));
} // namespace
} // namespace tidewell_test
