#pragma once

// The chain of event handlers every notification passes through: the
// simple handler turns interface and volume notifications into events, the
// status handler feeds the device status manager, the log handler writes
// an event archive, and an asynchronous wrapper moves its children onto a
// worker thread of its own.
//
// A handler's lock guards its list of children only: it is never held while
// a child runs. A notification can end in the client's callback, which may
// pass options down the chain from another thread at the same time, and a
// lock held across the call would deadlock the two. Children are deleted
// only with their parent, so a child called from a copy of the list is
// still there.

#include "lib/device/monitor/Broadcast.h"
#include "lib/device/monitor/EventSink.h"
#include "lib/device/monitor/MemAlloc.h"
#include "lib/device/monitor/Plugwatch.h"
#include "lib/device/monitor/StatusManager.h"
#include "lib/device/monitor/Support.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Plugwatch
{
enum HandlerOption : std::int32_t
{
    enumHandlerOption_CareSurpriseRemoval = 1,
    enumHandlerOption_Attempts = 2,
    enumHandlerOption_Wait = 3,
    enumHandlerOption_FirstScan = 4,
    enumHandlerOption_ScanClasses = 5,
    enumHandlerOption_Filter = 6,
    enumHandlerOption_ModelList = 7,
    enumHandlerOption_ForcedDisk = 8,
};

class IDeviceChangeEventHandler
{
public:
    virtual ~IDeviceChangeEventHandler();
    virtual void OnDeviceChange(std::int32_t eventType, const BroadcastHeader* header,
                                const std::u16string* path) = 0;
    virtual void Enable(bool on);
    virtual void SetOption(std::int32_t code, const void* value);
    // Option 5: the children's class lists, each class once, ascending.
    virtual std::u16string GetOption(std::int32_t code);
    void AddHandler(IDeviceChangeEventHandler* handler);
    void RemoveHandler(IDeviceChangeEventHandler* handler);

protected:
    void Forward(std::int32_t eventType, const BroadcastHeader* header, const std::u16string* path);
    // A copy of the list, taken under the lock.
    std::vector<IDeviceChangeEventHandler*> Children();
    CLock m_lock;
    std::vector<IDeviceChangeEventHandler*> m_children;
};

class CDeviceChangeEventSimpleHandler : public IDeviceChangeEventHandler
{
public:
    explicit CDeviceChangeEventSimpleHandler(CDeviceChangeEventSink& sink) : m_sink(sink) {}
    void OnDeviceChange(std::int32_t eventType, const BroadcastHeader* header,
                        const std::u16string* path) override;

private:
    CDeviceChangeEventSink& m_sink;
};

// An event archive: records of int32 length (header size + 4), int32 event
// type and the header, appended to a file the client opened.
class CDeviceChangeEventFileArchiver
{
public:
    explicit CDeviceChangeEventFileArchiver(int fd);
    ~CDeviceChangeEventFileArchiver();
    bool Write(std::int32_t eventType, const BroadcastHeader* header);
    // False at the end, and for a record that is cut short or whose length
    // cannot be a header's. A record without a header gives a null block.
    bool Read(std::int32_t* eventType, MemBlock* header);
    bool IsOpen() const { return m_pFile != nullptr; }

private:
    std::FILE* m_pFile = nullptr;
};

class CDeviceChangeEventLogHandler : public IDeviceChangeEventHandler
{
public:
    explicit CDeviceChangeEventLogHandler(int fd) : m_archiver(fd) {}
    void OnDeviceChange(std::int32_t eventType, const BroadcastHeader* header,
                        const std::u16string* path) override;

private:
    CDeviceChangeEventFileArchiver m_archiver;
};

class CDeviceChangeEventAsyncHandler : public IDeviceChangeEventHandler
{
public:
    ~CDeviceChangeEventAsyncHandler() override;
    void OnDeviceChange(std::int32_t eventType, const BroadcastHeader* header,
                        const std::u16string* path) override;
    void Enable(bool on) override;
    void SetOption(std::int32_t code, const void* value) override;

private:
    // A job is one block of the allocator: int32 length L, then L bytes:
    // the offsets of the event type, the header and the path (-1 when there
    // is none, counted from the byte after the six integers), their sizes,
    // and the three one after the other.
    static MemBlock MakeJob(std::int32_t eventType, const BroadcastHeader* header,
                            const std::u16string* path);
    void HandleJob(const std::uint8_t* job);
    void Run();
    void Stop();

    bool m_bAsynchronous = true;
    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::deque<MemBlock> m_jobs;
    bool m_bStop = false;
    bool m_bEnabled = false;
    std::thread m_worker;
};

class CDeviceChangeEventStatusHandler : public IDeviceChangeEventHandler,
                                        public IDeviceStatusEventSink
{
public:
    explicit CDeviceChangeEventStatusHandler(CDeviceChangeEventSink& sink);
    ~CDeviceChangeEventStatusHandler() override;
    void OnDeviceChange(std::int32_t eventType, const BroadcastHeader* header,
                        const std::u16string* path) override;
    void SetOption(std::int32_t code, const void* value) override;
    std::u16string GetOption(std::int32_t code) override;
    void Deliver(const DeviceChangeEvent& event, bool forced, bool filtered) override;

private:
    CDeviceChangeEventSink& m_sink;
    std::unique_ptr<CDeviceStatusManager> m_pManager;
};

// Builds the chain from the configuration's entries: synchronous handlers
// first (in reverse entry order), then wrappers with a worker of their own,
// then the shared wrapper. Empty on failure.
std::vector<std::unique_ptr<IDeviceChangeEventHandler>>
BuildChain(const HandlerEntry* entries, std::uint32_t count, CDeviceChangeEventSink& sink);
} // namespace Plugwatch
