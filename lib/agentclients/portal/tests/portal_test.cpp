// Pixpost against a scripted loopback portal: every operation's request and
// reply, the contact downloads, the faults of the phone and the network,
// and the pieces below them (encoders, block pool, factories).

#include "lib/agentclients/portal/BlockPool.h"
#include "lib/agentclients/portal/GeneratorFactories.h"
#include "lib/agentclients/portal/Pixpost.h"
#include "lib/agentclients/portal/TextEncoding.h"
#include "lib/agentclients/portal/TimeInfo.h"
#include "platform/base/text.h"
#include "testing/net/phone_service_test.h"
#include "testing/net/python.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
using corvana::testing::Base64Decode;
using corvana::testing::LoopbackHttpServer;
using corvana::testing::NameValuePairs;
namespace stdfs = std::filesystem;

std::string Write(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// A contact with one phone number, and with an account only when a name is given. The account's
// type is fixed to com.local, which the picture test expects to find again after the name, as in
// "a b;com.local".
Json::Value Contact(int id, const std::string& first, const std::string& account = "")
{
    Json::Value contact;
    contact["Id"] = id;
    contact["FirstName"] = first;
    contact["LastName"] = "L" + std::to_string(id);
    Json::Value number;
    number["Value"] = "+49 " + std::to_string(id);
    number["Type"] = 2;
    number["Index"] = 0;
    number["SubType"] = "mobile";
    contact["Number"].append(number);
    if (!account.empty())
    {
        Json::Value a;
        a["Name"] = account;
        a["Type"] = "com.local";
        a["Friendly"] = "Phone";
        a["Access"] = 1;
        contact["Accounts"].append(a);
    }
    return contact;
}

// Count comes from the contacts passed in, while the totals and the index are the caller's own, so
// a test can let them disagree. Without contacts the PhoneBook member is left out altogether.
std::string Block(int totalBlocks, int index, int totalCount,
                  const std::vector<Json::Value>& contacts)
{
    Json::Value resp;
    resp["TotalBlocks"] = totalBlocks;
    resp["BlockIndex"] = index;
    resp["TotalCount"] = totalCount;
    resp["Count"] = static_cast<int>(contacts.size());
    resp["BlockSize"] = 2;
    for (const Json::Value& contact : contacts)
    {
        resp["PhoneBook"]["ContactRecord"].append(contact);
    }
    Json::Value root;
    root["ContactReadMultiResp"] = resp;
    return Write(root);
}

std::string BlockPath(int block, const std::string& group = "")
{
    return "/personalportal/contact?c=1&blk=" + std::to_string(block) + "&f=1100000100&s=1&o=0" +
           (group.empty() ? "" : "&g=" + group);
}

// The simulated phone's portal, scripted by each test.
class PortalTest
    : public corvana::testing::PhoneServiceTest<corvana::testing::PhoneServices::kPortal>
{
protected:
    void SetUp() override
    {
        PhoneServiceTest::SetUp();
        // A proxy named in the environment would take the requests away from the loopback server.
        unsetenv("http_proxy");
        stdfs::create_directories(m_root.Root() / "images");
        const std::u16string folder =
            platform::base::Utf8ToUtf16((m_root.Root() / "images").string());
        ASSERT_EQ(Pixpost_CreateSession(&m_session, u"127.0.0.1", folder.c_str(), 10), PIXPOST_OK);
    }
    void TearDown() override
    {
        // The session is null when SetUp failed before creating it. A test that destroys m_session
        // itself has to create a new one in its place, or this check fails on the stale handle.
        if (m_session != nullptr)
        {
            EXPECT_EQ(Pixpost_DestorySession(m_session), PIXPOST_OK);
        }
    }

    void Script(std::initializer_list<Json::Value> rules)
    {
        Json::Value list(Json::arrayValue);
        for (const Json::Value& rule : rules)
        {
            list.append(rule);
        }
        Server().Script(list);
    }
    static Json::Value Once(Json::Value rule)
    {
        rule["times"] = 1;
        return rule;
    }
    std::vector<std::string> Targets()
    {
        std::vector<std::string> targets;
        for (const Json::Value& request : Server().Requests())
        {
            targets.push_back(request["target"].asString());
        }
        return targets;
    }

    corvana::testing::ScopedRoot m_root;
    PixpostSession* m_session = nullptr;
};

TEST_F(PortalTest, VersionComesFromTheServerHeader)
{
    struct Case
    {
        const char* server;
        PixpostResult result;
        std::u16string version;
    };
    // The version is what follows "DVK-API/" wherever that stands in the header, up to the
    // header's end: "Jetty DVK-API/3.0 (x)" gives "3.0 (x)". An empty version is accepted but
    // leaves the buffer as it was; a header without the mark, or no header, is a bad reply.
    const Case cases[] = {
        {"DVK-API/2.1", PIXPOST_OK, u"2.1"},
        {"Jetty DVK-API/3.0 (x)", PIXPOST_OK, u"3.0 (x)"},
        {"DVK-API/", PIXPOST_OK, u"unchanged"},
        {"Apache", PIXPOST_E_BAD_REPLY, u"unchanged"},
        {nullptr, PIXPOST_E_BAD_REPLY, u"unchanged"},
    };
    for (const Case& c : cases)
    {
        Json::Value headers(Json::arrayValue);
        if (c.server)
        {
            headers = NameValuePairs({{"Server", c.server}});
        }
        Script({LoopbackHttpServer::Reply("/personalportal/api-info", 200, "", headers)});
        WCHAR version[PIXPOST_VERSION_CHARS] = u"unchanged";
        EXPECT_EQ(Pixpost_GetDVKVersion(m_session, version), c.result) << c.server;
        EXPECT_EQ(std::u16string(version), c.version);
    }
    // The text must fit the caller's buffer, whichever call names it.
    Script({LoopbackHttpServer::Reply(
        "/personalportal/api-info", 200, "",
        NameValuePairs({{"Server", "DVK-API/" + std::string(80, '9')}}))});
    // Three characters and the terminator fill this buffer, so 80 nines cannot fit. The refused
    // call has to leave the old text whole, with no cut-off version in it.
    WCHAR small[4] = u"abc";
    EXPECT_EQ(Pixpost_GetDVKVersionEx(m_session, small, 4), PIXPOST_E_BAD_ARGUMENT);
    EXPECT_EQ(std::u16string(small), u"abc");
    // The call without a length can only assume PIXPOST_VERSION_CHARS. The array is 8 longer, and
    // the mark just behind that limit shows whether anything was written past it.
    WCHAR legacy[PIXPOST_VERSION_CHARS + 8] = {};
    legacy[PIXPOST_VERSION_CHARS] = u'!';
    EXPECT_EQ(Pixpost_GetDVKVersion(m_session, legacy), PIXPOST_E_BAD_ARGUMENT);
    EXPECT_EQ(legacy[PIXPOST_VERSION_CHARS], u'!');
    const Json::Value seen = Server().Requests();
    EXPECT_EQ(seen[0]["method"].asString(), "GET");
    EXPECT_EQ(seen[0]["headers"],
              NameValuePairs({{"Host", HostHeader()}, {"User-Agent", "Corvana Tessaly"}}));
}

TEST_F(PortalTest, ImageCapabilitiesAreReadFromTheirJson)
{
    struct Case
    {
        const char* body;
        PixpostResult result;
        std::uint64_t formats;
        std::int32_t width;
    };
    // The formats add up as bits, jpeg 1 and png 2, so the first case gives 3, and its width is
    // read from the text "96". An image type such as gif is accepted with no bit set. An empty
    // list, a type that is no image, or TN_size without formats is a bad reply, yet an empty
    // object passes with zeros. Text that is cut off is reported as not being JSON.
    const Case cases[] = {
        {R"({"Supported_format":["image/jpeg","image/png"],"TN_size":{"TN_width":"96","TN_height":" 72px"}})",
         PIXPOST_OK, 3, 96},
        {R"({"Supported_format":["image/gif"]})", PIXPOST_OK, 0, 0},
        {R"({"Supported_format":[]})", PIXPOST_E_BAD_REPLY, 0, 0},
        {R"({"Supported_format":["text/plain"]})", PIXPOST_E_BAD_REPLY, 0, 0},
        {R"({"TN_size":{"TN_width":96}})", PIXPOST_E_BAD_REPLY, 0, 0},
        {R"({})", PIXPOST_OK, 0, 0},
        {R"(["Supported_format"])", PIXPOST_E_BAD_REPLY, 0, 0},
        {R"({"Supported_format":)", PIXPOST_E_NOT_JSON, 0, 0},
    };
    for (const Case& c : cases)
    {
        Script({LoopbackHttpServer::Reply("/personalportal/api-info?i=2", 200, c.body)});
        PixpostImageInfo info;
        EXPECT_EQ(Pixpost_GetContactImageInfo(m_session, &info), c.result) << c.body;
        EXPECT_EQ(info.formats, c.formats) << c.body;
        EXPECT_EQ(info.thumbnailWidth, c.width) << c.body;
    }
    Server().Reset();
    PixpostImageInfo wrong;
    wrong.size = 0;
    EXPECT_EQ(Pixpost_GetContactImageInfo(m_session, &wrong), PIXPOST_E_BAD_ARGUMENT);
    EXPECT_EQ(Server().Requests().size(), 0u);
}

TEST_F(PortalTest, GroupsComeAsNamesOrAsEntriesWithTheirSources)
{
    // Family has two sources, of which the second lacks Friendly and is left out of the entries.
    // The list is therefore Work, Family, Mail, Friends: four entries from three groups.
    const std::string reply =
        R"({"GroupReadResp":{"TotalCount":"3","GroupArray":[{"GroupName":"Work"},
           {"GroupName":"Family","Id":3,"SourceArray":[{"Name":"a@b","Type":"google","Friendly":"Mail","Id":9},
            {"Name":"x","Type":"t","Id":1}]},{"GroupName":"Friends","Id":7,"Type":"T","Name":"N"}]}})";
    Script({LoopbackHttpServer::Reply("/personalportal/contact?c=6", 200, reply)});
    PixpostGroupsResult names{PIXPOST_GROUPS_NAMES, 0, nullptr, nullptr};
    ASSERT_EQ(Pixpost_GetContactGroups(m_session, &names, 5), PIXPOST_OK);
    ASSERT_EQ(names.count, 3);
    EXPECT_EQ(std::u16string(names.names[0]), u"Work");
    EXPECT_EQ(std::u16string(names.names[2]), u"Friends");
    EXPECT_EQ(FreeContactGroups(&names), PIXPOST_OK);
    EXPECT_EQ(names.names, nullptr);

    PixpostGroupsResult entries{PIXPOST_GROUPS_ENTRIES, 0, nullptr, nullptr};
    ASSERT_EQ(Pixpost_GetContactGroups(m_session, &entries, 5), PIXPOST_OK);
    ASSERT_EQ(entries.count, 4);
    // A key joins name, Name, Type and Id with semicolons, missing parts staying empty: Family has
    // just an Id and becomes "Family;;;3". A group with a name alone keeps the bare name and kind
    // 0, one with more has kind 2, and a source has kind 3 with its Friendly text in front.
    const std::pair<std::u16string, std::int32_t> expected[] = {
        {u"Work", 0}, {u"Family;;;3", 2}, {u"Mail;a@b;google;9", 3}, {u"Friends;N;T;7", 2}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(std::u16string(entries.entries[i]->key), expected[i].first);
        EXPECT_EQ(entries.entries[i]->kind, expected[i].second);
        EXPECT_EQ(entries.entries[i]->size, 32u);
    }
    EXPECT_EQ(entries.entries[2]->parentIndex, 1);
    EXPECT_EQ(FreeContactGroups(&entries), PIXPOST_OK);

    // A count that disagrees with the array; a reply without groups.
    Script({LoopbackHttpServer::Reply(
        "/personalportal/contact?c=6", 200,
        R"({"GroupReadResp":{"TotalCount":"2","GroupArray":[{},{},{}]}})")});
    // Two announced and three sent is refused. A reply without groups depends on the form asked
    // for: entries give an empty success, names a bad reply. The form 14 is refused as an
    // argument.
    PixpostGroupsResult again{PIXPOST_GROUPS_ENTRIES, 0, nullptr, nullptr};
    EXPECT_EQ(Pixpost_GetContactGroups(m_session, &again, 0), PIXPOST_E_BAD_REPLY);
    Script({LoopbackHttpServer::Reply("/personalportal/contact?c=6", 200, "{}")});
    EXPECT_EQ(Pixpost_GetContactGroups(m_session, &again, 0), PIXPOST_OK);
    EXPECT_EQ(again.count, 0);
    PixpostGroupsResult plain{PIXPOST_GROUPS_NAMES, 0, nullptr, nullptr};
    EXPECT_EQ(Pixpost_GetContactGroups(m_session, &plain, 0), PIXPOST_E_BAD_REPLY);
    PixpostGroupsResult odd{14, 0, nullptr, nullptr};
    EXPECT_EQ(Pixpost_GetContactGroups(m_session, &odd, 0), PIXPOST_E_BAD_ARGUMENT);
}

