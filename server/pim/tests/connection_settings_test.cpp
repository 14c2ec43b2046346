// The settings the store gives the connection it works through, checked on
// that very connection after the schema step of an open.

#include "platform/base/text.h"
#include "platform/com/com_ptr.h"
#include "server/pim/PimRows.h"
#include "server/pim/PimSchema.h"
#include "server/pim/PlanwellClasses.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
using platform::com::Bstr;
using platform::com::ComPtr;

// One row of the parameter table. The query must yield exactly one row, whose first column is
// compared as text with the answer. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct Setting
{
    const char* name;
    const char16_t* query;
    const char16_t* answer;
};

class ConnectionSettings : public ::testing::TestWithParam<Setting>
{
protected:
    // The order matters: the schema step runs on the database that the open has just made
    // available, and the test body looks at the settings only after both.
    void SetUp() override
    {
        ASSERT_EQ(
            CreatePlanwellObject(CLSID_PimStorekeep, IPimStorekeep::iid, m_storekeep.ReceiveVoid()),
            S_OK);
        Bstr credential(u"613");
        Bstr path(platform::base::Utf8ToUtf16((m_root.Root() / "pim.db").string()));
        ASSERT_EQ(
            m_storekeep->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), path.Get()),
            S_OK);
        ASSERT_EQ(CPimSchema(m_storekeep.Get()).Prepare(), S_OK);
    }
    void TearDown() override { EXPECT_EQ(m_storekeep->ClosePimDatabase(nullptr), S_OK); }

    // Declared before the storekeep, so it is destroyed after it: the store lets go of pim.db
    // before its directory goes.
    corvana::testing::ScopedRoot m_root;
    ComPtr<IPimStorekeep> m_storekeep;
};

TEST_P(ConnectionSettings, HoldOnTheStoresConnection)
{
    // The rows run through the fixture's own storekeep. Case-sensitive LIKE, temp_store and
    // synchronous belong to one SQLite connection, so a second connection would only report its
    // own values.
    CPimRows rows(m_storekeep.Get());
    ASSERT_EQ(rows.Run(nullptr, CPimSql(GetParam().query)), S_OK);
    ASSERT_EQ(rows.Count(), 1);
    EXPECT_EQ(rows.Text(0), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionSettings,
    ::testing::Values(Setting{"LikeTellsCasesApart", u"SELECT 'a' LIKE 'A';", u"0"},
                      Setting{"LikeStillMatches", u"SELECT 'a' LIKE 'a';", u"1"},
                      Setting{"TemporariesInMemory", u"PRAGMA temp_store;", u"2"},
                      Setting{"WriteAheadLog", u"PRAGMA journal_mode;", u"wal"},
                      // Never 0: a commit the log holds survives a crash of the process.
                      Setting{"SyncAtCheckpoints", u"PRAGMA synchronous;", u"1"}),
    [](const ::testing::TestParamInfo<Setting>& info) { return info.param.name; });
} // namespace
