// The agent client against a scripted loopback agent: every command of the
// main program, the form bodies as Python parses them, the reply records,
// the failures of the network and of the agent, and the traces.

#include "lib/agentclients/hostagent/AgentErrors.h"
#include "lib/agentclients/hostagent/HostDeviceAgent.h"
#include "lib/agentclients/hostagent/Hostchat.h"
#include "lib/agentclients/hostagent/Marshalers.h"
#include "lib/agentclients/hostagent/TraceLog.h"
#include "lib/agentclients/hostagent/tests/owned_record.h"
#include "platform/base/text.h"
#include "testing/debug_output.h"
#include "testing/net/phone_service_test.h"
#include "testing/net/python.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using corvana::testing::Base64Decode;
using corvana::testing::CapturedDebugOutput;
using corvana::testing::ClosedPort;
using corvana::testing::LoopbackHttpServer;
using corvana::testing::NameValuePairs;
using Clock = std::chrono::steady_clock;

using hostchat_tests::Record;

// The string is freed right after the call, so tests that send it or read it back rely on the
// record having its own copy. A failed ASSERT leaves this helper only, not the test that called
// it.
void SetText(INDimRecord* record, const char16_t* key1, const char16_t* key2,
             std::u16string_view text)
{
    VARIANT v;
    platform::com::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = platform::com::AllocBstr(text);
    ASSERT_EQ(VRKTwoDimMapRecordModify(record, &v, key1, key2, 0), VRK_OK);
    platform::com::VariantClear(&v);
}

void SetNumber(INDimRecord* record, const char16_t* key1, const char16_t* key2,
               std::uint32_t number)
{
    VARIANT v;
    platform::com::VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = number;
    ASSERT_EQ(VRKTwoDimMapRecordModify(record, &v, key1, key2, 0), VRK_OK);
}

// An empty optional stands both for a missing status and for one that is not VT_UI4, so comparing
// with 200u checks presence, type and value at once.
std::optional<std::uint32_t> Status(INDimRecord* result)
{
    platform::com::Variant v;
    if (VRKTwoDimMapRecordQuery(result, v.Get(), u"vrk:result", u"vrk:result:http_status_code",
                                0) != VRK_OK ||
        v->vt != VT_UI4)
    {
        return std::nullopt;
    }
    return v->ulVal;
}

// Counts the entries at the root, which is what a path of length 0 addresses. The status is stored
// under vrk:result and so adds one entry to those of the reply.
std::uint32_t TopCount(INDimRecord* record)
{
    std::uint32_t count = 0;
    // No record (a failed command) has no entries.
    return NDimRecordCount(record, &count, 0, nullptr) ? count : 0;
}

// The bytes of the hex dumps in a trace, the lines of one dump joined.
std::string DumpedBytes(const std::string& trace)
{
    std::string bytes;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line))
    {
        // Lines that do not have the shape of a dump become a newline. That keeps separate dumps
        // apart, while a text that runs over two rows of 16 bytes is joined and can be found by a
        // plain search.
        if (line.size() != 64 || line[2] != ' ')
        {
            bytes += '\n';
            continue;
        }
        for (int i = 0; i < 16; ++i)
        {
            // Each byte takes three columns, so byte i starts at column i * 3: byte 5 is at
            // columns 15 and 16. The printable characters from column 48 on are not read.
            const std::string hex = line.substr(static_cast<std::size_t>(i) * 3, 2);
            if (hex != "..")
            {
                bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
            }
        }
    }
    return bytes;
}

// The simulated phone's fitness agent, scripted by each test.
class AgentClientTest
    : public corvana::testing::PhoneServiceTest<corvana::testing::PhoneServices::kAgent>
{
protected:
    // The base set-up comes first because the client is created with the port of the fixture's
    // server.
    void SetUp() override
    {
        PhoneServiceTest::SetUp();
        m_client = VRKCreate(corvana::testing::PhoneServices::Address(), Server().Port(), 0);
        ASSERT_NE(m_client, nullptr);
    }
    void TearDown() override { VRKDestroy(m_client, 0); }

    void ReplyJson(const std::string& path, int status, const std::string& body)
    {
        Json::Value rules(Json::arrayValue);
        rules.append(LoopbackHttpServer::Reply(path, status, body));
        Server().Script(rules);
    }

    // out starts as null and is handed to result whatever the code says. A command that gives back
    // no record therefore empties result instead of leaving the one from an earlier call, and the
    // Record owns what did come back.
    VrkResult Send(const char16_t* command, INDimRecord* parameters, Record& result)
    {
        INDimRecord* out = nullptr;
        const VrkResult code = VRKSendCommand(m_client, command, parameters, &out, 0);
        result.reset(out);
        return code;
    }

    corvana::testing::ScopedRoot m_root;
    VRKHANDLE m_client = nullptr;
};

