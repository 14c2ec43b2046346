#pragma once

// The preview facade over the outside playback engine: one per process,
// made on first use with the engine's four objects, never destroyed once
// made. It keeps the observers of engine events and carries the worker
// that turns the engine queue's signals into observer codes. The ringtone
// window's play business only registers and unregisters itself; nothing
// here starts the worker or plays a file.

#include "app/windows/ringtone/PlaybackEngine.h"
#include "platform/com/com_ptr.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// The engine signal's observer code; 0 for a name the facade does not know.
int PlaybackSignalCode(std::u16string_view name);

class IThreadRunnable
{
public:
    virtual ~IThreadRunnable() = default;
    virtual DWORD Run() = 0;
};

// Runs a member operation in a COM apartment of its own.
template <class T>
class CComThreadRunnableAdapter : public IThreadRunnable
{
public:
    CComThreadRunnableAdapter(T* object, DWORD (T::*run)(), DWORD apartment)
        : m_pObject(object), m_pRun(run), m_dwApartment(apartment)
    {
    }
    DWORD Run() override;

private:
    T* m_pObject;
    DWORD (T::*m_pRun)();
    DWORD m_dwApartment;
};

// The event-queue thread with its allowed state changes.
class CEventQueueThread
{
public:
    CEventQueueThread(IThreadRunnable* runnable, const char* name);
    ~CEventQueueThread();

    int State() const;
    DWORD LastError() const { return m_dwLastError; }
    const char* Name() const { return m_pszName; }
    // Waits for a running thread to end, else stops; false when neither worked.
    bool Join();
    bool Stop();

private:
    bool ChangeState(int to);

    std::thread m_thread;
    IThreadRunnable* m_pRunnable;
    const char* m_pszName;
    DWORD m_dwExitCode = 0;
    DWORD m_dwLastError = 0;
    int m_nState = 1;
    std::multimap<int, int> m_transitions;
    mutable std::mutex m_lock;
    HANDLE m_hWaitEvent = nullptr;
};

using PlaybackHandler = void (*)(void* object, int code, void* first, void* second);

class CNPlayback
{
public:
    // The facade, made on the first call; null while the engine's objects
    // cannot be made (tried again on the next call).
    static CNPlayback* GetInstance();

    bool Register(void* object, PlaybackHandler handler);
    void Unregister(void* object, PlaybackHandler handler);
    std::size_t ObserverCount() const { return m_observers.size(); }

    // The worker's loop: engine signals to observer codes until stopped.
    DWORD EventLoop();
    void RequestStop() { m_bStop = true; }
    const CEventQueueThread& Worker() const { return m_worker; }

    ~CNPlayback();

private:
    CNPlayback();
    bool CreateEngineObjects();

    platform::com::ComPtr<playback_engine::IMediaPlayback> m_pPlayback;
    platform::com::ComPtr<playback_engine::IMediaSourceFactory> m_pSourceFactory;
    platform::com::ComPtr<playback_engine::IMediaTargetFactory> m_pTargetFactory;
    platform::com::ComPtr<playback_engine::IEventQueue> m_pEventQueue;
    CComThreadRunnableAdapter<CNPlayback> m_runnable;
    CEventQueueThread m_worker;
    std::atomic<bool> m_bStop{false};
    std::vector<std::pair<PlaybackHandler, void*>> m_observers;
};

// The ringtone window's client of the facade.
class CPlayBusiness
{
public:
    virtual ~CPlayBusiness() = default;
    // Registers with the facade when there is one.
    void Init();
    // Unregisters from the facade when there is one.
    void Leave();
    static void OnPlaybackEvent(void* object, int code, void* first, void* second);
};
