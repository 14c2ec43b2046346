// The fitness-device client against a loopback agent: every command with
// the form it sends and what it makes of the answer, the Wi-Fi scan's
// parsing, and the secrets kept out of the log.

#include "app/shell/fitness/QuillonWrapper.h"
#include "lib/agentclients/hostagent/Hostchat.h"
#include "platform/logging/ledgerline_client.h"
#include "testing/net/loopback_http_server.h"
#include "testing/net/phone_services.h"
#include "testing/scoped_root.h"

#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>

// The agent client's record factory as the wrapper sees it: while
// g_failRecords is set, no record can be made.
namespace
{
// Atomic because the wrapper runs exchanges on threads of their own, so a record may be asked for
// away from the thread that sets the flag.
std::atomic<bool> g_failRecords{false};
}
// This takes the place of the library's function by having the same name: the dynamic linker
// searches the test program before its shared libraries, so their calls land here. The signature
// must stay the same as the library's, or the calls would no longer bind to it.
INDimRecord* VRKRecordCreate(std::uintptr_t reserved)
{
    if (g_failRecords)
    {
        return nullptr;
    }
    using Create = INDimRecord* (*)(std::uintptr_t);
    // RTLD_NEXT skips this definition and finds the one in the libraries loaded after it; a plain
    // lookup would find this function again and recurse. The static keeps the result, so the
    // search runs once.
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "VRKRecordCreate"));
    return next ? next(reserved) : nullptr;
}

namespace
{
using corvana::testing::LoopbackHttpServer;

// The form arrives as a list of [name, value] pairs, and the first pair of that name wins. The
// "<absent>" answer keeps a field that was not sent apart from one sent empty.
std::string Form(const Json::Value& request, const std::string& name)
{
    for (const Json::Value& pair : request["form"])
    {
        if (pair[0].asString() == name)
        {
            return pair[1].asString();
        }
    }
    return "<absent>";
}

// A scan reply as the agent sends it: each list by column ({"SSID": [...],
// "level": [...]}), which Hostchat turns into rows.
std::string ScanReply(const std::vector<Json::Value>& scan, const std::vector<Json::Value>& conf)
{
    Json::Value reply(Json::objectValue);
    auto columns = [](const std::vector<Json::Value>& rows)
    {
        // Turns rows into columns: rows {SSID: A, level: -60} and {SSID: B, level: -80} become
        // SSID: [A, B] and level: [-60, -80].
        Json::Value table(Json::objectValue);
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            for (const std::string& name : rows[i].getMemberNames())
            {
                // Writing at index i, not appending, keeps the columns aligned: when a row lacks a
                // member, jsoncpp fills the gap with null as soon as a later row has one.
                table[name][static_cast<Json::ArrayIndex>(i)] = rows[i][name];
            }
        }
        return table;
    };
    // An empty list leaves its key out of the reply altogether, so ScanReply({}, saved) is an
    // answer with saved networks and no WifiScan at all.
    if (!scan.empty())
        reply["WifiScan"] = columns(scan);
    if (!conf.empty())
        reply["WifiConf"] = columns(conf);
    Json::StreamWriterBuilder writer;
    return Json::writeString(writer, reply);
}

// Builds one row of a scan reply from name and value pairs; the values may mix texts and numbers,
// as SSID and level do.
Json::Value Row(std::initializer_list<std::pair<const char*, Json::Value>> members)
{
    Json::Value row(Json::objectValue);
    for (const auto& [name, value] : members)
        row[name] = value;
    return row;
}

