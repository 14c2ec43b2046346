#pragma once

// The bridge between the phone link core and the phone objects: a thread
// with a message queue that takes the core's arrival and removal messages
// and the agent link's messages (forwarded by the run loop), identifies the
// phone through the core, creates the phone object of its family and hands
// the phone's state machine its connection events. One phone at a time;
// every phone object and machine is used on this thread only. The thread
// ends on WM_QUIT, which Stop (and the destructor) posts; Stop returns once
// the thread has ended, so that nothing calls into the phone link after it.

#include "helper/service/Phone.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class PhoneManager
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Whether this user's session is the active one on the phones' seat.
    using SessionCheck = std::function<bool()>;
    static constexpr const char* kPhoneSeat = "seat0";

    PhoneManager();
    ~PhoneManager();
    PhoneManager(const PhoneManager&) = delete;
    PhoneManager& operator=(const PhoneManager&) = delete;

    // Before Start: where the thread asks whether the session is active
    // (every phone is acted on without it).
    void SetSessionCheck(SessionCheck check) { m_SessionCheck = std::move(check); }
    [[nodiscard]] bool Start();
    // Ends the thread (its phones with it) and waits for it; the message it
    // is handling is finished first. Nothing is posted to it afterwards.
    void Stop();
    DWORD GetThreadId() const { return m_dwThreadId; }
    // Posted to the thread when the session's state may have changed; the
    // thread asks the check again.
    static UINT SessionChangedMessage();

    void ProcessMessage(UINT nMessage, WPARAM wParam, LPARAM lParam);
    [[nodiscard]] bool CreatePhone(WORD wDeviceId, const std::string& pidText,
                                   const std::string& productText);
    void HandleInterfaceArrival(int nInterfaceKind, WORD wDeviceId);
    void HandleInterfaceRemoval(int nInterfaceKind, WORD wDeviceId);

    // Two mass-storage arrivals at most this far apart are one.
    static constexpr std::chrono::seconds kMassStorageRepeat{58};
    // The time source of that check (the tests set their own).
    void SetClock(Clock clock) { m_Clock = std::move(clock); }
    CPhone* FindPhone(WORD wDeviceId);
    // Whether the user's main program, its installer or another of the
    // maker's programs runs: the agent is then told not to start it.
    static bool IsMainProgramRunning();

private:
    void ThreadBody();
    void ActOnArrival(int nInterfaceKind, WORD wDeviceId);
    void OnSessionChanged();

    std::map<WORD, std::unique_ptr<CPhone>> m_Phones;
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    WORD m_wLastDeviceId = 0;
    bool m_bMassStorageSeen = false;
    std::chrono::steady_clock::time_point m_MassStorageStamp;
    Clock m_Clock = [] { return std::chrono::steady_clock::now(); };
    SessionCheck m_SessionCheck;
    bool m_bSessionActive = true;
    // The interfaces plugged in now (device id, kind), in arrival order.
    std::vector<std::pair<WORD, int>> m_Plugged;
};
