// The playback engine as the tests stand it in: the engine's four classes,
// registered and created through platform/com as the engine is. The event
// queue is a real queue (PostSignal queues, WaitEvent waits with its
// time-out), one per process as the engine's is: every queue object made
// hands out the signals posted through any of them. The playback object
// plays nothing. A file "playback-engine.txt"
// below CORVANA_ROOT naming a class ("playback", "queue", "source",
// "target", one a line) makes that class refuse its creation, as a broken
// installation does.

#include "app/windows/ringtone/PlaybackEngine.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"
#include "platform/com/registration.h"
#include "platform/com/server_exports.h"
#include "platform/fs/known_folders.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>

namespace
{
using namespace playback_engine;
using platform::com::InterfaceMap;
using platform::com::ObjectRoot;

// Reads the file afresh on each call, so a test can write or remove it between two creations. The
// match is on the whole line and case-sensitive: "queue" refuses the queue, while "Queue" or
// "queue" with a trailing blank does not. A missing or empty file gives no line at all, so nothing
// is refused.
bool Refused(const std::string& name)
{
    const auto root = platform::fs::GetCorvanaRoot();
    // Without a root the bare file name is looked up in the current directory of the process.
    std::ifstream in(root ? *root / "playback-engine.txt" : "playback-engine.txt");
    std::string line;
    while (std::getline(in, line))
    {
        if (line == name)
        {
            return true;
        }
    }
    return false;
}

class CPlayback : public ObjectRoot, public IMediaPlayback
{
public:
    using ComInterfaces = InterfaceMap<IMediaPlayback>;
    // A failing result here is what makes the creation fail. The other classes do the same with
    // their own word, so each can be refused alone.
    HRESULT FinalConstruct() { return Refused("playback") ? E_FAIL : S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT SetSource(IUnknown*) override { return E_NOTIMPL; }
    HRESULT SetTarget(IUnknown*) override { return E_NOTIMPL; }
    HRESULT Play() override { return E_NOTIMPL; }
    HRESULT Pause() override { return E_NOTIMPL; }
    HRESULT IsPlaying(VARIANT_BOOL* playing) override
    {
        if (playing == nullptr)
        {
            return E_POINTER;
        }
        *playing = 0;
        return S_OK;
    }
    HRESULT Stop() override { return S_OK; }
};

class CSignal : public ObjectRoot, public ISignal
{
public:
    using ComInterfaces = InterfaceMap<ISignal>;
    // S_FALSE is a success code, so a caller that tests only with SUCCEEDED must still expect a
    // null sender.
    HRESULT GetSender(IUnknown** sender) override
    {
        *sender = nullptr;
        return S_FALSE;
    }
    // The caller gets a newly allocated BSTR and has to free it, as for any COM out string.
    HRESULT GetName(BSTR* name) override
    {
        *name = platform::com::AllocBstr(m_name);
        return S_OK;
    }
    std::u16string m_name;
};

// The signals posted and not yet taken, shared by every queue object.
struct PendingSignals
{
    // Guards names: both WaitEvent and PostSignal touch the deque only while holding it.
    std::mutex lock;
    std::condition_variable queued;
    std::deque<std::u16string> names;
};

// Made on the first call, which the language keeps safe between threads, so a post that comes
// before any wait finds it ready.
PendingSignals& Pending()
{
    static PendingSignals pending;
    return pending;
}

class CEventQueue : public ObjectRoot, public IEventQueue
{
public:
    using ComInterfaces = InterfaceMap<IEventQueue>;
    HRESULT FinalConstruct() { return Refused("queue") ? E_FAIL : S_OK; }
    // Takes the oldest pending signal. S_OK comes with an object in event, S_FALSE with null after
    // the time-out, and a failure code with null when the signal object could not be made.
    HRESULT WaitEvent(DWORD milliseconds, IUnknown** event) override
    {
        if (event == nullptr)
        {
            return E_POINTER;
        }
        *event = nullptr;
        PendingSignals& pending = Pending();
        std::unique_lock lock(pending.lock);
        // The condition is tested before any sleeping, so a signal posted earlier is taken at once
        // even with a time-out of 0, and a wake-up that finds the queue empty goes on waiting. The
        // largest DWORD is a finite wait here, about 49.7 days, not an endless one.
        if (!pending.queued.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                     [&pending] { return !pending.names.empty(); }))
        {
            return S_FALSE;
        }
        platform::com::ComObject<CSignal>* signal = nullptr;
        // Made before the name leaves the queue: if the creation fails, the signal stays pending
        // for the next wait.
        const HRESULT hr = platform::com::ComObject<CSignal>::Create(&signal);
        if (FAILED(hr))
        {
            return hr;
        }
        signal->m_name = pending.names.front();
        pending.names.pop_front();
        // QueryInterface gives the caller a counted reference, which the caller releases.
        return signal->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(event));
    }
    HRESULT PostSignal(BSTR name) override
    {
        PendingSignals& pending = Pending();
        {
            // The inner block ends the lock before the notification, so the woken thread does not
            // run straight into a mutex still held here.
            std::lock_guard guard(pending.lock);
            pending.names.emplace_back(platform::com::BstrView(name));
        }
        // One waiter is enough, since one post adds one name and a wait takes one.
        pending.queued.notify_one();
        return S_OK;
    }
};