// Each test gets its own program folder, phone and wrapper. The usual course is Connect, then
// Script with the replies for the commands under test, then the commands, then Last or Requests to
// see what was sent. Connect installs a script of its own, so it has to come before the test's
// Script.
class FitnessClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::filesystem::path modules(CORVANA_TEST_MODULE_DIR);
        // The recording logger has to be in place before the first command logs, since LoggedLines
        // reads the lines back out of this library.
        std::filesystem::copy_file(modules / "recording_ledgerline" / "Ledgerline.so",
                                   m_root.ProgramFolder() / "Ledgerline.so");
        CQuillonWrapper::SetIPAddressSource(
            [] { return std::u16string(corvana::testing::PhoneServices::Address()); });
    }
    // The address source is static and would outlast the fixture, so it is emptied for the next
    // test.
    void TearDown() override { CQuillonWrapper::SetIPAddressSource({}); }

    // Connects the client as the mode-switch thread does.
    void Connect(const char* state = "1")
    {
        // The state travels as a JSON string, not a number. GetDeviceState is also what gives the
        // wrapper its agent client; without it, commands fail before anything is sent.
        Script({LoopbackHttpServer::Reply("/vrk/devicestate?c=2", 200,
                                          std::string("{\"state\":\"") + state + "\"}")});
        m_wrapper.GetDeviceState();
    }
    // Replaces the rules and starts the request log afresh, so counts and indexes into Requests()
    // run from the latest call. The delete test relies on this when it expects exactly 3 requests.
    void Script(std::vector<Json::Value> rules)
    {
        Json::Value list(Json::arrayValue);
        for (Json::Value& rule : rules)
        {
            list.append(rule);
        }
        m_agent.Script(list);
        m_agent.Reset();
        m_agent.Script(list);
    }
    Json::Value Last()
    {
        const Json::Value requests = m_agent.Requests();
        // With no request logged this is a null value, in which Form finds no pairs and answers
        // "<absent>", so a command that sent nothing fails the comparison instead of crashing the
        // test.
        return requests.empty() ? Json::Value() : requests[requests.size() - 1];
    }
    // Finds the recording library through the address of a logger it handed out, then asks it for
    // its list of lines. Null means the logger or the library's export was not found, so callers
    // must check before use.
    static const std::vector<std::u16string>* LoggedLines()
    {
        Dl_info info;
        Ledgerline::ILogger* logger = Ledgerline::OpenLogger(u"QuillonMgt");
        if (!logger || !dladdr(logger, &info) || !info.dli_fname)
            return nullptr;
        // RTLD_NOLOAD yields a handle only to the copy already in memory. Loading another copy
        // would give a separate list without the wrapper's lines.
        void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        using Lines = const std::vector<std::u16string>* (*)();
        auto lines = library ? reinterpret_cast<Lines>(dlsym(library, "RecordingLedgerline_Lines"))
                             : nullptr;
        return lines ? lines() : nullptr;
    }

    corvana::testing::ScopedRoot m_root{true};
    // The simulated phone's fitness agent, scripted by each test.
    corvana::testing::PhoneServices m_phone{corvana::testing::PhoneServices::kAgent};
    // Refers into m_phone, so it must stay declared after it.
    LoopbackHttpServer& m_agent = m_phone.Agent();
    // Declared last so that it is destroyed first: its destructor waits for exchanges still
    // running, and the agent they talk to must still exist then.
    CQuillonWrapper m_wrapper;
};

TEST_F(FitnessClient, AccountCommandsSendTheFormAndReadTheAgentsError)
{
    Connect();
    // The & in the password would split the form field if it were sent unescaped, so getting the
    // whole text back shows that the encoding works.
    const AccountCredentials who{u"", u"runner@example.org", u"s3cret&pass"};
    Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}")});
    std::int32_t error = -1;
    EXPECT_EQ(m_wrapper.AccountCreate(who, &error), 0);
    // The -1 set above survives: on success the error is not written.
    EXPECT_EQ(error, -1);
    Json::Value sent = Last();
    EXPECT_EQ(sent["method"].asString(), "POST");
    EXPECT_EQ(Form(sent, "c"), "3");
    EXPECT_EQ(Form(sent, "login"), "runner@example.org");
    EXPECT_EQ(Form(sent, "password"), "s3cret&pass") << "the agent takes the password as it is";

    Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":12}")});
    // The HTTP status is 200 here, so the failure comes from the agent's error alone; 12 is handed
    // on because it is not 10.
    EXPECT_EQ(m_wrapper.AccountLogin(who, &error), 1);
    EXPECT_EQ(error, 12);
    EXPECT_EQ(Form(Last(), "c"), "4");

    Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{}")});
    error = -1;
    EXPECT_EQ(m_wrapper.AccountLogin(who, &error), 1);
    EXPECT_EQ(error, -1) << "a missing value leaves the error alone";
}

