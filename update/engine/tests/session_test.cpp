// Whole update sessions through the engine's exports, against the simulated
// update server and the phone's agent on a loopback server.

#include "lib/helperbase/Crypt.h"
#include "lib/helperbase/MD5Checksum.h"
#include "testing/net/phone_services.h"
#include "testing/net/update_server.h"
#include "update/engine/Firmlift.h"
#include "update/engine/FirmliftApp.h"
#include "update/engine/ServerLog.h"
#include "update/engine/tests/RecordingDialogHost.h"
#include "update/engine/tests/engine_fixture.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

using namespace Firmlift;
using namespace firmlift_test;
using corvana::testing::Base64Decode;
using corvana::testing::LoopbackHttpServer;
using corvana::testing::SimulatedUpdateServer;

namespace
{
// RunSession spells the same text again for the session it starts, and the two must stay equal:
// removal and arrival are reported under this name.
constexpr const char* kPhone = "phone-1";

// What the phone and the server do in one session.
struct Phone
{
    // The defaults describe a session that succeeds: the phone starts on configuration 2 of the
    // matrix and comes back on configuration 3. A test changes only what its case is about.
    std::string version = "plat.4.5.7.X100";
    std::string versionAfter = "plat.4.5.9.X100";
    int battery = 80;
    // 2 GiB as the text the agent sends, far more than the case of low memory gives, which is 100
    // MiB.
    std::string freeBytes = "2147483648";
    std::string result = "success";
    bool leavesAfterTrigger = true;
    bool comesBack = true;
    bool wrongDigest = false;
    bool serverFails = false;
    int cancelOn = 0; // the dialog whose showing the user answers with cancel
    bool cancelWhenMemoryLow = false;
    std::string suiteNeeded = "00.00.00";
    bool agentBusyFails = false;    // the update service's status cannot be read
    bool cancelAfterStatus = false; // the user cancels once it was asked
    bool slowToAccept = false;      // the user takes seconds over the offer
    double postSeconds = 0;         // how long the agent takes over the upload and the trigger
    std::string package = "vx200_update.zip"; // the package's name in the matrix
};

// RunSession scripts both servers from m_phone and starts the engine's check on one thread, while
// DrivePhone on another plays the phone and, in some cases, the user. The dialog host answers the
// engine's dialogs and notes their order in m_shown. Set m_phone before RunSession and leave it
// alone until that returns, because these threads read it without a lock.
class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_package = m_root.Root() / "vx200_update.zip";
        std::string bytes(1048576, '\0');
        // The bytes vary along the file: the first three are 0, 247 and 238. A block that is lost
        // or moved on the way therefore shows when the upload is compared with the file.
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            bytes[i] = static_cast<char>((i * 7919) >> 5);
        }
        WriteText(m_package, bytes);
        WriteEngineSettings({{"EndPointURL", m_server.EndPoint()},
                             {"InternetCheckURL", m_server.Url("/online")},
                             {"Version", "3.2.1"},
                             {"DefaultCheckCycle", "7"},
                             {"VorlisLogBaseURL", m_server.Url("/logs")}});
        // The waits are generous limits that a good session does not use up, since DrivePhone has
        // the phone back after about 200 ms. The pauses are cut to 10 or 20 ms so that retries do
        // not slow the tests.
        SessionTimings timings;
        timings.removalWaitMs = 10000;
        timings.reconnectWaitMs = 20000;
        timings.retryPauseMs = 20;
        timings.internetRetryPauseMs = 20;
        timings.kickOffDelayMs = 10;
        timings.workerExitWaitMs = 20000;
        App().Machine().SetTimings(timings);
        SetDialogHostFactory(
            [this](void*)
            {
                return std::make_unique<CRecordingDialogHost>(
                    [this](int key)
                    {
                        {
                            // The lock covers only the note in m_shown. It is released before the
                            // answer is worked out, so the slow answer below does not block a
                            // reader of the list.
                            std::lock_guard guard(m_lock);
                            m_shown.push_back(key);
                        }
                        // Looked at first, so a cancel set for the offer wins over the acceptance
                        // below.
                        if (key == m_phone.cancelOn)
                        {
                            return std::vector<int>{UPGRADE_MSG_USER_CANCEL};
                        }
                        if (key == enumDialog_UpdateAvailable)
                        {
                            if (m_phone.slowToAccept)
                            {
                                // Longer than the 3000 ms for which the worker left behind by the
                                // session before waits for the phone, so that wait runs out while
                                // this offer is still open.
                                std::this_thread::sleep_for(std::chrono::seconds(5));
                            }
                            return std::vector<int>{UPGRADE_MSG_USER_OK};
                        }
                        return CRecordingDialogHost::CloseAnswer(key);
                    });
            });
    }

    // The factory captures this fixture. Left in place, it would point to a destroyed object once
    // the test is over.
    void TearDown() override { SetDialogHostFactory({}); }

    // Builds the agent's replies, the update server's replies and the matrix from m_phone. It must
    // run after SetUp, which writes the package that the matrix takes its digest from, and after a
    // Reset of the servers, which is why RunSession calls it.
    void Script()
    {
        const Phone& p = m_phone;
        Json::Value agent(Json::arrayValue);
        Json::Value header(Json::arrayValue);
        Json::Value pair(Json::arrayValue);
        // The VRK version in the session log comes from this header: "VRK-API/2.3" appears there
        // as "VRK:2.3".
        pair.append("Server");
        pair.append("VRK-API/2.3");
        header.append(pair);
        agent.append(LoopbackHttpServer::Reply("/vrk/meta", 200, "", header));
        auto device = [](const std::string& version)
        {
            return "{\"DeviceVersion\": {\"Media Version\": \"M1\", \"Build ID\": \"B7\", "
                   "\"Vorlis Version\": \"" +
                   version + "\", \"Device ID\": \"A1000042B3C4D5\", \"Model\": \"VX-200\"}}";
        };
        Json::Value first = LoopbackHttpServer::Reply("/vrk/devstatus?c=1", 200, device(p.version));
        // Served once, after which the entry below answers with the new version. This is how the
        // phone appears updated, and it means the engine may ask for this status only once before
        // the update; a second question would already get the new version.
        first["times"] = 1;
        agent.append(first);
        agent.append(LoopbackHttpServer::Reply("/vrk/devstatus?c=1", 200, device(p.versionAfter)));
        agent.append(LoopbackHttpServer::Reply(
            "/vrk/devstatus?c=2", 200, "{\"BatteryLevel\": " + std::to_string(p.battery) + "}"));
        agent.append(LoopbackHttpServer::Reply("/vrk/devstatus?c=4&p=/data", 200,
                                               "/data: 8G total, 1G used, " + p.freeBytes));
        // The 404 stands for an update service whose status cannot be read.
        agent.append(LoopbackHttpServer::Reply(
            "/vrk/upgrade?c=1&to=5000", p.agentBusyFails ? 404 : 200, "{\"status\": \"free\"}"));
        agent.append(LoopbackHttpServer::Reply("/vrk/upgrade?c=2", 200,
                                               "{\"status\": \"" + p.result + "\"}"));
        agent.append(LoopbackHttpServer::Reply("/vrk/upgrade?c=6", 200, "install log"));
        // Answers the posts, that is the upload and the trigger. The delay holds them open long
        // enough for a cancel to arrive in the middle.
        Json::Value posts = LoopbackHttpServer::Reply("/vrk/upgrade", 200, "{\"status\": \"ok\"}");
        posts["delay"] = p.postSeconds;
        agent.append(posts);
        m_agent.Script(agent);

        Json::Value server(Json::arrayValue);
        server.append(LoopbackHttpServer::Reply("/online", 200, "ok"));
        // Only the query fails. The Internet check still gets its answer, so the engine has to
        // report the server as down.
        if (p.serverFails)
        {
            server.append(LoopbackHttpServer::Reply("/qnl", 500, "Internal Server Error"));
        }
        // Served from the same file that MatrixText computes the digest of, so a download passes
        // its check unless the case asks for a wrong digest.
        Json::Value package;
        package["path"] = "/packages/vx200_update.zip";
        package["body_file"] = m_package.string();
        server.append(package);
        m_server.Script(server);

        Json::Value matrices(Json::arrayValue);
        matrices.append(SimulatedUpdateServer::Matrix("plat.4.5", {"acme.xml"}, {MatrixText()}));
        m_server.SetMatrices(matrices);
    }

    // The URL stays the same whatever name the package is given, so a test of odd names changes
    // only the name in the matrix and the download itself would still work.
    std::string MatrixText()
    {
        const Phone& p = m_phone;
        MatrixModel model;
        model.configs = {{1, "plat.4.5.5"}, {2, "plat.4.5.7"}, {3, "plat.4.5.9"}};
        model.latest = 3;
        model.from = 2;
        model.xkVersion = p.suiteNeeded;
        model.package = p.package;
        model.url = m_server.Url("/packages/vx200_update.zip");
        // The wrong digest has the usual 32 characters, so it is the comparison with the package
        // that fails and not the form of the digest.
        model.md5 = p.wrongDigest ? std::string(32, '0') : *CMD5Checksum::GetMD5(m_package);
        return MatrixXml("Acme Mobile", "311480", {model}, "ACME");
    }

    // Returns the last multipart body the agent received, known by its boundary at the start, or
    // an empty text when no package was sent. Tests use the empty result to show that nothing
    // reached the phone.
    std::string UploadedBody()
    {
        std::string uploaded;
        for (const auto& request : m_agent.Requests())
        {
            const std::string body = Base64Decode(request["body_b64"].asString());
            if (body.find("--SimpleBoundary") == 0)
            {
                uploaded = body;
            }
        }
        return uploaded;
    }

    // The phone: leaves once the update is triggered and comes back.
    void DrivePhone(std::future<int>& session)
    {
        bool left = false;
        bool cancelled = false;
        // The wait doubles as the pause between two looks at the agent's requests, and it ends the
        // loop as soon as the session is over.
        while (session.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        {
            if (m_phone.cancelAfterStatus && !cancelled)
            {
                for (const auto& request : m_agent.Requests())
                {
                    // Stays true once the status request is seen, so the cancel below is sent only
                    // once.
                    cancelled =
                        cancelled || request["target"].asString() == "/vrk/upgrade?c=1&to=5000";
                }
                if (cancelled)
                {
                    // Gives the engine's worker time to take the failed reply and begin its wait
                    // for the phone, which is the point at which the cancel should find it.
                    usleep(300000);
                    App().Machine().HandleMessage(UPGRADE_MSG_USER_CANCEL);
                }
            }
            // This case is driven by the state and not by a dialog, because no dialog for low
            // memory appears in the recorded list.
            if (m_phone.cancelWhenMemoryLow &&
                App().Machine().CurrentStateId() == UpgradeStateMemoryLow)
            {
                App().Machine().HandleMessage(UPGRADE_MSG_USER_CANCEL);
            }
            // The phone leaves at most once in a session. After that, the loop only waits for the
            // end and for the cancels above.
            if (left || !m_phone.leavesAfterTrigger)
            {
                continue;
            }
            for (const auto& request : m_agent.Requests())
            {
                // The trigger is the post whose body begins with "c=4&". The package upload goes
                // to the same agent but begins with its boundary, so the phone does not leave
                // during the upload.
                if (Base64Decode(request["body_b64"].asString()).find("c=4&") == 0)
                {
                    left = true;
                }
            }
            if (left)
            {
                // Removal is reported before arrival with a short gap between them, as when a
                // phone restarts. When the phone is not to come back, only the removal is reported
                // and the engine's wait for it has to run out.
                FWLNetworkUSBRemoval(kPhone);
                usleep(200000);
                if (m_phone.comesBack)
                {
                    FWLNetworkUSBArrival("127.0.0.1", kPhone);
                }
            }
        }
    }

    int RunSession()
    {
        Script();
        // The policy matters: a deferred call would run only when its result is fetched, and the
        // waits below would never see it ready.
        std::future<int> session =
            std::async(std::launch::async,
                       []
                       {
                           // A writable array with the text of kPhone; DrivePhone's reports must
                           // name the same phone.
                           char id[] = "phone-1";
                           return FWLCheckUpgradeAvailability(nullptr, "127.0.0.1", id);
                       });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        std::thread phone([&] { DrivePhone(session); });
        if (session.wait_until(deadline) != std::future_status::ready)
        {
            ADD_FAILURE() << "the session did not end";
            // Ends the whole test program at once. Returning would hang, because the future of
            // std::async waits for its task when it is destroyed, and the phone's thread would
            // still be running.
            _exit(1);
        }
        // Joined before get, because get empties the future that DrivePhone is still polling.
        phone.join();
        return session.get();
    }

    // Returns a copy taken under the lock, since the dialog host adds to the list from the
    // engine's side.
    std::vector<int> Shown()
    {
        std::lock_guard guard(m_lock);
        return m_shown;
    }

    // The fields of the session logs the server received.
    std::vector<std::vector<std::string>> SessionLogs()
    {
        std::vector<std::vector<std::string>> logs;
        for (const auto& upload : m_server.Uploads())
        {
            if (upload["kind"].asString() != "session")
            {
                continue;
            }
            std::string text = Base64Decode(upload["text_b64"].asString());
            // Only the first line is decrypted, without its plain line end. One upload therefore
            // gives one set of fields.
            text = CCrypt::Decrypt(std::string_view(text).substr(0, text.find("\r\n")));
            logs.push_back(LogFields(text));
        }
        return logs;
    }

    // Finds the field through kLineOrder, as the log's own test does. A position past the last
    // field throws and does not read beyond the list.
    static std::string Member(const std::vector<std::string>& fields, int member)
    {
        const auto at =
            std::find(CServerLog::kLineOrder.begin(), CServerLog::kLineOrder.end(), member) -
            CServerLog::kLineOrder.begin();
        return fields.at(static_cast<std::size_t>(at));
    }

    std::filesystem::path DataFolder() const { return Firmlift::DataFolder(); }

    corvana::testing::ScopedRoot m_root{true};
    SimulatedUpdateServer m_server;
    // The simulated phone's agent, scripted by each test.
    corvana::testing::PhoneServices m_services{corvana::testing::PhoneServices::kAgent};
    // A reference into m_services, so it has to be declared after it; members are built in the
    // order of their declaration.
    LoopbackHttpServer& m_agent = m_services.Agent();
    std::filesystem::path m_package;
    Phone m_phone;
    // Guards m_shown only.
    std::mutex m_lock;
    std::vector<int> m_shown;
};

