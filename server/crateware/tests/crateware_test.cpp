// The album database through CoCreateInstance, on a "pim.db" the PIM data
// store made in a folder whose name holds an apostrophe and non-ASCII text.

#include "lib/albumsync/CratewareLib.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"
#include "platform/com/safearray.h"
#include "platform/module/library.h"
#include "server/crateware/tests/crateware_server.h"
#include "server/pim/PlanwellLib.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
using crateware_tests::kClassContext;
using crateware_tests::RegisterServer;
using platform::com::Bstr;
using platform::com::ComPtr;

// 2010-09-30 12:00:00.
constexpr DATE kNoonDate = 40451.5;

// A failed creation is recorded but does not stop the test, so the pointer returned may be null;
// SetUp asserts on what it gets before using it.
template <class Itf>
ComPtr<Itf> Create(REFCLSID clsid)
{
    ComPtr<Itf> object;
    EXPECT_EQ(platform::com::CoCreateInstance(clsid, nullptr, kClassContext, Itf::iid,
                                              object.ReceiveVoid()),
              S_OK);
    return object;
}

// Copies the characters out, so that texts are compared by value and the result outlives the BSTR.
std::u16string Text(BSTR text)
{
    return std::u16string(platform::com::BstrView(text));
}

// The records of an array the server made, taken over (the array is destroyed).
template <class Record>
class Records
{
public:
    Records() = default;
    // The destructor destroys the array, so a copy would destroy the same one twice.
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
    ~Records() { platform::com::SafeArrayDestroy(m_array); }
    // Hands out the bare slot without freeing what it holds. Each object therefore takes the
    // result of one successful query; a second would leak the first array.
    SAFEARRAY** Receive() { return &m_array; }
    // The server's arrays are vectors, so the first bound holds the whole element count. A query
    // that gave no array counts as 0.
    ULONG Size() const { return m_array ? m_array->rgsabound[0].cElements : 0; }
    // There is no range check: i must be below Size(), and with no array the access goes through
    // null. The tests assert the count first.
    const Record& operator[](ULONG i) const
    {
        return static_cast<const Record*>(m_array->pvData)[i];
    }
    SAFEARRAY* Get() const { return m_array; }

private:
    SAFEARRAY* m_array = nullptr;
};

// The unicode and apostrophe texts every value is tried with.
const std::u16string kAwkward = u"Ann's Müsik ♫ 日本";

// Gives each test a fresh database file and a management object that has it open under profile 1,
// with an album and an album-file object joined to the same access object. Tests go through these
// objects and check the stored rows separately with Sqlite().
class Crateware : public ::testing::Test
{
protected:
    // The order matters: the servers are registered before anything is created, the PIM store
    // makes the tables before the album server opens the file, and the data objects come last. A
    // failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_EQ(RegisterServer(u"Planwell.dll"), S_OK);
        ASSERT_EQ(RegisterServer(u"Crateware.dll"), S_OK);
        std::filesystem::path folder =
            m_root.Root() / platform::base::Utf16ToUtf8(u"Ann's Müsik ♫");
        std::filesystem::create_directories(folder);
        m_file = folder / "pim.db";
        m_path = Bstr(platform::base::Utf8ToUtf16(m_file.string()));
        // The PIM data store owns the file and makes the album tables.
        auto store = Create<IPimManagement>(CLSID_PimManagement);
        ASSERT_TRUE(store);
        Bstr credential(u"613");
        ASSERT_EQ(store->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), m_path.Get()),
                  S_OK);
        // The store lets go of the file before the server under test opens its own handle on it.
        EXPECT_EQ(store->ClosePimDatabase(nullptr), S_OK);

        m_management = Create<IMMManagement>(CLSID_MMManagement);
        ASSERT_TRUE(m_management);
        ASSERT_EQ(m_management->OpenMMDatabase(credential.Get(), credential.Get(), m_path.Get()),
                  S_OK);
        // Must come before GetAccessInterface, which passes the selected profile to an object only
        // when it creates it.
        ASSERT_EQ(m_management->SelectProfile(Bstr(u"1").Get()), S_OK);
        GUID album = IAlbum::iid;
        GUID file = IAlbumFile::iid;
        ASSERT_EQ(m_management->GetAccessInterface(&album, m_album.ReceiveVoid()), S_OK);
        ASSERT_EQ(m_management->GetAccessInterface(&file, m_albumFile.ReceiveVoid()), S_OK);
        ASSERT_TRUE(m_album && m_albumFile);
    }

    void TearDown() override
    {
        // Null when SetUp stopped before the management object was created.
        if (m_management)
        {
            EXPECT_EQ(m_management->CloseMMDatabase(), S_OK);
        }
    }

    // Runs SQL on the file with the sqlite3 tool; its output.
    std::string Sqlite(const std::string& script)
    {
        // The tool is a separate process with its own connection, so it sees only what has been
        // committed. Its error output is merged into the result, which makes a failing script show
        // up as a mismatch in the comparison.
        return corvana::testing::RunForOutput(
                   {CORVANA_SQLITE3_TOOL, "-batch", m_file.string()},
                   corvana::testing::ProgramInput::Text(script + "\n",
                                                        corvana::testing::ProgramErrors::kMerged))
            .output;
    }

    // An album whose every text holds `text`.
    struct AlbumTexts
    {
        explicit AlbumTexts(const std::u16string& text)
            : name(u"Name " + text), pathOnPc(u"C:\\" + text), pathOnDevice(u"E:\\" + text),
              pathOn3rd(u"third " + text), locationOnPc(u"pc " + text),
              locationOnDevice(u"dev " + text), locationOn3rd(u"3rd " + text), filter(u"*.mp3")
        {
            // The record only borrows the strings: the BSTRs stay owned by the members of this
            // object, so `info` is usable no longer than the AlbumTexts it belongs to.
            info.bstrProfileID = profile.Get();
            info.bstrName = name.Get();
            info.bstrPathOnPc = pathOnPc.Get();
            info.bstrPathOnDevice = pathOnDevice.Get();
            info.bstrPathOn3rd = pathOn3rd.Get();
            info.bstrLocationOnPc = locationOnPc.Get();
            info.bstrLocationOnDevice = locationOnDevice.Get();
            info.bstrLocationOn3rd = locationOn3rd.Get();
            info.bstrFilter = filter.Get();
            // Neither 0 nor 1 on purpose: the round trip expects 1 in the table and in the record
            // read back, so a flag is stored as a truth value and not as the number given.
            info.bRecursive = 5;
            // A negative number shows that the sign survives being written as text and parsed
            // again.
            info.enType = -1;
            info.dtSyncAnchor = kNoonDate;
        }
        Bstr profile{u"1"}, name, pathOnPc, pathOnDevice, pathOn3rd, locationOnPc, locationOnDevice,
            locationOn3rd, filter;
        // Zeroed first, so the fields the constructor leaves alone, such as bstrAlbumID, start as
        // null.
        DBAlbumInfo info{};
    };

    // Gives back the new row's key as the server reported it, ready to be put into a condition.
    // The strings behind the record live until the call has returned.
    std::u16string AddAlbum(const std::u16string& text)
    {
        AlbumTexts album(text);
        Bstr id;
        EXPECT_EQ(m_album->AddAlbum(&album.info, id.Receive()), S_OK);
        return Text(id.Get());
    }

    // Declared first and so destroyed last: the COM pointers below are released before the root
    // that holds the database goes.
    corvana::testing::ScopedRoot m_root;
    std::filesystem::path m_file;
    Bstr m_path;
    ComPtr<IMMManagement> m_management;
    ComPtr<IAlbum> m_album;
    ComPtr<IAlbumFile> m_albumFile;
};
} // namespace