// Leaves out Connect on purpose, so the wrapper has no client and each command must give its
// failure value with nothing sent.
TEST_F(FitnessClient, CommandsBeforeTheDeviceStateFailAsNoExchange)
{
    std::int32_t error = 0;
    EXPECT_EQ(m_wrapper.AccountLogin({u"", u"a@b.cd", u"pw"}, &error), 1);
    EXPECT_EQ(error, 1);
    EXPECT_FALSE(m_wrapper.BeginMusicSync());
    // The value a new wrapper starts with.
    EXPECT_EQ(m_wrapper.DeviceState(), 2);
    EXPECT_TRUE(m_agent.Requests().empty());
}

TEST_F(FitnessClient, SyncMusicDeviceListAndDeviceCommands)
{
    // State 0 goes first so that the 2 expected for "3" is a real change and not the starting
    // value left over.
    Connect("0");
    EXPECT_EQ(m_wrapper.DeviceState(), 0);
    Connect("3");
    EXPECT_EQ(m_wrapper.DeviceState(), 2);
    Connect("7");
    EXPECT_EQ(m_wrapper.DeviceState(), 2) << "an unknown state changes nothing";
    Connect("1");
    EXPECT_EQ(m_wrapper.DeviceState(), 1);

    // Start and status use the same target and differ only in the method, so one rule answers
    // both: the POST yields 0 for success, the GET the status from the body.
    Script({LoopbackHttpServer::Reply("/vrk/sync", 200, "{\"status\":2}")});
    EXPECT_EQ(m_wrapper.StartFitnessSync(), 0u);
    EXPECT_EQ(Last()["method"].asString(), "POST");
    EXPECT_EQ(m_wrapper.GetFitnessSyncStatus(), 2);
    EXPECT_EQ(Last()["method"].asString(), "GET");

    // An empty body is enough here: the music commands are judged by the exchange, not by a value
    // in the answer.
    Script({LoopbackHttpServer::Reply("/vrk/musicsync", 200, "")});
    EXPECT_TRUE(m_wrapper.BeginMusicSync());
    EXPECT_EQ(Form(Last(), "status"), "1");
    EXPECT_TRUE(m_wrapper.EndMusicSync());
    EXPECT_EQ(Form(Last(), "status"), "2");

    Script({LoopbackHttpServer::Reply(
        "/vrk/devicelist", 200,
        "{\"device_list\":[{\"vorpen_email\":\"a@b.cd\",\"serial_no\":\"S1\",\"imei\":\"I1\"},"
        "{\"serial_no\":\"S2\",\"imei\":\"I2\"},"
        "{\"vorpen_email\":\"e@f.gh\",\"serial_no\":\"S3\",\"imei\":\"I3\"}]}")});
    EXPECT_TRUE(m_wrapper.GetDeviceList());
    ASSERT_EQ(m_wrapper.DeviceList().size(), 2u) << "an entry without an owner is skipped";
    // Each serial is preceded by ", ", the first one too.
    EXPECT_EQ(m_wrapper.DeviceSerials(), u", S1, S3");

    Script({LoopbackHttpServer::Reply("/vrk/replacedevice", 200, "")});
    EXPECT_EQ(m_wrapper.ReplaceDevice(1), 0);
    EXPECT_EQ(Form(Last(), "login"), "e@f.gh");
    const auto sent = m_agent.Requests().size();
    EXPECT_EQ(m_wrapper.ReplaceDevice(2), 1);
    EXPECT_EQ(m_agent.Requests().size(), sent) << "no such device: nothing is sent";
    // Index 0 exists, so the 1 comes from the refused HTTP status and not from a bad index.
    Script({LoopbackHttpServer::Reply("/vrk/replacedevice", 403, "")});
    EXPECT_EQ(m_wrapper.ReplaceDevice(0), 1);

    // Unlike the replace, the add looks into the body: both answers have status 200, and only
    // error 10 counts as success.
    Script({LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":10}")});
    EXPECT_EQ(m_wrapper.AddDevice(), 0);
    Script({LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":3}")});
    EXPECT_EQ(m_wrapper.AddDevice(), 1);
}