// Sends each command with its parameters and compares the whole request as the server saw it:
// method, target, headers in their order and the decoded form. The result record is checked as
// well, since its content depends on whether the command asks for JSON.
TEST_F(AgentClientTest, EveryCommandOfTheMainProgramGoesOutAsItsTextSays)
{
    // form says whether the command has a form body and so a Content-Type; json says whether the
    // reply is to be read into the result. sentForm lists the decoded fields in the order they are
    // sent, including those from the command text itself.
    struct Case
    {
        const char16_t* command;
        std::vector<std::pair<const char16_t*, const char16_t*>> fields;
        const char* method;
        const char* target;
        bool form;
        bool json;
        Json::Value sentForm;
    };
    const Case cases[] = {
        {uR"({"CMD":"AccountCreate","METHOD":"POST","URI":"/vrk/account","REQUEST":"FORM","FORM":{"c":"3"},"RESPONSE":"JSON"})",
         {{u"login", u"ann@example.com"}, {u"password", u"Pa55 word!"}},
         "POST",
         "/vrk/account",
         true,
         true,
         NameValuePairs({{"c", "3"}, {"login", "ann@example.com"}, {"password", "Pa55 word!"}})},
        {uR"({"CMD":"AccountLogin","METHOD":"POST","URI":"/vrk/account","REQUEST":"FORM","FORM":{"c":"4"},"RESPONSE":"JSON"})",
         {{u"login", u"ann@example.com"}, {u"password", u"x"}},
         "POST",
         "/vrk/account",
         true,
         true,
         NameValuePairs({{"c", "4"}, {"login", "ann@example.com"}, {"password", "x"}})},
        {uR"({"CMD":"SyncStart","METHOD":"POST","URI":"/vrk/sync","REQUEST":"FORM"})",
         {},
         "POST",
         "/vrk/sync",
         true,
         false,
         NameValuePairs({})},
        {uR"({"CMD":"SyncCheck","METHOD":"GET","URI":"/vrk/sync","RESPONSE":"JSON"})",
         {},
         "GET",
         "/vrk/sync",
         false,
         true,
         Json::nullValue},
        {uR"({"CMD":"WifiConnect","METHOD":"POST","URI":"/vrk/wificonnect","REQUEST":"FORM"})",
         {{u"ssid", u"Home Net-1"},
          {u"capability", u"[WPA2-PSK-CCMP][ESS]"},
          {u"shared_key", u"k&y=1"}},
         "POST",
         "/vrk/wificonnect",
         true,
         false,
         NameValuePairs({{"capability", "[WPA2-PSK-CCMP][ESS]"},
                         {"shared_key", "k&y=1"},
                         {"ssid", "Home Net-1"}})},
        {uR"({"CMD":"WifiDelete","METHOD":"POST","URI":"/vrk/wifidelete","REQUEST":"FORM"})",
         {{u"network_id", u"4"}},
         "POST",
         "/vrk/wifidelete",
         true,
         false,
         NameValuePairs({{"network_id", "4"}})},
        {uR"({"CMD":"MusicSync","METHOD":"POST","URI":"/vrk/musicsync","REQUEST":"FORM"})",
         {{u"status", u"1"}},
         "POST",
         "/vrk/musicsync",
         true,
         false,
         NameValuePairs({{"status", "1"}})},
        {uR"({"CMD":"DeviceList","METHOD":"GET","URI":"/vrk/devicelist","RESPONSE":"JSON"})",
         {},
         "GET",
         "/vrk/devicelist",
         false,
         true,
         Json::nullValue},
        {uR"({"CMD":"ReplaceDevice","METHOD":"POST","URI":"/vrk/replacedevice","REQUEST":"FORM"})",
         {{u"login", u"caf\u00e9@example.com"}},
         "POST",
         "/vrk/replacedevice",
         true,
         false,
         NameValuePairs({{"login", "caf\xc3\xa9@example.com"}})},
        {uR"({"CMD":"AddDevice","METHOD":"POST","URI":"/vrk/adddevice","REQUEST":"FORM","RESPONSE":"JSON"})",
         {},
         "POST",
         "/vrk/adddevice",
         true,
         true,
         NameValuePairs({})},
        {uR"({"CMD":"StateRead","METHOD":"GET","URI":"/vrk/devicestate?c=2","RESPONSE":"JSON"})",
         {},
         "GET",
         "/vrk/devicestate?c=2",
         false,
         true,
         Json::nullValue},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        // Clears the previous case's request so that exactly one is seen below; the reply is
        // scripted after it, not before.
        Server().Reset();
        // The same two members are sent to every case, also to those that do not ask for JSON.
        // With the status that makes 3 entries at the root, against 1 where the reply is not read.
        ReplyJson(c.target, 200, R"({"error":10,"state":"1"})");
        Record parameters(VRKRecordCreate(0));
        for (const auto& [name, value] : c.fields)
        {
            SetText(parameters.get(), u"FORM", name, value);
        }
        Record result;
        ASSERT_EQ(Send(c.command, parameters.get(), result), VRK_OK);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(Status(result.get()), 200u);
        platform::com::Variant error;
        // Without JSON in the command the query for "error" has to fail, although the server did
        // send that member.
        const VrkResult read = VRKOneDimMapRecordQuery(result.get(), error.Get(), u"error", 0);
        EXPECT_EQ(read == VRK_OK, c.json);
        // Without "RESPONSE":"JSON" the result holds the status alone.
        EXPECT_EQ(TopCount(result.get()), c.json ? 3u : 1u);

        const Json::Value seen = Server().Requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["method"].asString(), c.method);
        EXPECT_EQ(seen[0]["target"].asString(), c.target);
        const std::string body = Base64Decode(seen[0]["body_b64"].asString());
        // The list is built up in the order the client sends: Host, then Content-Type, then
        // Content-Length. The arrays are compared as a whole, so an additional header or another
        // order fails the test.
        Json::Value headers = NameValuePairs({{"Host", HostHeader()}});
        if (c.form)
        {
            headers.append(NameValuePairs(
                {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}})[0]);
        }
        // A POST states its length even when the body is empty, as for SyncStart, where the header
        // reads 0. A GET has no such header.
        if (std::string(c.method) == "POST")
        {
            headers.append(NameValuePairs({{"Content-Length", std::to_string(body.size())}})[0]);
        }
        EXPECT_EQ(seen[0]["headers"], headers);
        if (c.form)
        {
            EXPECT_EQ(seen[0]["form"], c.sentForm);
        }
        else
        {
            EXPECT_EQ(body, "");
        }
    }
}

