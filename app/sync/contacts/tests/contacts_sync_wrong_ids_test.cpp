// Answers of the phone's contacts service that name the wrong records: each
// answer a contacts sync sets up with (its pairings, its contacts, its
// groups and mappings, and the answers to the pairings it sends again from
// its cache) with every id shifted by one or foreign, in an incremental
// sync of six PC and six phone contacts, paired, after renames and a
// deletion on the PC. The sync fails before it writes anything to the book,
// the phone or its sync-control cache; two clean syncs then leave each
// contact once on both sides, paired, with the PC's edits on the phone.

#include "app/sync/contacts/tests/sync_fixture.h"
#include "platform/fs/known_folders.h"
#include "testing/sqlite3_tool.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace
{
using namespace contacts_sync_testing;
using Names = std::multiset<std::u16string>;

// What the sync before the faulted one left in its cache for the phone:
// nothing, or one kind of pairing change the phone refused then.
enum class Cached
{
    Nothing,
    Addition,
    Update,
    Deletion,
};

struct Answer
{
    const char* operation;
    Cached cached;
    const char* name;
};

const Answer kAnswers[] = {
    {"GetSyncControl", Cached::Nothing, "Pairings"},
    {"GetMetaDataOfRawContacts", Cached::Nothing, "Contacts"},
    {"GetAllContactGroupIDs", Cached::Nothing, "GroupIds"},
    {"GetContactGroup", Cached::Nothing, "Group"},
    {"GetRawContactMetaDatasInGroup", Cached::Nothing, "GroupMembers"},
    {"GetAllMapping", Cached::Nothing, "MappingIds"},
    {"GetMapping", Cached::Nothing, "Mapping"},
    {"DeleteSyncControl", Cached::Deletion, "CachedDeletions"},
    {"GetSyncControl", Cached::Addition, "PairingsBeforeCachedAdditions"},
    {"AddSyncControl", Cached::Addition, "CachedAdditions"},
    {"UpdateSyncControl", Cached::Update, "CachedUpdates"},
};

void PrintTo(const Answer& answer, std::ostream* out)
{
    *out << answer.name;
}

// The call whose pairing changes the sync before the faulted one could not
// send.
const char* RefusedFor(Cached cached)
{
    switch (cached)
    {
    case Cached::Addition:
        return "AddSyncControl";
    case Cached::Update:
        return "UpdateSyncControl";
    case Cached::Deletion:
        return "DeleteSyncControl";
    case Cached::Nothing:
        break;
    }
    return nullptr;
}

class ContactsSyncWrongIds
    : public ::testing::TestWithParam<std::tuple<AddrBookType, Answer, const char*>>
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!PrepareBook(std::get<0>(GetParam()), &why))
        {
            GTEST_SKIP() << why;
        }
        m_world = std::make_unique<SyncWorld>(std::get<0>(GetParam()), m_root.Root() / "data");
    }
    SyncWorld& W() { return *m_world; }

    // Everything each side and the cache hold, as read from outside the sync.
    std::string PcState()
    {
        if (std::get<0>(GetParam()) == AddrBookType_Outlook)
        {
            return rolodeck::testing::RunReader({"eds-read"}).toStyledString();
        }
        const auto folder =
            *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "contacts";
        return rolodeck::testing::RunReader({"vobject-read", folder.string()}).toStyledString();
    }
    std::string PhoneState(const char* what)
    {
        return corvana::testing::CompanionAppService::ControlAt(W().Service().Port(), what)
            .value_or("<unread>");
    }
    std::string CacheState()
    {
        return corvana::testing::Sqlite(m_root.Root() / "data/SyncControl/ControlCache.db",
                                        ".dump");
    }

    corvana::testing::ScopedRoot m_root;
    std::unique_ptr<SyncWorld> m_world;
};