struct ScanCase
{
    const char* ssid;
    const char* capability;
    int level;
};

struct Expected
{
    std::u16string ssid;
    std::vector<std::u16string> tokens;
    bool bSecured;
    std::int32_t signalClass;
    bool bSaved;
};

TEST_F(FitnessClient, AScanKeepsOneEntryPerNetworkWithTheStrongerSignal)
{
    Connect();
    // Office comes weaker first (-80, then -60) and Echo stronger first (-78, then -88), so the
    // stronger level must win in either order. Printer offers only WPS and is left out, while
    // Open, with no capability at all, stays.
    const ScanCase scan[] = {
        {"HomeNet", "[WPA2-PSK-CCMP][WPS][ESS]", -60},
        {"Office", "[WPA-PSK-TKIP+CCMP][WPA2-PSK-TKIP+CCMP][ESS]", -80},
        {"Office", "[WPA-PSK-TKIP+CCMP][WPA2-PSK-TKIP+CCMP][ESS]", -60},
        {"Printer", "[WPS]", -70},
        {"Cafe", "[ESS]", -50},
        {"Old", "[WEP][ESS]", -90},
        {"Open", "", -66},
        {"Echo", "[ESS]", -78},
        {"Echo", "[ESS]", -88},
    };
    std::vector<Json::Value> rows;
    for (const ScanCase& c : scan)
    {
        rows.push_back(Row({{"SSID", c.ssid}, {"capability", c.capability}, {"level", c.level}}));
    }
    // The phone's saved names can come in quotation marks; "HomeNet" with them must still match
    // the bare HomeNet of the scan.
    const std::string body = ScanReply(rows, {Row({{"SSID", "\"HomeNet\""}, {"NID", 7}})});
    Script({LoopbackHttpServer::Reply("/vrk/wifiscan", 200, body)});
    m_wrapper.WifiScan();
    // Nine rows become six entries, in order of first appearance. Office gets class 0 from its -60
    // and Echo class 2 from its -78. The WPS token is dropped from HomeNet's tokens.
    const Expected expected[] = {
        {u"HomeNet", {u"WPA2-PSK-CCMP", u"ESS"}, true, 0, true},
        {u"Office", {u"WPA-PSK-TKIP+CCMP", u"WPA2-PSK-TKIP+CCMP", u"ESS"}, true, 0, false},
        {u"Cafe", {u"ESS"}, true, 3, false},
        {u"Old", {u"WEP", u"ESS"}, true, 3, false},
        {u"Open", {}, false, 1, false},
        {u"Echo", {u"ESS"}, true, 2, false},
    };
    const std::vector<WifiNetworkInfo> networks = m_wrapper.WifiNetworks();
    // Must stop the test on a mismatch, since the loop indexes expected by the size of networks.
    ASSERT_EQ(networks.size(), std::size(expected));
    for (std::size_t i = 0; i < networks.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(networks[i].ssid, expected[i].ssid);
        EXPECT_EQ(networks[i].tokens, expected[i].tokens);
        EXPECT_EQ(networks[i].bSecured, expected[i].bSecured);
        EXPECT_EQ(networks[i].signalClass, expected[i].signalClass);
        EXPECT_EQ(networks[i].bSaved, expected[i].bSaved);
    }
    EXPECT_TRUE(m_wrapper.IsNetworkInRange());
    const Json::Value sent = Last();
    EXPECT_EQ(sent["method"].asString(), "GET");
}