// Checks the exact bytes of the body, which the decoded form in the test above cannot show: the
// order of the fields, and which characters are escaped and how.
TEST_F(AgentClientTest, FormBodiesAreBuiltFromTheParameterRecord)
{
    const char16_t* form =
        uR"({"CMD":"MusicSync","METHOD":"POST","URI":"/vrk/musicsync","REQUEST":"FORM"})";
    struct Case
    {
        std::vector<std::pair<const char16_t*, const char16_t*>> fields;
        const char* body;
    };
    // Fields come out in name order whatever the order of insertion, so b then a gives "a=1&b=2".
    // In values a space is %20, not a plus sign, and even "-", "_", "." and "~" are escaped. Names
    // are not escaped in this way: ssid_x keeps its underscore.
    const Case cases[] = {
        {{{u"b", u"2"}, {u"a", u"1"}}, "a=1&b=2"},
        {{{u"ssid_x", u"Home Net-1"}}, "ssid_x=Home%20Net%2D1"},
        {{{u"v", u"\u00e9"}}, "v=%C3%A9"},
        {{{u"v", u"a.b_c~d*e+f/g"}}, "v=a%2Eb%5Fc%7Ed%2Ae%2Bf%2Fg"},
        {{}, ""},
    };
    for (const Case& c : cases)
    {
        Server().Reset();
        Record parameters(VRKRecordCreate(0));
        for (const auto& [name, value] : c.fields)
        {
            SetText(parameters.get(), u"FORM", name, value);
        }
        Record result;
        ASSERT_EQ(Send(form, parameters.get(), result), VRK_OK);
        const Json::Value seen = Server().Requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(Base64Decode(seen[0]["body_b64"].asString()), c.body);
    }
    // A number converts to text.
    Server().Reset();
    Record parameters(VRKRecordCreate(0));
    // The number is stored as VT_UI4, unlike the text fields above, and must reach the body as the
    // digit 1.
    SetNumber(parameters.get(), u"FORM", u"status", 1);
    Record result;
    ASSERT_EQ(Send(form, parameters.get(), result), VRK_OK);
    EXPECT_EQ(Base64Decode(Server().Requests()[0]["body_b64"].asString()), "status=1");
}

// Covers how the command's FORM object and the caller's FORM entries meet: on a clash, without any
// parameter record, with a field that has children, and with a FORM that is a single value.
TEST_F(AgentClientTest, TheCommandsOwnFieldsWinAndStayInTheParameterRecord)
{
    const char16_t* create =
        uR"({"CMD":"AccountCreate","METHOD":"POST","URI":"/vrk/account","REQUEST":"FORM","FORM":{"c":"3"},"RESPONSE":"JSON"})";
    Record parameters(VRKRecordCreate(0));
    // The caller's 9 clashes with the 3 in the command. The 3 is sent and is also what the
    // caller's record holds afterwards, because the fields are merged into that record and not
    // into a copy.
    SetText(parameters.get(), u"FORM", u"c", u"9");
    Record result;
    ASSERT_EQ(Send(create, parameters.get(), result), VRK_OK);
    EXPECT_EQ(Server().Requests()[0]["form"], NameValuePairs({{"c", "3"}}));
    platform::com::Variant c;
    ASSERT_EQ(VRKTwoDimMapRecordQuery(parameters.get(), c.Get(), u"FORM", u"c", 0), VRK_OK);
    EXPECT_EQ(platform::com::BstrView(c->bstrVal), u"3");

    // Without a parameter record the body is empty, though the type is sent.
    Server().Reset();
    // Even the command's own c=3 is missing from the body here, since there is no record into
    // which it could be merged.
    ASSERT_EQ(Send(create, nullptr, result), VRK_OK);
    const Json::Value seen = Server().Requests();
    EXPECT_EQ(Base64Decode(seen[0]["body_b64"].asString()), "");
    // Index 1 is the second header, after Host, and its element 0 is the name.
    EXPECT_EQ(seen[0]["headers"][1][0].asString(), "Content-Type");

    // A form field that is no leaf fails the command before anything is sent.
    Server().Reset();
    Record nested(VRKRecordCreate(0));
    // Three steps make x an inner node with y below it, so x has no single value that could become
    // form text.
    const NDimSubscript deep[] = {NDimName(u"FORM"), NDimName(u"x"), NDimName(u"y")};
    VARIANT v;
    platform::com::VariantInit(&v);
    v.vt = VT_UI4;
    ASSERT_TRUE(NDimRecordModify(nested.get(), &v, 3, deep));
    EXPECT_EQ(Send(create, nested.get(), result), VRK_E_BAD_ARGUMENT);
    EXPECT_EQ(Server().Requests().size(), 0u);

    // Parameters whose form is one value cannot take the command's own
    // fields: the command fails unsent, never sent with a form that lost them.
    Record flat(VRKRecordCreate(0));
    // FORM itself becomes a leaf here, and a leaf cannot take c as a child. The merge fails, which
    // is why the code is VRK_E_RECORD and not the VRK_E_BAD_ARGUMENT of the nested field above.
    ASSERT_EQ(VRKOneDimMapRecordModify(flat.get(), &v, u"FORM", 0), VRK_OK);
    EXPECT_EQ(Send(create, flat.get(), result), VRK_E_RECORD);
    EXPECT_EQ(Server().Requests().size(), 0u);
}