TEST_P(ContactsSyncWrongIds, FailTheSyncBeforeItWritesAndTheNextOneMends)
{
    const Answer& answer = std::get<1>(GetParam());
    const std::string fault = std::get<2>(GetParam());
    // Six contacts made on each side, in a group of their own, both groups chosen.
    const std::u16string family = W().PcGroupAdd(u"Family");
    const std::u16string pcNames[] = {u"Ada Lovelace", u"Alan Turing", u"Grace Hopper",
                                      u"Karl Benz",    u"Marie Curie", u"Niels Bohr"};
    const std::u16string phoneNames[] = {u"Olga Ivanova", u"Pablo Neruda",       u"Qiu Jin",
                                         u"Rosa Parks",   u"Sofia Kovalevskaya", u"Tomas Masaryk"};
    std::vector<std::u16string> pcIds;
    for (const std::u16string& name : pcNames)
    {
        pcIds.push_back(W().PcAdd(name, {family}, u"+44 20 7946 0000"));
    }
    const std::int64_t club = W().PhoneGroupAdd(u"Club");
    for (const std::u16string& name : phoneNames)
    {
        W().PhoneAdd(name, {club}, u"+420 2 2422 0000");
    }
    CContactDataProvider& provider = W().Provider();
    provider.m_bAllContacts = false;
    provider.m_chosenGroupNames = {u"Family", u"Club"};
    ASSERT_TRUE(W().Sync().bTransfer);
    ASSERT_EQ(W().PhonePairings(), 12u);
    ASSERT_EQ(W().PhoneMappings(), (Names{u"Club", u"Family"}));

    // The book keeps a change to the second: the edits fall in a later one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    W().PcChange(pcIds[1], u"Alan M. Turing");
    W().PcChange(W().PcIdOf(u"Qiu Jin"), u"Qiu Jin (Jingxiong)");
    W().PcDelete(pcIds[3]);
    W().PcAdd(u"Lise Meitner", {family});
    const Names expected{u"Ada Lovelace", u"Alan M. Turing",     u"Grace Hopper",
                         u"Marie Curie",  u"Niels Bohr",         u"Lise Meitner",
                         u"Olga Ivanova", u"Pablo Neruda",       u"Qiu Jin (Jingxiong)",
                         u"Rosa Parks",   u"Sofia Kovalevskaya", u"Tomas Masaryk"};
    if (const char* refused = RefusedFor(answer.cached))
    {
        // The edits reach the phone; one kind of their pairing changes waits.
        ASSERT_TRUE(W().Service().Control(std::string("fault?operation=") + refused + "&kind=500"));
        ASSERT_FALSE(W().Sync().bTransfer);
        ASSERT_EQ(W().PhoneNames(), expected);
    }

    const std::string pc = PcState();
    const std::string phone = PhoneState("state");
    const std::string pairings = PhoneState("pairings");
    const std::string cache = CacheState();
    W().Owner().records.clear();
    ASSERT_TRUE(W().Service().Control(std::string("fault?operation=") + answer.operation +
                                      "&kind=" + fault));
    const SyncResult faulted = W().Sync();
    EXPECT_FALSE(faulted.bInit) << "the sync stops before its compare";
    EXPECT_FALSE(faulted.bTransfer) << "the history's result is 1";
    EXPECT_EQ(W().Owner().records, std::vector<std::int32_t>{4}) << "told as the service's failure";
    EXPECT_EQ(PcState(), pc) << "nothing written to the book";
    EXPECT_EQ(PhoneState("state"), phone) << "nothing written to the phone";
    // A cached list the phone took is the only change, whatever it answered.
    if (answer.cached == Cached::Nothing || answer.operation == std::string("GetSyncControl"))
    {
        EXPECT_EQ(PhoneState("pairings"), pairings) << "no pairing written to the phone";
    }
    EXPECT_EQ(CacheState(), cache) << "nothing written to the cache";

    for (int clean = 0; clean < 2; ++clean)
    {
        SCOPED_TRACE(clean == 0 ? "the first clean sync" : "the second clean sync");
        const SyncResult next = W().Sync();
        EXPECT_TRUE(next.bTransfer);
        EXPECT_EQ(W().PcNames(), expected);
        EXPECT_EQ(W().PhoneNames(), expected);
        EXPECT_EQ(W().PhonePairings(), expected.size()) << "each contact paired once";
        if (clean == 1)
        {
            EXPECT_EQ(next.nActions, 0) << "nothing left to do";
        }
    }
    EXPECT_EQ(W().PhoneMappings(), (Names{u"Club", u"Family"}));
    EXPECT_EQ(W().PcMembers(u"Club").size(), 6u);
    EXPECT_EQ(W().PhoneMembers(u"Family").size(), 6u);
}

// The record of what this PC sent is behind the phone when the data folder
// comes back from an older copy: the pairings made since name contacts that
// name each other, so the sync takes them and the record catches up.
TEST(ContactsSyncOlderRecord, PairingsWhoseContactsNameEachOtherAreTaken)
{
    corvana::testing::ScopedRoot root;
    std::string why;
    ASSERT_TRUE(PrepareBook(AddrBookType_OutlookExpress, &why)) << why;
    SyncWorld world(AddrBookType_OutlookExpress, root.Root() / "data");
    world.PcAdd(u"Ada Lovelace");
    world.PhoneAdd(u"Olga Ivanova");
    ASSERT_TRUE(world.Sync().bTransfer);
    const std::filesystem::path folder = root.Root() / "data/SyncControl";
    const std::filesystem::path older = root.Root() / "older";
    std::filesystem::copy(folder, older);
    world.PcAdd(u"Alan Turing");
    world.PhoneAdd(u"Pablo Neruda");
    ASSERT_TRUE(world.Sync().bTransfer);
    std::filesystem::remove_all(folder);
    std::filesystem::rename(older, folder);
    for (int sync = 0; sync < 2; ++sync)
    {
        const SyncResult again = world.Sync();
        EXPECT_TRUE(again.bTransfer);
        EXPECT_EQ(again.nActions, 0);
    }
    const Names all{u"Ada Lovelace", u"Alan Turing", u"Olga Ivanova", u"Pablo Neruda"};
    EXPECT_EQ(world.PcNames(), all);
    EXPECT_EQ(world.PhoneNames(), all);
    EXPECT_EQ(world.PhonePairings(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ContactsSyncWrongIds,
    ::testing::Combine(::testing::Values(AddrBookType_OutlookExpress, AddrBookType_Outlook),
                       ::testing::ValuesIn(kAnswers), ::testing::Values("shifted", "foreign")),
    [](const auto& info)
    {
        return BookName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name + "_" +
               std::get<2>(info.param);
    });
} // namespace
