// The updater's pieces below its flows: downloads, the configuration
// documents, version comparison, the device list and the local web
// service exchange.

#include "helper/updater/FilesUpdate.h"
#include "helper/updater/InstallUpdate.h"
#include "helper/updater/LDVComm.h"
#include "helper/updater/Process.h"
#include "helper/updater/TOV.h"
#include "helper/updater/UpdaterLog.h"
#include "helper/updater/UtilityHttpWeb.h"
#include "helper/updater/UtilityXML.h"
#include "helper/updater/tests/updater_fixture.h"
#include "lib/helperbase/Crypt.h"
#include "lib/helperbase/RegListFile.h"
#include "platform/config/profile.h"
#include "platform/net/local_socket.h"
#include "platform/sync/file_lock.h"
#include "testing/child_process.h"
#include "testing/other_users.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace updater_testing;

namespace
{
class Downloads : public UpdaterTest
{
};

// Runs each scripted reply against a target that already holds "old". A download that returns 1
// must have replaced the text, and one that returns 0 must have left it as it was.
TEST_F(Downloads, OnlyAWholeBodyReplacesTheFile)
{
    struct Case
    {
        const char* what;
        Json::Value rule;
        int expected;
        const char* content; // of the target afterwards
    };
    // Adds the path and body shared by the cases, so that each case sets only what makes its reply
    // different.
    auto rule = [](Json::Value value)
    {
        value["path"] = "/file.bin";
        value["body"] = "0123456789";
        return value;
    };
    Json::Value whole = rule(Json::Value(Json::objectValue));
    Json::Value truncated = rule(Json::Value(Json::objectValue));
    truncated["truncate"] = 4;
    Json::Value noLength = rule(Json::Value(Json::objectValue));
    // Without a Content-Length there is nothing to measure the body against, so this reply counts
    // as whole.
    noLength["no_length"] = true;
    Json::Value missing = rule(Json::Value(Json::objectValue));
    missing["status"] = 404;
    const Case cases[] = {
        {"whole body", whole, 1, "0123456789"},
        {"broken off under its Content-Length", truncated, 0, "old"},
        {"no Content-Length", noLength, 1, "0123456789"},
        {"404", missing, 0, "old"},
    };
    for (const Case& c : cases)
    {
        Json::Value rules(Json::arrayValue);
        rules.append(c.rule);
        server.Script(rules);
        // Written again for each case: the text left by a successful case would otherwise be taken
        // for the result of the next.
        WriteText(File("target.bin"), "old");
        EXPECT_EQ(UtilityHttpWeb::DownloadBinaryFile(server.Url("/file.bin"), File("target.bin"),
                                                     nullptr, 0),
                  c.expected)
            << c.what;
        EXPECT_EQ(ReadText(File("target.bin")), c.content) << c.what;
        // The partial file must be gone after a failure as well as after a success.
        EXPECT_FALSE(std::filesystem::exists(File(".target.bin.part"))) << c.what;
    }
}

// The server speaks plain HTTP on the port that the https address names. A download that ignored
// the scheme would therefore succeed and store "plain".
TEST_F(Downloads, AnHttpsAddressIsNotFetchedAsPlainHttp)
{
    Json::Value rules(Json::arrayValue);
    rules.append(corvana::testing::LoopbackHttpServer::Reply("/file.bin", 200, "plain"));
    server.Script(rules);
    const std::string secure = "https://127.0.0.1:" + std::to_string(server.Port()) + "/file.bin";
    EXPECT_EQ(UtilityHttpWeb::DownloadBinaryFile(secure, File("file.bin"), nullptr, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(File("file.bin")));
    std::string host;
    std::string path;
    // The port stays with the host and the query stays with the path.
    ASSERT_TRUE(UtilityHttpWeb::CrackUrlUtil("https://example.com:8443/a/b?c=d", host, path));
    EXPECT_EQ(host, "example.com:8443");
    EXPECT_EQ(path, "/a/b?c=d");
}

class Documents : public UpdaterTest
{
};

TEST_F(Documents, ScrambledFilesAreCheckedBeforeTheyAreRead)
{
    const std::string xml = RoutingEngineXml(7, "http://x/" + std::string(600, 'v'), true);
    WriteText(File("RoutingEngine.wpx"), Scrambled(xml));
    UtilityXML document;
    ASSERT_TRUE(document.InitializeEncXMLDocument(File("RoutingEngine.wpx")));
    EXPECT_FALSE(document.InitializeEncXMLDocument(File("RoutingEngine.wpx")))
        << "one document at a time";
    std::string url;
    ASSERT_TRUE(document.GetNodeValue("/CONFIG/SETTING/ROUTING_VERSION_URL", nullptr, &url));
    EXPECT_EQ(url.size(), 609u) << "a long node text is read whole";
    int number = 0;
    ASSERT_TRUE(document.GetNodeValue("/CONFIG/VERSION", &number, nullptr));
    EXPECT_EQ(number, 7);
    // The loop below needs a released document: with one still open, InitializeEncXMLDocument
    // would refuse for that reason alone and the bad contents would prove nothing.
    document.ReleaseDocument();
    EXPECT_EQ(GetConfigVersion(), "7");
    EXPECT_TRUE(IsDriverCheckEnabled());

    std::string damaged = Scrambled(xml);
    // Inverting every bit is certain to change the byte, whatever the scrambling put there.
    damaged[100] = static_cast<char>(~damaged[100]);
    // One content has the right length but a wrong byte, one is short and one is empty. All of
    // them must be refused, both by the check alone and on opening.
    for (const std::string& content : {damaged, std::string("0123456789"), std::string()})
    {
        WriteText(File("RoutingEngine.wpx"), content);
        EXPECT_FALSE(UtilityXML::DecryptXML(File("RoutingEngine.wpx"))) << content.size();
        EXPECT_FALSE(document.InitializeEncXMLDocument(File("RoutingEngine.wpx")))
            << content.size();
        // A file that cannot be read gives an empty version and a driver check that is off, not
        // the values read before.
        EXPECT_EQ(GetConfigVersion(), "");
        EXPECT_FALSE(IsDriverCheckEnabled());
    }
}

TEST(Versions, ComparePartByPartAsNumbers)
{
    // Single digits are padded to two and the prefix goes in front.
    EXPECT_EQ(NormalizeVersion("1.2.3", "DD"), "DD01.02.03");
    EXPECT_EQ(NormalizeVersion("1.10.2", "AP"), "AP01.10.02");
    // A text that already has the prefix does not get it twice; its first part stays as it is, and
    // only the later part is padded.
    EXPECT_EQ(NormalizeVersion("AP1.2", "AP"), "AP1.02");
    EXPECT_EQ(NormalizeVersion("", "AP"), "AP");
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // The first part that differs decides: 1.3.0 is above 1.2.100 because 3 is above 2, whatever
    // follows. A part left out counts as zero, so 1.2 equals 1.2.0 and an empty version equals
    // 0.0.0.
    const Case cases[] = {
        {"1.3.0", "1.2.100", 1}, {"1.2.100", "1.3.0", -1}, {"1.2.3", "1.2.3", 0},
        {"1.2", "1.2.0", 0},     {"1.10.2", "1.2.10", 1},  {"0.0.0", "", 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CompareVersions(NormalizeVersion(c.a, "AP"), NormalizeVersion(c.b, "AP")),
                  c.expected)
            << c.a << " against " << c.b;
    }
}

class InstallCheck : public UpdaterTest
{
protected:
    // Publishes a version file with the given client, helper and driver versions on the test
    // server and asks for an update. Returns the kind of update; version and address are filled in
    // by IsUpdateAvailable.
    int Check(const std::string& client, const std::string& bundleHelper,
              const std::string& bundleDriver, std::string& version, std::string& address)
    {
        const auto file = Served("version.txt", VersionFile(1, 1, client, bundleHelper,
                                                            bundleDriver, server.Url("/files")));
        Json::Value rules(Json::arrayValue);
        rules.append(Serve("/version.txt", file));
        server.Script(rules);
        return CCorvaHelperInstallUpdate::IsUpdateAvailable(version, address);
    }
};

TEST_F(InstallCheck, OffersTheNewerInstaller)
{
    WriteRoutingEngine(1);
    // The installed state that all cases are measured against: 1.2.100 for the client and the
    // bundle's helper, 1.2.3 for the drivers.
    SetRegistryText("SOFTWARE\\Corvana\\CorvaConnect", "Version", "AP01.02.100");
    SetRegistryText("SOFTWARE\\Corvana\\Corvana Driver Installation", "Version", "1.2.3");
    struct Case
    {
        const char* client;
        const char* helper;
        const char* driver;
        int kind;
        const char* version;
    };
    // In the first case only the drivers are newer, yet the version reported is the bundle's
    // helper version, 1.2.3. In the last case the helper equals the installed one, and equal is
    // not newer.
    const Case cases[] = {
        {"0.0.0", "1.2.3", "1.2.4", enumUpdateKind_Bundle, "1.2.3"}, // newer drivers
        {"0.0.0", "1.3.0", "1.2.3", enumUpdateKind_Bundle, "1.3.0"}, // 1.3.0 after 1.2.100
        {"1.3.1", "1.3.0", "1.2.3", enumUpdateKind_Client, "1.3.1"}, // both newer, the client later
        {"1.2.5", "1.2.3", "1.2.3", enumUpdateKind_None, ""},        // 1.2.5 before 1.2.100
        {"0.0.0", "1.2.100", "1.2.3", enumUpdateKind_None, ""},
    };
    for (const Case& c : cases)
    {
        // Fresh strings for each case, so a version left over from the case before cannot pass for
        // a result.
        std::string version;
        std::string address;
        EXPECT_EQ(Check(c.client, c.helper, c.driver, version, address), c.kind) << c.helper;
        EXPECT_EQ(version, c.version) << c.helper;
    }
}

class DeviceList : public UpdaterTest
{
};

// Puts the separator, a line break and a backslash into the texts, the characters that could break
// a format of one line per record with fields split by semicolons.
TEST_F(DeviceList, RecordsKeepEveryText)
{
    RegRecord record = Phone("SN1", "Model; A", "1.0");
    record.fields[7] = "two\r\nlines\\";
    record.remind_cnt = 255;
    const std::string line = CRegListFile::RecordToLine(record);
    // Exactly 24 separators means that the semicolon inside "Model; A" was not written as a bare
    // one.
    EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 24);
    RegRecord back;
    ASSERT_TRUE(CRegListFile::LineToRecord(line, back));
    EXPECT_EQ(back.fields, record.fields);
    EXPECT_EQ(back.remind_cnt, 255);
    // One separator too few and one too many are both refused.
    EXPECT_FALSE(CRegListFile::LineToRecord(std::string(23, ';'), back));
    EXPECT_FALSE(CRegListFile::LineToRecord(std::string(25, ';'), back));
}

// Counting and reading must skip the same lines, and an update must change its own record while it
// keeps the rest of the file.
TEST_F(DeviceList, CountAndReadAgreeAndUpdatesKeepTheRest)
{
    CRegListFile file(true, kUpdaterTag);
    const std::string line1 = CRegListFile::RecordToLine(Phone("SN1", "M", "1"));
    const std::string line2 = CRegListFile::RecordToLine(Phone("SN10", "M", "1"));
    // A blank line, a damaged line and an unfinished last line among the records.
    WriteText(file.GetPath(), CCrypt::Encrypt(line1) + "\r\n\r\n" + CCrypt::Encrypt("SN9;broken") +
                                  "\r\n" + CCrypt::Encrypt(line2) + "\r\nSN2;half written");
    std::size_t count = 0;
    ASSERT_TRUE(file.GetRecordCount(count));
    std::vector<RegRecord> records;
    ASSERT_TRUE(file.ReadAllRecords(records));
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(records.size(), count);
    EXPECT_EQ(records[1][RegRecord::serial_num], "SN10");

    RegRecord changed = records[0];
    changed[RegRecord::Update_status] = "1";
    ASSERT_TRUE(file.UpdateRecord("SN1", changed));
    RegRecord read;
    ASSERT_TRUE(file.GetRecord("SN1", read));
    EXPECT_EQ(read[RegRecord::Update_status], "1");
    // SN1 is the beginning of SN10, so a match on the start of the serial would have changed both.
    ASSERT_TRUE(file.GetRecord("SN10", read)) << "a longer serial is another phone";
    EXPECT_EQ(read[RegRecord::Update_status], "0");
    EXPECT_TRUE(ReadText(file.GetPath()).ends_with("\r\nSN2;half written"))
        << "the unfinished line stays";
    // "SN" begins both serials but is neither of them, so there is nothing to update.
    EXPECT_FALSE(file.UpdateRecord("SN", changed));
}

// Whether a thread of this process waits for a whole-file lock.
bool SomeoneWaitsForALock()
{
    std::ifstream locks("/proc/locks");
    // The spaces on both sides make the number match whole: process 12 is not found in a line
    // about 123.
    const std::string pid = " " + std::to_string(getpid()) + " ";
    for (std::string line; std::getline(locks, line);)
    {
        // In /proc/locks the arrow marks a request that is blocked behind a lock, as opposed to a
        // lock that is held.
        if (line.find("-> FLOCK") != std::string::npos && line.find(pid) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

// The helper service and the updater both rewrite the list: a rewrite
// waits while the other holds the list's lock and then reads what that
// one wrote, so neither loses the other's change, once or many times over.
TEST_F(DeviceList, TwoWritersKeepEachOthersChanges)
{
    // Two objects with different tags work on the same list file, as the two programs would. The
    // first half forces one overlap step by step; the second half lets two threads write freely.
    CRegListFile updater(true, kUpdaterTag);
    CRegListFile service(true, "CORVAHELPER_SERVICE");
    ASSERT_TRUE(service.AddRegRecord(Phone("SN1", "M", "1")));
    RegRecord reminded = Phone("SN1", "M", "1", "IN WARRANTY", "1");
    reminded.remind_cnt = 1;
    {
        // The service in the middle of its rewrite: read, lock held.
        const std::optional<std::filesystem::path> lockFile =
            platform::config::GetProfileLockFile(service.GetPath());
        ASSERT_TRUE(lockFile);
        // Kept by pointer so that the lock can be released in the middle of the block, before the
        // thread is joined.
        auto held = std::make_unique<platform::sync::CFileLock>(
            *lockFile, platform::sync::CFileLock::Mode::Exclusive, true);
        ASSERT_TRUE(held->IsHeld());
        std::atomic<bool> bDone{false};
        std::thread reminder(
            [&]
            {
                EXPECT_TRUE(updater.UpdateRecord("SN1", reminded));
                bDone = true;
            });
        // The time limit turns an updater that never waits into a failed check instead of a test
        // that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!SomeoneWaitsForALock() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(SomeoneWaitsForALock()) << "the updater waits for the lock";
        // UpdateRecord must still be blocked here, or it would have read the list before SN2 was
        // added below.
        EXPECT_FALSE(bDone);
        // Its write goes straight to the file, as the lock holder's would.
        WriteText(service.GetPath(),
                  ReadText(service.GetPath()) +
                      CCrypt::Encrypt(CRegListFile::RecordToLine(Phone("SN2", "N", "2"))) + "\r\n");
        // Has to come before the join: the thread is waiting for this lock, so joining first would
        // never return.
        held.reset();
        reminder.join();
    }
    RegRecord back;
    // SN2 was written while the updater waited. Had the updater read the list before it got the
    // lock, its rewrite would have dropped this phone.
    EXPECT_TRUE(updater.GetRecord("SN2", back)) << "the service's phone stays";
    ASSERT_TRUE(updater.GetRecord("SN1", back));
    EXPECT_EQ(back[RegRecord::Update_status], "1") << "the updater's reminder stays";
    EXPECT_EQ(back.remind_cnt, 1);

    // The reminder count goes up to kWrites + 1 and is cast to a BYTE, so kWrites must not exceed
    // 254.
    constexpr int kWrites = 30;
    std::thread adding(
        [&]
        {
            for (int i = 0; i < kWrites; ++i)
            {
                EXPECT_TRUE(service.AddRegRecord(Phone("SN-A" + std::to_string(i), "A", "1")));
            }
        });
    std::thread reminding(
        [&]
        {
            // Starts at 2 because 1 is already stored. Only this thread touches reminded now, as
            // the earlier one has been joined.
            for (int n = 2; n <= kWrites + 1; ++n)
            {
                reminded.remind_cnt = static_cast<BYTE>(n);
                EXPECT_TRUE(updater.UpdateRecord("SN1", reminded));
            }
        });
    adding.join();
    reminding.join();
    std::vector<RegRecord> records;
    ASSERT_TRUE(updater.ReadAllRecords(records));
    // SN1 and SN2 from the first half plus one phone for each of the 30 additions make 32.
    EXPECT_EQ(records.size(), static_cast<std::size_t>(2 + kWrites)) << "every phone added";
    ASSERT_TRUE(updater.GetRecord("SN1", back));
    EXPECT_EQ(back.remind_cnt, kWrites + 1) << "every reminder written";
}

class LocalService : public UpdaterTest
{
protected:
    void SetUp() override { std::filesystem::create_directories(File("webservice")); }

    // The stand-in with the libraries it links, copied where every user can
    // run it.
    void InstallStandIn()
    {
        // CORVANA_BIN_DIR must be set, since the path is built straight from what getenv returns.
        corvana::testing::CopyProgramInto(std::filesystem::path(getenv("CORVANA_BIN_DIR")) / "LDV",
                                          File("webservice"));
        WriteText(File("webservice/LDV.ini"),
                  "[Server]\nUrl=" + server.Url("/NewSoftwareCheck") + "\n");
    }

    // The started program only notes its process id and waits.
    void InstallSleeper()
    {
        // The id is written under another name and then moved into place, so ServicePid never
        // reads a half-written file. The exec keeps the shell's process id, so the noted id is
        // that of the sleeping program itself.
        WriteText(File("webservice/LDV"),
                  "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid.tmp\"\n"
                  "mv \"$(dirname \"$0\")/pid.tmp\" \"$(dirname \"$0\")/pid\"\nexec sleep 60\n");
        std::filesystem::permissions(File("webservice/LDV"), std::filesystem::perms::owner_all);
    }

    // A service of the test's own making: the test answers on the check's
    // socket itself.
    void InstallFake(const CQTNLDVComm& comm, std::function<void(int)> body)
    {
        // The script gives RunCommand a program to start, while the answers come from the thread
        // below.
        InstallSleeper();
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(platform::net::BindLocalSocket(listener, comm.ServicePath()), 0);
        // Listening begins before the thread starts, so a connection made early waits in the queue
        // until accept takes it.
        ASSERT_EQ(listen(listener, 1), 0);
        fake = std::thread(
            [this, body = std::move(body)]
            {
                pollfd wait{listener, POLLIN, 0};
                // Without the 30-second limit the thread would wait for ever if the check never
                // connected, and so would the join in TearDownFake.
                if (poll(&wait, 1, 30000) == 1)
                {
                    const int peer = accept(listener, nullptr, nullptr);
                    body(peer);
                    close(peer);
                }
                close(listener);
            });
    }

    // The started program's process id, once it has noted it.
    pid_t ServicePid()
    {
        // Gives up after 30 seconds, so a caller should test that the id is above zero before
        // using it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(File("webservice/pid")) &&
               std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return static_cast<pid_t>(std::atoi(ReadText(File("webservice/pid")).c_str()));
    }

    // Collects pieces until size bytes are there and never reads past them, so the next call
    // starts at the next byte of the exchange. If the peer closes or an error occurs, the result
    // is shorter than asked.
    static std::string Receive(int fd, std::size_t size)
    {
        std::string data;
        char buffer[512];
        while (data.size() < size)
        {
            const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, size - data.size()), 0);
            if (n <= 0)
            {
                break;
            }
            data.append(buffer, static_cast<std::size_t>(n));
        }
        return data;
    }

    // MSG_NOSIGNAL keeps a closed peer from ending the test program with SIGPIPE. The pause gives
    // the reader time to take this piece before the next, which the stream could otherwise join to
    // it.
    static void Send(int fd, const std::string& data)
    {
        (void)send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // A test that used InstallFake has to call this itself, as destroying a thread that can still
    // be joined ends the program. It does nothing if the thread never started.
    void TearDownFake()
    {
        if (fake.joinable())
        {
            fake.join();
        }
    }

    // Opened by InstallFake and closed by the fake thread.
    int listener = -1;
    std::thread fake;
};

TEST_F(LocalService, AsksTheUpdateServerThroughTheStandIn)
{
    InstallStandIn();
    // The phone checked below runs SW-OLD, the entry marked true; the reply gives that mark as the
    // text "TRUE".
    server.SetSoftware({{"SW-OLD", {"Corvana X1", true}}, {"SW-NEW", {"Corvana X1", false}}});
    CQTNLDVComm comm(Folder());
    NewSoftwareCheckReply reply;
    ASSERT_TRUE(
        comm.RunCommand(NewSoftwareCheckRequest::FromRecord(Phone("SN1", "", "SW-OLD")), reply))
        << reply.message;
    EXPECT_EQ(reply.modelName, "Corvana X1");
    EXPECT_EQ(reply.updateAvailable, "TRUE");
    EXPECT_TRUE(reply.modelNameValid);
    EXPECT_EQ(reply.resultCode, 0);
    EXPECT_EQ(std::count(comm.RequestText().begin(), comm.RequestText().end(), ';'), 14);
    // symlink_status looks at the entry itself, so even a link that leads nowhere would count as
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(comm.ServicePath())))
        << "the service ended with the check";
}

// Plays the whole exchange: the command name, an OK, the length of the request in two bytes, the
// request, the answer and the closing "Exit". The OK and the answer are sent in parts, so a reader
// that trusts a single read would fail.
TEST_F(LocalService, ReadsAnAnswerThatComesInPieces)
{
    CQTNLDVComm comm(Folder());
    InstallFake(comm,
                [](int peer)
                {
                    EXPECT_EQ(Receive(peer, 16), "NewSoftwareCheck");
                    Send(peer, "O");
                    Send(peer, "K");
                    const std::string length = Receive(peer, 2);
                    // Must hold before the two bytes are indexed. A failure leaves only this
                    // function, and the fake thread then closes the connection.
                    ASSERT_EQ(length.size(), 2u);
                    // The low byte comes first: 44 and 1 mean 44 + 256 = 300 bytes.
                    Receive(peer, static_cast<unsigned char>(length[0]) +
                                      256u * static_cast<unsigned char>(length[1]));
                    // The first cut falls inside "TRUE" and the second just before the result
                    // code. "Model;TRUE;;true;" is not yet an answer, so the reader has to wait
                    // for the "0".
                    Send(peer, "Model;TR");
                    Send(peer, "UE;;true;");
                    Send(peer, "0");
                    EXPECT_EQ(Receive(peer, 4), "Exit");
                });
    NewSoftwareCheckReply reply;
    EXPECT_TRUE(comm.RunCommand(NewSoftwareCheckRequest::FromRecord(Phone("SN1", "", "1")), reply))
        << reply.message;
    TearDownFake();
    EXPECT_EQ(reply.updateAvailable, "TRUE");
    EXPECT_EQ(reply.resultCode, 0);
}

// A program of another user listening on the check's socket, answering as
// LDV would, gets none of the phone's device texts. (Only root can put it
// there: the runtime folder is the user's alone.)
TEST_F(LocalService, AListenerOfAnotherUserGetsNothing)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "needs root to listen as another user";
    }
    // Lets the start of the program succeed, so that the check gets as far as the socket; without
    // it the message would be about the start.
    InstallSleeper();
    CQTNLDVComm comm(Folder());
    const std::filesystem::path runtime = comm.ServicePath().parent_path();
    ASSERT_TRUE(corvana::testing::ShareRootWith(root.Root(), {}));
    // Other users may create entries here just long enough for the script to bind its socket. The
    // folder goes back to its owner alone before the check runs.
    ASSERT_EQ(chmod(runtime.c_str(), 0733), 0);
    // Reports "ready" once it listens, then counts the bytes it receives until the peer closes or
    // 3 seconds pass without data. It answers the command with "ok", so a check that went on would
    // send the request too.
    const std::string script = "import socket,sys\n"
                               "s=socket.socket(socket.AF_UNIX)\n"
                               "s.bind('" +
                               comm.ServicePath().string() +
                               "');s.listen(1)\n"
                               "print('ready',flush=True)\n"
                               "c,_=s.accept();c.settimeout(3);got=b''\n"
                               "try:\n"
                               "  while True:\n"
                               "    d=c.recv(512)\n"
                               "    if not d: break\n"
                               "    got+=d\n"
                               "    if got.startswith(b'NewSoftwareCheck'): c.sendall(b'ok')\n"
                               "except Exception: pass\n"
                               "print(len(got),flush=True)\n";
    corvana::testing::SpawnedProgram other({"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "/usr/bin/python3", "-c", script});
    // Binding must be over before the folder is closed again.
    ASSERT_EQ(other.ReadLine(std::chrono::seconds(30)).value_or(""), "ready");
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    NewSoftwareCheckReply reply;
    EXPECT_FALSE(
        comm.RunCommand(NewSoftwareCheckRequest::FromRecord(Phone("SN1", "", "SW-OLD")), reply));
    EXPECT_EQ(reply.resultCode, 1);
    EXPECT_EQ(reply.message, "Failed to establish socket communication.");
    // Not even the command name may arrive, so the count is 0.
    EXPECT_EQ(other.ReadLine(std::chrono::seconds(30)).value_or(""), "0");
}

TEST_F(LocalService, AServiceThatFailsIsEnded)
{
    // It takes the command, then never sends its answer.
    CQTNLDVComm comm(Folder());
    InstallFake(comm,
                [this](int peer)
                {
                    Receive(peer, 16);
                    // Holds the answer back until the script has noted its id; otherwise the check
                    // could end the program before there is an id to test.
                    ServicePid();
                    Send(peer, "ok");
                    // Asks for more than the request holds, so it keeps the connection open and
                    // silent until the check gives up and closes it.
                    Receive(peer, 1024);
                });
    NewSoftwareCheckReply reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        comm.RunCommand(NewSoftwareCheckRequest::FromRecord(Phone("SN1", "", "1")), reply));
    // Bounds the wait for the missing answer, so a check that never gave up would not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
    TearDownFake();
    EXPECT_EQ(reply.message, "Failed to receive data.");
    EXPECT_EQ(reply.resultCode, 1);
    const pid_t pid = ServicePid();
    // An id of 0 would make kill address the test's own process group, which exists, and the next
    // check would mislead.
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_NE(kill(pid, 0), 0) << "the started program was ended";

    // With the program gone the start itself fails, which has a message of its own.
    std::filesystem::remove(File("webservice/LDV"));
    EXPECT_FALSE(
        comm.RunCommand(NewSoftwareCheckRequest::FromRecord(Phone("SN1", "", "1")), reply));
    EXPECT_EQ(reply.message, "Cannot start Corvana Webservice.");
}

