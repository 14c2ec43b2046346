// Music and video albums synced between a PC folder and a phone, and back,
// through the engine's exports: edits, additions, deletions and renames on
// either side, conflicts and both-ways syncs, on both phones of
// testing/device.

#include "lib/albumsync/tests/tidewell_fixture.h"

#include <atomic>
#include <set>

namespace tidewell_test
{
namespace
{

// Runs the same album twice. The first run must copy three files, one of them in a subfolder, and
// record a row for each; the second must end with DAERR_TIDEWELL_NOTRANSFER and touch neither the
// phone's file nor the rows. Triggers are added to the database between the runs, so that they
// count the second run's writes alone.
TEST_P(TidewellPhoneTest, AFolderAlbumGoesToThePhoneAndASecondSyncMovesNothing)
{
    Make(m_music / "Blue" / "one.mp3", "one");
    Make(m_music / "Blue" / "two.mp3", "two");
    Make(m_music / "Blue" / "Live" / "three.mp3", "three");

    Sync first = Run(kToDevice, {u"Blue"});
    EXPECT_EQ(first.prepare, 0);
    EXPECT_EQ(first.recorder->lStartResult, 0);
    EXPECT_EQ(OnPhone("Blue/one.mp3"), "one");
    EXPECT_EQ(OnPhone("Blue/two.mp3"), "two");
    EXPECT_EQ(OnPhone("Blue/Live/three.mp3"), "three");
    const std::vector<std::int32_t> codes = first.recorder->EngineCodes();
    // front() and back() below need at least one element, so an empty list has to end the test
    // here.
    ASSERT_FALSE(codes.empty());
    // The opening progress, then preparation, the queue, the copies, the end.
    EXPECT_EQ(codes.front(), DA_EVENT_TIDEWELL_PROGRESS);
    // Gives the index of a code's first occurrence. A code that never came gives codes.size(),
    // which is less than no other index, so an absent event on the left of a comparison fails it.
    const auto at = [&](std::int32_t code)
    { return std::find(codes.begin(), codes.end(), code) - codes.begin(); };
    EXPECT_LT(at(DA_EVENT_TIDEWELL_PREPARECOMPLETED), at(DA_EVENT_TIDEWELL_STARTTRANSFER));
    EXPECT_LT(at(DA_EVENT_TIDEWELL_STARTTRANSFER), at(DA_EVENT_TIDEWELL_TRANSFERDONE));
    EXPECT_EQ(codes.back(), DA_EVENT_TIDEWELL_COMPLETED);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_COMPLETED), 1);
    const AlbumSyncReport report = Report(first.handle, 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToDevice], 3);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_MissedToDevice], 0);
    // Starts at -1 so that a query that succeeds without filling in the value cannot pass for a
    // count of 0.
    std::int32_t failed = -1;
    EXPECT_EQ(
        api.NTidewell_GetProperty(first.handle, enumTidewellQuery_FailedCount, nullptr, &failed),
        0);
    EXPECT_EQ(failed, 0);
    Destroy(first);

    // In SQLite a comparison yields 1 or 0, so the last sum counts the rows with a device object
    // id. "3|3|3" means three rows, each flagged as synced and each with an id.
    EXPECT_EQ(Sqlite("select count(*), sum(SyncingFlag), sum(ObjectIDOnDevice != '') from tFile;"),
              "3|3|3\n");
    // A row's name is the path below the album, in lower case and without its extension:
    // "Live/three.mp3" is stored as "live/three".
    EXPECT_EQ(Sqlite("select NameOnPc from tFile order by NameOnPc;"), "live/three\none\ntwo\n");
    EXPECT_EQ(Sqlite("select count(*) from tAlbum where ProfileID = 1 and Type = 1;"), "1\n");

    // Taken before the second run and compared after it: equal content alone would not show
    // whether the phone's file had been written again.
    const auto before = m_devicePhone.Identity("Blue/one.mp3");
    // Every write of a file row is counted.
    ASSERT_EQ(Sqlite("create table tWrites (n integer); insert into tWrites values (0);"
                     "create trigger tFileWritten after update on tFile begin "
                     "update tWrites set n = n + 1; end;"
                     "create trigger tFileAdded after insert on tFile begin "
                     "update tWrites set n = n + 1; end;"),
              "");
    Sync second = Run(kToDevice, {u"Blue"});
    EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    const std::vector<std::int32_t> again = second.recorder->EngineCodes();
    EXPECT_EQ(std::count(again.begin(), again.end(), DA_EVENT_TIDEWELL_STARTTRANSFER), 0);
    // A run with nothing to move still reports its end, once, so a caller that waits for COMPLETED
    // does not hang.
    EXPECT_EQ(std::count(again.begin(), again.end(), DA_EVENT_TIDEWELL_COMPLETED), 1);
    EXPECT_EQ(m_devicePhone.Identity("Blue/one.mp3"), before);
    EXPECT_EQ(Report(second.handle, 1).alCount[enumAlbumSyncReport_CopiedToDevice], 0);
    Destroy(second);
    EXPECT_EQ(Sqlite("select count(*) from tFile;"), "3\n");
    // An update trigger fires for a row even when the new values equal the old ones, so 0 means
    // that no update statement reached a file row, not just that no value differed.
    EXPECT_EQ(Sqlite("select n from tWrites;"), "0\n") << "an unchanged file row is not rewritten";
}
// Later than any time a file of this run was given.
void TouchPc(const stdfs::path& path, int seconds)
{
    // The shift is relative to the file's present time, so this has to follow Make: writing the
    // file again would set its time anew.
    stdfs::last_write_time(path, stdfs::last_write_time(path) + std::chrono::seconds(seconds));
}