TEST_F(FitnessClient, ConnectSendsTheKeyByCapabilityAndDeleteTheSavedIds)
{
    Connect();
    // HomeNet is saved twice, once quoted and once bare, so a delete must send both 7 and 9 and
    // leave 4, which belongs to Other.
    const std::vector<Json::Value> saved = {Row({{"SSID", "\"HomeNet\""}, {"NID", 7}}),
                                            Row({{"SSID", "HomeNet"}, {"NID", 9}}),
                                            Row({{"SSID", "Other"}, {"NID", 4}})};
    Script({LoopbackHttpServer::Reply(
        "/vrk/wifiscan", 200,
        ScanReply({Row({{"SSID", "HomeNet"},
                        {"capability", "[WPA2-PSK-CCMP][WPS][ESS]"},
                        {"level", -60}}),
                   Row({{"SSID", "Old"}, {"capability", "[WEP]"}, {"level", -60}}),
                   Row({{"SSID", "Open"}, {"capability", ""}, {"level", -60}})},
                  saved))});
    m_wrapper.WifiScan();
    ASSERT_EQ(m_wrapper.WifiNetworks().size(), 3u);
    EXPECT_TRUE(m_wrapper.IsNetworkInRange());
    EXPECT_FALSE(m_wrapper.IsWifiConfigured()) << "a kept network in range is no connect";
    // The keys go in after the scan, because a scan rebuilds the list they are stored in.
    ASSERT_TRUE(m_wrapper.SetWifiKey(0, u"wpa key&1"));
    ASSERT_TRUE(m_wrapper.SetWifiKey(1, u"wepkey"));
    Script({LoopbackHttpServer::Reply("/vrk/wificonnect", 200, ""),
            LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({}, saved)),
            LoopbackHttpServer::Reply("/vrk/wifidelete", 200, "")});
    EXPECT_EQ(m_wrapper.WifiConnect(0), 0);
    Json::Value sent = Last();
    EXPECT_EQ(Form(sent, "ssid"), "HomeNet");
    // Only the security token is sent, without brackets and without ESS; its kind then decides the
    // key's field: shared_key for WPA2, wep_key with index 0 for WEP.
    EXPECT_EQ(Form(sent, "capability"), "WPA2-PSK-CCMP");
    EXPECT_EQ(Form(sent, "shared_key"), "wpa key&1");
    EXPECT_EQ(m_wrapper.WifiConnect(1), 0);
    sent = Last();
    EXPECT_EQ(Form(sent, "wep_key"), "wepkey");
    EXPECT_EQ(Form(sent, "wep_key_idx"), "0");
    EXPECT_EQ(m_wrapper.WifiConnect(2), 0);
    EXPECT_EQ(Form(Last(), "capability"), "None");
    EXPECT_EQ(m_wrapper.WifiConnect(3), -1);

    Script({LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({}, saved)),
            LoopbackHttpServer::Reply("/vrk/wifidelete", 200, "")});
    EXPECT_EQ(m_wrapper.WifiDelete(0), 0);
    const Json::Value requests = m_agent.Requests();
    // The first request reads the saved networks again to learn their ids; the two deletes follow,
    // one for each id.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(Form(requests[1], "network_id"), "7");
    EXPECT_EQ(Form(requests[2], "network_id"), "9");
    EXPECT_EQ(m_wrapper.WifiDelete(5), -1);

    Script({LoopbackHttpServer::Reply("/vrk/wificonnect", 500, "")});
    // An answer with status 500 is a refusal, 1, not a missing exchange, 2. Index 0 is still valid
    // here, so the delete above did not take the entry out of the list.
    EXPECT_EQ(m_wrapper.WifiConnect(0), 1);

    Script({LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({}, saved))});
    m_wrapper.WifiScan();
    EXPECT_FALSE(m_wrapper.IsNetworkInRange()) << "the rescan found nothing";
    EXPECT_TRUE(m_wrapper.IsWifiConfigured()) << "no scan undoes a connect";
}