TEST_F(PortalTest, AllContactsDownloadBlockByBlockIntoOneList)
{
    // The group's non-ASCII letter is two UTF-8 bytes and its space becomes %20, hence
    // Zo%C3%AB%201 in each block's path. The blocks hold two contacts and one, which together make
    // the announced 3.
    Script({LoopbackHttpServer::Reply(BlockPath(1, "Zo%C3%AB%201"), 200,
                                      Block(2, 1, 3, {Contact(1, "Ann"), Contact(2, "Bob")})),
            LoopbackHttpServer::Reply(BlockPath(2, "Zo%C3%AB%201"), 200,
                                      Block(2, 2, 3, {Contact(3, "Cy")}))});
    PixpostContactList list{};
    ASSERT_EQ(Pixpost_GetContacts(m_session, &list, 0, u"Zo\u00eb 1"), PIXPOST_OK);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(std::u16string(list.entries[2]->firstName), u"Cy");
    EXPECT_EQ(list.entries[0]->size, 2624u);
    EXPECT_EQ(list.entries[0]->wordA, 8u);
    ASSERT_EQ(list.entries[1]->numberCount, 1);
    EXPECT_EQ(std::u16string(list.entries[1]->numbers[0]->value), u"+49 2");
    EXPECT_EQ(Pixpost_FreeContacts(&list), PIXPOST_OK);
    EXPECT_EQ(list.entries, nullptr);
    EXPECT_EQ(Targets(), (std::vector<std::string>{BlockPath(1, "Zo%C3%AB%201"),
                                                   BlockPath(2, "Zo%C3%AB%201")}));
}