// Makes one change of each kind between two syncs: an edit, a new file, a removal and a rename. A
// third run then shows that the second left the rows in step with both sides.
TEST_P(TidewellPhoneTest, ChangesOnThePcReachThePhone)
{
    // A fatal failure inside a helper returns from the helper alone; the macro ends this test too,
    // so the changes below are not made to an album that was never synced.
    ASSERT_NO_FATAL_FAILURE(SyncBlueOnce());

    Make(m_music / "Blue" / "one.mp3", "one, retagged");
    TouchPc(m_music / "Blue" / "one.mp3", 30);
    Make(m_music / "Blue" / "four.mp3", "four");
    stdfs::remove(m_music / "Blue" / "two.mp3");
    // A rename has no event or count of its own here. It is expected to show as a new file "drei"
    // to copy and a vanished file "three" to delete.
    stdfs::rename(m_music / "Blue" / "three.mp3", m_music / "Blue" / "drei.mp3");

    Sync second = Run(kToDevice, {u"Blue"});
    EXPECT_EQ(second.recorder->lStartResult, 0);
    EXPECT_EQ(OnPhone("Blue/one.mp3"), "one, retagged");
    EXPECT_EQ(OnPhone("Blue/four.mp3"), "four");
    EXPECT_EQ(OnPhone("Blue/drei.mp3"), "three");
    EXPECT_FALSE(m_devicePhone.Exists("Blue/two.mp3"));
    EXPECT_FALSE(m_devicePhone.Exists("Blue/three.mp3"));
    const AlbumSyncReport report = Report(second.handle, 1);
    // The three copies are one.mp3 (edited), four.mp3 (new) and drei.mp3 (renamed). The two
    // deletions are two.mp3 (removed) and the old name three.mp3.
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToDevice], 3);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_DeletedOnDevice], 2);
    Destroy(second);
    // The rows of "two" and "three" must be gone: a row left behind would add a line to this text.
    EXPECT_EQ(Sqlite("select NameOnPc, SyncingFlag from tFile order by NameOnPc;"),
              "drei|1\nfour|1\none|1\n");

    Sync third = Run(kToDevice, {u"Blue"});
    EXPECT_EQ(third.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
}

// A row written again after a copy holds every change: its file's new times
// and marks (and on an MTP phone the new copy's object id), every other
// column as it read before (to the byte), and the next sync finds nothing
// to do. The columns the table's indexes hold are not set again by every
// write.
TEST_P(TidewellPhoneTest, ARowWrittenAgainHoldsEveryChangeAndOnlyThose)
{
    ASSERT_NO_FATAL_FAILURE(SyncBlueOnce());

    // Builds "select FileID, quote(AlbumID), ... from tFile order by FileID;". SQL's quote() keeps
    // NULL, an empty text and a number apart, which plain output would blur. With FileID selected
    // as well, a row that was deleted and inserted under a new id also shows as a difference.
    const auto quoted = [](std::initializer_list<const char*> columns)
    {
        std::string sql = "select FileID";
        for (const char* column : columns)
        {
            sql = sql + ", quote(" + column + ")";
        }
        return sql + " from tFile order by FileID;";
    };
    // The columns a repeated copy must leave alone. Left out are the PC's and the device's times
    // and sync anchors and ObjectIDOnDevice, since the new copy may change those.
    const std::string kept = quoted({"AlbumID",
                                     "NameOnPc",
                                     "NameOnDevice",
                                     "NameOn3rd",
                                     "ObjectIDOnPc",
                                     "ObjectIdOn3rd",
                                     "LastModifiedOn3rd",
                                     "SyncAnchorOn3rd",
                                     "ChangeFlagOnPc",
                                     "ChangeFlagOnDevice",
                                     "ChangeFlagOn3rd",
                                     "TraversedFlagOnPc",
                                     "TraversedFlagOnDevice",
                                     "TraversedFlagOn3rd",
                                     "SyncingFlag",
                                     "ItemID",
                                     "RepeatNumOnPc",
                                     "RepeatNumOnDevice",
                                     "RepeatNumOn3rd",
                                     "LastNumOnPc",
                                     "LastNumOnDevice",
                                     "LastNumOn3rd",
                                     "ForbiddenFlag"});
    // Compares each side's recorded time with its sync anchor inside the query, so a line such as
    // "one|1|1" says that both pairs match whatever the times are. The column LastModifiredOnPc is
    // spelled here as the table has it.
    const std::string anchors = "select NameOnPc, LastModifiredOnPc = SyncAnchorOnPc, "
                                "LastModifiedOnDevice = SyncAnchorOnDevice from tFile order by "
                                "NameOnPc;";
    const std::string pcTimes = "select LastModifiredOnPc from tFile order by NameOnPc;";
    // Splits the query's output into rows. getline drops the line ends and gives no empty element
    // after the last one, so three rows make exactly three strings.
    const auto lines = [](const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
        {
            out.push_back(line);
        }
        return out;
    };
    const std::string rowsBefore = Sqlite(kept);
    EXPECT_EQ(Sqlite(anchors), "one|1|1\nthree|1|1\ntwo|1|1\n");
    // The PC times are kept as text and compared for equality alone, so the test does not depend
    // on the unit or format they are stored in.
    const std::vector<std::string> timesBefore = lines(Sqlite(pcTimes));
    ASSERT_EQ(timesBefore.size(), 3u);
    // Two counters: n goes up for any update of a file row, keys only when the statement sets one
    // of the four named columns. "update of" looks at the columns a statement sets, not at whether
    // their values change, so rewriting a key with its old value counts too.
    ASSERT_EQ(Sqlite("create table tWrites (n integer, keys integer);"
                     "insert into tWrites values (0, 0);"
                     "create trigger tFileWritten after update on tFile begin "
                     "update tWrites set n = n + 1; end;"
                     "create trigger tFileKeysWritten after update of AlbumID, NameOnPc, "
                     "NameOnDevice, ObjectIDOnPc on tFile begin "
                     "update tWrites set keys = keys + 1; end;"),
              "");

    Make(m_music / "Blue" / "one.mp3", "one, retagged");
    TouchPc(m_music / "Blue" / "one.mp3", 30);
    Make(m_music / "Blue" / "two.mp3", "two, retagged");
    TouchPc(m_music / "Blue" / "two.mp3", 30);
    Sync second = Run(kToDevice, {u"Blue"});
    EXPECT_EQ(second.recorder->lStartResult, 0);
    EXPECT_EQ(OnPhone("Blue/one.mp3"), "one, retagged");
    EXPECT_EQ(OnPhone("Blue/two.mp3"), "two, retagged");
    EXPECT_EQ(Report(second.handle, 1).alCount[enumAlbumSyncReport_CopiedToDevice], 2);
    Destroy(second);

    // The text was read before the triggers and the edits, so equality covers the listed columns
    // of all three rows, the untouched "three" included.
    EXPECT_EQ(Sqlite(kept), rowsBefore);
    EXPECT_EQ(Sqlite(anchors), "one|1|1\nthree|1|1\ntwo|1|1\n");
    // In name order: one and two were touched, three was not.
    const std::vector<std::string> timesAfter = lines(Sqlite(pcTimes));
    ASSERT_EQ(timesAfter.size(), 3u);
    EXPECT_NE(timesAfter[0], timesBefore[0]);
    EXPECT_EQ(timesAfter[1], timesBefore[1]);
    EXPECT_NE(timesAfter[2], timesBefore[2]);
    const std::string writes = Sqlite("select n, keys from tWrites;");
    const auto bar = writes.find('|');
    ASSERT_NE(bar, std::string::npos) << writes;
    // stoi stops at the first character that is not a digit, so on "4|2" it reads 4 from the whole
    // text and 2 from the part after the bar, and 2 < 4 passes. The strict comparison also rules
    // out "0|0", where nothing was written at all.
    EXPECT_LT(std::stoi(writes.substr(bar + 1)), std::stoi(writes))
        << "some rows are written without their keys: " << writes;

    // If the second run had stored a stale time or anchor for an edited file, that file would look
    // changed again and be copied here.
    Sync third = Run(kToDevice, {u"Blue"});
    EXPECT_EQ(third.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
}

// The reverse of the first test: the phone is the source, and a second import must find nothing
// new. The file in "Side B" shows that subfolders keep their place below the album on the PC.
TEST_P(TidewellPhoneTest, AnImportBringsThePhonesAlbumToThePcOnce)
{
    PutOnPhone("Road/a.mp3", "a");
    PutOnPhone("Road/Side B/b.mp3", "b");

    Sync first = Run(kImport, {u"Road"});
    EXPECT_EQ(first.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_music / "Road" / "a.mp3"), "a");
    EXPECT_EQ(Read(m_music / "Road" / "Side B" / "b.mp3"), "b");
    EXPECT_EQ(Report(first.handle, 1).alCount[enumAlbumSyncReport_CopiedToPc], 2);
    Destroy(first);
    // Both object ids have to be set, since the row links the phone's file with its copy on the
    // PC.
    EXPECT_EQ(Sqlite("select count(*) from tFile where SyncingFlag = 1 and ObjectIDOnPc != '' and "
                     "ObjectIDOnDevice != '';"),
              "2\n");

    Sync second = Run(kImport, {u"Road"});
    EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    EXPECT_EQ(Report(second.handle, 1).alCount[enumAlbumSyncReport_CopiedToPc], 0);
}