TEST_F(Crateware, ManagementOpensChecksAndHandsOutOnlyItsObjects)
{
    // A second management object with an access object of its own. It starts closed even though
    // the fixture's object has the same file open.
    auto management = Create<IMMManagement>(CLSID_MMManagement);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that succeeds without
    // writing its answer is noticed.
    VARIANT_BOOL open = 7;
    ASSERT_EQ(management->IsOpenMMDatabase(&open), S_OK);
    EXPECT_EQ(open, VARIANT_FALSE);
    EXPECT_EQ(management->IsOpenMMDatabase(nullptr), E_INVALIDARG);
    Bstr user(u"user");
    Bstr empty(u"");
    // The management object refuses an empty password before reaching its access object, which
    // would itself take one, as the next test shows.
    EXPECT_EQ(management->OpenMMDatabase(user.Get(), empty.Get(), m_path.Get()), E_INVALIDARG);
    ASSERT_EQ(management->OpenMMDatabase(user.Get(), user.Get(), m_path.Get()), S_OK);
    ASSERT_EQ(management->IsOpenMMDatabase(&open), S_OK);
    EXPECT_EQ(open, VARIANT_TRUE);

    // An interface it hands out no object of: no object, and a null pointer.
    for (GUID iid : {ICratewareAccess::iid, IMMManagement::iid, IID_IUnknown})
    {
        // A start value that is not null, and is never followed, tells a cleared pointer from one
        // left untouched.
        void* object = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(management->GetAccessInterface(&iid, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    GUID album = IAlbum::iid;
    EXPECT_EQ(management->GetAccessInterface(&album, nullptr), E_INVALIDARG);
    EXPECT_EQ(management->SelectProfile(empty.Get()), E_INVALIDARG);
    // A null BSTR is turned away just as an empty one is, and the profile selected before stays.
    EXPECT_EQ(management->SelectProfile(nullptr), E_INVALIDARG);

    EXPECT_EQ(management->CloseMMDatabase(), S_OK);
    ASSERT_EQ(management->IsOpenMMDatabase(&open), S_OK);
    EXPECT_EQ(open, VARIANT_FALSE);
}

// Uses the access object directly, with no management object between, and follows one result set
// through its life: query, read, step, reset, free.
TEST_F(Crateware, AccessObjectRunsStatementsAndWalksRows)
{
    auto access = Create<ICratewareAccess>(CLSID_CratewareAccess);
    Bstr select(u"SELECT [Name] FROM [tAlbum] ORDER BY [AlbumID];");
    LONG rows = 0;
    LONG columns = 0;
    LONGLONG vm = 0;
    // Closed: every SQL call is refused.
    EXPECT_EQ(access->ExecuteSQL(select.Get(), nullptr), E_UNEXPECTED);
    EXPECT_EQ(access->QuerySQL(select.Get(), &rows, &columns, &vm), E_UNEXPECTED);
    EXPECT_EQ(access->NextRow(&vm), E_UNEXPECTED);

    Bstr empty(u"");
    ASSERT_EQ(access->OpenMMDatabase(empty.Get(), empty.Get(), m_path.Get()), S_OK)
        << "the access object takes an empty user and password";
    EXPECT_EQ(access->OpenMMDatabase(empty.Get(), empty.Get(), empty.Get()), E_INVALIDARG);

    // The statement is run as it stands, so the apostrophe is doubled here by hand. The field read
    // back further down has a single one.
    std::u16string insert = u"INSERT INTO [tAlbum] ([ProfileID], [Name]) VALUES(1, '" +
                            std::u16string(u"Ann''s Müsik ♫") + u"');";
    // The key output is optional: null is taken when the caller has no use for the new key.
    EXPECT_EQ(access->ExecuteSQL(Bstr(insert).Get(), nullptr), S_OK);
    Bstr id;
    ASSERT_EQ(access->ExecuteSQL(Bstr(insert).Get(), id.Receive()), S_OK);
    // The table started empty and the insert before took key 1.
    EXPECT_EQ(Text(id.Get()), u"2");
    // A statement SQLite rejects gives E_FAIL, while an empty one is refused as an argument.
    EXPECT_EQ(access->ExecuteSQL(Bstr(u"INSERT INTO [nowhere] VALUES(1);").Get(), nullptr), E_FAIL);
    EXPECT_EQ(access->ExecuteSQL(empty.Get(), nullptr), E_INVALIDARG);

    ASSERT_EQ(access->QuerySQL(select.Get(), &rows, &columns, &vm), S_OK);
    // The row count is known as soon as the query returns, before a row has been stepped over;
    // QueryRecords relies on that to size its array.
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 1);
    VARIANT_BOOL eof = 7;
    ASSERT_EQ(access->IsEOF(&vm, &eof), S_OK);
    EXPECT_EQ(eof, VARIANT_FALSE) << "the answer is written";
    WCHAR field[64];
    ASSERT_EQ(access->GetFieldValue(&vm, 0, field, 64), S_OK);
    EXPECT_EQ(std::u16string(field), u"Ann's Müsik ♫");
    field[0] = u'x';
    field[1] = u'y';
    ASSERT_EQ(access->GetFieldValue(&vm, 0, field, 1), S_OK);
    EXPECT_EQ(field[0], u'\0') << "a one-character buffer gets only the terminator";
    EXPECT_EQ(field[1], u'y');
    // Room for three characters and the terminator. The text is cut to "Ann" and the call still
    // succeeds, so a caller can't tell a cut from the result code. CMMRows::Field looks at the
    // length instead: 3 + 1 < 4 is false, so it would double the buffer and read again.
    ASSERT_EQ(access->GetFieldValue(&vm, 0, field, 4), S_OK);
    EXPECT_EQ(std::u16string(field), u"Ann");
    EXPECT_EQ(access->GetFieldValue(&vm, 0, nullptr, 4), E_INVALIDARG);
    EXPECT_EQ(access->NextRow(&vm), S_OK);
    // With two rows, the first step reaches the second row and this one goes past the end. That is
    // still S_OK; only IsEOF tells that no row is left.
    EXPECT_EQ(access->NextRow(&vm), S_OK);
    // Spoiled again, because the earlier answer would otherwise still be in it.
    eof = 7;
    ASSERT_EQ(access->IsEOF(&vm, &eof), S_OK);
    EXPECT_EQ(eof, VARIANT_TRUE);
    EXPECT_EQ(access->IsEOF(&vm, nullptr), E_INVALIDARG);
    EXPECT_EQ(access->Reset(&vm), S_OK);
    ASSERT_EQ(access->IsEOF(&vm, &eof), S_OK);
    EXPECT_EQ(eof, VARIANT_FALSE) << "reset goes back to the first row";
    EXPECT_EQ(access->FreeResultset(&vm), S_OK);
    // The set was freed just before, so the same handle variable can take a new query.
    EXPECT_EQ(access->QuerySQL(Bstr(u"SELECT nonsense FROM nowhere;").Get(), &rows, &columns, &vm),
              E_FAIL);
    EXPECT_EQ(access->QuerySQL(select.Get(), nullptr, &columns, &vm), E_INVALIDARG);

    VARIANT_BOOL open = 7;
    EXPECT_EQ(access->CloseMMDatabase(), S_OK);
    ASSERT_EQ(access->IsOpenMMDatabase(&open), S_OK);
    EXPECT_EQ(open, VARIANT_FALSE);
}

// On the PIM store's write-ahead log a commit is synced as the store's own
// are; a file without the log keeps the full sync of every commit.
TEST_F(Crateware, CommitsAreSyncedAsThePimStoreSyncsThem)
{
    // Made by the tool with nothing but a table, this file has SQLite's default rollback journal,
    // in contrast to the PIM store's file.
    const std::filesystem::path plain = m_root.Root() / "plain.db";
    ASSERT_EQ(corvana::testing::RunForOutput(
                  {CORVANA_SQLITE3_TOOL, plain.string()},
                  corvana::testing::ProgramInput::Text("create table t (a);\n"))
                  .exitCode,
              0);
    struct Case
    {
        std::filesystem::path file;
        const char16_t* synchronous; // 1 NORMAL, 2 FULL
    };
    for (const Case& c : {Case{m_file, u"1"}, Case{plain, u"2"}})
    {
        auto access = Create<ICratewareAccess>(CLSID_CratewareAccess);
        Bstr empty(u"");
        Bstr path(platform::base::Utf8ToUtf16(c.file.string()));
        ASSERT_EQ(access->OpenMMDatabase(empty.Get(), empty.Get(), path.Get()), S_OK);
        LONG rows = 0;
        LONG columns = 0;
        LONGLONG vm = 0;
        // The synchronous setting belongs to a connection and is not stored in the file. It has to
        // be asked through the access object, as the sqlite3 tool would answer for its own
        // connection.
        ASSERT_EQ(access->QuerySQL(Bstr(u"PRAGMA synchronous;").Get(), &rows, &columns, &vm), S_OK);
        WCHAR field[8] = {};
        ASSERT_EQ(access->GetFieldValue(&vm, 0, field, 8), S_OK);
        EXPECT_EQ(std::u16string(field), c.synchronous) << c.file;
        EXPECT_EQ(access->FreeResultset(&vm), S_OK);
        EXPECT_EQ(access->CloseMMDatabase(), S_OK);
    }
}

TEST_F(Crateware, AlbumsRoundTripWithApostrophesAndNonAsciiText)
{
    std::u16string id = AddAlbum(kAwkward);
    ASSERT_FALSE(id.empty());
    // Checks the stored form on its own before reading back, so that two conversion errors that
    // cancel out can't pass. Recursive went in as 5 and is stored as 1, and 40451.5 is stored as
    // noon on 2010-09-30.
    EXPECT_EQ(Sqlite("SELECT ProfileID, Name, PathOnPc, PathOn3rd, Recursive, Type, SyncAnchor "
                     "FROM tAlbum;"),
              "1|Name " + platform::base::Utf16ToUtf8(kAwkward) + "|C:\\" +
                  platform::base::Utf16ToUtf8(kAwkward) + "|third " +
                  platform::base::Utf16ToUtf8(kAwkward) + "|1|-1|2010-09-30 12:00:00\n");

    // Built from the same text as the stored album, it gives the wanted value of each field.
    AlbumTexts expected(kAwkward);
    // A start value no result here has, so a count left unwritten shows.
    ULONG count = 99;
    Records<DBAlbumInfo> albums;
    // The condition becomes part of the statement unchanged, so the caller doubles the apostrophe.
    // Values inside a record are quoted by the server instead.
    ASSERT_EQ(m_album->GetAlbumByPath(
                  Bstr(u"[PathOnPc] = 'C:\\" + std::u16string(u"Ann''s Müsik ♫ 日本") + u"'").Get(),
                  nullptr, &count, albums.Receive()),
              S_OK);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(albums.Size(), 1u);
    // Refers into the array owned by `albums`, and its strings live just as long.
    const DBAlbumInfo& album = albums[0];
    EXPECT_EQ(Text(album.bstrAlbumID), id);
    for (auto [actual, wanted] : {std::pair{album.bstrName, expected.info.bstrName},
                                  {album.bstrPathOnPc, expected.info.bstrPathOnPc},
                                  {album.bstrPathOnDevice, expected.info.bstrPathOnDevice},
                                  {album.bstrPathOn3rd, expected.info.bstrPathOn3rd},
                                  {album.bstrLocationOnPc, expected.info.bstrLocationOnPc},
                                  {album.bstrLocationOnDevice, expected.info.bstrLocationOnDevice},
                                  {album.bstrLocationOn3rd, expected.info.bstrLocationOn3rd},
                                  {album.bstrFilter, expected.info.bstrFilter}})
    {
        EXPECT_EQ(Text(actual), Text(wanted));
    }
    EXPECT_EQ(Text(album.bstrProfileID), u"1");
    EXPECT_EQ(album.bRecursive, 1);
    EXPECT_EQ(album.enType, -1);
    EXPECT_EQ(album.dtSyncAnchor, kNoonDate);

    // A condition that matches nothing: an empty array.
    Records<DBAlbumInfo> none;
    ASSERT_EQ(
        m_album->GetAlbumByPath(Bstr(u"[ProfileID] = 'x'").Get(), nullptr, &count, none.Receive()),
        S_OK);
    EXPECT_EQ(count, 0u);
    // No match is a success with an array of zero elements. A caller can read its bounds without a
    // null check, and only a failed query leaves no array.
    ASSERT_NE(none.Get(), nullptr);
    EXPECT_EQ(none.Size(), 0u);
    Records<DBAlbumInfo> failed;
    // The text is no valid condition, so the statement fails as SQL and the error is reported as
    // E_UNEXPECTED.
    EXPECT_EQ(
        m_album->GetAlbumByPath(Bstr(u"no such column").Get(), nullptr, &count, failed.Receive()),
        E_UNEXPECTED);

    // A caller's own statement: eleven columns, the third location left null.
    Records<DBAlbumInfo> selected;
    // Result columns go to record fields by position and not by name: column i of the result fills
    // the i-th field of the column list. A caller's statement must therefore keep this order, and
    // a column added or moved in it would put values into the wrong fields.
    ASSERT_EQ(m_album->GetAlbumBySQL(
                  Bstr(u"SELECT AlbumID, ProfileID, Name, PathOnPc, PathOnDevice, LocationOnPc, "
                       u"LocationOnDevice, Filter, Recursive, Type, SyncAnchor FROM tAlbum;")
                      .Get(),
                  nullptr, &count, selected.Receive()),
              S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Text(selected[0].bstrLocationOnDevice), Text(expected.info.bstrLocationOnDevice));
    // The statement has no column for these two fields, so nothing is stored in them and they keep
    // the null of a fresh record.
    EXPECT_EQ(selected[0].bstrPathOn3rd, nullptr);
    EXPECT_EQ(selected[0].bstrLocationOn3rd, nullptr);
    EXPECT_EQ(selected[0].dtSyncAnchor, kNoonDate);
}

TEST_F(Crateware, AlbumsAreModifiedAndDeletedById)
{
    std::u16string id = AddAlbum(u"first");
    std::u16string other = AddAlbum(u"second");
    AlbumTexts changed(u"O'Neil ü");
    // Both values differ from what AddAlbum wrote, so the update is visible in each. The second
    // row still showing 1 and -1 proves that only the row with the given key was changed.
    changed.info.bRecursive = 0;
    changed.info.enType = 3;
    EXPECT_EQ(m_album->ModifyAlbum(Bstr(id).Get(), &changed.info), S_OK);
    EXPECT_EQ(Sqlite("SELECT Name, Recursive, Type FROM tAlbum ORDER BY AlbumID;"),
              "Name O'Neil ü|0|3\nName second|1|-1\n");
    // A record without a profile is refused as an argument, although the id is valid.
    changed.info.bstrProfileID = nullptr;
    EXPECT_EQ(m_album->ModifyAlbum(Bstr(id).Get(), &changed.info), E_INVALIDARG);

    // A crafted id changes nothing.
    EXPECT_EQ(m_album->DeleteAlbum(Bstr(u"1') OR ('1' = '1").Get()), S_OK);
    EXPECT_EQ(m_album->DeleteAlbum(Bstr(u"").Get()), E_INVALIDARG);
    // A key that matches no row is no error: the statement ran and deleted nothing.
    EXPECT_EQ(m_album->DeleteAlbum(Bstr(u"999").Get()), S_OK);
    // Still two rows after three calls. In the first, the doubled apostrophes keep the whole id a
    // single text, which equals no key, instead of letting its OR become part of the condition.
    EXPECT_EQ(Sqlite("SELECT count(*) FROM tAlbum;"), "2\n");
    EXPECT_EQ(m_album->DeleteAlbum(Bstr(id).Get()), S_OK);
    EXPECT_EQ(Sqlite("SELECT AlbumID FROM tAlbum;"), platform::base::Utf16ToUtf8(other) + "\n");
}

TEST_F(Crateware, DataObjectsCheckArgumentsBeforeTheirAccessObject)
{
    // Created directly and not handed out by a management object, so neither has an access object
    // yet. An argument error must win over that: an empty id gives E_INVALIDARG and a usable one
    // E_POINTER.
    auto album = Create<IAlbum>(CLSID_Album);
    auto file = Create<IAlbumFile>(CLSID_AlbumFile);
    EXPECT_EQ(album->DeleteAlbum(Bstr(u"").Get()), E_INVALIDARG);
    EXPECT_EQ(album->DeleteAlbum(Bstr(u"1").Get()), E_POINTER);
    EXPECT_EQ(album->SetCratewareAccess(nullptr), E_INVALIDARG);
    EXPECT_EQ(file->DeleteDBAlbumFileInfoByAlbumID(Bstr(u"").Get()), E_INVALIDARG);
    EXPECT_EQ(file->DeleteDBAlbumFileInfoByAlbumID(Bstr(u"1").Get()), E_POINTER);
    ULONG count = 0;
    // The missing array output is reported before the missing access object.
    EXPECT_EQ(file->GetFileBySQL(Bstr(u"SELECT 1;").Get(), nullptr, &count, nullptr), E_INVALIDARG);
    // The album-file object takes a null profile, unlike SelectProfile on the management object,
    // and needs no access object for it.
    EXPECT_EQ(file->SetProfileID(nullptr), S_OK);
    Records<DBAlbumInfo> albums;
    EXPECT_EQ(album->GetAlbumByPath(Bstr(u"").Get(), nullptr, &count, albums.Receive()),
              E_INVALIDARG);
    // Any text that is not empty passes the argument check, so this call gets as far as the
    // missing access object.
    EXPECT_EQ(album->GetAlbumByPath(Bstr(u"1").Get(), nullptr, &count, albums.Receive()),
              E_POINTER);
}

namespace
{
// Non-ASCII units and apostrophes, `times` over.
std::u16string LongText(int times)
{
    std::u16string text;
    for (int i = 0; i < times; ++i)
    {
        // Three UTF-16 units a round, one of them an apostrophe: 1500 rounds give 4500 units, and
        // 6000 once the apostrophes are doubled.
        text += u"ü'♫";
    }
    return text;
}

// A file record whose every text holds `text` and whose numbers count up.
struct FileTexts
{
    FileTexts(const std::u16string& albumID, const std::u16string& text)
        : album(albumID), nameOnPc(u"pc " + text), nameOnDevice(u"dev " + text),
          nameOn3rd(u"3rd " + text), idOnPc(u"C:\\" + text), idOnDevice(u"o'bj " + text),
          idOn3rd(u"x " + text)
    {
        // As in AlbumTexts, the record borrows strings that the members below own.
        info.bstrAlbumID = album.Get();
        info.bstrNameOnPc = nameOnPc.Get();
        info.bstrNameOnDevice = nameOnDevice.Get();
        info.bstrNameOn3rd = nameOn3rd.Get();
        info.bstrObjectIdOnPc = idOnPc.Get();
        info.bstrObjectIdOnDevice = idOnDevice.Get();
        info.bstrObjectIdOn3rd = idOn3rd.Get();
        // Steps through the six dates as an array, which needs them to lie side by side in the
        // record. They become noon on six days in a row, so a swapped pair shows: the first is
        // 2010-09-30 and the last, five days on, 2010-10-05.
        DATE* dates = &info.dtFileLastModifiedOnPc;
        for (int i = 0; i < 6; ++i)
        {
            dates[i] = kNoonDate + i;
        }
        LONG* numbers = &info.enChangeFlagOnPc;
        for (int i = 0; i < 15; ++i)
        {
            // The fifteen LONGs, also side by side, get 2 to 16. The values are distinct, and none
            // equals the 0 or 1 of a flag.
            numbers[i] = i + 2;
        }
        // The flags are written as 1 or 0.
        info.bTraversedFlagOnPc = info.bTraversedFlagOnDevice = info.bTraversedFlagOn3rd = 1;
        // Must follow the loop, which also ran over the flags. Left at a value such as 8, a flag
        // would read back as 1 and the comparison of the whole record would fail.
        info.bSynced = 1;
        info.bForbiddenFlag = 0;
    }
    Bstr album, nameOnPc, nameOnDevice, nameOn3rd, idOnPc, idOnDevice, idOn3rd;
    DBAlbumFileInfo info{};
};

// Compares the record by runs of neighbouring fields: seven texts, six dates, fifteen numbers. A
// field added to the record or moved in it needs these counts, and the loops in FileTexts, changed
// with it.
void ExpectSameFile(const DBAlbumFileInfo& expected, const DBAlbumFileInfo& actual)
{
    // Starts at the album id and leaves out bstrFileID before it: the server gives that key, so
    // the record written doesn't have it.
    const BSTR* wanted = &expected.bstrAlbumID;
    const BSTR* got = &actual.bstrAlbumID;
    for (int i = 0; i < 7; ++i)
    {
        // Counted from 1 because the file id would be text 0; the numbers then match those printed
        // where two read records are compared.
        EXPECT_EQ(Text(got[i]), Text(wanted[i])) << "text " << i + 1;
    }
    for (int i = 0; i < 6; ++i)
    {
        // Exact equality is fine for these dates: a whole number of days plus one half has an
        // exact double.
        EXPECT_EQ((&actual.dtFileLastModifiedOnPc)[i], (&expected.dtFileLastModifiedOnPc)[i])
            << "date " << i;
    }
    for (int i = 0; i < 15; ++i)
    {
        EXPECT_EQ((&actual.enChangeFlagOnPc)[i], (&expected.enChangeFlagOnPc)[i]) << "number " << i;
    }
}
} // namespace

TEST_F(Crateware, AlbumFilesRoundTripEveryField)
{
    std::u16string album = AddAlbum(u"a");
    FileTexts file(album, kAwkward);
    Bstr id;
    ASSERT_EQ(m_albumFile->AddDBAlbumFileInfo(&file.info, id.Receive()), S_OK);
    // The table's names differ from the record's. SyncingFlag holds bSynced, and ItemID holds
    // lAddtionalInsertTimes, the eighth number and so 7 + 2 = 9. LastModifiredOnPc is spelled as
    // the table has it.
    EXPECT_EQ(Sqlite("SELECT ObjectIDOnDevice, SyncingFlag, ItemID, ForbiddenFlag, "
                     "LastModifiredOnPc, SyncAnchorOn3rd FROM tFile;"),
              "o'bj " + platform::base::Utf16ToUtf8(kAwkward) +
                  "|1|9|0|2010-09-30 12:00:00|2010-10-05 12:00:00\n");

    ULONG count = 0;
    Records<DBAlbumFileInfo> files;
    ASSERT_EQ(m_albumFile->GetDBAlbumFileInfos(Bstr(u"[ObjectIDOnDevice] = 'o''bj " +
                                                    std::u16string(u"Ann''s Müsik ♫ 日本") + u"'")
                                                   .Get(),
                                               &count, files.Receive()),
              S_OK);
    ASSERT_EQ(count, 1u);
    // The key reported by the insert must be the one the row is read back with.
    EXPECT_EQ(Text(files[0].bstrFileID), Text(id.Get()));
    ExpectSameFile(file.info, files[0]);

    // A caller's own statement: 21 columns, the third side left empty.
    Records<DBAlbumFileInfo> selected;
    // Filled by position, as for albums. The skipped fields lie between the ones read, so the
    // values after them land correctly only because each goes to its own column's offset.
    ASSERT_EQ(m_albumFile->GetFileBySQL(
                  Bstr(u"SELECT FileID, AlbumID, NameOnPc, NameOnDevice, ObjectIDOnPc, "
                       u"ObjectIDOnDevice, LastModifiredOnPc, LastModifiedOnDevice, "
                       u"SyncAnchorOnPc, SyncAnchorOnDevice, ChangeFlagOnPc, ChangeFlagOnDevice, "
                       u"TraversedFlagOnPc, TraversedFlagOnDevice, SyncingFlag, ItemID, "
                       u"RepeatNumOnPc, RepeatNumOnDevice, LastNumOnPc, LastNumOnDevice, "
                       u"ForbiddenFlag FROM tFile;")
                      .Get(),
                  nullptr, &count, selected.Receive()),
              S_OK);
    ASSERT_EQ(count, 1u);
    const DBAlbumFileInfo& read = selected[0];
    EXPECT_EQ(Text(read.bstrObjectIdOnDevice), Text(file.info.bstrObjectIdOnDevice));
    EXPECT_EQ(read.bstrNameOn3rd, nullptr);
    EXPECT_EQ(read.bstrObjectIdOn3rd, nullptr);
    EXPECT_EQ(read.dtSyncAnchorOnDevice, file.info.dtSyncAnchorOnDevice);
    // With no column in the statement, dates and numbers stay 0, and texts stay null.
    EXPECT_EQ(read.dtSyncAnchorOn3rd, 0);
    EXPECT_EQ(read.bSynced, 1);
    EXPECT_EQ(read.lAddtionalInsertTimes, file.info.lAddtionalInsertTimes);
    EXPECT_EQ(read.lLastNumOnDevice, file.info.lLastNumOnDevice);
    EXPECT_EQ(read.lLastNumOn3rd, 0);

    Records<DBAlbumFileInfo> none;
    ASSERT_EQ(
        m_albumFile->GetDBAlbumFileInfos(Bstr(u"[AlbumID] = 'none'").Get(), &count, none.Receive()),
        S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(none.Size(), 0u);
}

TEST_F(Crateware, AlbumFilesAreModifiedAndDeleted)
{
    std::u16string first = AddAlbum(u"first");
    std::u16string second = AddAlbum(u"second");
    // Two files in the first album and one in the second, so that each deletion below has a row it
    // must leave alone.
    FileTexts a(first, u"a");
    FileTexts b(first, u"b");
    FileTexts c(second, u"c");
    Bstr idA, idB, idC;
    ASSERT_EQ(m_albumFile->AddDBAlbumFileInfo(&a.info, idA.Receive()), S_OK);
    ASSERT_EQ(m_albumFile->AddDBAlbumFileInfo(&b.info, idB.Receive()), S_OK);
    ASSERT_EQ(m_albumFile->AddDBAlbumFileInfo(&c.info, idC.Receive()), S_OK);

    FileTexts changed(first, u"Zoë's");
    changed.info.bSynced = 0;
    changed.info.lAddtionalInsertTimes = 42;
    ASSERT_EQ(m_albumFile->ModifyDBAlbumFileInfoByID(idA.Get(), &changed.info), S_OK);
    // Taken after the real change, so the comparison below covers just the two calls that must
    // change nothing.
    std::string before = Sqlite("SELECT * FROM tFile ORDER BY FileID;");
    EXPECT_EQ(m_albumFile->ModifyDBAlbumFileInfoByID(Bstr(u"999").Get(), &changed.info), S_OK);
    // An empty id is refused when modifying, whereas deleting by an empty id further down succeeds
    // and removes nothing. Callers see that difference, so the two checks can't simply be made
    // alike.
    EXPECT_EQ(m_albumFile->ModifyDBAlbumFileInfoByID(Bstr(u"").Get(), &changed.info), E_INVALIDARG);
    EXPECT_EQ(Sqlite("SELECT * FROM tFile ORDER BY FileID;"), before)
        << "an id without a row changes nothing";
    EXPECT_EQ(Sqlite("SELECT NameOnPc, SyncingFlag, ItemID FROM tFile WHERE FileID = " +
                     platform::base::Utf16ToUtf8(Text(idA.Get())) + ";"),
              "pc Zoë's|0|42\n");

    ASSERT_EQ(m_albumFile->DeleteDBAlbumFileInfoByID(idB.Get()), S_OK);
    EXPECT_EQ(m_albumFile->DeleteDBAlbumFileInfoByID(Bstr(u"").Get()), S_OK);
    EXPECT_EQ(Sqlite("SELECT count(*) FROM tFile;"), "2\n");
    EXPECT_EQ(m_albumFile->DeleteDBAlbumFileInfoByAlbumID(Bstr(u"no files").Get()), S_OK);
    EXPECT_EQ(Sqlite("SELECT count(*) FROM tFile;"), "2\n");
    ASSERT_EQ(m_albumFile->DeleteDBAlbumFileInfoByAlbumID(Bstr(second).Get()), S_OK);
    // Only the file of the first album that was not deleted by its id remains.
    EXPECT_EQ(Sqlite("SELECT FileID FROM tFile;"),
              platform::base::Utf16ToUtf8(Text(idA.Get())) + "\n");
    // Not an album's id but a word that stands for every album: the file left belongs to the first
    // album and goes too. The mixed case shows that the word is accepted however it is written.
    ASSERT_EQ(m_albumFile->DeleteDBAlbumFileInfoByAlbumID(Bstr(u"aLL").Get()), S_OK);
    EXPECT_EQ(Sqlite("SELECT count(*) FROM tFile;"), "0\n");
}

// Dates are kept to the second, rounded to the nearest one, so that a date
// read back compares equal, to the second, with the one written.
TEST_F(Crateware, DatesAreKeptToTheNearestSecond)
{
    // A DATE counts days, so one second is 1/86400 of its unit.
    constexpr double kSecond = 1.0 / 86400.0;
    // The offsets lie just either side of half a second, before and after noon. 0.499 falls back
    // to 12:00:00 and 0.501 goes up to 12:00:01; 59.501 must carry into the next minute, and
    // -0.501 must reach back into the hour before. Exact halves are left out, as 1/86400 of a day
    // has no exact double.
    const struct
    {
        double offset; // seconds after 12:00:00
        const char* stored;
        double readBack; // seconds after 12:00:00
    } kCases[] = {
        {0.0, "2010-09-30 12:00:00", 0.0},     {0.499, "2010-09-30 12:00:00", 0.0},
        {0.501, "2010-09-30 12:00:01", 1.0},   {1.499, "2010-09-30 12:00:01", 1.0},
        {59.501, "2010-09-30 12:01:00", 60.0}, {-0.499, "2010-09-30 12:00:00", 0.0},
        {-0.501, "2010-09-30 11:59:59", -1.0},
    };
    std::u16string album = AddAlbum(u"dates");
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.offset);
        FileTexts file(album, u"d");
        // Only this date varies; the others keep the noon values FileTexts gave them.
        file.info.dtSyncAnchorOnPc = kNoonDate + c.offset * kSecond;
        Bstr id;
        ASSERT_EQ(m_albumFile->AddDBAlbumFileInfo(&file.info, id.Receive()), S_OK);
        const std::string key = platform::base::Utf16ToUtf8(Text(id.Get()));
        EXPECT_EQ(Sqlite("SELECT SyncAnchorOnPc FROM tFile WHERE FileID = " + key + ";"),
                  std::string(c.stored) + "\n");
        ULONG count = 0;
        Records<DBAlbumFileInfo> files;
        // Each round leaves its row in the table, so the new row is picked out by its key.
        ASSERT_EQ(m_albumFile->GetDBAlbumFileInfos(Bstr(u"[FileID] = " + Text(id.Get())).Get(),
                                                   &count, files.Receive()),
                  S_OK);
        ASSERT_EQ(count, 1u);
        // The difference in days is turned into seconds. Near 40451 neighbouring doubles are less
        // than a microsecond apart, so 1e-4 leaves room for rounding yet still catches a wrong
        // second.
        EXPECT_NEAR((files[0].dtSyncAnchorOnPc - kNoonDate) * 86400.0, c.readBack, 1e-4);
    }
}

TEST_F(Crateware, LongTextsAndEmptyColumnsReadBackWhole)
{
    // Longer than any fixed buffer, and doubled by its apostrophes when quoted.
    const std::u16string longText = LongText(1500);
    std::u16string album = AddAlbum(u"long");
    FileTexts file(album, longText);
    Bstr id;
    // These rows are read back through the server's own access object, a whole row at a time.
    // ClientAccessObjectsReadTheSameRecords covers long texts read field by field.
    ASSERT_EQ(m_albumFile->AddDBAlbumFileInfo(&file.info, id.Receive()), S_OK);
    // A row the album sync never wrote: every column but the album empty.
    ASSERT_EQ(
        Sqlite("INSERT INTO tFile (AlbumID) VALUES(" + platform::base::Utf16ToUtf8(album) + ");"),
        "");
    ULONG count = 0;
    Records<DBAlbumFileInfo> files;
    ASSERT_EQ(m_albumFile->GetDBAlbumFileInfos(Bstr(u"[AlbumID] = '" + album + u"'").Get(), &count,
                                               files.Receive()),
              S_OK);
    // The second row is the one the tool inserted, so a row the server didn't write is found like
    // its own.
    ASSERT_EQ(count, 2u);
    ExpectSameFile(file.info, files[0]);
    // NULL columns read as an empty text, and as 0 for dates and numbers, so a caller can't tell
    // them from values stored that way.
    EXPECT_EQ(Text(files[1].bstrNameOnPc), u"");
    EXPECT_EQ(files[1].dtSyncAnchorOnPc, 0);
    EXPECT_EQ(files[1].bSynced, 0);
}

namespace
{
// A client's own access object: it hands every call on to the server's and
// offers nothing beyond the interface, so rows are read through it field by
// field. It lives on the test's stack.
class CForwardingAccess final : public ICratewareAccess
{
public:
    // Holds its own reference, so the server's object lives at least as long as this one.
    explicit CForwardingAccess(ComPtr<ICratewareAccess> inner) : m_inner(std::move(inner)) {}

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        *ppv = nullptr;
        // Turning down every other interface is the point of this class: CMMRows asks for
        // ICratewareRowReader, gets E_NOINTERFACE and falls back to GetFieldValue. A plain
        // pass-through of this call to the inner object would hand out its row reader and leave
        // that path untested.
        if (iid != IID_IUnknown && iid != IDispatch::iid && iid != ICratewareAccess::iid)
        {
            return E_NOINTERFACE;
        }
        *ppv = static_cast<ICratewareAccess*>(this);
        return S_OK;
    }
    // The count is fixed because the object is not on the heap and must not delete itself. Whoever
    // holds a pointer to it has to be gone before it leaves scope.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // The IDispatch methods are there only to complete the interface; the album objects call the
    // access methods directly.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    HRESULT OpenMMDatabase(BSTR user, BSTR password, BSTR file) override
    {
        return m_inner->OpenMMDatabase(user, password, file);
    }
    HRESULT CloseMMDatabase() override { return m_inner->CloseMMDatabase(); }
    HRESULT IsOpenMMDatabase(VARIANT_BOOL* open) override
    {
        return m_inner->IsOpenMMDatabase(open);
    }
    HRESULT ExecuteSQL(BSTR sql, BSTR* id) override { return m_inner->ExecuteSQL(sql, id); }
    HRESULT QuerySQL(BSTR sql, LONG* rows, LONG* columns, LONGLONG* vm) override
    {
        // The handle is the inner object's and is passed through as it is; the later calls on the
        // set must give back the same value.
        return m_inner->QuerySQL(sql, rows, columns, vm);
    }
    HRESULT Reset(LONGLONG* vm) override { return m_inner->Reset(vm); }
    HRESULT IsEOF(LONGLONG* vm, VARIANT_BOOL* eof) override { return m_inner->IsEOF(vm, eof); }
    HRESULT NextRow(LONGLONG* vm) override { return m_inner->NextRow(vm); }
    HRESULT GetFieldValue(LONGLONG* vm, LONG field, WCHAR* value, ULONG size) override
    {
        // Size and result go through unchanged, so a field that is cut here looks to CMMRows just
        // as it would from the server's object, and its buffer grows the same way.
        return m_inner->GetFieldValue(vm, field, value, size);
    }
    HRESULT FreeResultset(LONGLONG* vm) override { return m_inner->FreeResultset(vm); }

private:
    ComPtr<ICratewareAccess> m_inner;
};
} // namespace