TEST_F(FitnessClient, ThePasswordAndTheWifiKeysNeverReachTheLog)
{
    Connect();
    // Points at the library's live list, so lines logged by the commands below show up in it
    // without asking again.
    const std::vector<std::u16string>* lines = LoggedLines();
    ASSERT_NE(lines, nullptr);
    Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
            LoopbackHttpServer::Reply(
                "/vrk/wifiscan", 200,
                ScanReply(
                    {Row({{"SSID", "HomeNet"}, {"capability", "[WPA2-PSK-CCMP]"}, {"level", -60}})},
                    {})),
            LoopbackHttpServer::Reply("/vrk/wificonnect", 200, "")});
    std::int32_t error = 0;
    // Success is checked here and for the connect so that the secrets were really in use; commands
    // that failed early would prove nothing about the log.
    EXPECT_EQ(m_wrapper.AccountLogin({u"", u"runner@example.org", u"Pa55word-x"}, &error), 0);
    m_wrapper.WifiScan();
    ASSERT_TRUE(m_wrapper.SetWifiKey(0, u"Wifi-Key-9"));
    EXPECT_EQ(m_wrapper.WifiConnect(0), 0);
    // Without this an empty log would pass the loop below unnoticed.
    ASSERT_FALSE(lines->empty());
    for (const std::u16string& line : *lines)
    {
        EXPECT_EQ(line.find(u"Pa55word-x"), std::u16string::npos);
        EXPECT_EQ(line.find(u"Wifi-Key-9"), std::u16string::npos);
    }
}

TEST_F(FitnessClient, ADeleteThatDidNotReachThePhoneIsNotReportedDone)
{
    Connect();
    const std::string saved =
        ScanReply({Row({{"SSID", "HomeNet"}, {"capability", "[WPA2-PSK-CCMP]"}, {"level", -60}})},
                  {Row({{"SSID", "\"HomeNet\""}, {"NID", 7}})});
    Json::Value dropped = LoopbackHttpServer::Reply("/vrk/wifidelete", 200, "");
    dropped["drop"] = true;
    Json::Value unread = LoopbackHttpServer::Reply("/vrk/wifiscan", 200, saved);
    unread["drop"] = true;
    struct Case
    {
        const char* name;
        std::vector<Json::Value> rules;
        // The number of deletes expected to reach the agent: 0 when the ids could not be read, 1
        // when the delete itself went unanswered. The result is 2 both times.
        std::size_t deletes; // sent
    };
    const Case cases[] = {
        {"the saved networks could not be read", {unread}, 0},
        {"the delete was not answered",
         {LoopbackHttpServer::Reply("/vrk/wifiscan", 200, saved), dropped},
         1},
    };
    for (const Case& c : cases)
    {
        // A good scan comes first so that index 0 exists; otherwise the delete would end with -1
        // before any exchange. Scripting the case's rules afterwards also clears this scan from
        // the request log.
        Script({LoopbackHttpServer::Reply("/vrk/wifiscan", 200, saved)});
        m_wrapper.WifiScan();
        ASSERT_EQ(m_wrapper.WifiNetworks().size(), 1u) << c.name;
        Script(c.rules);
        EXPECT_EQ(m_wrapper.WifiDelete(0), 2) << c.name;
        std::size_t deletes = 0;
        for (const Json::Value& request : m_agent.Requests())
        {
            deletes += request["target"].asString() == "/vrk/wifidelete";
        }
        EXPECT_EQ(deletes, c.deletes) << c.name;
    }
}

