/*
 * Owns the playback engine's COM objects and passes the engine's signals on to registered
 * handlers. CNPlayback::GetInstance creates the one shared object; its EventLoop, handed to a
 * CEventQueueThread as the runnable, waits for events, turns each signal's name into a code and
 * calls every observer with it. CEventQueueThread guards its state with a lock and a table of
 * permitted changes. CPlayBusiness is such an observer and must call Leave before it is deleted,
 * because only its raw address is kept.
 */
#include "app/windows/ringtone/NPlayback.h"

#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/logging/ledgerline_client.h"

#include <algorithm>

namespace
{
using namespace playback_engine;

constexpr DWORD kCreateContext = 23;
constexpr DWORD kWaitMilliseconds = 500;
constexpr DWORD kErrorInvalidParameter = 87;

CNPlayback* g_pPlayback = nullptr;

// Opened on the first call and kept; callers test for null because opening may yield no logger.
Ledgerline::ILogger* Logger()
{
    static Ledgerline::ILogger* logger = Ledgerline::OpenLogger(u"Playback");
    return logger;
}

// A failure is only logged and the pointer stays empty, so whoever uses the object has to test it.
template <class Itf>
void Create(const CLSID& clsid, platform::com::ComPtr<Itf>* object, const WCHAR* failure)
{
    const HRESULT hr = platform::com::CoCreateInstance(clsid, nullptr, kCreateContext, Itf::iid,
                                                       object->ReceiveVoid());
    if (FAILED(hr) && Logger() != nullptr)
    {
        Logger()->Debug(failure, static_cast<unsigned>(hr));
    }
}
} // namespace

// The whole name must match, suffix included; any other name gives 0.
int PlaybackSignalCode(std::u16string_view name)
{
    static constexpr std::pair<std::u16string_view, int> kSignals[] = {
        {u"QYPC.Signal.Playback.Play..{8B571065-6334-4c1d-82AF-46F1C5588053}", 1},
        {u"QYPC.Signal.Playback.Pause..{563F8DB4-3873-4af1-9C2E-C26E358B65E4}", 2},
        {u"QYPC.Signal.Playback.Stop..{968ECE70-8982-4a08-97A3-959C32654F0A}", 3},
        {u"QYPC.Signal.Complete..{CBE3E365-61C5-45d0-A224-240D357C5136}", 4},
    };
    for (const auto& [signal, code] : kSignals)
    {
        if (name == signal)
        {
            return code;
        }
    }
    return 0;
}

// CoUninitialize has to balance each successful CoInitializeEx, S_FALSE included, and must not
// follow a failed one, such as a thread already in another apartment model.
template <class T>
DWORD CComThreadRunnableAdapter<T>::Run()
{
    const HRESULT hr = platform::com::CoInitializeEx(nullptr, m_dwApartment);
    const DWORD result = (m_pObject->*m_pRun)();
    if (SUCCEEDED(hr))
    {
        platform::com::CoUninitialize();
    }
    return result;
}
// The member's body is visible only in this source file, so the one type in use is instantiated
// here for the linker.
template class CComThreadRunnableAdapter<CNPlayback>;

CEventQueueThread::CEventQueueThread(IThreadRunnable* runnable, const char* name)
    : m_pRunnable(runnable), m_pszName(name)
{
    // Each pair is a permitted change, from the first state to the second. State 1, for example,
    // may become 2, 4 or 6, and nothing leads out of 6.
    for (const auto& change : {std::pair{1, 2},
                               {1, 4},
                               {1, 6},
                               {2, 3},
                               {3, 4},
                               {3, 5},
                               {4, 6},
                               {4, 7},
                               {5, 4},
                               {5, 6},
                               {5, 7},
                               {7, 2}})
    {
        m_transitions.insert(change);
    }
}

CEventQueueThread::~CEventQueueThread()
{
    if (m_thread.joinable())
    {
        m_thread.join();
    }
}

int CEventQueueThread::State() const
{
    std::lock_guard guard(m_lock);
    return m_nState;
}

// The caller must hold m_lock, as this reads and writes m_nState without taking it. A change
// outside the table returns false and leaves the state alone.
bool CEventQueueThread::ChangeState(int to)
{
    const auto [first, last] = m_transitions.equal_range(m_nState);
    if (std::none_of(first, last, [to](const auto& change) { return change.second == to; }))
    {
        return false;
    }
    m_nState = to;
    return true;
}

// Waits without holding the lock, so State stays callable meanwhile. The change to 5 is permitted
// only from 3; from other states it is refused and the state stays. With no thread to wait for,
// the call becomes a Stop.
bool CEventQueueThread::Join()
{
    if (m_thread.joinable())
    {
        m_thread.join();
        std::lock_guard guard(m_lock);
        static_cast<void>(ChangeState(5));
        return true;
    }
    return Stop();
}