// Names that would change a statement built from them stay plain values.
TEST_P(TidewellPhoneTest, ChangesOnThePhoneAreImportedAgain)
{
    PutOnPhone("Road/a.mp3", "a");
    PutOnPhone("Road/b.mp3", "b");
    Sync first = Run(kImport, {u"Road"});
    // Fatal, because the edits below mean nothing unless both files were imported and recorded
    // first.
    ASSERT_EQ(first.recorder->lStartResult, 0);
    Destroy(first);

    PutOnPhone("Road/a.mp3", "a, retagged on the phone");
    // Moves the edited file's time as well, so that the change shows in its time and not just in
    // its content.
    ASSERT_TRUE(m_devicePhone.Touch("Road/a.mp3", 30));
    PutOnPhone("Road/c.mp3", "c");
    Sync second = Run(kImport, {u"Road"});
    EXPECT_EQ(second.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_music / "Road" / "a.mp3"), "a, retagged on the phone");
    EXPECT_EQ(Read(m_music / "Road" / "c.mp3"), "c");
    // The two copies are the edited a.mp3 and the new c.mp3; b.mp3 was left alone, and a count of
    // 3 would mean that it was copied again.
    EXPECT_EQ(Report(second.handle, 1).alCount[enumAlbumSyncReport_CopiedToPc], 2);
}

// A sync to the phone that imports first: the phone's own files reach the
// PC album, the PC's reach the phone.
TEST_P(TidewellPhoneTest, ASyncWithImportMovesBothWays)
{
    Make(m_music / "Blue" / "pc.mp3", "pc");
    PutOnPhone("Blue/phone.mp3", "phone");
    RunOptions importing;
    // The adjust hook changes the album request before the sync gets it. With bImportFile set, a
    // run of kToDevice also brings the phone's files to the PC.
    importing.adjust = [](AlbumSyncAlbumRequest& request) { request.bImportFile = 1; };
    Sync sync = Run(kToDevice, {u"Blue"}, importing);
    EXPECT_EQ(sync.recorder->lStartResult, 0);
    EXPECT_EQ(OnPhone("Blue/pc.mp3"), "pc");
    EXPECT_EQ(Read(m_music / "Blue" / "phone.mp3"), "phone");
    const AlbumSyncReport report = Report(sync.handle, 1);
    // One copy in each direction: a file that has just been imported must not be counted as a copy
    // back to the phone as well.
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToDevice], 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToPc], 1);
    Destroy(sync);
    EXPECT_EQ(Sqlite("select count(*) from tFile where SyncingFlag = 1 and ObjectIDOnPc != '' and "
                     "ObjectIDOnDevice != '';"),
              "2\n");
    // The same options are used again, so that the import half is checked for leftovers along with
    // the copies to the phone.
    Sync again = Run(kToDevice, {u"Blue"}, importing);
    EXPECT_EQ(again.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
}

