#pragma once

// The scanning thread of a serial session: each round it runs one
// detection and announces an arrival or a removal when the result changes
// the session's connected state; between rounds it waits [SERIAL_CFG]
// ScanInterval ms (at least 1000) for a new command. Start and Suspend wait
// at most ScanWaitTimeout ms (at least 30000) for the thread's
// acknowledgement. The thread holds its session until it ends; its stop
// callback with the supervisor asks it to end, so uninitialisation ends it
// after the round it is in.

#include "phonelink/core/Worker.h"

#include <memory>

class CVYXSerialDeviceSession;

class CVYXSerialScanner : public CVYXWorker
{
public:
    explicit CVYXSerialScanner(CVYXSerialDeviceSession* session);
    ~CVYXSerialScanner() override;

    bool Start() override;
    bool WaitForState(int state, DWORD timeout) override;
    bool Suspend() override;
    virtual bool IsScanning() { return m_nState == enumState_Run || m_nState == enumState_Wait; }

    DWORD GetScanInterval() const { return m_nScanInterval; }
    DWORD GetScanWaitTimeout() const { return m_nScanWaitTimeout; }

private:
    void ReadSettings();
    void Run(std::shared_ptr<CVYXSerialDeviceSession> session);
    void Round(CVYXSerialDeviceSession& session);

    CVYXSerialDeviceSession* m_pSession;
    char m_szPortName[260] = {};
    std::atomic<int> m_nAwaitedState{-1};
    std::atomic<int> m_nStateBeforeWait{enumState_Run};
    bool m_bSettingsRead = false;
    DWORD m_nScanInterval = 1000;
    DWORD m_nScanWaitTimeout = 30000;
};