// Two users check at once: while the first user's service waits for its
// updater, the second user's check is answered by the second user's own
// service, and the first user's next check by the first user's.
TEST_F(LocalService, TwoUsersCheckAtOnceEachWithTheirOwnService)
{
    using corvana::testing::kFirstUser;
    using corvana::testing::kSecondUser;
    if (!corvana::testing::CanActAsOtherUsers())
    {
        GTEST_SKIP() << "two users at once need a test run as root, to take their uids";
    }
    ASSERT_TRUE(corvana::testing::ShareRootWith(root.Root(), {kFirstUser, kSecondUser}));
    InstallStandIn();
    server.SetSoftware({{"SW-FIRST", {"First X1", true}}, {"SW-SECOND", {"Second X2", false}}});
    // Set by the function that starts the service and read by the one that stops it, so it has to
    // outlive first.
    pid_t waiting = -1;
    corvana::testing::HeldAsUser first(
        kFirstUser,
        [&]
        {
            const CQTNLDVComm comm(Folder());
            // The service learns its socket from this variable; env's -C starts it in the
            // webservice folder, where LDV.ini lies.
            const std::string named = "CORVANA_LDV_SOCKET=" + comm.ServicePath().string();
            waiting =
                corvana::testing::StartProgram({"/usr/bin/env", "-C", File("webservice").string(),
                                                named, File("webservice/LDV").string()});
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The socket appearing is the sign that the service is up; the result tells first
            // whether that happened in time.
            while (!std::filesystem::exists(std::filesystem::symlink_status(comm.ServicePath())) &&
                   std::chrono::steady_clock::now() < deadline)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return std::filesystem::exists(std::filesystem::symlink_status(comm.ServicePath()));
        },
        [&] { corvana::testing::StopProgram(waiting); });
    ASSERT_TRUE(first.Holding()) << "the first user's service is not waiting";

    // Each user's check: 0 when its own service answered for its phone.
    const auto check = [this](uid_t uid, const char* software, const char* model)
    {
        // The CQTNLDVComm is made inside the child, after the change of user, so it works out the
        // socket path as that user. Exit code 1 means the check failed, and 2 that it was answered
        // with another model.
        return corvana::testing::RunInChild(
                   [uid] { return corvana::testing::BecomeUser(uid); },
                   [&]
                   {
                       CQTNLDVComm comm(Folder());
                       NewSoftwareCheckReply reply;
                       if (!comm.RunCommand(
                               NewSoftwareCheckRequest::FromRecord(Phone("SN1", "", software)),
                               reply))
                       {
                           return 1;
                       }
                       return reply.modelName == model ? 0 : 2;
                   })
            .exitCode;
    };
    // Runs while the first user's service is still waiting. The two software versions have
    // different models, so an answer for the wrong phone would show.
    EXPECT_EQ(check(kSecondUser, "SW-SECOND", "Second X2"), 0);
    EXPECT_EQ(check(kFirstUser, "SW-FIRST", "First X1"), 0);
}