// A file changed on both sides since the last sync: the PC is the master
// of a sync to the phone, so its copy wins and the phone's is not imported.
TEST_P(TidewellPhoneTest, AConflictGoesToThePcsCopy)
{
    Make(m_music / "Blue" / "one.mp3", "one");
    RunOptions importing;
    importing.adjust = [](AlbumSyncAlbumRequest& request) { request.bImportFile = 1; };
    // Gives both sides a common recorded state. Without it the phone's file would be an unrecorded
    // target and not one that changed since the last sync.
    Sync first = Run(kToDevice, {u"Blue"}, importing);
    ASSERT_EQ(first.recorder->lStartResult, 0);
    Destroy(first);

    Make(m_music / "Blue" / "one.mp3", "changed on the pc");
    TouchPc(m_music / "Blue" / "one.mp3", 30);
    PutOnPhone("Blue/one.mp3", "changed on the phone");
    // The phone's edit is moved by 60 seconds and the PC's by 30, so a rule that kept the newer
    // file would pick the phone's. The PC's copy has to win all the same.
    ASSERT_TRUE(m_devicePhone.Touch("Blue/one.mp3", 60));
    Sync second = Run(kToDevice, {u"Blue"}, importing);
    EXPECT_EQ(second.recorder->lStartResult, 0);
    EXPECT_EQ(OnPhone("Blue/one.mp3"), "changed on the pc");
    EXPECT_EQ(Read(m_music / "Blue" / "one.mp3"), "changed on the pc");
    const AlbumSyncReport report = Report(second.handle, 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToDevice], 1);
    // The phone's version must not be copied to the PC even for a moment, which the final content
    // of the two files could not show.
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToPc], 0);
}

// Edits made at once after a sync, within the second it recorded the
// files' times, are changes all the same: each side's edit reaches the
// other in the next sync both ways.
TEST_P(TidewellPhoneTest, AnEditRightAfterASyncIsNotMissed)
{
    RunOptions importing;
    importing.adjust = [](AlbumSyncAlbumRequest& request) { request.bImportFile = 1; };
    // The second round covers the one order the first cannot: a PC edit made straight after a sync
    // that wrote the PC's file itself. No time is shifted here, unlike in the tests above, since
    // the edits have to fall close to the recorded times.
    for (int round = 0; round < 2; ++round)
    {
        const std::string onPc = "edited on the pc " + std::to_string(round);
        Make(m_music / "Blue" / "one.mp3", onPc);
        Sync toPhone = Run(kToDevice, {u"Blue"}, importing);
        EXPECT_EQ(toPhone.recorder->lStartResult, 0) << round;
        EXPECT_EQ(OnPhone("Blue/one.mp3"), onPc);
        Destroy(toPhone);

        const std::string onPhone = "edited on the phone " + std::to_string(round);
        PutOnPhone("Blue/one.mp3", onPhone);
        Sync toPc = Run(kToDevice, {u"Blue"}, importing);
        EXPECT_EQ(toPc.recorder->lStartResult, 0) << round;
        EXPECT_EQ(Read(m_music / "Blue" / "one.mp3"), onPhone);
        Destroy(toPc);
    }
}

// One pair of year bounds with the number of files, out of the test's two, that should be copied.
// The test turns fromYear into 1 January and toYear into 31 December.
struct DateCase
{
    int fromYear; // 0: no bound
    int toYear;
    std::size_t copied;
};

// TEST_P needs a fixture that derives both from testing::Test, here through TidewellTest, and from
// WithParamInterface, which supplies the DateCase.
class TidewellDates : public TidewellTest, public ::testing::WithParamInterface<DateCase>
{
};

// Files are taken by their modification date (today's here) within the
// album's bounds.
TEST_P(TidewellDates, FilesOutsideTheAlbumsDatesAreSkipped)
{
    const DateCase& c = GetParam();
    Make(m_music / "Blue" / "one.mp3", "one");
    Make(m_music / "Blue" / "two.mp3", "two");
    // Zeroed first, so the time of day is midnight and only year, month and day are set by the
    // test.
    SYSTEMTIME from{};
    from.wYear = static_cast<WORD>(c.fromYear);
    from.wMonth = 1;
    from.wDay = 1;
    SYSTEMTIME to{};
    to.wYear = static_cast<WORD>(c.toYear);
    to.wMonth = 12;
    to.wDay = 31;
    RunOptions bounded;
    // The request gets pointers to from and to, not copies, so both have to live until the sync is
    // done with them; they are locals of the test that outlast Run. A null pointer leaves that
    // side open.
    bounded.adjust = [&](AlbumSyncAlbumRequest& request)
    {
        request.pDateFrom = c.fromYear ? &from : nullptr;
        request.pDateTo = c.toYear ? &to : nullptr;
    };
    Sync sync = Run(kToDevice, {u"Blue"}, bounded);
    EXPECT_EQ(Report(sync.handle, 1).alCount[enumAlbumSyncReport_CopiedToDevice],
              static_cast<std::int32_t>(c.copied));
    // Both files carry the same date, so a case copies both or neither and one file stands for the
    // two.
    EXPECT_EQ(stdfs::exists(m_phone / "Blue" / "one.mp3"), c.copied > 0);
}

// The cases cover no bound, one bound and both. {2100, 0, 0} starts after the files' date and
// takes none, {0, 2000, 0} ends before it and takes none, and {2000, 2150, 2} encloses it. They
// hold while the clock's year lies between 2001 and 2099.
INSTANTIATE_TEST_SUITE_P(Bounds, TidewellDates,
                         ::testing::Values(DateCase{0, 0, 2}, DateCase{2000, 0, 2},
                                           DateCase{2100, 0, 0}, DateCase{0, 2000, 0},
                                           DateCase{0, 2150, 2}, DateCase{2000, 2150, 2}));

