/*
 * Plays the client of the exported Plugwatch functions against simulated devices. A test plugs or
 * unplugs a device through Devices(), the monitor calls Client::Callback from its own threads, and
 * the test polls the recorded events until the expected code turns up or a time limit passes.
 * Because delivery runs beside the test, the recorded events and log lines sit behind mutexes, and
 * checks that nothing came are made after a pause. The fixture normally keeps the monitor in
 * m_monitor, so that its teardown destroys it even when an assertion ends the test early.
 */
#include "lib/device/monitor/OsVersion.h"
#include "lib/device/monitor/Plugwatch.h"
#include "lib/device/monitor/Support.h"
#include "platform/base/text.h"
#include "testing/device/simulated_devices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
// Holds its own copies of the strings, so that the checks can read them long after the callback
// has returned.
struct Seen
{
    std::int32_t code;
    std::u16string deviceId;
    std::u16string serial;
    std::u16string volume;
    std::int32_t interfaceType;
};

// The lock guards events, which the monitor's threads fill while the test thread reads. Callback,
// Codes and Clear take it themselves, so code that already holds it must not call them: std::mutex
// is not recursive.
struct Client
{
    std::mutex lock;
    std::vector<Seen> events;

    // Static, so that it fits a plain function pointer; the Client comes back through user and has
    // to outlive its registration with the monitor.
    static std::int32_t Callback(void* user, std::int32_t, const DeviceChangeEvent* e, std::int32_t)
    {
        auto* self = static_cast<Client*>(user);
        std::lock_guard guard(self->lock);
        self->events.push_back(
            {e->EventCode, e->DeviceID, e->SerialNumber, e->VolumeRootPath, e->InterfaceType});
        return 0;
    }
    // Returns a copy made under the lock, in the order of delivery. Two calls may differ, so a
    // test that needs one consistent view keeps the result in a local.
    std::vector<std::int32_t> Codes()
    {
        std::lock_guard guard(lock);
        std::vector<std::int32_t> out;
        for (const Seen& s : events)
        {
            out.push_back(s.code);
        }
        return out;
    }
    // Waits until an event of the code has come (the device events come from a worker).
    bool WaitFor(std::int32_t code, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        // An event recorded earlier satisfies the wait at once, so a test that waits for the same
        // code twice calls Clear in between. A limit of zero returns false without looking at the
        // events.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until)
        {
            const auto codes = Codes();
            if (std::find(codes.begin(), codes.end(), code) != codes.end())
            {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Clear()
    {
        std::lock_guard guard(lock);
        events.clear();
    }
};

// Runs the steps on a thread of their own; a monitor that deadlocks cannot
// be torn down, so a run that misses the deadline ends the test program.
void WithinDeadline(std::chrono::seconds limit, const std::function<void()>& steps)
{
    // The packaged task catches an exception thrown by the steps and stores it for done.get();
    // thrown straight from a thread function it would end the program.
    std::packaged_task<void()> task(steps);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready)
    {
        std::fprintf(stderr, "still running after %lld s: the monitor deadlocked\n",
                     static_cast<long long>(limit.count()));
        // Returning from here would destroy a thread that is still joinable, which calls
        // std::terminate. _Exit also skips destructors and exit handlers, which could block on the
        // stuck monitor.
        std::_Exit(EXIT_FAILURE);
    }
    // The join comes before get(), because get() may rethrow, and unwinding past a joinable thread
    // would terminate the program.
    runner.join();
    done.get();
}

// m_client belongs to the fixture and not to the test body, so it still exists when TearDown
// destroys a monitor that has it registered.
class Monitors : public corvana::testing::SimulatedDevicesTest
{
protected:
    void SetUp() override
    {
        SimulatedDevicesTest::SetUp();
        LoadDevices("phone.fixture");
        // The phone starts unplugged, so that each test decides whether it is there before the
        // monitor is created or arrives later.
        Devices().Remove("phone");
    }
    void TearDown() override
    {
        // The monitor goes before the base class takes the simulated devices down. The pointer is
        // null when creation failed or when the test has already destroyed the monitor.
        if (m_monitor)
        {
            PlugwatchDestroy(m_monitor, 0);
        }
        SimulatedDevicesTest::TearDown();
    }
    // A monitor without the built-in model list, so that the phone (an RW512)
    // is reported as a whole device rather than by its disks.
    void* Create()
    {
        void* monitor = PlugwatchCreate(0);
        if (monitor)
        {
            // A non-fatal check, since gtest's ASSERT macros can be used only in functions that
            // return void.
            EXPECT_EQ(PlugwatchControl(monitor, enumPlugwatchControl_ModelList,
                                       const_cast<char16_t*>(u";"), 0),
                      0);
        }
        return monitor;
    }
    void Settle()
    {
        // Needs a monitor in m_monitor. The sleep after the round trip is a grace period for
        // events that a worker still has to deliver; it comes before checks that count events or
        // expect none.
        EXPECT_EQ(PlugwatchControlEx(m_monitor, enumPlugwatchControl_RoundTrip, nullptr, 0), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    void* m_monitor = nullptr;
    Client m_client;
};

TEST_F(Monitors, ReportAPhoneThatArrivesAndLeaves)
{
    m_monitor = Create();
    ASSERT_TRUE(m_monitor);
    ASSERT_EQ(PlugwatchSetCallback(m_monitor, &Client::Callback, &m_client, 0), 0);
    Devices().Arrive("phone");
    ASSERT_TRUE(m_client.WaitFor(3));
    Settle();
    {
        // The lock is held for the whole block because device is an iterator: a push_back from
        // another thread could reallocate the vector under it. It can be dereferenced, since the
        // wait above has already seen a 3. The block ends before Clear, which takes the same lock.
        std::lock_guard guard(m_client.lock);
        const auto device = std::find_if(m_client.events.begin(), m_client.events.end(),
                                         [](const Seen& s) { return s.code == 3; });
        EXPECT_EQ(device->deviceId, u"USB\\VID_1A2B&PID_3C4D\\A1B2C3D4E5");
        EXPECT_EQ(device->serial, u"A1B2C3D4E5");
        // The order counts here: an interface event (1) opens the list, and the phone as a whole
        // (3) follows later.
        EXPECT_EQ(m_client.events.front().code, 1);
        EXPECT_EQ(m_client.events.front().interfaceType, 1);
        EXPECT_EQ(std::count_if(m_client.events.begin(), m_client.events.end(),
                                [](const Seen& s) { return s.code == 5; }),
                  2);
    }
    m_client.Clear();
    Devices().Remove("phone");
    ASSERT_TRUE(m_client.WaitFor(4));
    const auto codes = m_client.Codes();
    EXPECT_EQ(codes.front(), 6); // the volumes' letters go first
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 4), 1);
}

// The client may pause, resume and change its filters and model list from
// inside its callback, on the listener thread and the worker alike, while
// the other thread delivers.
TEST_F(Monitors, LetTheCallbackCallControlsWhileDevicesComeAndGo)
{
    struct Controlling : Client
    {
        void* monitor = nullptr;
        static std::int32_t Callback(void* user, std::int32_t message, const DeviceChangeEvent* e,
                                     std::int32_t reserved)
        {
            auto* self = static_cast<Controlling*>(user);
            std::int32_t quiet = 3;
            // The filters are chosen to let the phone through: vendor 1A2B and product 3C4D are
            // its own, while the excluded product 1234 and vendor 5E6F are not. A filter that
            // caught it would hold back the events the cycles wait for.
            VendorProductFilterArgument include{u"1A2B", u"3C4D"};
            VendorProductFilterArgument exclude{u"1A2B", u"1234"};
            const struct
            {
                std::int32_t code;
                void* value;
            } controls[] = {
                {enumPlugwatchControl_Mode, &quiet},
                {enumPlugwatchControl_IncludeVendors, const_cast<char16_t*>(u"1A2B")},
                {enumPlugwatchControl_IncludeProducts, &include},
                {enumPlugwatchControl_ExcludeProducts, &exclude},
                {enumPlugwatchControl_ExcludeVendors, const_cast<char16_t*>(u"5E6F")},
                {enumPlugwatchControl_ModelList, const_cast<char16_t*>(u";")},
                {enumPlugwatchControl_UserData, self},
                {enumPlugwatchControl_Callback, reinterpret_cast<void*>(&Callback)},
            };
            EXPECT_EQ(PlugwatchPause(self->monitor, 0), 0);
            for (const auto& c : controls)
            {
                EXPECT_EQ(PlugwatchControl(self->monitor, c.code, c.value, 0), 0) << c.code;
            }
            EXPECT_EQ(PlugwatchSetCallback(self->monitor, &Callback, self, 0), 0);
            // Has to come after the table, which sets mode 3. Under that mode a removal is not
            // delivered, as the quiet pause case further down shows, and the cycles would wait for
            // code 4 in vain.
            EXPECT_EQ(PlugwatchResume(self->monitor, 0), 0);
            // Recording comes last, so once the test sees a code, the controls called for that
            // event have returned.
            return Client::Callback(user, message, e, reserved);
        }
    } client;
    m_monitor = Create();
    ASSERT_TRUE(m_monitor);
    // Set before the callback is registered, since from then on a callback may run and reads this
    // field without a lock.
    client.monitor = m_monitor;
    EXPECT_EQ(PlugwatchSetCallback(m_monitor, &Controlling::Callback, &client, 0), 0);
    const auto cycles = [&]
    {
        // A failed ASSERT leaves just this lambda, so the destroy step still runs after it. Clear
        // at the end of a cycle makes sure the next waits are met by new events.
        for (int cycle = 0; cycle < 20; ++cycle)
        {
            Devices().Arrive("phone");
            ASSERT_TRUE(client.WaitFor(3, std::chrono::seconds(20))) << cycle;
            Devices().Remove("phone");
            ASSERT_TRUE(client.WaitFor(4, std::chrono::seconds(20))) << cycle;
            client.Clear();
        }
    };
    WithinDeadline(std::chrono::seconds(120),
                   [&]
                   {
                       cycles();
                       // Not left to TearDown, because client is a local of this test and would be
                       // gone by then. Inside the deadline, a destroy that hangs is caught as
                       // well.
                       PlugwatchDestroy(m_monitor, 0); // waits for the listener and the worker
                       m_monitor = nullptr;
                   });
}

// Nothing is watched while the monitor is stopped; the start's scan tells
// what changed meanwhile.
TEST_F(Monitors, CatchUpWithWhatChangedWhileStopped)
{
    m_monitor = Create();
    ASSERT_TRUE(m_monitor);
    EXPECT_EQ(PlugwatchSetCallback(m_monitor, &Client::Callback, &m_client, 0), 0);
    const auto control = [&](std::int32_t code)
    {
        EXPECT_EQ(PlugwatchControl(m_monitor, code, nullptr, 0), 0);
        EXPECT_EQ(PlugwatchControl(m_monitor, code, nullptr, 0), 0); // once is enough
    };
    const auto count = [&](std::int32_t code)
    {
        const auto codes = m_client.Codes();
        return std::count(codes.begin(), codes.end(), code);
    };
    Devices().Arrive("phone");
    ASSERT_TRUE(m_client.WaitFor(3));

    // Still there after the restart: nothing to tell.
    control(enumPlugwatchControl_Stop);
    control(enumPlugwatchControl_Start);
    Settle();
    // Drops the 3 of the first arrival, so that the second wait for 3 below can be met only by the
    // phone coming back.
    m_client.Clear();
    Devices().Remove("phone");
    ASSERT_TRUE(m_client.WaitFor(4));
    Devices().Arrive("phone");
    ASSERT_TRUE(m_client.WaitFor(3));

    // Unplugged while stopped: the start reports it gone, and the phone
    // plugged in again is reported again.
    control(enumPlugwatchControl_Stop);
    Devices().Remove("phone");
    // Nothing is watched at this point, so clearing here makes the counts at the end cover just
    // the restart and the arrival after it: one 4 from the scan and one 3 from the phone plugged
    // in again.
    m_client.Clear();
    control(enumPlugwatchControl_Start);
    ASSERT_TRUE(m_client.WaitFor(4));
    Devices().Arrive("phone");
    ASSERT_TRUE(m_client.WaitFor(3));
    Settle();
    EXPECT_EQ(count(4), 1);
    EXPECT_EQ(count(3), 1);
}

// Monitors that take this system for the oldest generation, so that the
// disk and volume listen plug-ins sit in front of the handlers.
class OlderGeneration : public Monitors
{
protected:
    static bool AnswerXp(Plugwatch::OsVersionInfo* out)
    {
        *out = {5, 1, 1};
        return true;
    }
    void SetUp() override
    {
        Monitors::SetUp();
        // Both hooks are in place before a test creates its monitor, because StartWithThePlugins
        // looks for a line logged during creation.
        Plugwatch::SetOsVersionQuery(&AnswerXp);
        Plugwatch::SetLogObserver(
            [this](int, const std::u16string& line)
            {
                std::lock_guard guard(m_linesLock);
                m_lines.push_back(line);
            });
    }
    void TearDown() override
    {
        // The monitor is destroyed while the observer is still set, since
        // DropAHeldRemovalWhenTheMonitorEnds expects lines logged by a monitor that ends. The
        // observer captures this fixture, so it has to be taken off before the fixture goes away.
        Monitors::TearDown();
        Plugwatch::SetLogObserver(nullptr);
        Plugwatch::SetOsVersionQuery(nullptr);
    }
    bool Logged(std::u16string_view part)
    {
        std::lock_guard guard(m_linesLock);
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const std::u16string& l)
                           { return l.find(part) != std::u16string::npos; });
    }
    bool WaitForLine(std::u16string_view part)
    {
        // Lines are never cleared during a test, so one logged by an earlier step counts too;
        // callers pass a text that only the awaited step brings. The log is searched before the
        // clock is read, so there is a last look after each sleep.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Logged(part))
        {
            if (std::chrono::steady_clock::now() > until)
            {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Interface events of the volume class.
    long VolumeInterfaceEvents(std::int32_t code)
    {
        // The code alone is not enough, as interfaces of other classes share it: the first test
        // sees code 1 with interfaceType 1.
        std::lock_guard guard(m_client.lock);
        return std::count_if(m_client.events.begin(), m_client.events.end(),
                             [&](const Seen& s) { return s.code == code && s.interfaceType == 2; });
    }
    void StartWithThePlugins()
    {
        m_monitor = Create();
        ASSERT_TRUE(m_monitor);
        EXPECT_EQ(PlugwatchSetCallback(m_monitor, &Client::Callback, &m_client, 0), 0);
        // Secures the premise of these tests. Without the plug-ins in front of the handlers, the
        // checks on held and swallowed events would say nothing.
        EXPECT_TRUE(Logged(u"Plugwatch: need load disk and volume plugin"));
    }

    std::mutex m_linesLock;
    std::vector<std::u16string> m_lines;
};

TEST_F(OlderGeneration, SwallowANewVolumeThatLeavesAndComesBackAtOnce)
{
    StartWithThePlugins();
    Devices().Arrive("phone");
    ASSERT_TRUE(m_client.WaitFor(3));
    EXPECT_TRUE(Logged(u"first install (TRUE)"));
    m_client.Clear();
    Devices().Remove("phone.internal");
    // The volume returns only after the log shows that its removal is being held. Plugging it in
    // sooner would race the removal, and the pair might not be recognised as one sequence.
    ASSERT_TRUE(WaitForLine(u"for (5000)ms"));
    Devices().Arrive("phone.internal");
    ASSERT_TRUE(WaitForLine(u"eliminate this event sequence"));
    Settle();
    // Neither half of the pair may reach the client, so both the arrival (1) and the removal (2)
    // of the volume are counted.
    EXPECT_EQ(VolumeInterfaceEvents(1), 0);
    EXPECT_EQ(VolumeInterfaceEvents(2), 0);
    const auto codes = m_client.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 4), 0); // the phone never lost its volume
}

TEST_F(OlderGeneration, DropAHeldRemovalWhenTheMonitorEnds)
{
    StartWithThePlugins();
    Devices().Arrive("phone");
    ASSERT_TRUE(m_client.WaitFor(3));
    m_client.Clear();
    Devices().Remove("phone.internal");
    ASSERT_TRUE(WaitForLine(u"for (5000)ms"));
    // Settle sleeps for 100 ms, far less than the 5000 ms in the log line, so the removal is still
    // held when the count below is read.
    Settle();
    EXPECT_EQ(VolumeInterfaceEvents(2), 0);
    // Destroyed by hand, so that what happens during the destruction can still be checked: the
    // held removal is logged as skipped, and the second count shows it was not delivered on the
    // way out.
    PlugwatchDestroy(m_monitor, 0);
    m_monitor = nullptr;
    EXPECT_TRUE(Logged(u"has not yet arrived, action (Skip Event)"));
    EXPECT_EQ(VolumeInterfaceEvents(2), 0);
}

TEST_F(OlderGeneration, PassTheVolumesOfADevicePresentAtStart)
{
    // Arriving before the monitor exists makes the difference: the volume counts as already
    // installed, so the log says FALSE where an arrival under a running monitor gives TRUE, and
    // its removal passes without being held.
    Devices().Arrive("phone");
    StartWithThePlugins();
    Devices().Remove("phone.internal");
    ASSERT_TRUE(m_client.WaitFor(2));
    EXPECT_EQ(VolumeInterfaceEvents(2), 1);
    EXPECT_TRUE(Logged(u"first install (FALSE)"));
    EXPECT_FALSE(Logged(u"for (5000)ms"));
}

TEST_F(Monitors, DeliverNothingBeforeTheCallbackAndNotTwice)
{
    Devices().Arrive("phone");
    m_monitor = Create();
    ASSERT_TRUE(m_monitor);
    EXPECT_EQ(PlugwatchSetCallback(m_monitor, &Client::Callback, &m_client, 0), 0);
    // An empty list right after registering would prove little, as an event could still be on its
    // way from the worker.
    Settle();
    EXPECT_TRUE(m_client.Codes().empty());
    EXPECT_EQ(PlugwatchControl(m_monitor, enumPlugwatchControl_Start, nullptr, 0),
              0); // already running
    Devices().Remove("phone");
    ASSERT_TRUE(m_client.WaitFor(4)); // the phone present at start was tracked
}

TEST_F(Monitors, FilterDevicesButNeverInterfaces)
{
    m_monitor = PlugwatchCreate(0);
    ASSERT_EQ(PlugwatchControl(m_monitor, enumPlugwatchControl_ExcludeVendors,
                               const_cast<char16_t*>(u"1A2B"), 0),
              0);
    EXPECT_EQ(PlugwatchControl(m_monitor, enumPlugwatchControl_IncludeVendors,
                               const_cast<char16_t*>(u"FFFF"), 0),
              PLUGWATCH_E_INVALIDARG);
    EXPECT_EQ(PlugwatchSetCallback(m_monitor, &Client::Callback, &m_client, 0), 0);
    Devices().Arrive("phone");
    // Waits for code 5 as the sign that the arrival has been worked through, because 3 is expected
    // not to come at all.
    ASSERT_TRUE(m_client.WaitFor(5));
    Settle();
    const auto codes = m_client.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 3), 0);
    EXPECT_GT(std::count(codes.begin(), codes.end(), 1), 0);
}