// The command and response names are written in lower case here and must still select the scan's
// special handling and the JSON reader. The agent sends one array per property, and the result has
// one entry per network.
TEST_F(AgentClientTest, ResponseAndCommandNamesIgnoreCaseAndWifiScanIsTransposed)
{
    ReplyJson(
        "/vrk/wifiscan", 200,
        R"({"WifiScan":{"SSID":["home","cafe"],"level":[-50,-90],"capability":["[WPA2]","[ESS]"]}})");
    Record result;
    ASSERT_EQ(Send(uR"({"CMD":"wifiscan","METHOD":"GET","URI":"/vrk/wifiscan","RESPONSE":"json"})",
                   nullptr, result),
              VRK_OK);
    const NDimSubscript networks[] = {NDimName(u"WifiScan")};
    std::uint32_t count = 0;
    // A count of 2 shows the swap: before it, WifiScan holds three entries, SSID, level and
    // capability; after it, one for each of the two networks.
    ASSERT_TRUE(NDimRecordCount(result.get(), &count, 1, networks));
    EXPECT_EQ(count, 2u);
    // The agent's SSID[1] is found at entry 1 under SSID, so the index now comes before the name.
    const NDimSubscript second[] = {NDimName(u"WifiScan"), NDimIndex(1), NDimName(u"SSID")};
    platform::com::Variant ssid;
    ASSERT_TRUE(NDimRecordQuery(result.get(), ssid.Get(), 3, second));
    EXPECT_EQ(platform::com::BstrView(ssid->bstrVal), u"cafe");
    EXPECT_EQ(Status(result.get()), 200u);
}

// An unreadable reply is no failure of the command: the exchange worked, so the code is VRK_OK and
// the status is kept, but nothing from the body may enter the result.
TEST_F(AgentClientTest, RepliesThatAreNoJsonLeaveTheStatusAlone)
{
    // Cases of JSONTestSuite that a JSON reader must refuse, a truncated
    // reply, and a root that is no object.
    const char* bodies[] = {
        "[\"x\"",      "{\"a\":1,}", "[1,]",         "{\"a\" 1}", "[01]",           "[.123]",
        "[\"\\x00\"]", "[True]",     "{'a':1}",      "[1] x",     "{\"a\":1}}",     "[NaN]",
        "[\"a\",,1]",  "/* c */ {}", "{\"error\":1", "",          "\xef\xbb\xbf{}",
    };
    for (const char* body : bodies)
    {
        SCOPED_TRACE(body);
        Server().Reset();
        ReplyJson("/vrk/sync", 200, body);
        Record result;
        ASSERT_EQ(Send(uR"({"CMD":"SyncCheck","METHOD":"GET","URI":"/vrk/sync","RESPONSE":"JSON"})",
                       nullptr, result),
                  VRK_OK);
        // A count of 1 means that vrk:result stands alone. It also rules out a partial result,
        // such as the "error" member of the reply that breaks off before its closing brace.
        EXPECT_EQ(Status(result.get()), 200u);
        EXPECT_EQ(TopCount(result.get()), 1u);
    }
}

// A 404 with a JSON body is handled like a 200: the call succeeds, the body is read, and the
// caller learns of the error from the status in the result.
TEST_F(AgentClientTest, HttpErrorStatusesAreResultsNotFailures)
{
    ReplyJson("/vrk/devicelist", 404, R"({"error":3})");
    Record result;
    ASSERT_EQ(
        Send(uR"({"CMD":"DeviceList","METHOD":"GET","URI":"/vrk/devicelist","RESPONSE":"JSON"})",
             nullptr, result),
        VRK_OK);
    EXPECT_EQ(Status(result.get()), 404u);
    platform::com::Variant error;
    ASSERT_EQ(VRKOneDimMapRecordQuery(result.get(), error.Get(), u"error", 0), VRK_OK);
    EXPECT_EQ(error->intVal, 3);
}

// Each kind of broken exchange has its code, and the result record shows how far the exchange
// came: it is empty when no status arrived, and holds the status when only the body failed.
TEST_F(AgentClientTest, BrokenExchangesGiveTheirResultCodes)
{
    const char16_t* check =
        uR"({"CMD":"SyncCheck","METHOD":"GET","URI":"/vrk/sync","RESPONSE":"JSON"})";
    Json::Value rules(Json::arrayValue);
    Json::Value drop;
    drop["path"] = "/vrk/sync";
    drop["drop"] = true;
    rules.append(drop);
    Server().Script(rules);
    Record result;
    EXPECT_EQ(Send(check, nullptr, result), VRK_E_BAD_REPLY);
    // The record exists although the command failed, and its count of 0 shows that no status was
    // received. Callers must therefore test the code and not the pointer.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(TopCount(result.get()), 0u);

    // A body cut short: the status was known, the read fails.
    Json::Value cut = LoopbackHttpServer::Reply("/vrk/sync", 200, R"({"state":"1","more":"xxxx"})");
    cut["truncate"] = 5;
    rules = Json::Value(Json::arrayValue);
    rules.append(cut);
    Server().Script(rules);
    EXPECT_EQ(Send(check, nullptr, result), VRK_E_CANNOT_CONNECT);
    // The status was stored before the body was read, so it survives the failed read. None of the
    // cut JSON is added, as the count of 1 shows.
    EXPECT_EQ(Status(result.get()), 200u);
    EXPECT_EQ(TopCount(result.get()), 1u);

    // A reply larger than the client holds is refused.
    Json::Value huge = LoopbackHttpServer::Reply(
        "/vrk/sync", 200, std::string(Hostchat::CHostDeviceAgent::kMaxReplyBytes + 1, ' '));
    rules = Json::Value(Json::arrayValue);
    rules.append(huge);
    Server().Script(rules);
    // The body is one byte over kMaxReplyBytes. It gives the code of an unusable reply, not the
    // VRK_E_CANNOT_CONNECT of the body that broke off.
    EXPECT_EQ(Send(check, nullptr, result), VRK_E_BAD_REPLY);

    // Nobody listening: the request was opened, so an empty result comes back.
    VRKHANDLE nobody = VRKCreate(u"127.0.0.1", ClosedPort(), 0);
    INDimRecord* out = nullptr;
    EXPECT_EQ(VRKSendCommand(nobody, check, nullptr, &out, 0), VRK_E_CANNOT_CONNECT);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(TopCount(out), 0u);
    // The record belongs to the caller even after a failed command. The other tests leave this to
    // Record, but here out is a plain pointer and must be destroyed by hand.
    VRKRecordDestroy(out, 0);
    VRKDestroy(nobody, 0);
}