// Deleting after the import: the phone's copies go once they are on the
// PC, and a later sync to the phone does not bring them back.
TEST_P(TidewellPhoneTest, AnImportThatDeletesItsSourcesIsNotSyncedBack)
{
    PutOnPhone("Road/a.mp3", "a");
    PutOnPhone("Road/b.mp3", "b");
    RunOptions deleting;
    deleting.adjust = [](AlbumSyncAlbumRequest& request) { request.bDeleteFile = 1; };
    Sync import = Run(kImport, {u"Road"}, deleting);
    EXPECT_EQ(import.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_music / "Road" / "a.mp3"), "a");
    EXPECT_EQ(Read(m_music / "Road" / "b.mp3"), "b");
    EXPECT_FALSE(m_devicePhone.Exists("Road/a.mp3"));
    EXPECT_FALSE(m_devicePhone.Exists("Road/b.mp3"));
    const AlbumSyncReport report = Report(import.handle, 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToPc], 2);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_DeletedOnDevice], 2);
    Destroy(import);
    // The rows outlive the phone's files. Their ForbiddenFlag is what tells these files apart from
    // PC files that have not yet reached the phone.
    EXPECT_EQ(Sqlite("select count(*) from tFile where ForbiddenFlag = 1 and SyncingFlag = 1;"),
              "2\n");

    // The PC now holds two files that the phone lacks, which is also how newly added files look,
    // so a sync without regard to the kept rows would copy them back.
    Sync back = Run(kToDevice, {u"Road"});
    EXPECT_EQ(back.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    EXPECT_FALSE(m_devicePhone.Exists("Road/a.mp3"));
}

// A video album is a folder album: before the phone's copy of a file that
// left the PC goes, the caller is asked, and an answer of 0 keeps it.
TEST_P(TidewellPhoneTest, AFolderAlbumAsksBeforeAPhoneFileGoes)
{
    // Runs the scene once for each answer; remove is both the answer given and the number of
    // deletions expected.
    for (std::int32_t remove : {0, 1})
    {
        // Clears the PC folder, the phone's album and the rows, so that the second round does not
        // start with what the first one left.
        stdfs::remove_all(m_music);
        m_devicePhone.Remove("Clips");
        Sqlite("delete from tFile; delete from tAlbum where Type = 2;");
        Make(m_music / "Clips" / "a.mp3", "a");
        Make(m_music / "Clips" / "b.mp3", "b");
        RunOptions videos;
        videos.mediaKind = 2;
        Sync first = Run(kToDevice, {u"Clips"}, videos);
        ASSERT_EQ(first.recorder->lStartResult, 0);
        Destroy(first);
        stdfs::remove(m_music / "Clips" / "b.mp3");

        // Read before the sync, because with an answer of 1 the file is gone afterwards and could
        // no longer be looked up.
        const std::u16string leaving = m_devicePhone.ObjectOf("Clips/b.mp3");
        std::vector<std::u16string> asked;
        videos.onEvent = [&](const Event& event)
        {
            // The answer goes back through a pointer in the event, so it has to be checked before
            // it is written to.
            if (event.code == DA_EVENT_TIDEWELL_CONFIRMDELETE && event.answer)
            {
                asked.push_back(event.source);
                *event.answer = remove;
            }
        };
        Sync second = Run(kToDevice, {u"Clips"}, videos);
        // A deletion is not a transfer: the start result is the same whether b.mp3 goes or stays.
        EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
        // Comparing the whole list shows that the question came exactly once and for b.mp3, and
        // that a.mp3, still on the PC, was not asked about.
        EXPECT_EQ(asked, std::vector<std::u16string>{leaving});
        EXPECT_EQ(m_devicePhone.Exists("Clips/b.mp3"), remove == 0);
        EXPECT_TRUE(m_devicePhone.Exists("Clips/a.mp3"));
        EXPECT_EQ(Report(second.handle, 2).alCount[enumAlbumSyncReport_DeletedOnDevice], remove);
        Destroy(second);
    }
}

// An album to delete after the sync goes from the phone with its rows once
// its files are on the PC.
TEST_P(TidewellPhoneTest, AnAlbumDeletedAfterTheImportLeavesThePhone)
{
    PutOnPhone("Road/a.mp3", "a");
    RunOptions deleting;
    // Unlike bDeleteFile, which leaves the rows with their ForbiddenFlag set, this request is
    // expected to remove the phone's folder together with the album's row and its file rows.
    deleting.adjust = [](AlbumSyncAlbumRequest& request) { request.bDeleteAlbum = 1; };
    Sync import = Run(kImport, {u"Road"}, deleting);
    EXPECT_EQ(import.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_music / "Road" / "a.mp3"), "a");
    EXPECT_FALSE(m_devicePhone.Exists("Road"));
    Destroy(import);
    EXPECT_EQ(Sqlite("select count(*) from tAlbum where Type = 1;"), "0\n");
    EXPECT_EQ(Sqlite("select count(*) from tFile;"), "0\n");
}

// Album and file names that hold quotes, a closing bracket, an SQL comment mark and letters
// outside ASCII. Were they pasted into a statement, they would end its text literal early; here
// they have to come through as names, and the "Plain" album beside them has to stay unharmed.
TEST_P(TidewellPhoneTest, ApostrophesAndCraftedNamesChangeNothing)
{
    const std::string album = "Ann's ') or 1=1; -- Müsik ♫";
    Make(m_music / album / "it's ' OR '1'='1.mp3", "crafted");
    Make(m_music / album / "日本.mp3", "nihon");
    Make(m_music / "Plain" / "p.mp3", "plain");

    Sync first = Run(kToDevice, {platform::base::Utf8ToUtf16(album), u"Plain"});
    EXPECT_EQ(first.recorder->lStartResult, 0);
    EXPECT_EQ(OnPhone(album + "/it's ' OR '1'='1.mp3"), "crafted");
    EXPECT_EQ(OnPhone(album + "/日本.mp3"), "nihon");
    EXPECT_EQ(OnPhone("Plain/p.mp3"), "plain");
    Destroy(first);
    // Three rows exactly, in byte order: "it's" before "p" before the Japanese name, whose UTF-8
    // bytes are the highest.
    EXPECT_EQ(Sqlite("select NameOnPc from tFile order by NameOnPc;"),
              "it's ' or '1'='1\np\n日本\n");
    // Inside an SQL literal two apostrophes stand for one, so the pattern looks for the text Ann's
    // ') or 1=1; -- within the stored path.
    EXPECT_EQ(Sqlite("select count(*) from tAlbum where PathOnPc like '%Ann''s '') or 1=1; --%';"),
              "1\n");

    // Finding nothing to do requires that the rows are looked up again under these same names, so
    // it tests the reading side as well as the writing.
    Sync second = Run(kToDevice, {platform::base::Utf8ToUtf16(album), u"Plain"});
    EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
}