// Blocks as a phone's server may send them: chunked, without a length (ended
// by the connection), trickling in, with bytes that are no UTF-8 inside the
// names (each read as U+FFFD); a body past the limit without a length is
// refused, never held whole.
TEST_F(PortalTest, BlocksChunkedUnboundedTricklingOrWithBrokenTextAreReadSafely)
{
    const std::string block = Block(1, 1, 1, {Contact(1, "Ann")});
    Json::Value chunked = LoopbackHttpServer::Reply(BlockPath(1), 200, block);
    chunked["chunked"] = 7;
    Json::Value unbounded = LoopbackHttpServer::Reply(BlockPath(1), 200, block);
    unbounded["no_length"] = true;
    Json::Value trickling = LoopbackHttpServer::Reply(BlockPath(1), 200, block);
    trickling["trickle"] = Json::Value(Json::arrayValue);
    trickling["trickle"].append(40);
    trickling["trickle"].append(0.01);
    // One block sent in three ways has to give the same list. The rule itself is printed on
    // failure, as it tells which way broke.
    for (const Json::Value& rule : {chunked, unbounded, trickling})
    {
        Script({rule});
        PixpostContactList list{};
        ASSERT_EQ(Pixpost_GetContacts(m_session, &list, 0, nullptr), PIXPOST_OK) << Write(rule);
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(std::u16string(list.entries[0]->firstName), u"Ann");
        EXPECT_EQ(Pixpost_FreeContacts(&list), PIXPOST_OK);
    }

    std::string broken = Block(1, 1, 1, {Contact(1, "A#B")});
    // The broken byte goes in after the JSON is written, so that the writer cannot escape or
    // replace it; '#' only holds its place.
    broken.replace(broken.find('#'), 1, "\xff");
    Script({LoopbackHttpServer::Reply(BlockPath(1), 200, broken)});
    PixpostContactList list{};
    ASSERT_EQ(Pixpost_GetContacts(m_session, &list, 0, nullptr), PIXPOST_OK);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(std::u16string(list.entries[0]->firstName), u"A\uFFFDB");
    EXPECT_EQ(Pixpost_FreeContacts(&list), PIXPOST_OK);

    Json::Value huge;
    huge["path"] = BlockPath(1);
    // One byte over the limit and without a length: the client cannot tell from the headers and
    // has to count while it reads.
    huge["body"] = std::string(Pixpost::IHttpPacketGenerator::kMaxReplyBytes + 1, ' ');
    huge["no_length"] = true;
    Script({huge});
    EXPECT_EQ(Pixpost_GetContacts(m_session, &list, 0, nullptr), PIXPOST_E_BAD_REPLY);
    EXPECT_EQ(list.entries, nullptr);
}