bool CEventQueueThread::Stop()
{
    std::unique_lock guard(m_lock);
    const auto [first, last] = m_transitions.equal_range(m_nState);
    const bool stoppable =
        std::any_of(first, last, [](const auto& change) { return change.second == 4; });
    if (!stoppable)
    {
        if (m_nState == 1)
        {
            m_dwLastError = kErrorInvalidParameter;
            return false;
        }
        // Without a wait event there is nothing to wait on before the stop.
    }
    // Refused where the table has no way to 4, as from 2; the state then stays and the answer is
    // still true.
    static_cast<void>(ChangeState(4));
    return true;
}

CNPlayback::CNPlayback()
    : m_runnable(this, &CNPlayback::EventLoop, 0),
      m_worker(&m_runnable, "NPlayback Handling Event Queue Thread")
{
}

CNPlayback::~CNPlayback()
{
    // Set before the join, which would otherwise wait for a loop that never ends. The observers
    // and the queue are released only afterwards, since the loop uses both.
    m_bStop = true;
    static_cast<void>(m_worker.Join());
    VARIANT_BOOL playing = 0;
    // The playback pointer may be empty even in a finished object, and Close is called only when
    // something was playing and Stop succeeded.
    if (m_pPlayback && SUCCEEDED(m_pPlayback->IsPlaying(&playing)) && playing != 0 &&
        SUCCEEDED(m_pPlayback->Stop()))
    {
        static_cast<void>(m_pPlayback->Close());
    }
    m_observers.clear();
    m_pEventQueue.Reset();
    m_pTargetFactory.Reset();
    m_pSourceFactory.Reset();
    m_pPlayback.Reset();
}

bool CNPlayback::CreateEngineObjects()
{
    Create(CLSID_MediaPlayback, &m_pPlayback,
           u"m_pMediaPlayback.CoCreateInstance(__uuidof(QYPCMediaPlayback)),(hr =%x)");
    Create(CLSID_EventQueue, &m_pEventQueue,
           u"m_pMediaPlayback.CoCreateInstance(__uuidof(QYCFEventQueue) (hr =%x)");
    Create(CLSID_MediaSourceFactory, &m_pSourceFactory,
           u"m_pMediaPlayback.CoCreateInstance(__uuidof(QYPCMediaSourceFactory) (hr =%x)");
    Create(CLSID_MediaTargetFactory, &m_pTargetFactory,
           u"m_pMediaPlayback.CoCreateInstance(__uuidof(QYPCMediaTargetFactory) (hr =%x)");
    // The target factory alone decides: every use tests the other objects.
    return static_cast<bool>(m_pTargetFactory);
}

CNPlayback* CNPlayback::GetInstance()
{
    if (g_pPlayback == nullptr)
    {
        auto* made = new CNPlayback;
        // The shared pointer is set only after the creation succeeded; otherwise the object is
        // deleted, null is returned and the next call tries again.
        if (made->CreateEngineObjects())
        {
            g_pPlayback = made;
        }
        else
        {
            delete made;
        }
    }
    return g_pPlayback;
}

bool CNPlayback::Register(void* object, PlaybackHandler handler)
{
    // Handler and object together identify an observer: one object may register two handlers,
    // while the same pair twice is kept once. Unregister needs the same pair.
    const std::pair entry{handler, object};
    if (std::find(m_observers.begin(), m_observers.end(), entry) == m_observers.end())
    {
        m_observers.push_back(entry);
    }
    return true;
}

void CNPlayback::Unregister(void* object, PlaybackHandler handler)
{
    std::erase(m_observers, std::pair{handler, object});
}

DWORD CNPlayback::EventLoop()
{
    while (!m_bStop)
    {
        platform::com::ComPtr<IEventQueue> queue = m_pEventQueue;
        if (!queue)
        {
            return 0;
        }
        platform::com::ComPtr<IUnknown> event;
        // Wakes at least every 500 ms even without an event, so a stop request is noticed within
        // about that time.
        if (queue->WaitEvent(kWaitMilliseconds, event.Receive()) != S_OK || !event)
        {
            continue;
        }
        platform::com::ComPtr<ISignal> signal = event.As<ISignal>();
        BSTR name = nullptr;
        if (signal && SUCCEEDED(signal->GetName(&name)) && name != nullptr)
        {
            // Unknown names are not filtered out: the observers are called with code 0 for them.
            const int code = PlaybackSignalCode(platform::com::BstrView(name));
            for (const auto& [handler, object] : m_observers)
            {
                handler(object, code, nullptr, nullptr);
            }
        }
        // Reached for events without a signal or a name as well; name is then still null, which
        // SysFreeString accepts.
        platform::com::SysFreeString(name);
    }
    return 0;
}

void CPlayBusiness::Init()
{
    if (CNPlayback* playback = CNPlayback::GetInstance())
    {
        static_cast<void>(playback->Register(this, &CPlayBusiness::OnPlaybackEvent));
    }
}

void CPlayBusiness::Leave()
{
    if (CNPlayback* playback = CNPlayback::GetInstance())
    {
        playback->Unregister(this, &CPlayBusiness::OnPlaybackEvent);
    }
}

void CPlayBusiness::OnPlaybackEvent(void*, int, void*, void*) {}
