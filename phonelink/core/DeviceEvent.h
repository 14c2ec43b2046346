#pragma once

// One device arrival or removal on its way to the device-change thread, and
// the queue that takes it there in order. The queue owns its records; a
// waiter is shared, so a caller that stopped waiting never leaves the
// thread signalling freed memory.

#include "phonelink/core/CoreEvent.h"
#include "phonelink/core/Supervisor.h"
#include "platform/base/mfc_string.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

constexpr DWORD kDeviceArrival = 0x8000;
constexpr DWORD kDeviceRemoval = 0x8004;
constexpr DWORD kDeviceTypeInterface = 5;
constexpr DWORD kDeviceTypePort = 3;

struct VYXDeviceEvent
{
    DWORD dwEvent = 0;
    CString strName;  // the interface's link (a port event: the port)
    CString strClass; // the interface class, "{...}" upper case; empty for a port
    DWORD dwDeviceType = 0;
    WORD wDeviceId = 0xFFFF;
    std::shared_ptr<CVYXEvent> pWaiter;
    DWORD dwDeadline = 0;
    DWORD dwQueuedAt = 0;
};

class CVYXThreadEnd;

// The device-change queue and its thread: every arrival and removal is
// handled on that one thread, one at a time, in the order queued. The
// thread stops when the supervisor asks (its stop callback sets the
// terminate event) and frees what it has not handled.
class CVYXDeviceNotifier
{
public:
    static bool Initialize();
    static CVYXDeviceNotifier* GetNotifier();
    // After the thread has been asked to stop: waits for it and deletes;
    // false when it had to be left running (inside a handler), and then
    // the thread runs `leftEnds` and frees the notifier once it ends.
    static bool DeleteNotifier(std::function<void()> leftEnds = nullptr);
    // Stamps and appends the record (also a null one), then wakes the thread.
    void QueueDeviceEvent(std::unique_ptr<VYXDeviceEvent> event);
    int SignalTerminate();
    // The queued-at tick of the event being handled.
    static DWORD LastEventTime();

private:
    CVYXDeviceNotifier() = default;
    void DeviceChangeNotice();

    std::mutex m_opLock;
    std::deque<std::unique_ptr<VYXDeviceEvent>> m_deviceEvents;
    CVYXEvent m_hDeviceEvent{true, false};
    CVYXEvent m_hTermEvent{true, false};
    std::thread m_thread;
    std::shared_ptr<CVYXThreadEnd> m_end;
    CVYXThreadHandoff m_handoff;
    std::function<void()> m_leftEnds; // set before the thread is let go of
};
