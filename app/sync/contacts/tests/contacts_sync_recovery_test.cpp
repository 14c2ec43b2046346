// What a contacts sync does when one side cannot be read as it should: an
// empty or undecodable answer of the phone, a phone that suddenly reports no
// contact, a sync-control cache that cannot be opened, a card the book
// cannot read, and two syncs of one phone at once. Each over both books, as the program syncs (the
// sync manager and the contacts engine), so that the history's result and codes are the program's.

#include "app/sync/SyncManager.h"
#include "app/sync/contacts/tests/sync_fixture.h"
#include "platform/fs/known_folders.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace
{
using namespace contacts_sync_testing;
using Names = std::multiset<std::u16string>;
using Codes = std::vector<std::int32_t>;

class ContactsSyncRecovery : public BookSyncTest
{
protected:
    std::filesystem::path CacheFile() const
    {
        return DataFolder() / "SyncControl" / "ControlCache.db";
    }

    // A sync that must fail before it changes anything: result 1, the code
    // in the history, both sides and the pairings as they were.
    void ExpectRefusedSync(const Names& pc, const Names& phone, std::size_t pairings,
                           std::int32_t code)
    {
        W().Owner().records.clear();
        const SyncResult refused = W().Sync();
        EXPECT_FALSE(refused.bTransfer) << "the history's result is 1";
        EXPECT_EQ(refused.nDone, 0);
        EXPECT_NE(std::find(W().Owner().records.begin(), W().Owner().records.end(), code),
                  W().Owner().records.end())
            << "the history holds code " << code;
        EXPECT_EQ(W().PcNames(), pc);
        EXPECT_EQ(W().PhoneNames(), phone);
        EXPECT_EQ(W().PhonePairings(), pairings);
    }
};

// Taken for "nothing there", an empty contact list would delete every paired
// PC contact and an empty pairing list would copy every contact again. The
// service's time-out answers an empty 200 late; "empty" at once.
TEST_P(ContactsSyncRecovery, AnEmptyOrUndecodableAnswerStopsTheSyncAndLosesNothing)
{
    W().PcAdd(u"Ann Archer");
    W().PcAdd(u"Bob Baker");
    W().PhoneAdd(u"Cid Carter");
    ASSERT_TRUE(W().Sync().bTransfer);
    const Names all{u"Ann Archer", u"Bob Baker", u"Cid Carter"};
    struct Case
    {
        const char* operation;
        const char* kind;
    };
    const Case cases[] = {
        {"GetMetaDataOfRawContacts", "timeout"},
        {"GetSyncControl", "timeout"},
        {"GetMetaDataOfRawContacts", "empty"},
        {"GetSyncControl", "empty"},
        {"GetSyncAccountType", "empty"},
        {"GetAllContactGroupIDs", "empty"},
        {"GetAllMapping", "empty"},
        {"GetMetaDataOfRawContacts", "huge"},
        {"GetSyncControl", "malformed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.operation) + " " + c.kind);
        ASSERT_TRUE(W().Service().Control(std::string("fault?operation=") + c.operation +
                                          "&kind=" + c.kind));
        ExpectRefusedSync(all, all, 3, 4);
        ExpectQuietSync();
    }
}

// As for an emptied book: every paired PC contact would be deleted. The
// question is the emptied phone's, with the contacts synced with it.
TEST_P(ContactsSyncRecovery, APhoneThatReportsNoContactIsAskedAbout)
{
    W().PcAdd(u"Ann Archer");
    W().PcAdd(u"Bob Baker");
    ASSERT_TRUE(W().Sync().bTransfer);
    W().PhoneDelete(W().PhoneIdOf(u"Ann Archer"));
    W().PhoneDelete(W().PhoneIdOf(u"Bob Baker"));
    W().Owner().answer = false;
    EXPECT_FALSE(W().Sync().bTransfer) << "a declined sync is not done";
    EXPECT_EQ(W().Owner().questions, 1);
    EXPECT_EQ(W().Owner().phoneQuestions, 1);
    EXPECT_EQ(W().Owner().phoneSynced, 2);
    EXPECT_EQ(W().PcNames(), (Names{u"Ann Archer", u"Bob Baker"})) << "the owner said no";
    EXPECT_EQ(W().PhonePairings(), 2u);
    W().Owner().answer = true;
    EXPECT_TRUE(W().Sync().bTransfer);
    EXPECT_EQ(W().Owner().questions, 2);
    EXPECT_TRUE(W().PcNames().empty());
    EXPECT_EQ(W().PhonePairings(), 0u);
}

// Read as "nothing cached", a damaged cache would drop the pairings it holds
// and stay, so that no later sync could keep any.
TEST_P(ContactsSyncRecovery, ACacheThatCannotBeOpenedStopsTheSyncAndIsSetAside)
{
    W().PcAdd(u"Ann Archer");
    W().PhoneAdd(u"Bob Baker");
    ASSERT_TRUE(W().Sync().bTransfer);
    const Names all{u"Ann Archer", u"Bob Baker"};
    {
        std::ofstream damaged(CacheFile(), std::ios::binary | std::ios::trunc);
        damaged << "this is not a database, and it is longer than a header of one"
                << std::string(200, '\x7f');
    }
    ExpectRefusedSync(all, all, 2, 6);
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(CacheFile().parent_path()))
    {
        if (entry.path().filename().string().rfind("ControlCache.db.unreadable-", 0) == 0)
        {
            aside.push_back(entry.path());
        }
    }
    EXPECT_EQ(aside.size(), 1u) << "the damaged file is kept aside for a look";
    ExpectQuietSync();
    EXPECT_TRUE(std::filesystem::exists(CacheFile())) << "a new cache took its place";
}

// A sync whose pairings the phone refused leaves them in the cache alone;
// with the cache damaged (set aside by the next sync, which stops) or lost,
// the sync after pairs every copy by the other side's id it carries: no
// contact is copied again, on either side.
TEST_P(ContactsSyncRecovery, ACacheLostWithPairingsThePhoneRefusedLosesNoPairing)
{
    Names all;
    for (const char* way : {"damaged", "lost"})
    {
        SCOPED_TRACE(way);
        const std::u16string tag(way, way + std::char_traits<char>::length(way));
        for (const std::u16string& name : {u"Ann " + tag, u"Bob " + tag})
        {
            W().PcAdd(name);
            all.insert(name);
        }
        W().PhoneAdd(u"Eve " + tag);
        all.insert(u"Eve " + tag);
        ASSERT_TRUE(W().Service().Control("fault?operation=AddSyncControl&kind=500"));
        W().Owner().records.clear();
        ASSERT_FALSE(W().Sync().bTransfer);
        ASSERT_EQ(W().PcNames(), all);
        ASSERT_EQ(W().PhoneNames(), all);
        if (tag == u"damaged")
        {
            {
                std::ofstream damaged(CacheFile(), std::ios::binary | std::ios::trunc);
                damaged << "this is not a database, and it is longer than a header of one"
                        << std::string(200, '\x7f');
            }
            ExpectRefusedSync(all, all, all.size() - 3, 6);
        }
        else
        {
            std::filesystem::remove(CacheFile());
        }
        const SyncResult rebuilt = W().Sync();
        EXPECT_TRUE(rebuilt.bTransfer);
        EXPECT_EQ(rebuilt.nActions, 0) << "nothing copied again";
        EXPECT_EQ(W().PcNames(), all);
        EXPECT_EQ(W().PhoneNames(), all);
        EXPECT_EQ(W().PhonePairings(), all.size());
        ExpectQuietSync();
    }
}

// A second sync of the phone while one runs would copy again what the
// first is copying; it does not start, and the first runs to its end.
TEST_P(ContactsSyncRecovery, TwoSyncsOfOnePhoneAtOnceAreRefused)
{
    for (int i = 0; i < 4; ++i)
    {
        W().PcAdd(u"Pc Contact " + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    }
    bool secondStarted = true;
    W().whileSyncing = [&]
    {
        CSyncManager second;
        const SyncTask contacts{enumSyncTask_Contacts};
        ASSERT_TRUE(second.AddTask(&contacts));
        secondStarted = second.Start();
    };
    const SyncResult first = W().Sync();
    EXPECT_FALSE(secondStarted) << "the phone's sync was running";
    EXPECT_TRUE(first.bTransfer);
    EXPECT_EQ(W().Owner().questions, 0);
    EXPECT_EQ(W().PhoneNames(), W().PcNames());
    EXPECT_EQ(W().PhonePairings(), 4u);
    ExpectQuietSync(); // the lock went with the first sync
}

// The UID of a book contact, from its entry id (the hex of its bytes).
std::string UidOf(const std::u16string& entryId)
{
    std::string uid;
    for (std::size_t i = 0; i + 1 < entryId.size(); i += 2)
    {
        uid += static_cast<char>(
            std::stoi(std::string{static_cast<char>(entryId[i]), static_cast<char>(entryId[i + 1])},
                      nullptr, 16));
    }
    return uid;
}

// Taken for a deletion, a card the book cannot read (cut short on disk, or
// one the desktop service hands out in a form the book cannot parse) would
// delete its phone copy and its pairing with nothing said.
TEST_P(ContactsSyncRecovery, ACardTheBookCannotReadIsNoDeletion)
{
    const std::u16string ann = W().PcAdd(u"Ann Archer");
    W().PcAdd(u"Bob Baker");
    ASSERT_TRUE(W().Sync().bTransfer);
    const std::string uid = UidOf(ann);
    const std::string head =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:Ann Archer\r\nN:Archer;Ann;;;\r\n";
    const auto cards =
        *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "contacts";
    if (GetParam() == AddrBookType_Outlook)
    {
        // A card inside the card: the service keeps it, the book cannot split it.
        const std::filesystem::path file = m_root.Root() / "inner.vcf";
        std::ofstream(file) << head << "BEGIN:VCARD\r\nEND:VCARD\r\nEND:VCARD\r\n";
        rolodeck::testing::RunReader({"eds-remove", uid});
        rolodeck::testing::RunReader({"eds-add", file.string()});
    }
    else
    {
        std::ofstream(cards / (uid + ".vcf"), std::ios::trunc) << head; // cut short
    }
    W().Owner().records.clear();
    W().Owner().history.clear();
    const SyncResult next = W().Sync();
    EXPECT_TRUE(next.bTransfer);
    EXPECT_EQ(next.nActions, 0);
    EXPECT_EQ(W().PhoneNames(), (Names{u"Ann Archer", u"Bob Baker"})) << "its copy stays";
    EXPECT_EQ(W().PhonePairings(), 2u) << "and so does its pairing";
    EXPECT_NE(std::find(W().Owner().records.begin(), W().Owner().records.end(), 7),
              W().Owner().records.end());
    EXPECT_NE(std::find(W().Owner().history.begin(), W().Owner().history.end(),
                        std::pair<std::int32_t, std::u16string>(4, ann)),
              W().Owner().history.end())
        << "the history names the card that could not be read";
    if (GetParam() != AddrBookType_Outlook)
    {
        std::ifstream file(cards / (uid + ".vcf"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), head)
            << "the card is left as it is";
    }
}

// A card another program edited while leaving its REV alone (or within the
// second of the last sync's write) looks unchanged by its last-change time:
// its content's digest shows the change, and the phone gets it.
TEST_P(ContactsSyncRecovery, ACardEditedBehindTheBookIsAChange)
{
    const std::u16string ann = W().PcAdd(u"Ann Archer", {}, u"555-0100");
    W().PcAdd(u"Bob Baker", {}, u"555-0200");
    ASSERT_TRUE(W().Sync().bTransfer);
    ExpectQuietSync(); // the contents read back are those kept
    const std::string uid = UidOf(ann);
    if (GetParam() == AddrBookType_Outlook)
    {
        // The service sets the REV itself; the card is written again whole.
        const Json::Value card = rolodeck::testing::RunReader({"eds-read"});
        std::string rev;
        for (const Json::Value& one : card)
        {
            if (one["uid"][0]["value"].asString() == uid && one.isMember("rev"))
            {
                rev = one["rev"][0]["value"].asString();
            }
        }
        const std::filesystem::path file = m_root.Root() / "edited.vcf";
        std::ofstream(file) << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" << uid << "\r\nREV:" << rev
                            << "\r\nFN:Ann Archer\r\nN:Archer;Ann;;;\r\nTEL;TYPE=CELL:555-0199\r\n"
                               "END:VCARD\r\n";
        rolodeck::testing::RunReader({"eds-remove", uid});
        rolodeck::testing::RunReader({"eds-add", file.string()});
    }
    else
    {
        const auto card = *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) /
                          "contacts" / (uid + ".vcf");
        std::string text;
        {
            std::ifstream in(card, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        const std::size_t at = text.find("555-0100");
        ASSERT_NE(at, std::string::npos) << text;
        ASSERT_NE(text.find("REV:"), std::string::npos) << "the card keeps its REV";
        text.replace(at, 8, "555-0199");
        std::ofstream(card, std::ios::binary | std::ios::trunc) << text;
    }
    const SyncResult next = W().Sync();
    EXPECT_TRUE(next.bTransfer);
    EXPECT_EQ(next.nActions, 1);
    EXPECT_EQ(W().PhoneNumberOf(u"Ann Archer"), u"555-0199");
    EXPECT_EQ(W().PhoneNumberOf(u"Bob Baker"), u"555-0200");
    EXPECT_EQ(W().PhoneNames(), (Names{u"Ann Archer", u"Bob Baker"}));
    ExpectQuietSync();
}

INSTANTIATE_TEST_SUITE_P(Books, ContactsSyncRecovery,
                         ::testing::Values(AddrBookType_OutlookExpress, AddrBookType_Outlook),
                         [](const auto& info) { return BookName(info.param); });
} // namespace