// The list of dialogs is compared whole, so a missing, repeated or extra dialog fails the test.
// The log must carry both versions, which shows that the status was read again after the phone
// came back.
TEST_F(SessionTest, UpdateFoundAndApplied)
{
    ASSERT_EQ(0, RunSession());
    EXPECT_EQ(
        (std::vector<int>{enumDialog_CheckForUpdate, enumDialog_UpdateAvailable,
                          enumDialog_DeviceCheck, enumDialog_DownloadFile, enumDialog_UploadFile,
                          enumDialog_UpdateDevice, enumDialog_UpdateSuccessful}),
        Shown());
    // The package reached the phone whole.
    EXPECT_NE(std::string::npos, UploadedBody().find(ReadText(m_package)));
    const auto logs = SessionLogs();
    ASSERT_EQ(1u, logs.size());
    ASSERT_EQ(45u, logs[0].size());
    EXPECT_EQ("PASS", Member(logs[0], 4));
    EXPECT_EQ("VX-200", Member(logs[0], 0));
    EXPECT_EQ("A1000042B3C4D5 / phone-1", Member(logs[0], 1));
    EXPECT_EQ("plat.4.5.7.X100", Member(logs[0], 6));
    EXPECT_EQ("plat.4.5.9.X100", Member(logs[0], 7));
    EXPECT_EQ("2", Member(logs[0], 19));
    EXPECT_EQ("3", Member(logs[0], 20));
    // Only the beginning is compared, because this test sets no driver version. 3.2.1 is the
    // Version setting written in SetUp.
    EXPECT_EQ(0u, Member(logs[0], 16).find("FWL:3.2.1;VRK:2.3;DD"));
    // Nothing is left to upload, and the session can start again.
    EXPECT_TRUE(std::filesystem::is_empty(DataFolder() / "ServerLog"));
    EXPECT_EQ(UpgradeStateInit, App().Machine().CurrentStateId());
}