// The handle is given a long time-out and one command a short one, against a reply that takes 2
// seconds. The first command must fail early and the second must wait for its reply.
TEST_F(AgentClientTest, TheTimeOutOptionHoldsForTheHandleOrForOneCommand)
{
    const char16_t* check =
        uR"({"CMD":"SyncCheck","METHOD":"GET","URI":"/vrk/sync","RESPONSE":"JSON"})";
    Json::Value slow = LoopbackHttpServer::Reply("/vrk/sync", 200, R"({"state":"1"})");
    slow["delay"] = 2;
    Json::Value rules(Json::arrayValue);
    rules.append(slow);
    Server().Script(rules);

    VARIANT timeout;
    platform::com::VariantInit(&timeout);
    timeout.vt = VT_UI4;
    timeout.ulVal = 60000;
    ASSERT_EQ(VRKSetOption(m_client, u"vrk:option:timeout", &timeout, 0), VRK_OK);
    // One command with its own short time-out.
    Record parameters(VRKRecordCreate(0));
    // Options for a single command travel in its parameter record, under vrk:option, with the same
    // name that VRKSetOption takes for the handle.
    SetNumber(parameters.get(), u"vrk:option", u"vrk:option:timeout", 300);
    Record result;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Send(check, parameters.get(), result), VRK_E_TIMEOUT);
    // The bound lies below the 2 second delay of the reply, so passing it proves that the call
    // ended by its 300 ms time-out and did not sit out the reply first.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1900));
    // The handle's own time-out is untouched by it.
    EXPECT_EQ(Send(check, nullptr, result), VRK_OK);
    // This reply also took 2 seconds. Had the 300 ms stayed with the handle, the second command
    // would have timed out as well.
    EXPECT_EQ(Status(result.get()), 200u);
}

// The time-out bounds the whole command: a reply that keeps trickling in
// is cut off at it, however steadily each byte comes.
TEST_F(AgentClientTest, TheTimeOutBoundsAWholeExchangeAgainstATricklingAgent)
{
    Json::Value trickle = LoopbackHttpServer::Reply(
        "/vrk/sync", 200, "{\"state\":\"" + std::string(400, '1') + "\"}");
    // One byte every 0.05 seconds makes about 20 seconds for the 412 characters of the body.
    trickle["trickle"] = Json::Value(Json::arrayValue);
    trickle["trickle"].append(1);
    trickle["trickle"].append(0.05);
    Json::Value rules(Json::arrayValue);
    rules.append(trickle);
    Server().Script(rules);
    Record parameters(VRKRecordCreate(0));
    // The limit of 1000 ms is far longer than the 50 ms between two bytes. A time-out that started
    // afresh with each read would never run out here; one over the whole exchange does.
    SetNumber(parameters.get(), u"vrk:option", u"vrk:option:timeout", 1000);
    Record result;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Send(uR"({"CMD":"SyncCheck","METHOD":"GET","URI":"/vrk/sync","RESPONSE":"JSON"})",
                   parameters.get(), result),
              VRK_E_TIMEOUT);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "the whole reply takes 20 s";
    ASSERT_NE(result, nullptr);
    // The status arrived before the time ran out and stays in the result, as it does when a body
    // is cut short.
    EXPECT_EQ(Status(result.get()), 200u);
}

