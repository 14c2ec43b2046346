// The database object: a locked adaptor from IPimStorekeep to Storekeep.

#include "platform/base/text.h"
#include "server/pim/tests/planwell_test_support.h"

#include <functional>

namespace planwell::testing
{
namespace
{
// Each test gets its own database object and a file name under its own root. SetUp only creates
// the object, so a test starts with no database and has to call Open() itself. Members are
// destroyed in reverse order, so m_db releases the object before m_root goes; keep m_root declared
// first.
class PimStorekeep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use m_db
        // without checking it.
        ASSERT_EQ(CreateStoreObject(CLSID_PimStorekeep, IPimStorekeep::iid, m_db.ReceiveVoid()),
                  S_OK);
        m_file = Bstr(platform::base::Utf8ToUtf16((m_root.Root() / "test.db").string()));
    }

    HRESULT Open() { return m_db->OpenPimDatabase(nullptr, nullptr, nullptr, m_file.Get()); }
    // Drops the error id and returns only the HRESULT. Tests that look at the error id call
    // Execute directly.
    HRESULT Run(const char16_t* sql, BSTR* id = nullptr)
    {
        Bstr text(sql);
        return m_db->Execute(nullptr, text.Get(), id);
    }
    VARIANT_BOOL IsOpen()
    {
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that answers S_OK
        // without writing the result fails whichever value the test expects.
        VARIANT_BOOL open = 7;
        EXPECT_EQ(m_db->IsOpenPimDatabase(nullptr, &open), S_OK);
        return open;
    }

    corvana::testing::ScopedRoot m_root;
    ComPtr<IPimStorekeep> m_db;
    Bstr m_file;
};