// The server's own access object reads a row whole; a client's one is read
// field by field. Both give the same records, long texts and NULL columns
// included.
TEST_F(Crateware, ClientAccessObjectsReadTheSameRecords)
{
    // 1200 units, far beyond the first buffer of MAX_PATH + 1 = 261. With the prefix "pc " the
    // field has 1203, so the buffer doubles to 522, 1044 and 2088 before 1203 + 1 < 2088 lets it
    // through whole.
    const std::u16string longText = LongText(400);
    std::u16string album = AddAlbum(u"client");
    FileTexts file(album, longText);
    Bstr id;
    ASSERT_EQ(m_albumFile->AddDBAlbumFileInfo(&file.info, id.Receive()), S_OK);
    // A row with a date that has a one-digit month and no seconds, a form the server doesn't write
    // itself; the columns not named stay NULL.
    ASSERT_EQ(Sqlite("INSERT INTO tFile (AlbumID, LastModifiredOnPc) VALUES(" +
                     platform::base::Utf16ToUtf8(album) + ", '2010-9-30 12:00');"),
              "");

    auto access = Create<ICratewareAccess>(CLSID_CratewareAccess);
    Bstr empty(u"");
    ASSERT_EQ(access->OpenMMDatabase(empty.Get(), empty.Get(), m_path.Get()), S_OK);
    // Wraps the same access object that `own` uses, so both read through one database handle and
    // differ only in how a row is read. Declared before `theirs`, it outlives the pointer that
    // object keeps to it.
    CForwardingAccess client(access);
    auto own = Create<IAlbumFile>(CLSID_AlbumFile);
    auto theirs = Create<IAlbumFile>(CLSID_AlbumFile);
    ASSERT_EQ(own->SetCratewareAccess(access.Get()), S_OK);
    ASSERT_EQ(theirs->SetCratewareAccess(&client), S_OK);

    const Bstr condition(u"[AlbumID] = '" + album + u"'");
    ULONG ownCount = 0;
    ULONG theirCount = 0;
    Records<DBAlbumFileInfo> ownRows;
    Records<DBAlbumFileInfo> theirRows;
    ASSERT_EQ(own->GetDBAlbumFileInfos(condition.Get(), &ownCount, ownRows.Receive()), S_OK);
    ASSERT_EQ(theirs->GetDBAlbumFileInfos(condition.Get(), &theirCount, theirRows.Receive()), S_OK);
    ASSERT_EQ(ownCount, 2u);
    ASSERT_EQ(theirCount, 2u);
    ExpectSameFile(file.info, ownRows[0]);
    for (ULONG row = 0; row < 2; ++row)
    {
        SCOPED_TRACE(row);
        // Starts at the file id, so eight texts here against the seven of ExpectSameFile: both
        // records were read from the same row and must agree on the key too.
        const BSTR* ownTexts = &ownRows[row].bstrFileID;
        const BSTR* theirTexts = &theirRows[row].bstrFileID;
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ(Text(theirTexts[i]), Text(ownTexts[i])) << "text " << i;
        }
        // Compares the bytes from the first date to the record's end, which is the record's size
        // less its eight leading texts. This needs the texts to stay first in the record; a text
        // added later would put a pointer among the bytes compared.
        EXPECT_EQ(std::memcmp(&theirRows[row].dtFileLastModifiedOnPc,
                              &ownRows[row].dtFileLastModifiedOnPc,
                              sizeof(DBAlbumFileInfo) - 8 * sizeof(BSTR)),
                  0)
            << "dates and numbers";
    }
    // Both ways of reading could agree on a wrong value, so the unusual date is also checked
    // against the known one.
    EXPECT_EQ(ownRows[1].dtFileLastModifiedOnPc, kNoonDate) << "an odd date form";
    EXPECT_EQ(Text(ownRows[1].bstrNameOnPc), u"") << "a NULL text";
    EXPECT_EQ(access->CloseMMDatabase(), S_OK);
}

