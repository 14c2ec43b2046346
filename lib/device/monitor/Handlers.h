#pragma once

// The chain of event handlers every notification passes through: the
// simple handler turns interface and volume notifications into events, the
// status handler feeds the device status manager, the log handler writes
// an event archive, and an asynchronous wrapper moves its children onto a
// worker thread of its own.

#include "lib/device/monitor/Broadcast.h"
#include "lib/device/monitor/EventSink.h"
#include "lib/device/monitor/Plugwatch.h"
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
    // cannot be a header's.
    bool Read(std::int32_t* eventType, std::vector<std::uint8_t>* header);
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
    // Waits until the worker has handled what was queued (for tests and replay).
    void Drain();

private:
    struct Job
    {
        std::int32_t eventType;
        std::vector<std::uint8_t> header;
        std::optional<std::u16string> path;
    };
    void Run();
    void Stop();

    bool m_bAsynchronous = true;
    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_bStop = false;
    bool m_bBusy = false;
    bool m_bEnabled = false;
    std::thread m_worker;
};

class CDeviceStatusManager;

class CDeviceChangeEventStatusHandler : public IDeviceChangeEventHandler
{
public:
    explicit CDeviceChangeEventStatusHandler(CDeviceChangeEventSink& sink);
    ~CDeviceChangeEventStatusHandler() override;
    void OnDeviceChange(std::int32_t eventType, const BroadcastHeader* header,
                        const std::u16string* path) override;
    void SetOption(std::int32_t code, const void* value) override;
    std::u16string GetOption(std::int32_t code) override;
    void Deliver(const DeviceChangeEvent& event, bool forced, bool filtered);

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