TEST_F(PortalTest, ContactDownloadsRefuseWhatThePhoneGetsWrong)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> blocks;
        PixpostResult result;
    };
    const std::string longName(300, 'x');
    // The block at position i answers the request for block i + 1, so the repeated index is the
    // answer to the second request. The results differ by cause: replies that contradict
    // themselves or lack a field are bad replies, but a name of 300 characters and a reply without
    // ContactReadMultiResp come back as a bad argument. Count must be a number here, whereas the
    // groups' TotalCount is accepted as text.
    const Case cases[] = {
        {"more contacts than announced are dropped",
         {Block(1, 1, 2, {Contact(1, "A"), Contact(2, "B"), Contact(3, "C")})},
         PIXPOST_OK},
        {"a repeated block index",
         {Block(3, 1, 6, {Contact(1, "A")}), Block(3, 1, 6, {Contact(2, "B")})},
         PIXPOST_E_BAD_REPLY},
        {"a block index past the total", {Block(1, 4, 2, {Contact(1, "A")})}, PIXPOST_E_BAD_REPLY},
        {"a total past the bound",
         {Block(1, 1, 2000000000, {Contact(1, "A")})},
         PIXPOST_E_BAD_REPLY},
        {"a negative total", {Block(-1, 1, 1, {Contact(1, "A")})}, PIXPOST_E_BAD_REPLY},
        {"a name longer than its field",
         {Block(1, 1, 1, {Contact(1, longName)})},
         PIXPOST_E_BAD_ARGUMENT},
        {"a count sent as text",
         {R"({"ContactReadMultiResp":{"TotalBlocks":1,"BlockIndex":1,"TotalCount":1,"Count":"1","BlockSize":1}})"},
         PIXPOST_E_BAD_REPLY},
        {"an account without Access",
         {R"({"ContactReadMultiResp":{"TotalBlocks":1,"BlockIndex":1,"TotalCount":1,"Count":1,"BlockSize":1,
             "PhoneBook":{"ContactRecord":[{"Id":1,"Accounts":[{"Name":"a","Type":"t","Friendly":"f"}]}]}}})"},
         PIXPOST_E_BAD_REPLY},
        {"no contacts at all",
         {R"({"ContactReadMultiResp":{"TotalBlocks":0,"BlockIndex":1,"TotalCount":0,"Count":0,"BlockSize":0}})"},
         PIXPOST_OK},
        {"no contacts reply", {R"({"Other":1})"}, PIXPOST_E_BAD_ARGUMENT},
    };
    for (const Case& c : cases)
    {
        Json::Value rules(Json::arrayValue);
        for (std::size_t i = 0; i < c.blocks.size(); ++i)
        {
            rules.append(
                LoopbackHttpServer::Reply(BlockPath(static_cast<int>(i) + 1), 200, c.blocks[i]));
        }
        Server().Script(rules);
        PixpostContactList list{};
        EXPECT_EQ(Pixpost_GetContacts(m_session, &list, 0, nullptr), c.result) << c.what;
        // Two cases succeed. The one with contacts sends three against an announced total of 2, so
        // two are kept; the other has none.
        if (c.result == PIXPOST_OK && list.count > 0)
        {
            EXPECT_EQ(list.count, 2) << c.what;
        }
        // Freeing is expected to succeed after a failed download too, so a caller may do it
        // without looking at the result.
        EXPECT_EQ(Pixpost_FreeContacts(&list), PIXPOST_OK) << c.what;
    }
}

// What OnBlock records and how it should behave in a test. The callback gets no context pointer,
// so it reaches this through g_delivery. The defaults of -1 stand for a header not yet seen and a
// session not yet destroyed.
struct Delivery
{
    std::vector<std::int32_t> blocks;
    std::int32_t headerTotal = -1;
    std::int32_t steerAfterFirst = 0;
    PixpostSession* cancelFrom = nullptr;
    PixpostSession* destroyFrom = nullptr; // by another thread, at the first block
    PixpostResult destroyed = -1;
    bool throwAtFirst = false;
};
// Points at a local of the running test, so it is set before each download and cleared before that
// local goes.
Delivery* g_delivery = nullptr;

// Handles both kinds of call. Phase 0 brings the header and no list; the other calls bring a
// block's contacts, which the callback owns and has to free. The return value steers: 0 goes on in
// order, another value names the block to fetch next.
std::int32_t OnBlock(std::int32_t phase, std::int32_t taskId, void* data, std::int32_t* block)
{
    if (phase == 0)
    {
        g_delivery->headerTotal = static_cast<PixpostContactsHeader*>(data)->totalBlocks;
        return 0;
    }
    g_delivery->blocks.push_back(*block);
    EXPECT_EQ(Pixpost_FreeContacts(static_cast<PixpostContactList*>(data)), PIXPOST_OK);
    if (g_delivery->destroyFrom && g_delivery->blocks.size() == 1)
    {
        // Joining here means the session is destroyed while its download still waits in this
        // callback. Pixpost_DestorySession therefore has to return without waiting for the
        // download, or the two would block each other.
        std::thread([] { g_delivery->destroyed = Pixpost_DestorySession(g_delivery->destroyFrom); })
            .join();
    }
    if (g_delivery->throwAtFirst)
    {
        throw std::runtime_error("the caller's handler failed");
    }
    if (g_delivery->cancelFrom && g_delivery->blocks.size() == 2)
    {
        EXPECT_EQ(Pixpost_CancelGetContacts(g_delivery->cancelFrom, taskId), PIXPOST_OK);
    }
    return g_delivery->blocks.size() == 1 ? g_delivery->steerAfterFirst : 0;
}

TEST_F(PortalTest, BlockDownloadsFollowTheCallbacksSteeringAndCancellation)
{
    Json::Value rules(Json::arrayValue);
    for (int i = 1; i <= 5; ++i)
    {
        rules.append(
            LoopbackHttpServer::Reply(BlockPath(i), 200, Block(5, i, 5, {Contact(i, "N")})));
    }
    Server().Script(rules);
    Delivery steered;
    steered.steerAfterFirst = 3;
    g_delivery = &steered;
    EXPECT_EQ(Pixpost_GetContactsEx(m_session, OnBlock, 7, 0, nullptr), PIXPOST_OK);
    // The 3 returned after block 1 jumps ahead; the download runs to the end at 5 and then fetches
    // block 2, which was passed over. No block is delivered twice.
    EXPECT_EQ(steered.blocks, (std::vector<std::int32_t>{1, 3, 4, 5, 2}));
    EXPECT_EQ(steered.headerTotal, 5);

    // Cancelled from its own callback: it stops at the next check.
    Delivery cancelled;
    cancelled.cancelFrom = m_session;
    g_delivery = &cancelled;
    EXPECT_EQ(Pixpost_GetContactsEx(m_session, OnBlock, 8, 0, nullptr), PIXPOST_E_CANCELLED);
    EXPECT_EQ(cancelled.blocks.size(), 2u);

    // Cancelled before it starts: no request at all.
    Server().Reset();
    Server().Script(rules);
    // The cancellation is kept for an id that has not started, so the download of task 9 finds it
    // before its first request.
    EXPECT_EQ(Pixpost_CancelGetContacts(m_session, 9), PIXPOST_OK);
    Delivery none;
    g_delivery = &none;
    EXPECT_EQ(Pixpost_GetContactsEx(m_session, OnBlock, 9, 0, nullptr), PIXPOST_E_CANCELLED);
    EXPECT_EQ(Server().Requests().size(), 0u);

    // A phone that answers every request with block 1 ends the download.
    Json::Value repeating(Json::arrayValue);
    // The server answers the request for block 2 with block 1 again. The repeat is refused before
    // it reaches the callback, so the handler sees block 1 once, and the client does not go on
    // asking.
    repeating.append(
        LoopbackHttpServer::Reply(BlockPath(1), 200, Block(3, 1, 3, {Contact(1, "A")})));
    repeating.append(
        LoopbackHttpServer::Reply(BlockPath(2), 200, Block(3, 1, 3, {Contact(1, "A")})));
    Server().Script(repeating);
    Delivery looping;
    g_delivery = &looping;
    EXPECT_EQ(Pixpost_GetContactsEx(m_session, OnBlock, 10, 0, nullptr), PIXPOST_E_BAD_REPLY);
    EXPECT_EQ(looping.blocks, (std::vector<std::int32_t>{1}));
    g_delivery = nullptr;
}