TEST_F(FitnessClient, CommandsWhoseRecordCannotBeMadeFailUnsent)
{
    Connect();
    Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
            LoopbackHttpServer::Reply(
                "/vrk/wifiscan", 200,
                ScanReply({Row({{"SSID", "Open"}, {"capability", ""}, {"level", -60}})}, {})),
            LoopbackHttpServer::Reply("/vrk/wificonnect", 200, ""),
            LoopbackHttpServer::Reply("/vrk/wifidelete", 200, ""),
            LoopbackHttpServer::Reply("/vrk/musicsync", 200, ""),
            LoopbackHttpServer::Reply(
                "/vrk/devicelist", 200,
                "{\"device_list\":[{\"vorpen_email\":\"a@b.cd\",\"serial_no\":\"S1\","
                "\"imei\":\"I1\"}]}"),
            LoopbackHttpServer::Reply("/vrk/replacedevice", 200, "")});
    // Both lists are filled while records can still be made, so that the indexed commands below
    // fail for want of a record and not for a bad index.
    m_wrapper.WifiScan();
    ASSERT_EQ(m_wrapper.WifiNetworks().size(), 1u);
    ASSERT_TRUE(m_wrapper.GetDeviceList());
    const AccountCredentials who{u"", u"runner@example.org", u"pw"};
    struct Case
    {
        const char* name;
        std::function<bool()> failed; // with the failure value of the command
    };
    // In this order: the scan empties the network list and the device-list
    // read the device list, which the commands before them use.
    const Case cases[] = {
        {"AccountLogin",
         [&]
         {
             // Starts at 0 so that the 1 must have been written by the call.
             std::int32_t error = 0;
             return m_wrapper.AccountLogin(who, &error) == 1 && error == 1;
         }},
        {"AccountCreate",
         [&]
         {
             std::int32_t error = 0;
             return m_wrapper.AccountCreate(who, &error) == 1 && error == 1;
         }},
        {"WifiConnect", [&] { return m_wrapper.WifiConnect(0) == 2; }},
        {"WifiDelete", [&] { return m_wrapper.WifiDelete(0) == 2; }},
        {"BeginMusicSync", [&] { return !m_wrapper.BeginMusicSync(); }},
        {"EndMusicSync", [&] { return !m_wrapper.EndMusicSync(); }},
        {"ReplaceDevice", [&] { return m_wrapper.ReplaceDevice(0) == 1; }},
        {"GetDeviceList",
         [&] { return !m_wrapper.GetDeviceList() && m_wrapper.DeviceList().empty(); }},
        {"WifiScan",
         [&]
         {
             m_wrapper.WifiScan();
             return m_wrapper.WifiNetworks().empty();
         }},
    };
    for (const Case& c : cases)
    {
        // The count is taken anew for each command, as the log still holds the two requests made
        // during the setup.
        const auto sent = m_agent.Requests().size();
        g_failRecords = true;
        const bool failed = c.failed();
        // Switched off before the checks, so that a failure applies to one command only and cannot
        // spill into later ones.
        g_failRecords = false;
        EXPECT_TRUE(failed) << c.name;
        EXPECT_EQ(m_agent.Requests().size(), sent) << c.name << ": nothing goes without its record";
    }
    // The scan reply held no saved network and the connect failed, so nothing may have set this.
    EXPECT_FALSE(m_wrapper.IsNetworkInRange());
}

TEST(FitnessEmail, AddressCheck)
{
    const std::pair<const char16_t*, bool> cases[] = {
        {u"a@b.c", true},        {u"runner.one@mail.example.org", true},
        {u"a@bc", false},        {u"a.@b.c", false},
        {u"a@.bc", false},       {u"a@b.c.", false},
        {u"a@b.c.d.e.f", false}, {u"a@b@c.d", false},
        {u"a@bc", false},        {u"a@b", false},
        {u"_a@b.c", false},      {u"a b@c.d", false},
    };
    for (const auto& [text, valid] : cases)
    {
        EXPECT_EQ(CQuillonWrapper::IsValidEmailAddress(text), valid)
            << std::string(text, text + std::char_traits<char16_t>::length(text));
    }
}
} // namespace