TEST_F(PimStorekeep, OpensWithoutUserOrPasswordAndClosesAnyTime)
{
    EXPECT_EQ(m_db->ClosePimDatabase(nullptr), S_OK) << "never opened";
    EXPECT_EQ(IsOpen(), VARIANT_FALSE);
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(IsOpen(), VARIANT_TRUE);

    LONG error = 0;
    Bstr empty(u"");
    // An empty path is turned down as an argument, before the current database is touched. Compare
    // the unreachable path below, which costs the caller the database that was open.
    EXPECT_EQ(m_db->OpenPimDatabase(&error, nullptr, nullptr, empty.Get()), E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
    EXPECT_EQ(IsOpen(), VARIANT_TRUE) << "a refused open leaves the open database open";

    // The parent folders do not exist, so the path is well formed but the open itself fails. By
    // then the earlier database has been closed, and the object ends up with none.
    Bstr nowhere(
        platform::base::Utf8ToUtf16((m_root.Root() / "missing" / "folder" / "x.db").string()));
    EXPECT_EQ(m_db->OpenPimDatabase(&error, nullptr, nullptr, nowhere.Get()), E_FAIL);
    EXPECT_EQ(error, PimErrorId_CannotOpen);
    EXPECT_EQ(IsOpen(), VARIANT_FALSE);
    EXPECT_EQ(m_db->ClosePimDatabase(nullptr), S_OK);
}

// Every call that needs the database, on an object that has none.
struct ClosedCall
{
    const char* name;
    // Takes the object, the error pointer and the result set pointer. Entries for calls without a
    // result set leave the last one unnamed.
    std::function<HRESULT(IPimStorekeep*, LONG*, LONGLONG*)> call;
};

class PimStorekeepClosed : public PimStorekeep, public ::testing::WithParamInterface<ClosedCall>
{
};

// Runs each table entry twice, with and without an error pointer, since the HRESULT must not
// depend on whether the caller wants the error id.
TEST_P(PimStorekeepClosed, ReportsNoDatabaseAndTouchesNothing)
{
    for (bool withErrorPointer : {true, false})
    {
        LONG error = 0;
        // Not zero, so that clearing the handle would be noticed as well as overwriting it. It
        // belongs to no query, so the call has to give up before using it.
        LONGLONG vm = 0x1234;
        EXPECT_EQ(GetParam().call(m_db.Get(), withErrorPointer ? &error : nullptr, &vm),
                  E_UNEXPECTED);
        // In the second pass the variable is not handed over, so it must still hold its initial 0.
        EXPECT_EQ(error, withErrorPointer ? PimErrorId_NoDatabase : 0);
        EXPECT_EQ(vm, 0x1234) << "the result set stays as the caller set it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PimStorekeepClosed,
    ::testing::Values(ClosedCall{"Execute",
                                 [](IPimStorekeep* db, LONG* e, LONGLONG*)
                                 {
                                     // The statement is valid and the arguments are complete,
                                     // which leaves the absent database as the reason for the
                                     // refusal.
                                     Bstr sql(u"SELECT 1;");
                                     return db->Execute(e, sql.Get(), nullptr);
                                 }},
                      ClosedCall{"Query",
                                 [](IPimStorekeep* db, LONG* e, LONGLONG* vm)
                                 {
                                     Bstr sql(u"SELECT 1;");
                                     LONG rows = 0;
                                     LONG columns = 0;
                                     return db->Query(e, sql.Get(), &rows, &columns, vm);
                                 }},
                      ClosedCall{"Reset", [](IPimStorekeep* db, LONG* e, LONGLONG* vm)
                                 { return db->Reset(e, vm); }},
                      ClosedCall{"IsEOF",
                                 [](IPimStorekeep* db, LONG* e, LONGLONG* vm)
                                 {
                                     // A real target for the answer, because a null one would be
                                     // refused with E_INVALIDARG instead.
                                     VARIANT_BOOL eof = 0;
                                     return db->IsEOF(e, vm, &eof);
                                 }},
                      ClosedCall{"NextRow", [](IPimStorekeep* db, LONG* e, LONGLONG* vm)
                                 { return db->NextRow(e, vm); }},
                      ClosedCall{"GetFieldValue",
                                 [](IPimStorekeep* db, LONG* e, LONGLONG* vm)
                                 {
                                     WCHAR buffer[8];
                                     return db->GetFieldValue(e, vm, 0, buffer, 8);
                                 }},
                      ClosedCall{"FreeResultset", [](IPimStorekeep* db, LONG* e, LONGLONG* vm)
                                 { return db->FreeResultset(e, vm); }}),
    [](const ::testing::TestParamInfo<ClosedCall>& info) { return info.param.name; });

TEST_F(PimStorekeep, HandsOutTheWholeRowId)
{
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(Run(u"CREATE TABLE [t] ([id] INTEGER PRIMARY KEY, [v] TEXT);"), S_OK);
    // The explicit key is 2^32. The next insert leaves the key out and gets the largest key plus
    // one, 4294967297; cut to 32 bits that would read as 1.
    ASSERT_EQ(Run(u"INSERT INTO [t] VALUES(4294967296, 'a');"), S_OK);
    Bstr id;
    ASSERT_EQ(Run(u"INSERT INTO [t] ([v]) VALUES('b');", id.Receive()), S_OK);
    EXPECT_EQ(Text(id.Get()), u"4294967297") << "not the low 32 bits";
    EXPECT_EQ(Run(u"INSERT INTO [t] ([v]) VALUES('c');"), S_OK) << "without an id pointer";

    LONG error = 0;
    Bstr bad(u"INSERT INTO [nothing] VALUES(1);");
    // Starts as a null string and is passed as the id target, so the last check shows that a
    // failed statement hands out no id.
    Bstr untouched;
    EXPECT_EQ(m_db->Execute(&error, bad.Get(), untouched.Receive()), E_FAIL);
    EXPECT_EQ(error, PimErrorId_StatementFailed);
    EXPECT_EQ(untouched.Get(), nullptr);
}

TEST_F(PimStorekeep, CopiesFieldsIntoTheCallersBufferTerminated)
{
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(Run(u"CREATE TABLE [t] ([a] TEXT, [b] TEXT);"), S_OK);
    // The first text has 20 characters, more than the 16-character buffer below can take. The
    // second row's is short, to show what remains in the buffer after a long one.
    ASSERT_EQ(Run(u"INSERT INTO [t] VALUES('abcdefghijklmnopqrst', NULL);"), S_OK);
    ASSERT_EQ(Run(u"INSERT INTO [t] VALUES('xyz', 'second');"), S_OK);
    Bstr query(u"SELECT [a], [b] FROM [t];");
    LONG rows = 0;
    LONG columns = 0;
    LONGLONG vm = 0;
    ASSERT_EQ(m_db->Query(nullptr, query.Get(), &rows, &columns, &vm), S_OK);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 2);

    WCHAR buffer[16];
    // The filler makes characters that the call did not write visible.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    ASSERT_EQ(m_db->GetFieldValue(nullptr, &vm, 0, buffer, 16), S_OK);
    // 15 characters and the terminator fill the 16 places. The text is cut, and the call still
    // answers S_OK.
    EXPECT_EQ(std::u16string(buffer), u"abcdefghijklmno");
    ASSERT_EQ(m_db->GetFieldValue(nullptr, &vm, 1, buffer, 16), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"") << "a NULL field reads as an empty text";
    // Filled again because the NULL field has just put a terminator in buffer[0]. The zero-length
    // call leaves this filler for the comparison of all 16 characters further down.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    ASSERT_EQ(m_db->GetFieldValue(nullptr, &vm, 0, buffer, 0), S_OK);
    EXPECT_EQ(buffer[0], u'#') << "a buffer of no characters gets none";

    VARIANT_BOOL eof = 7;
    ASSERT_EQ(m_db->IsEOF(nullptr, &vm, &eof), S_OK);
    EXPECT_EQ(eof, VARIANT_FALSE);
    ASSERT_EQ(m_db->NextRow(nullptr, &vm), S_OK);
    ASSERT_EQ(m_db->GetFieldValue(nullptr, &vm, 0, buffer, 16), S_OK);
    // Compares the whole buffer and not just the text: 3 characters and 13 zeros. The filler was
    // still there before the call, so the zeros show that the rest of the buffer is cleared too.
    EXPECT_EQ(std::u16string(buffer, 16), std::u16string(u"xyz") + std::u16string(13, u'\0'))
        << "no trace of the longer field";
    // Stepping off the last row succeeds, and IsEOF is what tells the caller. Only a further step
    // from there is an error.
    ASSERT_EQ(m_db->NextRow(nullptr, &vm), S_OK);
    ASSERT_EQ(m_db->IsEOF(nullptr, &vm, &eof), S_OK);
    EXPECT_EQ(eof, VARIANT_TRUE);
    LONG error = 0;
    EXPECT_EQ(m_db->NextRow(&error, &vm), E_UNEXPECTED);
    EXPECT_EQ(error, PimErrorId_NotAvailable);

    // Works from past the end as well. The first row is current again, so the field starts with
    // 'a' and not with the 'x' of the second row.
    ASSERT_EQ(m_db->Reset(nullptr, &vm), S_OK);
    ASSERT_EQ(m_db->GetFieldValue(nullptr, &vm, 0, buffer, 16), S_OK);
    EXPECT_EQ(buffer[0], u'a');
    EXPECT_EQ(m_db->FreeResultset(nullptr, &vm), S_OK);
    // The first call set the caller's handle to 0, so a caller may free twice without keeping
    // track.
    EXPECT_EQ(m_db->FreeResultset(&error, &vm), S_OK)
        << "a freed result set is 0, which may be freed";
}

TEST_F(PimStorekeep, RefusesMissingArguments)
{
    // With the database open, the E_UNEXPECTED answer for a closed object cannot take the place of
    // the argument check.
    ASSERT_EQ(Open(), S_OK);
    Bstr sql(u"SELECT 1;");
    Bstr empty(u"");
    // Serves as the target of both counts where a call needs them, as no call in the table gets
    // far enough to return any.
    LONG rows = 0;
    LONGLONG vm = 0;
    WCHAR buffer[4];
    const std::function<HRESULT(LONG*)> calls[] = {
        [&](LONG* e) { return m_db->IsOpenPimDatabase(e, nullptr); },
        [&](LONG* e) { return m_db->Execute(e, empty.Get(), nullptr); },
        [&](LONG* e) { return m_db->Execute(e, nullptr, nullptr); },
        [&](LONG* e) { return m_db->Query(e, sql.Get(), nullptr, &rows, &vm); },
        [&](LONG* e) { return m_db->Query(e, sql.Get(), &rows, &rows, nullptr); },
        [&](LONG* e) { return m_db->Reset(e, nullptr); },
        [&](LONG* e) { return m_db->IsEOF(e, &vm, nullptr); },
        [&](LONG* e) { return m_db->NextRow(e, nullptr); },
        [&](LONG* e) { return m_db->GetFieldValue(e, &vm, 0, nullptr, 4); },
        [&](LONG* e) { return m_db->GetFieldValue(e, nullptr, 0, buffer, 4); },
        [&](LONG* e) { return m_db->FreeResultset(e, nullptr); },
    };
    for (const auto& call : calls)
    {
        // Set back for each call, so an error id left by the previous one cannot satisfy the
        // check.
        LONG error = 0;
        EXPECT_EQ(call(&error), E_INVALIDARG);
        EXPECT_EQ(error, PimErrorId_InvalidArgument);
        EXPECT_EQ(call(nullptr), E_INVALIDARG) << "the same answer without an error pointer";
    }
}
} // namespace
} // namespace planwell::testing