TEST(Replies, FieldsOfTheAnswer)
{
    NewSoftwareCheckReply reply;
    EXPECT_TRUE(CQTNLDVComm::LocalServiceReply("X1;TRUE;;true;0", reply));
    // Only the lower-case "true" in the fourth field counts; the "TRUE" in the next answer leaves
    // the name invalid.
    EXPECT_TRUE(reply.modelNameValid);
    EXPECT_TRUE(CQTNLDVComm::LocalServiceReply("X1;TRUE;;TRUE;3", reply));
    EXPECT_FALSE(reply.modelNameValid);
    EXPECT_EQ(reply.resultCode, 3);
    // Four fields are too few, and a fifth that is empty is no result code either.
    EXPECT_FALSE(CQTNLDVComm::LocalServiceReply("X1;TRUE;;true", reply));
    EXPECT_FALSE(CQTNLDVComm::LocalServiceReply("X1;TRUE;;true;", reply));
    CQTNLDVComm comm("/nowhere");
    NewSoftwareCheckRequest request;
    // The 286 letters and the 14 separators between the fields make 300 bytes, which is 1 * 256 +
    // 44. The packet therefore starts with 44 and then 1.
    request.texts[0] = std::string(286, 'a');
    const std::vector<unsigned char> packet = comm.LocalServiceRequest(request);
    ASSERT_GE(packet.size(), 2u);
    EXPECT_EQ(packet[0], 44);
    EXPECT_EQ(packet[1], 1);
}

