/*
 * Tests the plug-ins that step in when disks and volumes come and go, the version check that
 * decides whether they are needed, and the timers of the real listener. A plug-in is offered a
 * broadcast header and answers whether it swallows the event; what it wants besides, such as a
 * timer, an open device or a removal sent again, it asks of a fake host. The test fires the host's
 * timers by hand, so no case has to wait for a real delay. Log lines serve as evidence of what was
 * decided, and a simulated phone supplies the interface paths.
 */
#include "lib/device/monitor/InterfaceClasses.h"
#include "lib/device/monitor/ListenPlugins.h"
#include "lib/device/monitor/Listener.h"
#include "lib/device/monitor/OsVersion.h"
#include "lib/device/monitor/Support.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "testing/device/simulated_devices.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace Plugwatch
{
namespace
{
// The lines the monitor logs while the object lives.
class LogLines
{
public:
    LogLines()
    {
        SetLogObserver(
            [this](int, const std::u16string& line)
            {
                // The lock allows lines to come in from another thread while Has searches the
                // list.
                std::lock_guard guard(m_lock);
                m_lines.push_back(line);
            });
    }
    ~LogLines() { SetLogObserver(nullptr); }
    bool Has(std::u16string_view part)
    {
        std::lock_guard guard(m_lock);
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const std::u16string& l)
                           { return l.find(part) != std::u16string::npos; });
    }

private:
    std::mutex m_lock;
    std::vector<std::u16string> m_lines;
};

// The version a test's query answers; none makes the query fail.
std::optional<OsVersionInfo> g_answer;

// The query is passed as a plain function, which can't capture the case's version, so the answer
// travels through g_answer. Without an answer the output stays untouched and the result is false.
bool AnswerTheTestsVersion(OsVersionInfo* out)
{
    if (g_answer)
    {
        *out = *g_answer;
    }
    return g_answer.has_value();
}

TEST(OsVersions, LoadThePluginsOnTheOldestGenerationOnly)
{
    corvana::testing::ScopedRoot root;
    struct Case
    {
        const char* name;
        // False passes null as the query, which selects the built-in one.
        bool ownQuery;
        std::optional<OsVersionInfo> version;
        bool needed;
        const char16_t* line;
    };
    // Version 5.1 needs the plug-ins with either product type tried here, 5.2 only with product
    // type 1. Version 6.0, the running system and a failed query don't need them.
    for (const Case& c : {
             Case{"this system",
                  false,
                  {},
                  false,
                  u"MajorVersion(10) MinorVersion(0) ProductType(1)"},
             Case{"XP", true, OsVersionInfo{5, 1, 1}, true, u"XP 32bit"},
             Case{"XP, any product", true, OsVersionInfo{5, 1, 3}, true, u"XP 32bit"},
             Case{"XP 64-bit", true, OsVersionInfo{5, 2, 1}, true, u"XP 64bit"},
             Case{"a server of that generation", true, OsVersionInfo{5, 2, 3}, false,
                  u"ProductType(3)"},
             Case{"the next generation", true, OsVersionInfo{6, 0, 1}, false, u"MajorVersion(6)"},
             Case{"no answer", true, std::nullopt, false, u"GetVersionEx failed!"},
         })
    {
        LogLines lines;
        g_answer = c.version;
        SetOsVersionQuery(c.ownQuery ? &AnswerTheTestsVersion : nullptr);
        EXPECT_EQ(CheckOSVersion(), c.needed) << c.name;
        EXPECT_TRUE(lines.Has(c.line)) << c.name;
        EXPECT_EQ(lines.Has(u"need load disk and volume plugin"), c.needed) << c.name;
    }
    // The query outlives the loop, so the built-in one is put back for later tests.
    SetOsVersionQuery(nullptr);
}

// The listener as the plug-ins see it: timers fire when the test says so,
// and an opened device is one end of a socket pair whose other end shows
// when the plug-in closes it.
struct FakeHost final : IListenPluginHost
{
    struct Timer
    {
        std::uint32_t delayMs;
        // Called with true when the time is up and with false when the listener ends first.
        std::function<void(bool fired)> expire;
    };
    std::vector<Timer> timers;
    std::vector<std::u16string> reinjected; // names of the removals handed back
    std::vector<int> peers;
    bool openable = true;