class CSourceFactory : public ObjectRoot, public IMediaSourceFactory
{
public:
    using ComInterfaces = InterfaceMap<IMediaSourceFactory>;
    HRESULT FinalConstruct() { return Refused("source") ? E_FAIL : S_OK; }
};

class CTargetFactory : public ObjectRoot, public IMediaTargetFactory
{
public:
    using ComInterfaces = InterfaceMap<IMediaTargetFactory>;
    HRESULT FinalConstruct() { return Refused("target") ? E_FAIL : S_OK; }
};

constexpr GUID kAppId = MakeGuid(0x5E0C21A7, 0x93B4, 0x4F0D, 0xA1C2, 0x6B7D3E94F215);
constexpr GUID kLibId = MakeGuid(0x5E0C21A8, 0x93B4, 0x4F0D, 0xA1C2, 0x6B7D3E94F215);
constexpr platform::com::ClassEntry kClasses[] = {
    platform::com::ClassOf<CPlayback>(CLSID_MediaPlayback, u"Playdeck.MediaPlayback",
                                      u"MediaPlayback Class", u"Both"),
    platform::com::ClassOf<CEventQueue>(CLSID_EventQueue, u"Playdeck.EventQueue",
                                        u"EventQueue Class", u"Both"),
    platform::com::ClassOf<CSourceFactory>(CLSID_MediaSourceFactory, u"Playdeck.MediaSourceFactory",
                                           u"MediaSourceFactory Class", u"Both"),
    platform::com::ClassOf<CTargetFactory>(CLSID_MediaTargetFactory, u"Playdeck.MediaTargetFactory",
                                           u"MediaTargetFactory Class", u"Both"),
};
constexpr platform::com::InterfaceEntry kInterfaces[] = {
    {IMediaPlayback::iid, u"IMediaPlayback"},
    {IEventQueue::iid, u"IEventQueue"},
    {ISignal::iid, u"ISignal"},
    {IMediaSourceFactory::iid, u"IMediaSourceFactory"},
    {IMediaTargetFactory::iid, u"IMediaTargetFactory"},
};

platform::com::ServerRegistration Registration()
{
    // Both tables have static storage, so they outlive whatever is done with the returned value.
    // The numbers 1 and 0 agree with the "1.0" in the library's name and should change together
    // with it.
    return {u"Playdeck", kAppId, kLibId, 1, 0, u"Playdeck 1.0 Type Library", kInterfaces, kClasses};
}
} // namespace

CORVANA_COM_SERVER_EXPORTS(Registration())