// A session destroyed on another thread while a download runs on it goes
// when the download ends: the download finishes on a whole session, and the
// handle is stale at once.
TEST_F(PortalTest, ASessionDestroyedUnderARunningCallGoesWhenTheCallEnds)
{
    Script({LoopbackHttpServer::Reply(BlockPath(1), 200, Block(3, 1, 3, {Contact(1, "A")})),
            LoopbackHttpServer::Reply(BlockPath(2), 200, Block(3, 2, 3, {Contact(2, "B")})),
            LoopbackHttpServer::Reply(BlockPath(3), 200, Block(3, 3, 3, {Contact(3, "C")}))});
    Delivery destroying;
    destroying.destroyFrom = m_session;
    g_delivery = &destroying;
    // The destroy comes during block 1, yet blocks 2 and 3 still arrive and the result is a
    // success.
    EXPECT_EQ(Pixpost_GetContactsEx(m_session, OnBlock, 7, 0, nullptr), PIXPOST_OK);
    g_delivery = nullptr;
    EXPECT_EQ(destroying.destroyed, PIXPOST_OK);
    EXPECT_EQ(destroying.blocks, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(Pixpost_CancelGetContacts(m_session, 7), PIXPOST_E_BAD_ARGUMENT);
    EXPECT_EQ(Pixpost_DestorySession(m_session), PIXPOST_E_BAD_ARGUMENT) << "destroyed once";
    // TearDown needs a live session to destroy.
    ASSERT_EQ(Pixpost_CreateSession(&m_session, u"127.0.0.1", u"", 0), PIXPOST_OK);
}

// The caller's handler throwing stops at the export as its failure; the
// session's download lock and task are let go of, so the next download runs.
TEST_F(PortalTest, AnExceptionInsideADownloadIsTheExportsFailure)
{
    Script({LoopbackHttpServer::Reply(BlockPath(1), 200, Block(2, 1, 2, {Contact(1, "A")})),
            LoopbackHttpServer::Reply(BlockPath(2), 200, Block(2, 2, 2, {Contact(2, "B")}))});
    Delivery throwing;
    throwing.throwAtFirst = true;
    g_delivery = &throwing;
    testing::internal::CaptureStderr();
    // The handler throws a runtime_error, and the export still returns PIXPOST_E_OUT_OF_MEMORY: it
    // is the code for an exception here, and the logged text is what tells the real cause.
    EXPECT_EQ(Pixpost_GetContactsEx(m_session, OnBlock, 7, 0, nullptr), PIXPOST_E_OUT_OF_MEMORY);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Pixpost_GetContactsEx: failed on an exception (the caller's handler failed)"),
              std::string::npos);
    Delivery next;
    g_delivery = &next;
    // Same session and same task id 7: this would hang or be refused if the failed download had
    // kept its lock or its task.
    EXPECT_EQ(Pixpost_GetContactsEx(m_session, OnBlock, 7, 0, nullptr), PIXPOST_OK);
    EXPECT_EQ(next.blocks, (std::vector<std::int32_t>{1, 2}));
    g_delivery = nullptr;
}

TEST_F(PortalTest, PicturesAreSavedUnderTheirFormatsExtension)
{
    struct Case
    {
        const char* contentType;
        std::uint32_t format;
        const char* extension;
    };
    const Case cases[] = {
        {"image/jpeg", 1, ".jpg"}, {"image/png", 2, ".png"}, {"image/gif", 0, ".jpg"}};
    for (const Case& c : cases)
    {
        Json::Value rule =
            LoopbackHttpServer::Reply("/personalportal/contact?c=10&i=5", 200, "",
                                      NameValuePairs({{"Content-Type", c.contentType}}));
        rule["body_b64"] = "AAEC/w==";
        Script({rule});
        WCHAR path[MAX_PATH - 1];
        std::uint32_t format = 9;
        ASSERT_EQ(Pixpost_GetImageByID(m_session, 5, path, &format), PIXPOST_OK);
        EXPECT_EQ(format, c.format);
        const stdfs::path saved = platform::base::Utf16ToUtf8(path);
        EXPECT_EQ(saved.extension().string(), c.extension);
        EXPECT_EQ(saved.parent_path(), m_root.Root() / "images");
        std::ifstream in(saved, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // The length is given because the data begin with a zero byte, where a plain C string
        // would end.
        EXPECT_EQ(bytes, std::string("\x00\x01\x02\xff", 4));
    }
    Script({LoopbackHttpServer::Reply("/personalportal/contact?c=10&i=6", 404, "")});
    WCHAR path[MAX_PATH - 1] = u"x";
    std::uint32_t format = 0;
    // A 404 means here that the contact has no picture, not the 50404 that the status call returns
    // for it, and the path is emptied so the old "x" cannot pass for a file.
    EXPECT_EQ(Pixpost_GetImageByID(m_session, 6, path, &format), PIXPOST_E_NO_IMAGE);
    EXPECT_EQ(path[0], 0);

    // A folder that cannot be written to is reported.
    Json::Value rule = LoopbackHttpServer::Reply("/personalportal/contact?c=10&i=5", 200, "data",
                                                 NameValuePairs({{"Content-Type", "image/png"}}));
    Script({rule});
    PixpostSession* elsewhere = nullptr;
    // Neither folder is created. The session opens all the same, and the fault shows only when a
    // picture is to be saved.
    const std::u16string missing =
        platform::base::Utf8ToUtf16((m_root.Root() / "no" / "such").string());
    ASSERT_EQ(Pixpost_CreateSession(&elsewhere, u"127.0.0.1", missing.c_str(), 0), PIXPOST_OK);
    EXPECT_EQ(Pixpost_GetImageByID(elsewhere, 5, path, &format), PIXPOST_E_IMAGE_FILE);
    EXPECT_EQ(Pixpost_DestorySession(elsewhere), PIXPOST_OK);
}

TEST_F(PortalTest, AnAssignedPictureTravelsAsMultipartWithTheContactsAccount)
{
    const stdfs::path image = m_root.Root() / "face.jpg";
    std::ofstream(image, std::ios::binary) << std::string("\xff\xd8\x00jpeg", 7);
    const std::u16string imagePath = platform::base::Utf8ToUtf16(image.string());
    Script(
        {LoopbackHttpServer::Reply(BlockPath(1), 200, Block(1, 1, 1, {Contact(5, "Ann", "a b")})),
         LoopbackHttpServer::Reply("/personalportal/contact", 204, "")});
    // Before any download the account is empty.
    ASSERT_EQ(Pixpost_AssignImage(m_session, 5, imagePath.c_str(), 0, 0), PIXPOST_OK);
    // The download is what teaches the session the account of contact 5. Freeing the list right
    // after shows that the session keeps its own record of it.
    PixpostContactList list{};
    ASSERT_EQ(Pixpost_GetContacts(m_session, &list, 0, nullptr), PIXPOST_OK);
    EXPECT_EQ(Pixpost_FreeContacts(&list), PIXPOST_OK);
    ASSERT_EQ(Pixpost_AssignImage(m_session, 5, imagePath.c_str(), 0, 0), PIXPOST_OK);
    const Json::Value seen = Server().Requests();
    ASSERT_EQ(seen.size(), 3u);
    const std::string boundary = "A4AD723FD7044842A6D0FC9620C7F908";
    // Builds the exact body expected: the query as the first part, the raw image as the second,
    // and the boundary with two closing dashes at the end. It is compared byte for byte, line ends
    // included.
    auto body = [&](const std::string& query)
    {
        return "--" + boundary +
               "\r\nContent-Disposition:application/x-www-form-urlencoded; name=\"QUERY\"\r\n" +
               "Content-Type:application/x-www-form-urlencoded;charset=UTF-8\r\n\r\n" + query +
               "\r\n--" + boundary + "\r\nContent-Disposition:form-data;name=\"IMAGE-STREAM\"\r\n" +
               "Content-Type:image/jpeg\r\n\r\n" + std::string("\xff\xd8\x00jpeg", 7) + "\r\n--" +
               boundary + "--\r\n";
    };
    EXPECT_EQ(seen[0]["method"].asString(), "POST");
    EXPECT_EQ(Base64Decode(seen[0]["body_b64"].asString()), body("c=12&i=5"));
    // The account is sent as name and type joined by a semicolon and then percent-encoded, so "a
    // b;com.local" becomes a%20b%3Bcom.local.
    EXPECT_EQ(Base64Decode(seen[2]["body_b64"].asString()), body("c=12&i=5&Ac=a%20b%3Bcom.local"));
    const Json::Value& headers = seen[2]["headers"];
    EXPECT_EQ(headers[2],
              NameValuePairs({{"Content-Type", "multipart/form-data;boundary=" + boundary}})[0]);
    // A folder is no image file, and nothing is sent for it.
    Server().Reset();
    const std::u16string folder = platform::base::Utf8ToUtf16(m_root.Root().string());
    EXPECT_EQ(Pixpost_AssignImage(m_session, 5, folder.c_str(), 0, 0), PIXPOST_E_BAD_ARGUMENT);
    EXPECT_EQ(Server().Requests().size(), 0u);
}

TEST_F(PortalTest, StatusListsTheMemoryEntries)
{
    Script({LoopbackHttpServer::Reply(
        "/personalportal/status", 200,
        R"({"StatusResp":{"BatteryStatus":"Charging","SignalLevel":3,"Memory":[
            {"Storage":"Phone","Unit":"MB","Avail":"100","Total":"200","Type":"internal"},
            {"Storage":"Card","Unit":"","Avail":"1","Total":"2","Type":"sd"}]}})")});
    PixpostStatusResult status{12, 0, nullptr};
    ASSERT_EQ(Pixpost_GetStatus(m_session, &status, 0), PIXPOST_OK);
    ASSERT_EQ(status.count, 2);
    EXPECT_EQ(std::u16string(status.entries[1]->storage), u"Card");
    EXPECT_EQ(std::u16string(status.entries[1]->unit), u"");
    EXPECT_EQ(Pixpost_FreeStatusRet(&status), PIXPOST_OK);
    // After the first call nothing is left to free, and the second one says so, unlike
    // Pixpost_FreeContacts, which accepts an empty list.
    EXPECT_EQ(Pixpost_FreeStatusRet(&status), PIXPOST_E_BAD_ARGUMENT);

    Script({LoopbackHttpServer::Reply(
        "/personalportal/status", 200,
        R"({"StatusResp":{"Memory":[{"Storage":"A"},{"Storage":"B","Total":2}]}})")});
    PixpostStatusResult bad{12, 0, nullptr};
    EXPECT_EQ(Pixpost_GetStatus(m_session, &bad, 0), PIXPOST_E_BAD_REPLY);
    EXPECT_EQ(bad.count, 0);
    PixpostStatusResult wrongSize{0, 0, nullptr};
    EXPECT_EQ(Pixpost_GetStatus(m_session, &wrongSize, 0), PIXPOST_E_BAD_ARGUMENT);
}

TEST_F(PortalTest, HttpStatusesNetworkFailuresAndBadHandles)
{
    // An error status comes back as 50000 plus the status, so 403 gives 50403. The 409 passes, so
    // a status of 400 or more is not an error by that alone; 504 is an error here, although
    // SendInitInfo takes it as success.
    const std::pair<int, PixpostResult> statuses[] = {
        {400, 50400}, {401, 50401}, {403, 50403}, {404, 50404},      {405, 50405},
        {407, 50407}, {500, 50500}, {504, 50504}, {201, PIXPOST_OK}, {409, PIXPOST_OK}};
    for (const auto& [status, result] : statuses)
    {
        Script(
            {LoopbackHttpServer::Reply("/personalportal/status", status, R"({"StatusResp":{}})")});
        PixpostStatusResult out{12, 0, nullptr};
        EXPECT_EQ(Pixpost_GetStatus(m_session, &out, 0), result) << status;
    }
    // A reply that is too slow for the operation's own time-out.
    Json::Value slow = LoopbackHttpServer::Reply("/personalportal/status", 200, "{}");
    slow["delay"] = 3;
    Script({slow});
    PixpostStatusResult out{12, 0, nullptr};
    EXPECT_EQ(Pixpost_GetStatus(m_session, &out, 1), PIXPOST_E_TIMEOUT);

    // The connection ends without a reply. The network library's own error code is handed on
    // unchanged as the result.
    Json::Value drop;
    drop["path"] = "/personalportal/status";
    drop["drop"] = true;
    Script({drop});
    EXPECT_EQ(Pixpost_GetStatus(m_session, &out, 0),
              static_cast<PixpostResult>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
    Json::Value cut =
        LoopbackHttpServer::Reply("/personalportal/status", 200, R"({"StatusResp":{}})");
    // A body that breaks off counts as a bad reply, not as PIXPOST_E_NOT_JSON.
    cut["truncate"] = 4;
    Script({cut});
    EXPECT_EQ(Pixpost_GetStatus(m_session, &out, 0), PIXPOST_E_BAD_REPLY);

    PixpostSession* stale = m_session;
    EXPECT_EQ(Pixpost_DestorySession(m_session), PIXPOST_OK);
    EXPECT_EQ(Pixpost_DestorySession(stale), PIXPOST_E_BAD_ARGUMENT);
    EXPECT_EQ(Pixpost_GetStatus(stale, &out, 0), PIXPOST_E_BAD_ARGUMENT);
    // An address that never was a session has to be refused in the same way as a stale one.
    EXPECT_EQ(Pixpost_GetStatus(reinterpret_cast<PixpostSession*>(&out), &out, 0),
              PIXPOST_E_BAD_ARGUMENT);
    ASSERT_EQ(Pixpost_CreateSession(&m_session, u"127.0.0.1", u"", 0), PIXPOST_OK);
    PixpostSession* none = nullptr;
    EXPECT_EQ(Pixpost_CreateSession(&none, nullptr, u"", 0), PIXPOST_E_SESSION);
    EXPECT_EQ(none, nullptr);
}

TEST_F(PortalTest, AFailedConnectedStateCheckIsNeverSuccess)
{
    PixpostResult result = PIXPOST_OK;
    bool isolated = false;
    // Leaving the network namespace changes only the calling thread, so it happens on a thread of
    // its own: the server and the later tests keep their network. The new namespace has no
    // connection, and that makes the connected-state check fail.
    std::thread probe(
        [&]
        {
            if (unshare(CLONE_NEWNET) == 0)
            {
                isolated = true;
                PixpostStatusResult out{12, 0, nullptr};
                result = Pixpost_GetStatus(m_session, &out, 0);
            }
        });
    probe.join();
    if (!isolated)
    {
        // Unsharing needs a privilege that a test machine may not grant. Skipping is done here,
        // since it has to return from the test body, not from the lambda.
        GTEST_SKIP() << "no permission for a network namespace";
    }
    EXPECT_NE(result, PIXPOST_OK);
    EXPECT_EQ(result, static_cast<PixpostResult>(ERROR_INTERNET_DISCONNECTED));
}

TEST_F(PortalTest, TheTimeInfoNamesTheWindowsZoneEncodedAndIsTriedAsAllowed)
{
    setenv("TZ", "Europe/Berlin", 1);
    const std::string url = platform::base::Utf16ToUtf8(Pixpost::TimeInfoUrl(u"127.0.0.1"));
    EXPECT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(Server().Port()) +
                            "/device/corvaconnect?c=5&utc=",
                        0),
              0u);
    EXPECT_NE(url.find("&tz=W.%20Europe%20Standard%20Time"), std::string::npos) << url;
    unsetenv("TZ");

    Json::Value refused;
    // A prefix, because the rest of the target holds the time and changes from one try to the
    // next.
    refused["prefix"] = "/device/corvaconnect?c=5&utc=";
    refused["status"] = 500;
    Script({refused});
    const Pixpost::PixpostTryPauses quick{std::chrono::milliseconds(1),
                                          std::chrono::milliseconds(1)};
    EXPECT_EQ(Pixpost::SendInitInfo(u"127.0.0.1", 2, 1, quick), 0);
    // Two attempts and one retry between them. A retry allowance for each attempt would make it
    // four.
    EXPECT_EQ(Server().Requests().size(), 3u);
    Server().Reset();
    EXPECT_EQ(Pixpost::SendInitInfo(u"127.0.0.1", -1, 1, quick), 0);
    EXPECT_EQ(Pixpost::SendInitInfo(u"127.0.0.1", 1, -1, quick), 0);
    EXPECT_EQ(Pixpost_SendInitInfoToDevice(u"", 1, 1), 0);
    EXPECT_EQ(Server().Requests().size(), 0u);
    Json::Value accepted = refused;
    // 504 is not in kRefusedStatuses, so the first try succeeds and the default pauses are never
    // reached.
    accepted["status"] = 504;
    Script({accepted});
    EXPECT_EQ(Pixpost_SendInitInfoToDevice(u"127.0.0.1", 1, 0), 1);
}