// The album's single file fails, so the failed copy is also the last answer. The sync has to end
// on it just as it would on a successful one, and the file has to turn up in the failed list.
TEST_F(TidewellStandInTest, AFailedLastCopyStillCompletesAndIsListed)
{
    Make(m_music / "Broken" / "fail.mp3", "never copied");

    Sync sync = Run(kToDevice, {u"Broken"});
    // Starting the queue succeeded; a failed copy shows in the failed list and the report, not in
    // the start result.
    EXPECT_EQ(sync.recorder->lStartResult, 0);
    const std::vector<std::int32_t> codes = sync.recorder->EngineCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_COMPLETED), 1);
    std::int32_t count = 0;
    ASSERT_EQ(
        api.NTidewell_GetProperty(sync.handle, enumTidewellQuery_FailedCount, nullptr, &count), 0);
    ASSERT_EQ(count, 1);
    // For a failed file the query takes the index through its third argument and fills the record
    // through the fourth.
    std::int32_t index = 0;
    AlbumSyncFailedFile failed{};
    ASSERT_EQ(api.NTidewell_GetProperty(sync.handle, enumTidewellQuery_FailedFile, &index, &failed),
              0);
    EXPECT_EQ(std::u16string(failed.wszFile), Wide(m_music / "Broken" / "fail.mp3"));
    EXPECT_EQ(failed.lResult, 0x7014);
    EXPECT_EQ(failed.lSide, 2);
    EXPECT_EQ(failed.lMediaKind, 1);
    EXPECT_EQ(failed.lCopies, 1);
    // One past the end: with a count of 1 the valid index is 0, and index 1 has to give an error,
    // not a record.
    index = 1;
    EXPECT_EQ(api.NTidewell_GetProperty(sync.handle, enumTidewellQuery_FailedFile, &index, &failed),
              DAERR_TIDEWELL_FAILED);
    const AlbumSyncReport report = Report(sync.handle, 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_MissedToDevice], 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToDevice], 0);
}

// A target folder longer than a transfer item holds is never handed on
// cut: the file is listed as failed without a copy started, with no cut
// path in its record, and the album's other files are imported.
TEST_F(TidewellTest, ATargetFolderTooLongForTheItemFailsItsFileWhole)
{
    ASSERT_TRUE(m_devicePhone.Write("Road/a.mp3", "a"));
    ASSERT_TRUE(m_devicePhone.Write("Road/Side B/b.mp3", "b"));
    stdfs::create_directories(m_music / "Road");
    // A folder of 253 characters: its own files fit a path, the folder
    // "Side B" below it does not.
    const stdfs::path deep = m_music / "deep";
    // Pads the folder's name so that the whole path has 253 characters. If deep has 40, the name
    // gets 253 - 40 - 1 = 212, and 40 + 1 + 212 = 253. A file "a.mp3" below it then makes 259,
    // while the folder "Side B" alone makes 260.
    const stdfs::path location = deep / std::string(253 - Wide(deep).size() - 1, 'x');
    ASSERT_EQ(Wide(location).size(), 253u);
    stdfs::create_directories(location);
    RunOptions elsewhere;
    elsewhere.adjust = [&](AlbumSyncAlbumRequest& request)
    { Put(request.wszAlbumLocationOnPc, Wide(location)); };
    Sync sync = Run(kImport, {u"Road"}, elsewhere);
    EXPECT_EQ(sync.recorder->lStartResult, 0);
    EXPECT_EQ(Read(location / "a.mp3"), "a");
    std::vector<std::string> below;
    // The walk yields folders as well as files, so the comparison below also fails on an empty
    // folder made under a shortened name.
    for (const auto& entry : stdfs::recursive_directory_iterator(location))
    {
        below.push_back(stdfs::relative(entry.path(), location).string());
    }
    EXPECT_EQ(below, std::vector<std::string>{"a.mp3"}) << "nothing lands in a cut folder";
    std::int32_t failed = 0;
    ASSERT_EQ(
        api.NTidewell_GetProperty(sync.handle, enumTidewellQuery_FailedCount, nullptr, &failed), 0);
    ASSERT_EQ(failed, 1);
    std::int32_t index = 0;
    AlbumSyncFailedFile file{};
    ASSERT_EQ(api.NTidewell_GetProperty(sync.handle, enumTidewellQuery_FailedFile, &index, &file),
              0);
    EXPECT_EQ(file.lResult, DAERR_TIDEWELL_NAMETOOLONG);
    EXPECT_EQ(file.lSide, 3);
    // The record may leave the second path empty or give it in full; a shortened path would name a
    // folder that nobody asked for.
    const std::u16string second = file.wszSecondPath;
    EXPECT_TRUE(second.empty() || second == Wide(location / "Side B")) << "a cut path looks whole";
    // The items the transfer library answered (its events passed on): only a.mp3's.
    std::set<std::intptr_t> answered;
    // Collects the items by value1 in a set, because one item can send more than one of these
    // events and would otherwise be counted more than once.
    for (const Event& event : sync.recorder->Events())
    {
        if (event.code >= 0x7101 && event.code <= 0x7104)
        {
            answered.insert(event.value1);
        }
    }
    EXPECT_EQ(answered.size(), 1u) << "the transfer library got a cut path";
    const AlbumSyncReport report = Report(sync.handle, 1);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToPc], 1);
    // The file that was never queued still counts as missed, so copied and missed together make up
    // the album's two files.
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_MissedToPc], 1);
}