class Wpx : public UpdaterTest
{
};

TEST_F(Wpx, OnlyTheInstalledFolderIsLookedIn)
{
    // A "wpx" in the current folder is never taken for the installed one.
    const std::filesystem::path here = std::filesystem::current_path();
    // The program now lies in the current folder, where a lookup by its bare name would find it;
    // the first three checks still expect no result.
    std::filesystem::current_path(Folder());
    WriteText(File("wpx"), "#!/bin/sh\n");
    std::filesystem::permissions(File("wpx"), std::filesystem::perms::owner_all);
    EXPECT_EQ(FindWpxProgram(), std::filesystem::path()) << "no key";
    SetRegistryText("SOFTWARE\\Corvana\\WPX", "Other", "x");
    EXPECT_EQ(FindWpxProgram(), std::filesystem::path()) << "no LogFilePath";
    SetRegistryText("SOFTWARE\\Corvana\\WPX", "LogFilePath", "");
    EXPECT_EQ(FindWpxProgram(), std::filesystem::path()) << "an empty LogFilePath";
    SetRegistryText("SOFTWARE\\Corvana\\WPX", "LogFilePath", Folder().string());
    // The same file is found once LogFilePath names its folder.
    EXPECT_EQ(FindWpxProgram(), File("wpx"));
    // The current folder belongs to the whole process, so later tests would inherit the change.
    // The checks above are EXPECTs, which do not leave early, so this line is reached even if one
    // fails.
    std::filesystem::current_path(here);
}

TEST(SessionStart, AProgramThatCannotStartIsReported)
{
    corvana::testing::ScopedRoot root(true); // the log beside the program
    // The failure to start has to come back as the return value; /bin/true with the same argument
    // shows that the argument is not what fails.
    EXPECT_FALSE(CProcess::StartElevatedProcess("/nonexistent/CorvaHelperUpdate", {"-net"}));
    EXPECT_TRUE(CProcess::StartElevatedProcess("/bin/true", {"-net"}));
}
} // namespace