TEST(PortalText, EncodersMatchPythonsQuoteWithTheirSafeSet)
{
    // The % has to be escaped itself, so "100%" gives 100%25. The emoji is one character of four
    // UTF-8 bytes and gives four escapes.
    const std::vector<std::u16string> inputs = {
        u"Zo\u00eb 1", u"-_.!~'", u"*()+/ ", u"\u00ab", u"a;b&c=d", u"\U0001F600", u"100%", u"\t\n",
    };
    Json::Value list(Json::arrayValue);
    for (const std::u16string& input : inputs)
    {
        list.append(platform::base::Utf16ToUtf8(input));
    }
    // Python's quote keeps letters, digits and _.-~ by itself, and safe adds ! and ', which makes
    // the same set as UrlEncodeText's. Tab and newline are inputs too, but come out as %09%0A, so
    // the output still has one line an input and the lines can be read back in step.
    const std::string expected = corvana::testing::RunPython(
        "import json, sys, urllib.parse\n"
        "for s in json.load(sys.stdin):\n"
        "    print(urllib.parse.quote(s.encode('utf-8'), safe=\"!'\"))\n",
        Write(list));
    std::istringstream lines(expected);
    for (const std::u16string& input : inputs)
    {
        std::string line;
        std::getline(lines, line);
        std::string encoded;
        EXPECT_EQ(Pixpost::UrlEncodeText(input, encoded), 0);
        EXPECT_EQ(encoded, line) << platform::base::Utf16ToUtf8(input);
    }
    std::u16string out = u"x";
    EXPECT_EQ(Pixpost::DecodeUtf8Text(nullptr, out), 0);
    EXPECT_EQ(out, u"");
    EXPECT_EQ(Pixpost::DecodeAnsiText(nullptr, out), PIXPOST_E_BAD_ARGUMENT);
    // A pointer that is not null and never followed, so that the null afterwards must come from
    // the call.
    char* utf8 = reinterpret_cast<char*>(1);
    EXPECT_EQ(Pixpost::EncodeUtf8Text(u"", &utf8), 0);
    EXPECT_EQ(utf8, nullptr);
}