TEST_F(Monitors, PauseKeepsRemovalsFromTheClientUnlessThePhoneReallyLeft)
{
    struct Case
    {
        const char* name;
        std::int32_t mode;
        const char* backInAnotherMode; // the device that takes the phone's port, if any
        const char16_t* probe;         // the surprise-removal check's outcome, if it runs
        bool delivered;
    };
    std::mutex linesLock;
    std::vector<std::u16string> lines;
    Plugwatch::SetLogObserver(
        [&](int, const std::u16string& line)
        {
            std::lock_guard guard(linesLock);
            lines.push_back(line);
        });
    // Polls up to 600 times with 10 ms between, so for about 6 s. The inner block releases
    // linesLock before the sleep; otherwise the observer would block the very thread that has to
    // log the awaited line.
    const auto probed = [&](const char16_t* outcome)
    {
        const std::u16string wanted = u"removal result *(" + std::u16string(outcome) + u")";
        for (int i = 0; i < 600; ++i)
        {
            {
                std::lock_guard guard(linesLock);
                if (std::any_of(lines.begin(), lines.end(),
                                [&](const std::u16string& l)
                                { return l.find(wanted) != std::u16string::npos; }))
                {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    for (const Case& c :
         {Case{"pause: the port is empty, so it left", 2, nullptr, u"GONE!!", true},
          Case{"pause: back on its port in another mode", 2, "phone.other", u"Live", false},
          Case{"quiet pause", 3, nullptr, nullptr, false}})
    {
        Devices().Arrive("phone");
        m_monitor = Create();
        EXPECT_EQ(PlugwatchSetCallback(m_monitor, &Client::Callback, &m_client, 0), 0);
        std::int32_t mode = c.mode;
        ASSERT_EQ(PlugwatchControl(m_monitor, enumPlugwatchControl_Mode, &mode, 0), 0);
        // The refused value must leave the mode set just before in force, since the outcome of the
        // round depends on it.
        mode = 4;
        EXPECT_EQ(PlugwatchControl(m_monitor, enumPlugwatchControl_Mode, &mode, 0),
                  PLUGWATCH_E_INVALIDARG);
        {
            // Forgets the earlier rounds, so that only the check of this round can satisfy probed.
            std::lock_guard guard(linesLock);
            lines.clear();
        }
        Devices().Remove("phone");
        if (c.backInAnotherMode)
        {
            // Takes the port straight after the phone has left, so that the surprise-removal check
            // finds it occupied and ends in Live instead of GONE!!.
            Devices().Arrive(c.backInAnotherMode);
        }
        if (c.probe)
        {
            EXPECT_TRUE(probed(c.probe)) << c.name;
        }
        // Where nothing is to be delivered, this waits the full second, and that silence is the
        // proof. Where a check runs, its outcome has been logged by now.
        EXPECT_EQ(m_client.WaitFor(4, std::chrono::seconds(1)), c.delivered) << c.name;
        PlugwatchDestroy(m_monitor, 0);
        m_monitor = nullptr;
        m_client.Clear();
        if (c.backInAnotherMode)
        {
            Devices().Remove(c.backInAnotherMode);
        }
    }
    // The observer refers to locals of this test, so it is taken off before they go out of scope,
    // after the last monitor has ended.
    Plugwatch::SetLogObserver(nullptr);
}

TEST_F(Monitors, ReportTheVolumesOfAPhoneOfTheModelList)
{
    m_monitor = PlugwatchCreate(0); // the built-in model list names the RW512
    ASSERT_TRUE(m_monitor);
    EXPECT_EQ(PlugwatchSetCallback(m_monitor, &Client::Callback, &m_client, 0), 0);
    const auto count = [&](std::int32_t code)
    {
        const auto codes = m_client.Codes();
        return std::count(codes.begin(), codes.end(), code);
    };
    // The card has no media yet: it joins the phone as event 7.
    Devices().SetMedia("phone.lun1", false);
    Devices().Arrive("phone");
    // WaitFor searches the whole list, so the two disks may be reported in either order.
    ASSERT_TRUE(m_client.WaitFor(7));
    ASSERT_TRUE(m_client.WaitFor(8));
    Settle();
    EXPECT_EQ(count(3), 0); // the phone itself is not reported
    {
        std::lock_guard guard(m_client.lock);
        for (const Seen& s : m_client.events)
        {
            // Lower codes are interface, device and broadcast events. From 7 on they concern
            // single disks and carry the model as the id, not the instance path that code 3 has;
            // the volume is a drive root such as "E:\", hence three characters.
            if (s.code >= 7)
            {
                EXPECT_EQ(s.deviceId, u"RW512");
                EXPECT_EQ(s.serial, u"A1B2C3D4E5");
                EXPECT_EQ(s.volume.size(), 3u);
            }
        }
    }
    m_client.Clear();
    Devices().SetMedia("phone.lun1", true);
    ASSERT_TRUE(m_client.WaitFor(8));
    Devices().SetMedia("phone.lun0", false);
    ASSERT_TRUE(m_client.WaitFor(9));
    Settle();
    // Each change of media is told once: the card's 8 and the internal storage's 9. The 8 from the
    // arrival was cleared before.
    EXPECT_EQ(count(8), 1);
    EXPECT_EQ(count(9), 1);
}

TEST_F(Monitors, AnswerWhetherAUsbDeviceIsConnected)
{
    Devices().Arrive("phone");
    platform::com::Variant serial;
    serial.Get()->vt = VT_BSTR;
    // Lower case on purpose: the device's serial is A1B2C3D4E5, and the query has to find it all
    // the same.
    serial.Get()->bstrVal = platform::com::AllocBstr(u"a1b2c3d4e5");
    platform::com::Variant number;
    number.Get()->vt = VT_I4;
    VARIANT results[3];
    for (VARIANT& r : results)
    {
        // The elements of a plain VARIANT array start with indeterminate contents, and the
        // VT_EMPTY checks below rely on a known start.
        platform::com::VariantInit(&r);
    }
    // One requested kind for each result. The yes or no goes to the first 2, so results[1] is
    // filled and results[2] stays empty; a request without a 2, like {1, 3}, is refused.
    std::int32_t kinds[3] = {1, 2, 2};
    struct Case
    {
        const char* name;
        std::int32_t code;
        VARIANT* input;
        std::uint32_t count;
        std::int32_t* kinds;
        std::int32_t result;
    };
    std::int32_t noBool[2] = {1, 3};
    for (const Case& c :
         {Case{"no input", 0x101, nullptr, 3, kinds, PLUGWATCH_E_INVALIDARG},
          Case{"no results", 0x101, serial.Get(), 0, kinds, PLUGWATCH_E_INVALIDARG},
          Case{"unknown query", 0x102, serial.Get(), 3, kinds, PLUGWATCH_E_UNKNOWN},
          Case{"not a string", 0x101, number.Get(), 3, kinds, PLUGWATCH_E_INVALIDARG},
          Case{"no answer asked", 0x101, serial.Get(), 2, noBool, PLUGWATCH_E_INVALIDARG}})
    {
        EXPECT_EQ(PlugwatchDiQuery(c.code, c.input, c.count, c.kinds, results), c.result) << c.name;
    }
    ASSERT_EQ(PlugwatchDiQuery(0x101, serial.Get(), 3, kinds, results), 0);
    EXPECT_EQ(results[0].vt, VT_EMPTY);
    EXPECT_EQ(results[1].vt, VT_BOOL);
    EXPECT_EQ(results[1].boolVal, VARIANT_TRUE);
    EXPECT_EQ(results[2].vt, VT_EMPTY); // only the first answer of its kind

    m_monitor = Create();
    Devices().Remove("phone");
    // Asks the same through a monitor and into the same results, so results[1] has to change from
    // true to false now that the phone is gone.
    DiQueryRequest request{0x101, serial.Get(), 3, kinds, results};
    EXPECT_EQ(PlugwatchControl(m_monitor, enumPlugwatchControl_DiQuery, &request, 0), 0);
    EXPECT_EQ(results[1].boolVal, VARIANT_FALSE);
    EXPECT_EQ(PlugwatchControl(m_monitor, enumPlugwatchControl_DiQuery, nullptr, 0),
              PLUGWATCH_E_INVALIDARG);
}

TEST_F(Monitors, ReplayAnArchiveAndStopAtATruncatedRecord)
{
    const std::string path = Root() + "/events.bin";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The archive handler writes to this descriptor, which therefore stays open until the end of
    // the test. The first recorder is destroyed before the second one uses the same descriptor, so
    // a monitor must not close it when it ends.
    const HandlerEntry archive[] = {{3, 0, fd}};
    const MonitorConfig recording{0, nullptr, 1, archive};
    void* recorder = PlugwatchCreateEx(&recording, 0);
    ASSERT_TRUE(recorder);
    const InterfaceClassEntry usb[] = {{u"{A5DCBF10-6530-11D2-901F-00C04FB951ED}", 0}};
    PlugwatchDestroy(recorder, 0);
    const MonitorConfig recordUsb{1, usb, 1, archive};
    recorder = PlugwatchCreateEx(&recordUsb, 0);
    Devices().Arrive("phone");
    EXPECT_EQ(PlugwatchControlEx(recorder, enumPlugwatchControl_RoundTrip, nullptr, 0), 0);
    PlugwatchDestroy(recorder, 0);
    // Unplugged only after the recorder is gone, so that the archive holds the arrival alone and
    // the replayed list stays short.
    Devices().Remove("phone");
    const auto whole = std::filesystem::file_size(path);
    ASSERT_GT(whole, 8u);

    const HandlerEntry simple[] = {{1, 0, 0}};
    const MonitorConfig replaying{0, nullptr, 1, simple};
    m_monitor = PlugwatchCreateEx(&replaying, 0);
    EXPECT_EQ(PlugwatchSetCallback(m_monitor, &Client::Callback, &m_client, 0), 0);
    // Opened anew for each replay, so that reading starts at the first record. The codes are
    // compared without any wait, so the replay has to deliver everything before it returns.
    int replay = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(PlugwatchControlEx(m_monitor, enumPlugwatchControl_Replay, &replay, 0), 0);
    close(replay);
    // The USB device's interface and the two volume broadcasts were archived.
    EXPECT_EQ(m_client.Codes(), (std::vector<std::int32_t>{1, 5, 5}));

    // Cut the last record short: the replay ends before it.
    std::filesystem::resize_file(path, whole - 3);
    // The three missing bytes spoil only the last record, so {1, 5, 5} becomes {1, 5}, and the
    // call still returns 0.
    m_client.Clear();
    replay = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(PlugwatchControlEx(m_monitor, enumPlugwatchControl_Replay, &replay, 0), 0);
    close(replay);
    EXPECT_EQ(m_client.Codes(), (std::vector<std::int32_t>{1, 5}));
    m_client.Clear();
    // A length field that no header can have is refused too.
    const std::int32_t bogus[2] = {0x7FFFFFFF, 0x8000};
    const int corrupt = open(path.c_str(), O_WRONLY); // the archive's own descriptor appends
    // Overwrites the first 8 bytes in place, so it is the first record's header that is refused,
    // and the records behind it are not delivered either.
    ASSERT_EQ(pwrite(corrupt, bogus, sizeof bogus, 0), static_cast<ssize_t>(sizeof bogus));
    close(corrupt);
    replay = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(PlugwatchControlEx(m_monitor, enumPlugwatchControl_Replay, &replay, 0), 0);
    close(replay);
    EXPECT_EQ(m_client.Codes(), std::vector<std::int32_t>{});
    close(fd);
}

TEST_F(Monitors, ValidateHandlesAndNeverHandOneOutTwice)
{
    EXPECT_EQ(PlugwatchControl(nullptr, 1, nullptr, 0), PLUGWATCH_E_HANDLE);
    int notAHandle = 0;
    EXPECT_EQ(PlugwatchSetCallback(&notAHandle, nullptr, nullptr, 0), PLUGWATCH_E_HANDLE);
    const HandlerEntry bad[] = {{9, 0, 0}};
    const MonitorConfig badConfig{0, nullptr, 1, bad};
    EXPECT_EQ(PlugwatchCreateEx(&badConfig, 0), nullptr);
    EXPECT_EQ(PlugwatchCreateEx(nullptr, 0), nullptr);
    const HandlerEntry simple[] = {{1, 0, 0}};
    const MonitorConfig config{0, nullptr, 1, simple};
    void* previous = nullptr;
    for (int i = 0; i < 1100; ++i)
    {
        void* monitor = PlugwatchCreateEx(&config, 0);
        ASSERT_TRUE(monitor) << i;
        // A destroyed monitor's handle stays dead: it never names the next one.
        ASSERT_NE(monitor, previous) << i;
        // In the first round previous is null. After that it is the handle destroyed last, tried
        // while the next monitor is alive, when a reused handle would reach the wrong monitor.
        EXPECT_EQ(PlugwatchControl(previous, 3, nullptr, 0), PLUGWATCH_E_HANDLE);
        PlugwatchDestroy(monitor, 0);
        EXPECT_EQ(PlugwatchControl(monitor, 3, nullptr, 0), PLUGWATCH_E_HANDLE);
        previous = monitor;
    }
    m_monitor = PlugwatchCreate(0);
    EXPECT_EQ(PlugwatchControl(m_monitor, 77, nullptr, 0), PLUGWATCH_E_UNKNOWN);
    // Separators with nothing between them are accepted as a list, not refused as malformed.
    EXPECT_EQ(PlugwatchControl(m_monitor, enumPlugwatchControl_ModelList,
                               const_cast<char16_t*>(u";;"), 0),
              0);
}

TEST_F(Monitors, LocateAPhoneBySerialAndItsNetworkAdapter)
{
    Devices().Arrive("phone");
    platform::com::Bstr id;
    // The id found by serial is passed on to the adapter lookup below, so the two calls form a
    // chain.
    ASSERT_EQ(PlugwatchDiLocateUSB(u"a1b2c3d4e5", id.Receive()), 0);
    EXPECT_EQ(id.View(), u"USB\\VID_1A2B&PID_3C4D\\A1B2C3D4E5");
    platform::com::Bstr adapter;
    ASSERT_EQ(PlugwatchDiLocateWENK(id.Get(), adapter.Receive()), 0);
    EXPECT_NE(adapter.View().find(u"{ad498944-762f-11d0-8dcb-00c04fc3358c}"), std::u16string::npos);
    // A null output pointer does not hide the real answer: an unknown serial is still reported as
    // not found, and only the null serial is an invalid argument.
    EXPECT_EQ(PlugwatchDiLocateUSB(u"nobody", nullptr), PLUGWATCH_E_NOTFOUND);
    EXPECT_EQ(PlugwatchDiLocateUSB(nullptr, nullptr), PLUGWATCH_E_INVALIDARG);
}
} // namespace
