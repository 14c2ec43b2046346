#pragma once

// The session of a phone's modem, AT and DIAG ports: each port is the
// serial device (a tty) below one of the phone's USB interfaces, opened for
// reading and writing with the modem's line settings and the time-outs of
// its product id, and driven with AT commands. Reads and writes are
// synchronous and block their caller up to the port's time-outs. The AT
// probe of `TestModem` runs once per session, serialised by its own lock;
// its answer is the modem's own (a modem that never answered "ok" is
// reported as not answering, also on later calls). Handles are the ports'
// file descriptors; only ports of interfaces this session holds are used.

#include "phonelink/core/CoreEvent.h"
#include "phonelink/core/DeviceSession.h"

#include <map>

class CVYXUSBMDMSession : public CVYXDeviceSession
{
public:
    CVYXUSBMDMSession();
    ~CVYXUSBMDMSession() override;

    int AddInterface(const char* path, const CString& name) override;
    int CloseInterfaceByName(const CString& name) override;
    bool CloseAllInterfaces() override;
    void CloseInterfaceHandles() override;
    void CloseInterface(const CInterface& record) override;
    int ReadData(int handle, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                 int extra) override;
    bool WriteData(int handle, int pipe, const void* buffer, DWORD* length,
                   DWORD timeoutMs) override;
    bool GetInterfaceDescriptor(const CString& path, BYTE descriptor[9], int number) override;
    CString GetPortName() override { return m_strModemPortName; }
    void SetPortName(const CString& name) override { m_strModemPortName = name; }
    bool IsDeviceValid(int handle) override;
    bool IsModemValid(const CString& name) override;
    int TestModem(int handle) override;
    bool ActiveDiagMode(const CString& name) override;
    bool IsInDiagMode(const CString& name) override;

    // Up to [MODEM_PARAMS] MODEM_CREATE_RETRY tries of AddInterface with
    // MODEM_WAIT ms between them; the kind added (0: none). A set stop
    // event ends the waiting at once, so closing the library never waits
    // out the retries of a modem that does not come up.
    int AddInterfaceWithRetry(const VYXDeviceSessionInfo& info, CVYXEvent* stop = nullptr);
    // Gives the interface of that name (ignoring case) another kind; its
    // handle, -1 when none has the name.
    int SetKindByName(const CString& name, int kind);

protected:
    // The port's time-outs, ms (those of a Windows COMMTIMEOUTS).
    struct Timeouts
    {
        DWORD readInterval = 100;
        DWORD readMultiplier = 1;
        DWORD readConstant = 2000;
        DWORD writeMultiplier = 2;
        DWORD writeConstant = 8000;
    };
    // The port's device file (its tty) opened with the modem's settings;
    // -1 when it cannot be opened or set up.
    int OpenModemPort(const CString& path);
    // One read with the port's time-outs; false on an error (a time-out
    // reads nothing and is no error).
    bool ReadPort(int handle, void* buffer, DWORD* length);
    bool WritePort(int handle, const void* data, DWORD* length);
    // The kind of the interface held at that path, 0 when none.
    int HeldKind(const CString& path);

private:
    CString m_strModemPortName;
    std::mutex m_modemTestLock;
    int m_bModemTested = 0;
    bool m_bModemAnswered = false;
    std::map<int, Timeouts> m_timeouts; // under m_interfaceLock
};

// Phones whose modem is pinged with AT+CGMR and switched to flashing with
// AT+MFLAG and AT+MRES.
class CVYXUSBTrevinMDMSession : public CVYXUSBMDMSession
{
public:
    CVYXUSBTrevinMDMSession();
    int SendFlashCommand() override;
    bool IsModemValid(const CString& name) override;
};

// The modem of a phone reached through its sibling service's switching
// driver: the port is not opened until the switch, which sends AT+MODE=8.
class CVYXUSBZVMDMSession : public CVYXUSBMDMSession
{
public:
    CVYXUSBZVMDMSession();
    int AddInterface(const char* path, const CString& name) override;
    bool SwitchMode(int mode, const char* path) override;
};