TEST(PortalPool, StaleHandlesNeverValidateAndEmptyChunksGo)
{
    corvana::testing::ScopedRoot root;
    Pixpost::PixpostBlockPool pool(64);
    std::vector<void*> handles(21);
    std::vector<void*> blocks(21);
    // A chunk holds 20 blocks by default, so the 21st is alone in a second chunk.
    for (int i = 0; i < 21; ++i)
    {
        blocks[i] = pool.AllocateBlock(&handles[i]);
        ASSERT_NE(blocks[i], nullptr);
    }
    EXPECT_EQ(pool.ChunkCount(), 2u);
    EXPECT_FALSE(pool.IsLiveBlock(static_cast<char*>(handles[0]) + 4));
    // The first chunk is full: its neighbour stays.
    EXPECT_TRUE(pool.ReleaseBlock(handles[20]));
    EXPECT_EQ(pool.ChunkCount(), 2u);
    // Takes a slot in the second chunk, as the first is full. Releasing handles[3] then gives the
    // first chunk room, and only with that may the second go when it empties again.
    void* again = nullptr;
    ASSERT_NE(pool.AllocateBlock(&again), nullptr);
    EXPECT_TRUE(pool.ReleaseBlock(handles[3]));
    EXPECT_TRUE(pool.ReleaseBlock(again));
    EXPECT_EQ(pool.ChunkCount(), 1u);
    // The freed slot is the only one left: it is reused, under a new
    // generation that the old handle does not carry.
    EXPECT_FALSE(pool.IsLiveBlock(handles[3]));
    void* reused = nullptr;
    EXPECT_EQ(pool.AllocateBlock(&reused), blocks[3]);
    EXPECT_TRUE(pool.IsLiveBlock(reused));
    EXPECT_FALSE(pool.IsLiveBlock(handles[3]));
    EXPECT_FALSE(pool.ReleaseBlock(handles[3]));
    EXPECT_EQ(pool.BlockOf(handles[3]), nullptr);
}