// The album sync engine calls its objects from its traverse thread while
// its main thread uses them too: each object serialises its calls, and the
// access object its handle.
TEST_F(Crateware, ObjectsSharingOneAccessObjectWorkFromTwoThreads)
{
    std::u16string album = AddAlbum(u"threads");
    GUID iid = IAlbumFile::iid;
    ComPtr<IAlbumFile> second;
    // This object and the fixture's have a lock each but share one access object, so their own
    // locks do not keep the two threads apart; the access object has to.
    ASSERT_EQ(m_management->GetAccessInterface(&iid, second.ReceiveVoid()), S_OK);
    constexpr int kFiles = 40;
    // Run by both threads at once. It shares only `album`, which is read and not changed; the
    // record, key and result array are made anew in each round.
    auto add = [&](IAlbumFile* files, const char16_t* side)
    {
        for (int i = 0; i < kFiles; ++i)
        {
            // The letters start again at A when i reaches 26. Repeated names do no harm, as each
            // row is looked up by its key.
            FileTexts file(album, side + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
            Bstr id;
            EXPECT_EQ(files->AddDBAlbumFileInfo(&file.info, id.Receive()), S_OK);
            ULONG count = 0;
            Records<DBAlbumFileInfo> read;
            EXPECT_EQ(
                files->GetDBAlbumFileInfos(Bstr(u"[FileID] = '" + Text(id.Get()) + u"'").Get(),
                                           &count, read.Receive()),
                S_OK);
            // Each thread must find its own insert at once, whatever the other one is doing.
            EXPECT_EQ(count, 1u);
        }
    };
    std::thread traverse(add, second.Get(), u"t");
    add(m_albumFile.Get(), u"m");
    // Must be reached before the test returns: the thread uses `album` and `second`, and
    // destroying a std::thread that was not joined ends the program. That is why nothing between
    // its start and this line may leave the test early.
    traverse.join();
    // 40 files from each thread: 80 rows, none lost.
    EXPECT_EQ(Sqlite("SELECT count(*) FROM tFile;"), std::to_string(2 * kFiles) + "\n");
}

TEST_F(Crateware, NewKeysAreReportedWholeBeyondThirtyTwoBits)
{
    // SQLite gives a new row the largest key plus one, so this row pushes the next key past
    // 4294967296, the first value that 32 bits can't hold.
    ASSERT_EQ(Sqlite("INSERT INTO tAlbum (AlbumID, ProfileID) VALUES(5000000000, 1);"), "");
    // A key cut to 32 bits on the way would come back as 705032705.
    EXPECT_EQ(AddAlbum(u"next"), u"5000000001");
}