    ~FakeHost()
    {
        for (int peer : peers)
        {
            close(peer);
        }
    }
    void RequestTimer(std::uint32_t delayMs, std::function<void(bool fired)> expire) override
    {
        timers.push_back({delayMs, std::move(expire)});
    }
    void ReinjectRemoval(const BroadcastHeader* header) override
    {
        const auto itf = ReadInterfaceHeader(header);
        // A header that isn't an interface leaves a marker text, so the comparison in the test
        // fails visibly instead of reading an empty optional.
        reinjected.push_back(itf ? itf->name : u"(not an interface)");
    }
    CDeviceHandle OpenDevice(const std::u16string&) override
    {
        int ends[2];
        // The flag is tested first, so no sockets are made when opening is meant to fail. The
        // empty handle stands for a device that couldn't be opened.
        if (!openable || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        {
            return {};
        }
        // This end stays with the host, which closes it in its destructor; the other end belongs
        // to the returned handle.
        peers.push_back(ends[1]);
        return CDeviceHandle(ends[0]);
    }
    bool Closed(std::size_t device) const
    {
        char byte;
        // On a stream socket recv returns 0 once the other end is closed. While it is open and
        // silent the result is -1, and MSG_DONTWAIT keeps the call from blocking. An index for
        // which no device was opened throws from at().
        return recv(peers.at(device), &byte, 1, MSG_DONTWAIT) == 0;
    }
};

class ListenPlugins : public corvana::testing::SimulatedDevicesTest
{
protected:
    // A fresh tree in which the phone was never seen.
    void FreshTree()
    {
        LoadDevices("phone.fixture");
        Devices().Remove("phone");
    }
    void SetUp() override
    {
        // The base must be set up before the tree is loaded into it.
        SimulatedDevicesTest::SetUp();
        FreshTree();
    }
    // The phone's interface of the class whose path names `part`.
    static std::u16string PhonePath(std::string_view classGuid, std::u16string_view part)
    {
        // Looking up a path takes a snapshot of the devices, so it has the same side effect as the
        // explicit Snapshot calls in the tests below.
        for (const std::string& path : platform::device::Snapshot().InterfacesOfClass(classGuid))
        {
            const std::u16string wide = platform::base::Utf8ToUtf16(path);
            if (Upper(wide).find(Upper(part)) != std::u16string::npos)
            {
                return wide;
            }
        }
        // A fatal assertion can't be used in a function that returns a value, so the failure is
        // recorded and an empty path goes back.
        ADD_FAILURE() << "no such interface";
        return {};
    }
    static bool Offer(IDeviceChangeListenPlugin& plugin, std::int32_t event,
                      std::u16string_view classGuid, const std::u16string& path)
    {
        // The header's bytes live only until this call returns. A plug-in that wants to hand the
        // removal back later needs its own copy.
        const auto header = MakeInterfaceHeader(std::u16string(classGuid), path);
        return plugin.Intercept(event, reinterpret_cast<const BroadcastHeader*>(header.data()));
    }
};

TEST_F(ListenPlugins, LockANewDiskUntilItLeavesOrTheLockRunsOut)
{
    enum class End
    {
        Leaves,
        Expires,
        ListenerEnds
    };
    struct Case
    {
        const char* name;
        End end;
        const char16_t* unlocked;
        const char16_t* afterwards; // what the later timer or removal finds
    };
    for (const Case& c : {
             Case{"the disk leaves", End::Leaves, u"unlock disk (%) when disk leaves",
                  u"reason (Expire), disk (%) has been unlocked when disk leaves"},
             Case{"the lock expires", End::Expires, u"reason (Expire), unlock disk (%)",
                  u"disk (%) has been unlocked when locking expired"},
             Case{"the listener ends", End::ListenerEnds, u"reason (Dispose), unlock disk (%)",
                  nullptr},
         })
    {
        FreshTree();
        FakeHost host;
        LogLines lines;
        // The plug-in is made before the phone arrives, and so the disk counts as a first install
        // even though PhonePath takes a snapshot before the arrival is offered. Declared after the
        // host and the log, it is also destroyed before them.
        auto disk = MakeListenPlugin(host, kClassDisk);
        Devices().Arrive("phone");
        const std::u16string path = PhonePath(platform::device::kClassDisk, u"rw512_storage");
        const std::u16string upper = Upper(path);
        const auto with = [&](const char16_t* text)
        {
            // The plug-in logs the path in upper case, so that form replaces the placeholder. Each
            // text must contain a '%', or replace throws.
            std::u16string line = text;
            line.replace(line.find(u'%'), 1, upper);
            return line;
        };
        // False lets the event go on to the listener: the disk plug-in locks the disk but swallows
        // neither arrival nor removal.
        EXPECT_FALSE(Offer(*disk, DBT_DEVICEARRIVAL, kClassDisk, path)) << c.name;
        EXPECT_TRUE(lines.Has(with(u"disk (%), first install (TRUE)"))) << c.name;
        EXPECT_TRUE(lines.Has(with(u"lock disk (%) for (30000)ms"))) << c.name;
        ASSERT_EQ(host.timers.size(), 1u) << c.name;
        EXPECT_EQ(host.timers[0].delayMs, 30000u);
        EXPECT_FALSE(host.Closed(0)) << c.name;
        if (c.end == End::Leaves)
        {
            // The removal closes the device at once. The timer can't be called back, so it still
            // expires later and finds the lock gone.
            EXPECT_FALSE(Offer(*disk, DBT_DEVICEREMOVECOMPLETE, kClassDisk, path)) << c.name;
            EXPECT_TRUE(host.Closed(0)) << c.name;
            host.timers[0].expire(true);
        }
        else
        {
            // Expiry and the end of the listener both close the device here, before the removal
            // comes; the flag changes the reason that is logged.
            host.timers[0].expire(c.end == End::Expires);
            EXPECT_TRUE(host.Closed(0)) << c.name;
            EXPECT_FALSE(Offer(*disk, DBT_DEVICEREMOVECOMPLETE, kClassDisk, path)) << c.name;
        }
        EXPECT_TRUE(lines.Has(with(c.unlocked))) << c.name;
        if (c.afterwards)
        {
            EXPECT_TRUE(lines.Has(with(c.afterwards))) << c.name;
        }
    }
}

TEST_F(ListenPlugins, LeaveDisksSeenBeforeAndDisksThatCannotBeOpened)
{
    struct Case
    {
        const char* name;
        bool seenBefore;
        bool openable;
        const char16_t* firstInstall;
    };
    for (const Case& c : {Case{"seen before", true, true, u"first install (FALSE)"},
                          Case{"cannot be opened", false, false, u"first install (TRUE)"}})
    {
        FreshTree();
        if (c.seenBefore)
        {
            Devices().Arrive("phone");
            // This snapshot, taken before the plug-in exists, is what makes the phone known, so
            // the later arrival isn't a first install.
            platform::device::Snapshot();
        }
        FakeHost host;
        host.openable = c.openable;
        LogLines lines;
        auto disk = MakeListenPlugin(host, kClassDisk);
        Devices().Arrive("phone");
        const std::u16string path = PhonePath(platform::device::kClassDisk, u"rw512_storage");
        EXPECT_FALSE(Offer(*disk, DBT_DEVICEARRIVAL, kClassDisk, path)) << c.name;
        EXPECT_TRUE(lines.Has(c.firstInstall)) << c.name;
        EXPECT_TRUE(host.timers.empty()) << c.name;
        // The searched text is also part of "unlock disk", so neither a lock nor an unlock was
        // logged.
        EXPECT_FALSE(lines.Has(u"lock disk")) << c.name;
        EXPECT_FALSE(Offer(*disk, DBT_DEVICEREMOVECOMPLETE, kClassDisk, path)) << c.name;
        // A disk that was never locked gives the same line on removal as one whose lock has
        // expired.
        EXPECT_TRUE(lines.Has(u"has been unlocked when locking expired")) << c.name;
    }
}

TEST_F(ListenPlugins, HoldBackTheRemovalOfANewVolume)
{
    enum class Then
    {
        ComesBack,
        StaysAway,
        ListenerEnds
    };
    struct Case
    {
        const char* name;
        Then then;
        const char16_t* timerLine;
        bool reinjected;
    };
    for (const Case& c : {
             Case{"back in time", Then::ComesBack, u"reason (Expire), volume (%) has arrived",
                  false},
             Case{"away too long", Then::StaysAway,
                  u"reason (Expire), volume (%) has not yet arrived, action (Sent Event)", true},
             Case{"the listener ends", Then::ListenerEnds,
                  u"reason (Dispose), volume (%) has not yet arrived, action (Skip Event)", false},
         })
    {
        FreshTree();
        FakeHost host;
        LogLines lines;
        auto volume = MakeListenPlugin(host, kClassVolume);
        Devices().Arrive("phone");
        const std::u16string path = PhonePath(platform::device::kClassVolume, u"rw512_storage");
        std::u16string timerLine = c.timerLine;
        timerLine.replace(timerLine.find(u'%'), 1, Upper(path));

        // The arrival passes through, but the plug-in has to see it: it marks the volume as new,
        // which is why the next removal is held back.
        EXPECT_FALSE(Offer(*volume, DBT_DEVICEARRIVAL, kClassVolume, path)) << c.name;
        EXPECT_TRUE(Offer(*volume, DBT_DEVICEREMOVECOMPLETE, kClassVolume, path)) << c.name;
        EXPECT_TRUE(lines.Has(u"for (5000)ms")) << c.name;
        ASSERT_EQ(host.timers.size(), 1u) << c.name;
        EXPECT_EQ(host.timers[0].delayMs, 5000u);
        if (c.then == Then::ComesBack)
        {
            // A return within the delay is swallowed as well, so the listener sees neither the
            // removal nor the second arrival.
            EXPECT_TRUE(Offer(*volume, DBT_DEVICEARRIVAL, kClassVolume, path)) << c.name;
            EXPECT_TRUE(lines.Has(u"eliminate this event sequence")) << c.name;
        }
        host.timers[0].expire(c.then != Then::ListenerEnds);
        EXPECT_TRUE(lines.Has(timerLine)) << c.name;
        // The held removal is sent again when the volume stayed away until the timer fired. If the
        // listener ends first it is dropped, and the name comes back in upper case.
        EXPECT_EQ(host.reinjected, c.reinjected ? std::vector<std::u16string>{Upper(path)}
                                                : std::vector<std::u16string>{})
            << c.name;
        // Only a first install is held back.
        EXPECT_FALSE(Offer(*volume, DBT_DEVICEREMOVECOMPLETE, kClassVolume, path)) << c.name;
        EXPECT_EQ(host.timers.size(), 1u) << c.name;
    }
}

TEST_F(ListenPlugins, LetEverythingElsePass)
{
    Devices().Arrive("phone");
    platform::device::Snapshot(); // the phone's volumes are installed now
    FakeHost host;
    // The class GUID is accepted in either case. Disks and volumes have a plug-in; the USB class
    // gets null.
    auto volume = MakeListenPlugin(host, Upper(u"{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}"));
    ASSERT_TRUE(volume);
    EXPECT_TRUE(MakeListenPlugin(host, u"{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"));
    EXPECT_FALSE(MakeListenPlugin(host, kClassUsb));

    const std::u16string path = PhonePath(platform::device::kClassVolume, u"rw512_storage");
    EXPECT_FALSE(Offer(*volume, DBT_DEVICEREMOVECOMPLETE, kClassVolume, path));
    // A disk interface offered to the volume plug-in passes, because its class differs.
    EXPECT_FALSE(Offer(*volume, DBT_DEVICEREMOVECOMPLETE, kClassDisk,
                       PhonePath(platform::device::kClassDisk, u"rw512_card")));
    EXPECT_FALSE(Offer(*volume, DBT_CUSTOMEVENT, kClassVolume, path));
    // This header describes a volume by drive letters and not an interface, so there is no path to
    // hold back.
    const auto letters = MakeVolumeHeader(0x10);
    EXPECT_FALSE(volume->Intercept(DBT_DEVICEREMOVECOMPLETE,
                                   reinterpret_cast<const BroadcastHeader*>(letters.data())));
    // No timer was requested, so none of the events above was held.
    EXPECT_TRUE(host.timers.empty());
}

using ListenerTimers = corvana::testing::SimulatedDevicesTest;

TEST_F(ListenerTimers, FireByTheirTimeAndAreDisposedOfWhenTheThreadEnds)
{
    LoadDevices("phone.fixture");
    DeviceChangeListener listener;
    std::mutex lock;
    std::vector<std::pair<int, bool>> expired;
    const auto record = [&](int which)
    {
        // The number is captured by value because the parameter is gone when the timer fires. The
        // lock and the list are captured by reference and must still exist then.
        return [&, which](bool fired)
        {
            std::lock_guard guard(lock);
            expired.emplace_back(which, fired);
        };
    };
    // A request before the thread runs is dropped without any call, not even one with false, so
    // number 0 is missing from the result.
    listener.RequestTimer(1, record(0)); // not running: never set
    ASSERT_EQ(listener.StartThread(), 0);
    // Requested before the shorter timer below but expected after it: the due time decides, not
    // the order of requests.
    listener.RequestTimer(60, record(2));
    listener.RequestTimer(10, record(1));
    // An hour is far beyond the test's own limit, so this one can end only by being disposed of.
    listener.RequestTimer(3600 * 1000, record(3));
    // The limit turns a timer that never fires into a failure instead of an endless loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;)
    {
        {
            // The lock is held in this inner block alone. Sleeping with it would keep the
            // callbacks from recording.
            std::lock_guard guard(lock);
            if (expired.size() >= 2)
            {
                break;
            }
        }
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Stopping disposes of the pending timer with false, which adds the third entry. The list is
    // read after that without the lock, since the listener's thread has ended.
    listener.StopThread();
    EXPECT_EQ(expired, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {3, false}}));
}
} // namespace
} // namespace Plugwatch