// A released block that a call still holds is stale at once and finished
// only when the last hold lets go; one without a hold is finished at once.
TEST(PortalPool, AHeldBlockIsFinishedWhenItsLastHoldEnds)
{
    // Static, so the captureless lambda can count in it, and set to 0 for a repeated run of the
    // test.
    static int finished = 0;
    finished = 0;
    Pixpost::PixpostBlockPool pool(16, 4, [](void*) { ++finished; });
    void* handle = nullptr;
    void* block = pool.AllocateBlock(&handle);
    // Two holds are taken, so two calls of LetGo are needed before the finisher runs. The release
    // in between bars new holds but leaves the old ones standing.
    EXPECT_EQ(pool.HoldBlock(handle), block);
    EXPECT_EQ(pool.HoldBlock(handle), block);
    EXPECT_TRUE(pool.ReleaseBlock(handle));
    EXPECT_FALSE(pool.IsLiveBlock(handle));
    EXPECT_EQ(pool.HoldBlock(handle), nullptr) << "no new hold on a released block";
    EXPECT_FALSE(pool.ReleaseBlock(handle)) << "released twice";
    pool.LetGo(handle);
    EXPECT_EQ(finished, 0);
    pool.LetGo(handle);
    EXPECT_EQ(finished, 1);
    pool.LetGo(handle);
    EXPECT_EQ(finished, 1) << "a hold that is no more";

    void* other = nullptr;
    pool.AllocateBlock(&other);
    EXPECT_TRUE(pool.ReleaseBlock(other));
    EXPECT_EQ(finished, 2);
}

TEST(PortalPool, FreedSlotsComeBackOnlyAfterTheUnusedOnes)
{
    Pixpost::PixpostBlockPool pool(16, 4);
    void* a = nullptr;
    void* b = nullptr;
    void* first = pool.AllocateBlock(&a);
    pool.ReleaseBlock(a);
    void* second = pool.AllocateBlock(&b);
    // The pool prefers a slot that was never used while one is left, so an address just released
    // does not at once belong to another block.
    EXPECT_NE(first, second);
}

TEST(PortalFactories, OneFactoryAKindInTheSessionsOrder)
{
    Pixpost::PixpostFactoryList list;
    Pixpost::RegisterPortalFactories(list);
    ASSERT_EQ(list.size(), 8u);
    std::unique_ptr<Pixpost::IHttpPacketGenerator> generator;
    // Eight factories are registered, and 8 is no kind of theirs. The failed call leaves the
    // generator null.
    EXPECT_EQ(Pixpost::CreateGenerator(&generator, u"", 8, list), PIXPOST_E_NO_GENERATOR);
    EXPECT_EQ(generator, nullptr);
    ASSERT_EQ(Pixpost::CreateGenerator(&generator, u"", 4, list), PIXPOST_OK);
    EXPECT_EQ(generator->TypeId(), u"FCAA71DC-A09F-424b-B619-8D2A4CB33B2C");
    // A second factory of a kind is refused and the list keeps its eight; a null one is refused as
    // an argument and not added either.
    EXPECT_EQ(Pixpost::RegisterFactory(Pixpost::MakeFactory(4), list), PIXPOST_E_FACTORY_EXISTS);
    EXPECT_EQ(Pixpost::RegisterFactory(nullptr, list), PIXPOST_E_BAD_ARGUMENT);
    EXPECT_EQ(list.size(), 8u);
}
} // namespace