// Answers arrive while Start still queues: none finds the map incomplete,
// and the sync completes once, after the last item was queued.
TEST_F(TidewellTest, ManyQuickAnswersCompleteOnceAfterTheQueueIsFull)
{
    // Enough files that early copies can be answered while later ones are still being queued; a
    // handful might all be queued before the first answer.
    constexpr int kFiles = 150;
    for (int i = 0; i < kFiles; ++i)
    {
        Make(m_music / "Many" / ("t" + std::to_string(i) + ".mp3"), std::to_string(i));
    }
    Sync sync = Run(kToDevice, {u"Many"});
    ASSERT_EQ(sync.recorder->lStartResult, 0);
    const std::vector<Event> events = sync.recorder->Events();
    // Splits the event list at the start of the transfer, so that a completion reported too early
    // can be told from the proper one.
    const auto start =
        std::find_if(events.begin(), events.end(),
                     [](const Event& e) { return e.code == DA_EVENT_TIDEWELL_STARTTRANSFER; });
    ASSERT_NE(start, events.end());
    // The event's value1 carries the number of items queued, which has to cover the whole album.
    EXPECT_EQ(start->value1, kFiles);
    EXPECT_EQ(std::count_if(start, events.end(),
                            [](const Event& e) { return e.code == DA_EVENT_TIDEWELL_COMPLETED; }),
              1);
    // A completion before this point would mean that the items answered so far were taken for the
    // whole queue.
    EXPECT_EQ(std::count_if(events.begin(), start,
                            [](const Event& e) { return e.code == DA_EVENT_TIDEWELL_COMPLETED; }),
              0);
    EXPECT_EQ(Report(sync.handle, 1).alCount[enumAlbumSyncReport_CopiedToDevice], kFiles);
    std::int32_t failed = -1;
    api.NTidewell_GetProperty(sync.handle, enumTidewellQuery_FailedCount, nullptr, &failed);
    EXPECT_EQ(failed, 0);
}
// A phone file of the same name that no sync recorded is the caller's to
// keep or replace.
TEST_P(TidewellPhoneTest, AnUnrecordedTargetIsKeptOrReplacedAsTheCallerAnswers)
{
    for (std::int32_t replace : {0, 1})
    {
        stdfs::remove_all(m_music);
        m_devicePhone.Remove("Blue");
        Make(m_music / "Blue" / "one.mp3", "from the pc");
        PutOnPhone("Blue/one.mp3", "on the phone");
        // Atomic because the events may be delivered on another thread than the one that runs the
        // test.
        std::atomic<int> asked{0};
        RunOptions options;
        options.onEvent = [&](const Event& event)
        {
            if (event.code == DA_EVENT_TIDEWELL_CONFIRMOVERWRITE && event.answer)
            {
                ++asked;
                *event.answer = replace;
            }
        };
        Sync sync = Run(kToDevice, {u"Blue"}, options);
        EXPECT_EQ(asked.load(), 1);
        EXPECT_EQ(OnPhone("Blue/one.mp3"), replace ? "from the pc" : "on the phone");
        const std::vector<std::int32_t> codes = sync.recorder->EngineCodes();
        // A kept file is reported as skipped, so the caller learns that the item ended without a
        // copy.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_ITEMSKIPPED),
                  replace ? 0 : 1);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_COMPLETED), 1);
        EXPECT_EQ(Report(sync.handle, 1).alCount[enumAlbumSyncReport_CopiedToDevice], replace);
        Destroy(sync);
        // Either answer leaves one row marked as synced, also when the phone's own file was kept.
        EXPECT_EQ(Sqlite("select count(*) from tFile where SyncingFlag = 1;"), "1\n") << replace;
        // Without this the second round would find the phone's file already recorded, and the
        // question about an unrecorded target would not be put.
        Sqlite("delete from tFile; delete from tAlbum where Type = 1;");
    }
}

// The phone goes while its copies run: the rest fail as copies to a device
// that is gone, and the sync still completes.
TEST_F(TidewellStandInTest, APhoneUnpluggedMidSyncFailsTheRestAndCompletes)
{
    constexpr int kFiles = 60;
    for (int i = 0; i < kFiles; ++i)
    {
        Make(m_music / "Big" / ("t" + std::to_string(i) + ".mp3"), std::string(2048, 'b'));
    }
    RunOptions options;
    // Makes the phone go away at the moment the transfer starts, by a marker file in its folder,
    // so that the failures fall among the copies and not in the preparation.
    options.onEvent = [&](const Event& event)
    {
        if (event.code == DA_EVENT_TIDEWELL_STARTTRANSFER)
        {
            Make(m_phone / ".unplugged", "");
        }
    };
    Sync sync = Run(kToDevice, {u"Big"}, options);
    const std::vector<std::int32_t> codes = sync.recorder->EngineCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_COMPLETED), 1);
    std::int32_t failed = 0;
    ASSERT_EQ(
        api.NTidewell_GetProperty(sync.handle, enumTidewellQuery_FailedCount, nullptr, &failed), 0);
    const AlbumSyncReport report = Report(sync.handle, 1);
    EXPECT_GT(failed, 0);
    // How many copies finish before the phone is gone depends on timing, so the sum is checked and
    // not the parts: 5 copied and 55 failed would pass as 60, while a file that was lost or
    // counted twice would not.
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_CopiedToDevice] + failed, kFiles);
    EXPECT_EQ(report.alCount[enumAlbumSyncReport_MissedToDevice], failed);
    // Walks the whole list: each failure has to name the missing device as its cause, whatever its
    // place in the queue.
    for (std::int32_t index = 0; index < failed; ++index)
    {
        AlbumSyncFailedFile file{};
        ASSERT_EQ(
            api.NTidewell_GetProperty(sync.handle, enumTidewellQuery_FailedFile, &index, &file), 0);
        EXPECT_EQ(file.lResult, DAERR_TIDEWELL_DEVICEINVALID) << index;
        EXPECT_EQ(file.lSide, 2);
    }
}