// Replies as servers send them: chunked, without a length (ended by the
// connection, and refused past the limit), with bytes that are no UTF-8
// inside JSON strings (each read as U+FFFD, never passed on raw).
TEST_F(AgentClientTest, RepliesChunkedUnboundedOrWithBrokenTextAreReadSafely)
{
    const char16_t* check =
        uR"({"CMD":"SyncCheck","METHOD":"GET","URI":"/vrk/sync","RESPONSE":"JSON"})";
    // Gives an empty string for a value that is no text, so a wrong type shows up as a failed
    // comparison and no foreign pointer is read as a string.
    const auto text = [](INDimRecord* record, const char16_t* key)
    {
        platform::com::Variant value;
        EXPECT_EQ(VRKOneDimMapRecordQuery(record, value.Get(), key, 0), VRK_OK);
        return value->vt == VT_BSTR ? std::u16string(value->bstrVal) : std::u16string();
    };
    Json::Value chunked = LoopbackHttpServer::Reply("/vrk/sync", 200, R"({"state":"chunked"})");
    chunked["chunked"] = 3;
    Json::Value unbounded = LoopbackHttpServer::Reply("/vrk/sync", 200, R"({"state":"open"})");
    unbounded["no_length"] = true;
    Json::Value rules(Json::arrayValue);
    rules.append(chunked);
    rules.append(unbounded);
    for (Json::Value& rule : rules)
    {
        // Each rule serves one request, so the first command gets the chunked reply and the second
        // the one without a length. Without this limit the first rule could answer both, as they
        // share a path.
        rule["times"] = 1;
    }
    Server().Script(rules);
    Record result;
    ASSERT_EQ(Send(check, nullptr, result), VRK_OK);
    EXPECT_EQ(text(result.get(), u"state"), u"chunked");
    ASSERT_EQ(Send(check, nullptr, result), VRK_OK);
    EXPECT_EQ(text(result.get(), u"state"), u"open");

    Json::Value huge = LoopbackHttpServer::Reply(
        "/vrk/sync", 200, std::string(Hostchat::CHostDeviceAgent::kMaxReplyBytes + 1, ' '));
    // No length is announced, so the client cannot refuse the reply from its headers and has to
    // count the bytes as they come in.
    huge["no_length"] = true;
    rules = Json::Value(Json::arrayValue);
    rules.append(huge);
    Server().Script(rules);
    EXPECT_EQ(Send(check, nullptr, result), VRK_E_BAD_REPLY);

    Json::Value broken;
    // The body is given in base64 because it holds bytes that are no UTF-8, which the text of a
    // JSON script could not carry unchanged.
    broken["path"] = "/vrk/sync";
    broken["body_b64"] = "eyJuYW1lIjoiYf9iIiwiY3V0IjoiwiIsImxvbmUiOiJcdWRjMDB4In0=";
    rules = Json::Value(Json::arrayValue);
    rules.append(broken);
    Server().Script(rules);
    ASSERT_EQ(Send(check, nullptr, result), VRK_OK);
    // The bad byte costs one character and no more: the a before it and the b after it are kept,
    // and the rest of the document is still read.
    EXPECT_EQ(text(result.get(), u"name"), u"a\uFFFDb");
    EXPECT_EQ(text(result.get(), u"cut"), u"\uFFFD");
    // JsonCpp writes the lone surrogate as its three bytes, each no UTF-8.
    EXPECT_EQ(text(result.get(), u"lone"), u"\uFFFD\uFFFD\uFFFDx");
}

// Goes through calls that fail on their arguments alone, and checks at the end that the server saw
// none of them. It also fixes what happens to the caller's result pointer in each case.
TEST_F(AgentClientTest, BadArgumentsAreRefusedBeforeAnyRequest)
{
    Record result;
    // An address no record can have serves as a mark. A null or empty start value could not tell
    // whether the calls below wrote to the pointer.
    INDimRecord* untouched = reinterpret_cast<INDimRecord*>(0x1);
    EXPECT_EQ(VRKSendCommand(nullptr, u"{}", nullptr, &untouched, 0), VRK_E_NULL_HANDLE);
    EXPECT_EQ(VRKSendCommand(m_client, nullptr, nullptr, &untouched, 0), VRK_E_BAD_ARGUMENT);
    EXPECT_EQ(VRKSendCommand(m_client, u"not json", nullptr, &untouched, 0), VRK_E_NOT_JSON);
    EXPECT_EQ(untouched, reinterpret_cast<INDimRecord*>(0x1));
    // This text is valid JSON but has no URI, so it passes the JSON check and fails on its
    // content. The code differs from the VRK_E_NOT_JSON above.
    EXPECT_EQ(Send(uR"({"CMD":"X","METHOD":"GET"})", nullptr, result), VRK_E_BAD_ARGUMENT);
    // No record is made for a refused command, in contrast to a failed connection, which gives an
    // empty one.
    EXPECT_EQ(result, nullptr);
    // A URI of the wrong type counts as a missing one: the number 7 is not converted to text.
    EXPECT_EQ(Send(uR"({"METHOD":"GET","URI":7})", nullptr, result), VRK_E_BAD_ARGUMENT);

    // A client without an address can be created; the fault is reported by its first command. The
    // code is VRK_E_BAD_ARGUMENT and not VRK_E_NULL_HANDLE, so the handle itself was accepted.
    VRKHANDLE noAddress = VRKCreate(nullptr, 80, 0);
    EXPECT_EQ(VRKSendCommand(noAddress, uR"({"METHOD":"GET","URI":"/"})", nullptr, nullptr, 0),
              VRK_E_BAD_ARGUMENT);
    VRKDestroy(noAddress, 0);
    // A destroyed or foreign handle is refused, never followed.
    int foreign = 0;
    // noAddress was destroyed just above, and the other handle points to a plain int. Both must be
    // recognised without reading what they point to.
    for (VRKHANDLE stale : {noAddress, static_cast<VRKHANDLE>(&foreign)})
    {
        EXPECT_EQ(VRKSendCommand(stale, uR"({"METHOD":"GET","URI":"/"})", nullptr, nullptr, 0),
                  VRK_E_NULL_HANDLE);
        // Destroying such a handle must have no effect. There is no result to compare, so the test
        // shows it by running on.
        VRKDestroy(stale, 0);
    }
    EXPECT_EQ(Server().Requests().size(), 0u);

    // The value is null here too, but the handle is checked first and decides the code.
    EXPECT_EQ(VRKSetOption(nullptr, u"x", nullptr, 0), VRK_E_NULL_HANDLE);
    EXPECT_EQ(VRKSetOption(m_client, nullptr, nullptr, 0), VRK_E_BAD_ARGUMENT);
}

