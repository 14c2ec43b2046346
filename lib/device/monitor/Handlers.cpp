#include "lib/device/monitor/Handlers.h"

#include "lib/device/monitor/StatusManager.h"
#include "platform/base/case.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <system_error>
#include <unistd.h>

namespace Plugwatch
{
IDeviceChangeEventHandler::~IDeviceChangeEventHandler()
{
    for (IDeviceChangeEventHandler* child : m_children)
    {
        delete child;
    }
}

std::vector<IDeviceChangeEventHandler*> IDeviceChangeEventHandler::Children()
{
    std::lock_guard guard(m_lock);
    return m_children;
}

void IDeviceChangeEventHandler::Enable(bool on)
{
    for (IDeviceChangeEventHandler* child : Children())
    {
        child->Enable(on);
    }
}

void IDeviceChangeEventHandler::SetOption(std::int32_t code, const void* value)
{
    for (IDeviceChangeEventHandler* child : Children())
    {
        child->SetOption(code, value);
    }
}

std::u16string IDeviceChangeEventHandler::GetOption(std::int32_t code)
{
    if (code != enumHandlerOption_ScanClasses)
    {
        return {};
    }
    std::set<std::u16string> classes;
    for (IDeviceChangeEventHandler* child : Children())
    {
        for (const std::u16string& c : SplitClassList(child->GetOption(code)))
        {
            classes.insert(c);
        }
    }
    std::u16string out;
    for (const std::u16string& c : classes)
    {
        out += c;
    }
    return out;
}

void IDeviceChangeEventHandler::AddHandler(IDeviceChangeEventHandler* handler)
{
    std::lock_guard guard(m_lock);
    if (handler && std::find(m_children.begin(), m_children.end(), handler) == m_children.end())
    {
        m_children.push_back(handler);
    }
}

void IDeviceChangeEventHandler::RemoveHandler(IDeviceChangeEventHandler* handler)
{
    std::lock_guard guard(m_lock);
    m_children.erase(std::remove(m_children.begin(), m_children.end(), handler), m_children.end());
}

void IDeviceChangeEventHandler::Forward(std::int32_t eventType, const BroadcastHeader* header,
                                        const std::u16string* path)
{
    for (IDeviceChangeEventHandler* child : Children())
    {
        child->OnDeviceChange(eventType, header, path);
    }
}

void CDeviceChangeEventSimpleHandler::OnDeviceChange(std::int32_t eventType,
                                                     const BroadcastHeader* header,
                                                     const std::u16string*)
{
    if (!header || (eventType != DBT_DEVICEARRIVAL && eventType != DBT_DEVICEREMOVECOMPLETE))
    {
        return;
    }
    const bool arrival = eventType == DBT_DEVICEARRIVAL;
    if (const auto itf = ReadInterfaceHeader(header))
    {
        m_sink.Deliver(MakeEvent(arrival ? 1 : 2, InterfaceTypeOf(itf->classGuid), itf->name), 0);
    }
    else if (const auto mask = ReadVolumeHeader(header))
    {
        std::u16string root;
        for (int bit = 0; bit < 26 && root.empty(); ++bit)
        {
            if (*mask & (1u << bit))
            {
                root = {static_cast<char16_t>(u'A' + bit), u':', u'\\'};
            }
        }
        m_sink.Deliver(MakeEvent(arrival ? 5 : 6, 0, {}, {}, root), 0);
    }
}

CDeviceChangeEventFileArchiver::CDeviceChangeEventFileArchiver(int fd)
{
    if (fd <= 0)
    {
        return;
    }
    // Reading, and writing always at the end; a file opened for reading only is read.
    const int own = dup(fd);
    const bool readOnly = own >= 0 && (fcntl(own, F_GETFL) & O_ACCMODE) == O_RDONLY;
    m_pFile = own >= 0 ? fdopen(own, readOnly ? "rb" : "a+b") : nullptr;
    if (own >= 0 && !m_pFile)
    {
        close(own);
    }
}

CDeviceChangeEventFileArchiver::~CDeviceChangeEventFileArchiver()
{
    if (m_pFile)
    {
        std::fclose(m_pFile);
    }
}

bool CDeviceChangeEventFileArchiver::Write(std::int32_t eventType, const BroadcastHeader* header)
{
    if (!m_pFile)
    {
        return false;
    }
    const std::int32_t size = header ? header->size : 0;
    if (size < 0 || static_cast<std::size_t>(size) > kMaxHeader)
    {
        return false;
    }
    const std::int32_t length = size + 4;
    std::fwrite(&length, 4, 1, m_pFile);
    std::fwrite(&eventType, 4, 1, m_pFile);
    if (header)
    {
        std::fwrite(header, static_cast<std::size_t>(size), 1, m_pFile);
    }
    std::fflush(m_pFile);
    return true;
}

bool CDeviceChangeEventFileArchiver::Read(std::int32_t* eventType, MemBlock* header)
{
    std::int32_t length = 0;
    if (!m_pFile || std::fread(&length, 4, 1, m_pFile) != 1 ||
        std::fread(eventType, 4, 1, m_pFile) != 1)
    {
        return false;
    }
    header->reset();
    if (length == 4)
    {
        return true;
    }
    // A length that cannot hold a header's own fields, or more than any
    // header can be, is a damaged archive: nothing of it is trusted.
    if (length < static_cast<std::int32_t>(sizeof(BroadcastHeader) + 4) ||
        static_cast<std::size_t>(length - 4) > kMaxHeader)
    {
        return false;
    }
    const auto size = static_cast<std::size_t>(length - 4);
    MemBlock bytes = AllocBlock(size);
    if (!bytes || std::fread(bytes.get(), size, 1, m_pFile) != 1)
    {
        return false;
    }
    std::int32_t own = 0;
    std::memcpy(&own, bytes.get(), 4);
    if (own != length - 4)
    {
        return false;
    }
    *header = std::move(bytes);
    return true;
}

void CDeviceChangeEventLogHandler::OnDeviceChange(std::int32_t eventType,
                                                  const BroadcastHeader* header,
                                                  const std::u16string*)
{
    m_archiver.Write(eventType, header);
}

CDeviceChangeEventAsyncHandler::~CDeviceChangeEventAsyncHandler()
{
    Stop();
}

MemBlock CDeviceChangeEventAsyncHandler::MakeJob(std::int32_t eventType,
                                                 const BroadcastHeader* header,
                                                 const std::u16string* path)
{
    const std::int32_t headerSize =
        header && header->size > 0 && static_cast<std::size_t>(header->size) <= kMaxHeader
            ? header->size
            : 0;
    const auto pathSize = static_cast<std::int32_t>(path ? 2 * (path->size() + 1) : 0);
    const std::int32_t length = 6 * 4 + 4 + headerSize + pathSize;
    MemBlock job = AllocBlock(4 + static_cast<std::size_t>(length));
    if (!job)
    {
        return nullptr;
    }
    const std::int32_t fields[7] = {
        length, 0, headerSize ? 4 : -1, pathSize ? 4 + headerSize : -1, 4, headerSize, pathSize};
    std::uint8_t* at = job.get();
    std::memcpy(at, fields, sizeof fields);
    at += sizeof fields;
    std::memcpy(at, &eventType, 4);
    if (headerSize)
    {
        std::memcpy(at + 4, header, static_cast<std::size_t>(headerSize));
    }
    if (pathSize)
    {
        std::memcpy(at + 4 + headerSize, path->c_str(), static_cast<std::size_t>(pathSize));
    }
    return job;
}

void CDeviceChangeEventAsyncHandler::HandleJob(const std::uint8_t* job)
{
    std::int32_t fields[7];
    std::memcpy(fields, job, sizeof fields);
    const std::uint8_t* body = job + sizeof fields;
    std::int32_t eventType = 0;
    std::memcpy(&eventType, body + fields[1], 4);
    MemBlock header;
    if (fields[2] != -1 && fields[5] != 0)
    {
        header = AllocBlock(static_cast<std::size_t>(fields[5]));
        if (!header)
        {
            return;
        }
        std::memcpy(header.get(), body + fields[2], static_cast<std::size_t>(fields[5]));
    }
    std::optional<std::u16string> path;
    if (fields[3] != -1 && fields[6] != 0)
    {
        path.emplace(static_cast<std::size_t>(fields[6]) / 2 - 1, u'\0');
        std::memcpy(path->data(), body + fields[3], path->size() * 2);
    }
    Forward(eventType, reinterpret_cast<const BroadcastHeader*>(header.get()),
            path ? &*path : nullptr);
}

void CDeviceChangeEventAsyncHandler::OnDeviceChange(std::int32_t eventType,
                                                    const BroadcastHeader* header,
                                                    const std::u16string* path)
{
    {
        std::unique_lock guard(m_queueLock);
        if (m_bAsynchronous && m_bEnabled)
        {
            // A notification whose job cannot be had is dropped.
            if (MemBlock job = MakeJob(eventType, header, path))
            {
                m_jobs.push_back(std::move(job));
                m_wake.notify_one();
            }
            return;
        }
    }
    Forward(eventType, header, path);
}

void CDeviceChangeEventAsyncHandler::SetOption(std::int32_t code, const void* value)
{
    if (code == enumHandlerOption_FirstScan && value)
    {
        std::lock_guard guard(m_queueLock);
        m_bAsynchronous = *static_cast<const std::int32_t*>(value) == 0;
    }
    IDeviceChangeEventHandler::SetOption(code, value);
}

void CDeviceChangeEventAsyncHandler::Enable(bool on)
{
    if (on)
    {
        std::lock_guard guard(m_queueLock);
        m_bStop = false;
        try
        {
            if (!m_worker.joinable())
            {
                m_worker = std::thread([this] { Run(); });
            }
            m_bEnabled = true;
        }
        catch (const std::system_error&)
        {
            // Without a worker the notifications are handled as they come.
            m_bEnabled = false;
        }
    }
    else
    {
        Stop();
    }
    IDeviceChangeEventHandler::Enable(on);
}

void CDeviceChangeEventAsyncHandler::Stop()
{
    {
        std::lock_guard guard(m_queueLock);
        m_bEnabled = false;
        m_bStop = true;
        m_wake.notify_all();
    }
    if (m_worker.joinable())
    {
        m_worker.join();
    }
    std::lock_guard guard(m_queueLock);
    m_jobs.clear(); // jobs of a stopped worker are dropped unhandled
}

void CDeviceChangeEventAsyncHandler::Run()
{
    Log(3, u"Plugwatch.AsyncWorker: asynchronous worker starts (TID(0x%X))",
        static_cast<unsigned>(gettid()));
    std::unique_lock guard(m_queueLock);
    for (;;)
    {
        m_wake.wait(guard, [this] { return m_bStop || !m_jobs.empty(); });
        if (m_bStop)
        {
            break;
        }
        std::deque<MemBlock> local;
        local.swap(m_jobs);
        guard.unlock();
        for (const MemBlock& job : local)
        {
            bool stop;
            {
                std::lock_guard check(m_queueLock);
                stop = m_bStop;
            }
            if (stop)
            {
                break; // the rest is freed unhandled
            }
            HandleJob(job.get());
        }
        guard.lock();
    }
}

CDeviceChangeEventStatusHandler::CDeviceChangeEventStatusHandler(CDeviceChangeEventSink& sink)
    : m_sink(sink), m_pManager(std::make_unique<CDeviceStatusManager>(*this))
{
}

CDeviceChangeEventStatusHandler::~CDeviceChangeEventStatusHandler() = default;

void CDeviceChangeEventStatusHandler::OnDeviceChange(std::int32_t eventType,
                                                     const BroadcastHeader* header,
                                                     const std::u16string* path)
{
    if (!header)
    {
        return;
    }
    if (const auto itf = ReadInterfaceHeader(header))
    {
        if (eventType == DBT_DEVICEARRIVAL)
        {
            m_pManager->InterfaceArrival(itf->name, itf->classGuid);
        }
        else if (eventType == DBT_DEVICEREMOVECOMPLETE)
        {
            m_pManager->InterfaceRemoval(itf->name, itf->classGuid);
        }
    }
    else if (const auto event = ReadHandleEvent(header, nullptr);
             event && path && (eventType == DBT_CUSTOMEVENT))
    {
        m_pManager->HandleEvent(*path, *event);
    }
}

void CDeviceChangeEventStatusHandler::SetOption(std::int32_t code, const void* value)
{
    if (value)
    {
        m_pManager->SetOption(code, value);
    }
}

std::u16string CDeviceChangeEventStatusHandler::GetOption(std::int32_t code)
{
    return code == enumHandlerOption_ScanClasses ? m_pManager->ClassList() : std::u16string();
}

void CDeviceChangeEventStatusHandler::Deliver(const DeviceChangeEvent& event, bool forced,
                                              bool filtered)
{
    m_sink.Deliver(event, (forced ? kDeliverForced : 0) | (filtered ? kDeliverFiltered : 0));
}

std::vector<std::unique_ptr<IDeviceChangeEventHandler>>
BuildChain(const HandlerEntry* entries, std::uint32_t count, CDeviceChangeEventSink& sink)
{
    std::vector<std::unique_ptr<IDeviceChangeEventHandler>> front, wrapped;
    std::unique_ptr<CDeviceChangeEventAsyncHandler> shared;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const HandlerEntry& e = entries[i];
        std::unique_ptr<IDeviceChangeEventHandler> handler;
        if (e.type == 1)
        {
            handler = std::make_unique<CDeviceChangeEventSimpleHandler>(sink);
        }
        else if (e.type == 2)
        {
            handler = std::make_unique<CDeviceChangeEventStatusHandler>(sink);
        }
        else
        {
            handler = std::make_unique<CDeviceChangeEventLogHandler>(static_cast<int>(e.parameter));
        }
        if (!(e.flags & 1))
        {
            front.insert(front.begin(), std::move(handler));
        }
        else if (e.flags & 2)
        {
            auto wrapper = std::make_unique<CDeviceChangeEventAsyncHandler>();
            wrapper->AddHandler(handler.release());
            wrapped.push_back(std::move(wrapper));
        }
        else
        {
            if (!shared)
            {
                shared = std::make_unique<CDeviceChangeEventAsyncHandler>();
            }
            shared->AddHandler(handler.release());
        }
    }
    for (auto& w : wrapped)
    {
        front.push_back(std::move(w));
    }
    if (shared)
    {
        front.push_back(std::move(shared));
    }
    return front;
}
} // namespace Plugwatch