// Video albums whose folders went from the PC and the phone lose their rows
// when the next sync hands over its video categories.
TEST_P(TidewellPhoneTest, RowsOfVideoAlbumsGoneOnBothSidesAreCleared)
{
    Make(m_music / "Clips" / "a.mp3", "a");
    Make(m_music / "Kept" / "b.mp3", "b");
    RunOptions videos;
    videos.mediaKind = 2;
    Sync first = Run(kToDevice, {u"Clips", u"Kept"}, videos);
    EXPECT_EQ(first.recorder->lStartResult, 0);
    Destroy(first);
    ASSERT_EQ(Sqlite("select count(*) from tAlbum where Type = 2;"), "2\n");
    ASSERT_EQ(Sqlite("select count(*) from tFile;"), "2\n");

    stdfs::remove_all(m_music / "Clips");
    m_devicePhone.Remove("Clips");
    // Names "Kept" alone. The rows of "Clips" have to go even though this run does not ask for
    // that album.
    Sync second = Run(kToDevice, {u"Kept"}, videos);
    EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    Destroy(second);
    // The query has no filter on the path, so a second album row would print a second line; "1\n"
    // says that one row is left and that it is the one for "Kept".
    EXPECT_EQ(Sqlite("select PathOnPc like '%Kept' from tAlbum where Type = 2;"), "1\n");
    EXPECT_EQ(Sqlite("select NameOnPc from tFile;"), "b\n");
}

// Cancels a session that is still preparing. It has to end with one CANCELCOMPLETED and must not
// go on to start a transfer.
TEST_F(TidewellTest, CancelWhilePreparingEndsWithOneCancelCompleted)
{
    for (int i = 0; i < 40; ++i)
    {
        Make(m_music / "Slow" / ("t" + std::to_string(i) + ".mp3"));
    }
    Sync sync = Run(kToDevice, {u"Slow"}, NoWait(false));
    ASSERT_EQ(sync.prepare, 0);
    // The result 0 says only that the cancel was taken; the end of the session is the event waited
    // for below.
    EXPECT_EQ(api.NTidewell_Cancel(sync.handle), 0);
    ASSERT_TRUE(sync.recorder->WaitFor(DA_EVENT_TIDEWELL_CANCELCOMPLETED));
    Destroy(sync);
    // Read after Destroy, when no further event can arrive, so the counts are final.
    const std::vector<std::int32_t> codes = sync.recorder->EngineCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_CANCELCOMPLETED), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_STARTTRANSFER), 0);
}

// Cancels once the transfer has begun. With 200 files of 4096 bytes the queue should still hold
// work when the cancel arrives, so there are items left to take out.
TEST_F(TidewellTest, CancelDuringTheTransferRemovesTheRestAndDestroyIsSafe)
{
    for (int i = 0; i < 200; ++i)
    {
        Make(m_music / "Big" / ("t" + std::to_string(i) + ".mp3"), std::string(4096, 'b'));
    }
    Sync sync = Run(kToDevice, {u"Big"}, NoWait());
    ASSERT_TRUE(sync.recorder->WaitFor(DA_EVENT_TIDEWELL_STARTTRANSFER));
    EXPECT_EQ(api.NTidewell_Cancel(sync.handle), 0);
    ASSERT_TRUE(sync.recorder->WaitFor(DA_EVENT_TIDEWELL_CANCELCOMPLETED));
    Destroy(sync);
    const std::vector<std::int32_t> codes = sync.recorder->EngineCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_CANCELCOMPLETED), 1);
    // The last copy may finish just as the cancel comes in, so one COMPLETED is allowed but not
    // required; two would mean that the sync ended twice.
    EXPECT_LE(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_COMPLETED), 1);
}

// The cancel of one session is its own: a sync of another session, created
// before and prepared after it, still runs to its end.
TEST_F(TidewellTest, CancellingOneSessionLeavesAnotherSyncing)
{
    Make(m_music / "Blue" / "one.mp3", "one");
    AlbumSyncInfo info = Info();
    // Created directly and not through Run, so this session exists but has prepared nothing when
    // it is cancelled.
    HTidewell other = api.NTidewell_Create(&info);
    ASSERT_TRUE(other);
    m_handles.push_back(other);
    Sync sync = Run(kToDevice, {u"Blue"}, NoWait());
    // Cancelled while the other session is at work. A cancel state shared between sessions would
    // stop the sync that is waited for next.
    EXPECT_EQ(api.NTidewell_Cancel(other), 0);
    ASSERT_TRUE(sync.recorder->WaitFor(DA_EVENT_TIDEWELL_COMPLETED));
    EXPECT_EQ(sync.recorder->StartResult(), 0);
    EXPECT_EQ(Read(m_phone / "Blue" / "one.mp3"), "one");
    EXPECT_EQ(Report(sync.handle, 1).alCount[enumAlbumSyncReport_CopiedToDevice], 1);
}

// Destroy while copies are still answered: nothing reaches the caller once
// it returned, and no answer touches the freed session.
TEST_F(TidewellTest, DestroyDuringTheTransferWaitsForRunningAnswers)
{
    for (int i = 0; i < 120; ++i)
    {
        Make(m_music / "Big" / ("t" + std::to_string(i) + ".mp3"), std::string(4096, 'b'));
    }
    // Both are atomic because the event callback may read and raise them on a transfer thread
    // while the test's own thread sets the flag.
    std::atomic<bool> destroyed{false};
    std::atomic<int> late{0};
    RunOptions options = NoWait();
    options.onEvent = [&](const Event&)
    {
        if (destroyed)
        {
            ++late;
        }
    };
    Sync sync = Run(kToDevice, {u"Big"}, options);
    ASSERT_TRUE(sync.recorder->WaitFor(DA_EVENT_TIDEWELL_STARTTRANSFER));
    Destroy(sync);
    // Set only after Destroy has returned: events that arrive while it is still waiting are
    // allowed and not counted as late.
    destroyed = true;
    // The workers have to be finished before the count is read; otherwise an event still on its
    // way could come after the check and go unnoticed.
    StopTransfers(); // joins the transfer workers
    EXPECT_EQ(late.load(), 0);
}
} // namespace
} // namespace tidewell_test