// The header appears only once the option is set: the lists expected in the first test have no
// User-Agent. It comes after Host.
TEST_F(AgentClientTest, TheUserAgentOptionNamesTheClient)
{
    VARIANT agent;
    platform::com::VariantInit(&agent);
    agent.vt = VT_BSTR;
    agent.bstrVal = platform::com::SysAllocString(u"Corvana Tessaly");
    ASSERT_EQ(VRKSetOption(m_client, u"vrk:option:agent", &agent, 0), VRK_OK);
    // The string is freed before the command is sent, so the client must hold its own copy of the
    // option.
    platform::com::VariantClear(&agent);
    Record result;
    ASSERT_EQ(Send(uR"({"METHOD":"GET","URI":"/vrk/sync"})", nullptr, result), VRK_OK);
    EXPECT_EQ(Server().Requests()[0]["headers"],
              NameValuePairs({{"Host", HostHeader()}, {"User-Agent", "Corvana Tessaly"}}));
}

// Puts secrets into both directions of one exchange and searches the captured trace for them. The
// request has them as form fields; the reply has one as a string with a space before the colon and
// one as a bare number.
TEST_F(AgentClientTest, SecretsNeverReachTheTraces)
{
    ReplyJson("/vrk/account", 200, R"({"error":10,"password" : "Pa55 word!","wep_key":918273645})");
    Record parameters(VRKRecordCreate(0));
    SetText(parameters.get(), u"FORM", u"login", u"ann@example.com");
    SetText(parameters.get(), u"FORM", u"password", u"Pa55 word!");
    SetText(parameters.get(), u"FORM", u"shared_key", u"wifi-secret");
    SetText(parameters.get(), u"FORM", u"wep_key", u"k9Zq7");
    Record result;
    // The capture has to be running before the command is sent, and is stopped before the trace is
    // read.
    CapturedDebugOutput capture(m_root.Root() / "trace.txt");
    ASSERT_EQ(
        Send(
            uR"({"CMD":"AccountLogin","METHOD":"POST","URI":"/vrk/account","REQUEST":"FORM","FORM":{"c":"4"},"RESPONSE":"JSON"})",
            parameters.get(), result),
        VRK_OK);
    const std::string trace = capture.Stop();
    // A dump breaks its text every 16 bytes, so a longer secret could hide from a search of the
    // raw trace. Both the trace and the rejoined bytes are searched.
    const std::string dumped = DumpedBytes(trace);
    // The form escapes its values, so each secret with special characters is looked for in its
    // plain and in its escaped spelling: "Pa55 word!" travels as Pa55%20word%21.
    for (const char* secret :
         {"Pa55", "Pa55%20word%21", "wifi", "wifi%2Dsecret", "k9Zq7", "918273645"})
    {
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
        EXPECT_EQ(dumped.find(secret), std::string::npos) << secret;
    }
    // The rest of the bodies and the headers as sent are traced.
    EXPECT_NE(dumped.find("c=4&login=ann%40example%2Ecom&password=***&shared_key=***&wep_key=***"),
              std::string::npos);
    // Finding the masked text shows that the bodies were dumped at all. Without this, an empty
    // trace would pass the searches above. The spacing around the colon is that of the reply.
    EXPECT_NE(dumped.find(R"({"error":10,"password" : "***","wep_key":"***"})"), std::string::npos);
    EXPECT_NE(trace.find("Host: " + HostHeader()), std::string::npos);
    EXPECT_NE(trace.find("Hostchat.CHostDeviceAgent.HttpStreamExchange: response code 200"),
              std::string::npos);
    // The caller's own record keeps the secret.
    platform::com::Variant password;
    // Masking works on a copy made for the trace. The record still has the real password, which is
    // also what the agent was sent.
    ASSERT_EQ(VRKTwoDimMapRecordQuery(parameters.get(), password.Get(), u"FORM", u"password", 0),
              VRK_OK);
    EXPECT_EQ(platform::com::BstrView(password->bstrVal), u"Pa55 word!");
}

// Each pair holds a body and its masked form. The rows cover names in capitals, names that merely
// contain "password", a key name with a suffix that is no secret, values with escaped quotes, and
// bodies that end before the value.
TEST(AgentTrace, MasksSecretFieldsOfFormAndJsonBodies)
{
    const std::pair<std::string, std::string> cases[] = {
        {"login=a&password=p%20w&x=1", "login=a&password=***&x=1"},
        {"PASSWORD=abc", "PASSWORD=***"},
        {"new_password=1&wep_key_idx=0&wep_key=k", "new_password=***&wep_key_idx=0&wep_key=***"},
        {"password", "password"},
        {"", ""},
        {R"({"password":"a\"b","shared_key":null,"n":"password"})",
         R"({"password":"***","shared_key":"***","n":"password"})"},
        {R"([{"wep_key" :"x"}])", R"([{"wep_key" :"***"}])"},
        {R"({"password":)", R"({"password":)"},
    };
    for (const auto& [body, masked] : cases)
    {
        // The forms and the JSON bodies go through the same call, so the choice between the two
        // scanners is tested along with their output.
        EXPECT_EQ(Hostchat::MaskSecrets(body), masked) << body;
    }
}