// Configuration 3 is the latest, so there is nothing to offer. The finished check is stamped,
// which makes the next one due only after the cycle of 7 days, and no session log is sent.
TEST_F(SessionTest, NoUpdateWritesTheCheckStamp)
{
    m_phone.version = "plat.4.5.9.X100";
    ASSERT_EQ(0, RunSession());
    EXPECT_EQ((std::vector<int>{enumDialog_CheckForUpdate, enumDialog_UpdateNotAvailable}),
              Shown());
    EXPECT_TRUE(SessionLogs().empty());
    EXPECT_FALSE(IsTimeToCheck(kPhone));
}

// Each row changes one thing in a good session and gives the last dialogs and the result in the
// log. A null result means that no log may arrive: that holds for sessions that end during the
// check or with the offer declined, while later endings are logged as PASS or FAIL.
TEST_F(SessionTest, SessionsThatEndEarly)
{
    struct Case
    {
        const char* what;
        Phone phone;
        std::vector<int> ending; // the last dialogs shown
        const char* result;      // the session log's result, or none
    };
    // Starts from a default Phone and applies one change, so a row shows only how it differs from
    // a session that succeeds.
    auto with = [](auto change)
    {
        Phone phone;
        change(phone);
        return phone;
    };
    const Case cases[] = {
        {"battery too low",
         with([](Phone& p) { p.battery = 10; }),
         {enumDialog_DeviceCheck, enumDialog_BatteryLow, enumDialog_UpdateCancelled},
         "FAIL"},
        {"memory too low",
         with(
             [](Phone& p)
             {
                 // 104857600 is 100 MiB, too little for this model. The cancel is needed as well,
                 // because the session stays in the low-memory state until the user answers.
                 p.freeBytes = "104857600";
                 p.cancelWhenMemoryLow = true;
             }),
         {enumDialog_DeviceCheck, enumDialog_UpdateCancelled},
         "FAIL"},
        {"download fails its check",
         with([](Phone& p) { p.wrongDigest = true; }),
         {enumDialog_DownloadFile, enumDialog_DownloadFailed, enumDialog_UpdateCancelled},
         "FAIL"},
        {"server fails",
         with([](Phone& p) { p.serverFails = true; }),
         {enumDialog_CheckForUpdate, enumDialog_ServerDown},
         nullptr},
        {"the PC suite is too old",
         with([](Phone& p) { p.suiteNeeded = "10.2.1"; }),
         {enumDialog_LiveUpdateRequired, enumDialog_UpdateCancelled},
         "FAIL"},
        {"update declined",
         with([](Phone& p) { p.cancelOn = enumDialog_UpdateAvailable; }),
         {enumDialog_CheckForUpdate, enumDialog_UpdateAvailable},
         nullptr},
        {"cancel while checking",
         with([](Phone& p) { p.cancelOn = enumDialog_CheckForUpdate; }),
         {enumDialog_CheckForUpdate},
         nullptr},
        {"cancel while downloading",
         with([](Phone& p) { p.cancelOn = enumDialog_DownloadFile; }),
         {enumDialog_DownloadFile, enumDialog_UpdateCancelled},
         "FAIL"},
        // Once the package goes to the phone the update runs to its end.
        {"cancel while uploading",
         with(
             [](Phone& p)
             {
                 p.cancelOn = enumDialog_UploadFile;
                 // Keeps the post open for a second, so the cancel comes while the package is on
                 // its way and is seen to have no effect.
                 p.postSeconds = 1;
             }),
         {enumDialog_UploadFile, enumDialog_UpdateDevice, enumDialog_UpdateSuccessful},
         "PASS"},
        {"cancel while the phone updates",
         with(
             [](Phone& p)
             {
                 p.cancelOn = enumDialog_UpdateDevice;
                 p.postSeconds = 1;
             }),
         {enumDialog_UpdateDevice, enumDialog_UpdateSuccessful},
         "PASS"},
        {"phone reports a failed update",
         with([](Phone& p) { p.result = "fail"; }),
         {enumDialog_UpdateDevice, enumDialog_UpdateFailed},
         "FAIL"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_phone = c.phone;
        {
            std::lock_guard guard(m_lock);
            m_shown.clear();
        }
        m_server.Reset();
        // The old requests have to go: DrivePhone would find the last case's trigger among them
        // and report the phone as removed straight away.
        m_agent.Reset();
        ASSERT_EQ(0, RunSession());
        const auto shown = Shown();
        // Without this check a shorter list would put the start of the range below before the
        // beginning of the list.
        ASSERT_GE(shown.size(), c.ending.size());
        EXPECT_EQ(c.ending,
                  std::vector<int>(shown.end() - static_cast<long>(c.ending.size()), shown.end()));
        const auto logs = SessionLogs();
        if (c.result)
        {
            ASSERT_EQ(1u, logs.size());
            EXPECT_EQ(c.result, Member(logs[0], 4));
        }
        else
        {
            EXPECT_TRUE(logs.empty());
        }
        // No package is left behind that failed or was not sent.
        EXPECT_FALSE(std::filesystem::exists(DataFolder() / "Firmwares" / "vx200_update.zip"));
        // The machine is shared by all sessions in the program, so a case that left it in another
        // state would disturb the next one.
        EXPECT_EQ(UpgradeStateInit, App().Machine().CurrentStateId());
    }
}

// Settings that name no update server (the shipped file, before the
// packager or the administrator sets it): the check asks no server and the
// person is told that none is set, not that the Internet or the server is down.
TEST_F(SessionTest, WithoutAnUpdateServerTheCheckSaysNoneIsSet)
{
    // One setting is empty in each row and the other is valid, so each is shown to be enough on
    // its own to stop the check.
    const std::map<std::string, std::string> unset[] = {
        {{"EndPointURL", ""}, {"InternetCheckURL", m_server.Url("/online")}},
        {{"EndPointURL", m_server.EndPoint()}, {"InternetCheckURL", ""}},
    };
    for (const auto& settings : unset)
    {
        // The map is sorted by key, so the first entry is EndPointURL in both rows, and its value
        // tells which of the two is unset.
        SCOPED_TRACE(settings.begin()->second.empty() ? "no EndPointURL" : "no InternetCheckURL");
        WriteEngineSettings(settings);
        {
            std::lock_guard guard(m_lock);
            m_shown.clear();
        }
        m_server.Reset();
        ASSERT_EQ(0, RunSession());
        EXPECT_EQ((std::vector<int>{enumDialog_CheckForUpdate, enumDialog_ServerDown}), Shown());
        // Not even the Internet check may be sent, although the server is running and would answer
        // it.
        EXPECT_EQ(m_server.Requests().size(), 0u);
        EXPECT_EQ(UpgradeStateInit, App().Machine().CurrentStateId());
    }
}

// A worker that the user's cancel left waiting for the phone ends during
// the next session: it may not move that session.
TEST_F(SessionTest, AWorkerLeftBehindCannotMoveTheNextSession)
{
    // The times are chosen to make the overlap. The cancelled session gives up on its worker after
    // 100 ms, the worker goes on waiting for the phone for 3000 ms, and the next session's user
    // takes five seconds over the offer. The worker therefore ends while the second session is
    // waiting for an answer.
    SessionTimings timings = App().Machine().Timings();
    const SessionTimings saved = timings;
    timings.removalWaitMs = 3000;
    timings.checkExitWaitMs = 100;
    App().Machine().SetTimings(timings);
    m_phone.agentBusyFails = true;
    m_phone.cancelAfterStatus = true;
    ASSERT_EQ(0, RunSession());
    EXPECT_EQ(std::vector<int>{enumDialog_CheckForUpdate}, Shown());
    // The next session's phone gets the usual time to leave after the trigger.
    App().Machine().SetTimings(saved);

    // Goes back to the defaults, so the second session has a working update service and no cancel.
    // Only the slow acceptance is added.
    m_phone = Phone();
    m_phone.slowToAccept = true;
    {
        std::lock_guard guard(m_lock);
        m_shown.clear();
    }
    m_agent.Reset();
    m_server.Reset();
    // The second session has to pass through the full list of a successful update. A message from
    // the old worker that got through would cut the list short or add a dialog.
    ASSERT_EQ(0, RunSession());
    EXPECT_EQ(
        (std::vector<int>{enumDialog_CheckForUpdate, enumDialog_UpdateAvailable,
                          enumDialog_DeviceCheck, enumDialog_DownloadFile, enumDialog_UploadFile,
                          enumDialog_UpdateDevice, enumDialog_UpdateSuccessful}),
        Shown());
    App().Machine().SetTimings(saved);
}

// Offline the matrix and the package are those on the PC: a package that
// fails its check is fetched again, never sent.
TEST_F(SessionTest, OfflineSendsOnlyAPackageThatPassesItsCheck)
{
    WriteEngineSettings({{"EndPointURL", m_server.EndPoint()},
                         {"InternetCheckURL", m_server.Url("/online")},
                         {"OfflineMode", "1"},
                         {"DefaultCheckCycle", "7"}});
    // The matrix is put on the PC by hand, with the digest of the real package, while the file
    // stored next under the package's name has other content. The engine has to notice the
    // difference and download the package.
    StoreMatrixFile(DataFolder(), "acme.xml", MatrixText());
    WriteText(DataFolder() / "Firmwares" / "vx200_update.zip", "not the package");
    ASSERT_EQ(0, RunSession());
    ASSERT_FALSE(Shown().empty());
    // Only the last dialog is checked; what matters here is that the session still succeeds with
    // the package downloaded again.
    EXPECT_EQ(enumDialog_UpdateSuccessful, Shown().back());
    const std::string uploaded = UploadedBody();
    EXPECT_NE(std::string::npos, uploaded.find(ReadText(m_package)));
    EXPECT_EQ(std::string::npos, uploaded.find("not the package"));
}

// The package's name comes from the matrix: only a plain name of the package
// folder is taken, whatever the digest; nothing outside the folder is
// written or removed, and the session ends without an update.
TEST_F(SessionTest, APackageNameThatLeavesThePackageFolderIsRefused)
{
    const std::filesystem::path probe = m_root.Root() / "escape_probe.zip";
    // The subfolder exists beforehand, so a name such as "sub/escape_probe.zip" could really be
    // written there. That makes the later check for an empty folder meaningful.
    const std::filesystem::path inside = DataFolder() / "Firmwares" / "sub";
    std::filesystem::create_directories(inside);
    // The names cover a path that leads exactly to the probe, steps up to parent folders, an
    // absolute path, a subfolder with either separator, drive letters with and without a
    // separator, and the two dot names. Backslashes and drive letters must be refused on any
    // platform, even where they are ordinary characters in a file name.
    const std::string names[] = {
        std::filesystem::relative(probe, DataFolder() / "Firmwares").string(),
        "../../../escape_probe.zip",
        "../escape_probe.zip",
        probe.string(),
        "sub/escape_probe.zip",
        "sub\\escape_probe.zip",
        "C:\\escape_probe.zip",
        "C:escape_probe.zip",
        "..",
        "."};
    for (const std::string& name : names)
    {
        // Both digests are needed because they lead to different file work: a matching one would
        // let the package be kept, a wrong one would have the failed file removed.
        for (const bool wrongDigest : {false, true})
        {
            SCOPED_TRACE(name + (wrongDigest ? " with a wrong digest" : " with its digest"));
            // Written anew for each round, so a change made in one round cannot show up as the
            // failure of another.
            WriteText(probe, "outside file");
            m_phone = Phone();
            m_phone.package = name;
            m_phone.wrongDigest = wrongDigest;
            {
                std::lock_guard guard(m_lock);
                m_shown.clear();
            }
            m_server.Reset();
            m_agent.Reset();
            ASSERT_EQ(0, RunSession());
            // A refused name ends like a check that found nothing: the user gets no offer and
            // nothing is uploaded.
            EXPECT_EQ((std::vector<int>{enumDialog_CheckForUpdate, enumDialog_UpdateNotAvailable}),
                      Shown());
            EXPECT_EQ("outside file", ReadText(probe));
            EXPECT_TRUE(std::filesystem::is_empty(inside));
            EXPECT_TRUE(UploadedBody().empty());
            EXPECT_EQ(UpgradeStateInit, App().Machine().CurrentStateId());
        }
    }
}

// The phone leaves after the trigger and no arrival follows. The session must end by itself with a
// failed update once the wait for the phone runs out, and not hang.
TEST_F(SessionTest, PhoneThatNeverComesBack)
{
    m_phone.comesBack = false;
    SessionTimings timings = App().Machine().Timings();
    // This wait is used up in full here, so it is cut from 20000 ms to keep the test short.
    timings.reconnectWaitMs = 1500;
    App().Machine().SetTimings(timings);
    ASSERT_EQ(0, RunSession());
    const auto shown = Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(enumDialog_UpdateFailed, shown.back());
    // Puts back the value from SetUp, because the machine outlives this fixture.
    timings.reconnectWaitMs = 20000;
    App().Machine().SetTimings(timings);
}
} // namespace