// Seventeen bytes are the shortest input that needs a second line. The last byte, 0x01, also shows
// that a character which cannot be printed appears as a dot.
TEST(AgentTrace, HexDumpsSixteenBytesALine)
{
    corvana::testing::ScopedRoot root;
    const std::string bytes = "0123456789ABCDEF\x01";
    CapturedDebugOutput capture(root.Root() / "dump.txt");
    Hostchat::HexDumpTrace(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // Neither a null pointer, whatever the length, nor a length of 0 may write a line; the
    // expected text below has just the two lines of the first call.
    Hostchat::HexDumpTrace(nullptr, 4);
    Hostchat::HexDumpTrace(reinterpret_cast<const std::uint8_t*>(bytes.data()), 0);
    std::string dots;
    // One byte is left for the second line, so 15 of its 16 places are filled. The 16 dots that
    // follow are one for 0x01 and 15 for the empty places.
    for (int i = 0; i < 15; ++i)
    {
        dots += ".. ";
    }
    EXPECT_EQ(capture.Stop(), "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 0123456789ABCDEF\n"
                              "01 " +
                                  dots + "................\n");
}

// Takes Python's quoting as the reference, with a correction for the characters it leaves alone.
// The inputs include control characters, a percent sign and UTF-8 sequences of two and four bytes,
// each of which is escaped byte by byte.
TEST(AgentTrace, PercentEncodingMatchesPythonWithOnlyLettersAndDigitsSafe)
{
    const std::vector<std::string> inputs = {
        "",
        "Home Net-1",
        "\xc3\xa9",
        "a.b_c~d",
        "*()+/!'",
        "100%",
        "\xf0\x9f\x98\x80 \x7f",
        "\t\r\n",
        "=&?#[]@",
        "Zo\xc3\xab 1",
    };
    // The inputs go to Python as a JSON list, which carries tabs, line ends and the empty string
    // without loss.
    Json::Value list(Json::arrayValue);
    for (const std::string& input : inputs)
    {
        list.append(input);
    }
    Json::StreamWriterBuilder writer;
    // urllib.parse.quote always keeps "_.-~"; the agent's forms escape them too.
    const std::string expected =
        corvana::testing::RunPython("import json, sys, urllib.parse\n"
                                    "for s in json.load(sys.stdin):\n"
                                    "    q = urllib.parse.quote(s.encode('utf-8'), safe='')\n"
                                    "    for c in '_.-~':\n"
                                    "        q = q.replace(c, '%%%02X' % ord(c))\n"
                                    "    print(q)\n",
                                    Json::writeString(writer, list));
    // One printed line answers one input, in the same order. This holds because line ends in the
    // input are escaped to %0D and %0A and cannot split a line; the empty input gives an empty
    // line.
    std::istringstream lines(expected);
    for (const std::string& input : inputs)
    {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(Hostchat::PercentEncode(input), line) << input;
    }
}

// Besides the errors that have a code of their own, the table tests both sides of a limit: 12175
// still gives the general VRK_E_INTERNET, while 12176 and an ordinary system error give
// VRK_E_SYSTEM.
TEST(AgentErrorsMap, WinInetErrorsToResultCodes)
{
    const std::pair<DWORD, VrkResult> cases[] = {
        {0, VRK_OK},
        {12029, VRK_E_CANNOT_CONNECT},
        {12030, VRK_E_CANNOT_CONNECT},
        {12031, VRK_E_CANNOT_CONNECT},
        {12163, VRK_E_CANNOT_CONNECT},
        {12164, VRK_E_CANNOT_CONNECT},
        {12002, VRK_E_TIMEOUT},
        {12151, VRK_E_BAD_REPLY},
        {12152, VRK_E_BAD_REPLY},
        {12153, VRK_E_BAD_REPLY},
        {12001, VRK_E_INTERNET},
        {12175, VRK_E_INTERNET},
        {12176, VRK_E_SYSTEM},
        {ERROR_NOT_ENOUGH_MEMORY, VRK_E_SYSTEM},
    };
    for (const auto& [error, result] : cases)
    {
        EXPECT_EQ(Hostchat::VrkResultFromError(error), result) << error;
    }
}

// Checks the helpers for keys without a client or server: storing and reading one key, then the
// three ways a query can fail, each with its own code.
TEST(AgentMaps, OneAndTwoDimensionalKeys)
{
    corvana::testing::ScopedRoot root;
    Record record(VRKRecordCreate(0));
    VARIANT x;
    platform::com::VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = platform::com::SysAllocString(u"x");
    ASSERT_EQ(VRKOneDimMapRecordModify(record.get(), &x, u"key", 0), VRK_OK);
    // The original string is gone before the query below, so the text read back comes from the
    // record's own copy.
    platform::com::VariantClear(&x);
    platform::com::Variant out;
    ASSERT_EQ(VRKOneDimMapRecordQuery(record.get(), out.Get(), u"key", 0), VRK_OK);
    EXPECT_EQ(platform::com::BstrView(out->bstrVal), u"x");
    platform::com::Variant missing;
    // "key" holds a text and has nothing below it, so a second key leads nowhere and the record
    // reports the failure. A null second key is refused as an argument instead, and does not fall
    // back to a query with one key.
    EXPECT_EQ(VRKTwoDimMapRecordQuery(record.get(), missing.Get(), u"key", u"sub", 0),
              VRK_E_RECORD);
    EXPECT_EQ(VRKTwoDimMapRecordQuery(record.get(), missing.Get(), u"key", nullptr, 0),
              VRK_E_BAD_ARGUMENT);
    EXPECT_EQ(VRKOneDimMapRecordQuery(nullptr, missing.Get(), u"key", 0), VRK_E_NULL_HANDLE);
}
} // namespace
