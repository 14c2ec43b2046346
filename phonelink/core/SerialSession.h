#pragma once

// The device session of a phone on a serial port (a tty of the maker's
// USB-serial interfaces): it owns the port and a scanning thread that
// probes the port at an interval and announces what it finds with
// WM_VYX_SER_DEVICE_ARRIVAL and WM_VYX_SER_DEVICE_REMOVAL. A round tries,
// in order, the TI ping, a test-command frame, AT commands, the flash boot
// command and the TI boot-ROM signature; the first answer gives the session
// its one interface.
//
// Only ports of the maker's own USB devices get a session
// (CreateSerialSession checks the vendor id); a port of another maker is
// never opened, so nothing is ever written to it. The session lock guards
// the port and the detect state; a client's read or write waits for a
// scanning round to end, which every port time-out bounds. The scanning
// thread keeps the session alive until it ends: the owner ends it with
// EndScanning, and a thread that does not end in time is left and logged.

#include "phonelink/core/ComPort.h"
#include "phonelink/core/CoreEvent.h"
#include "phonelink/core/DeviceSession.h"

#include <map>
#include <memory>
#include <mutex>

class CVYXSerialScanner;
class CVYXSerialTIHelper;

// The commands of "VYX.ini" [SERIAL_CMDS], in the order of their keys.
enum VYXSerialCommand
{
    enumSerialCmd_AT,
    enumSerialCmd_TC,
    enumSerialCmd_Ping,
    enumSerialCmd_RQHW,
    enumSerialCmd_Sig,
    enumSerialCmd_ETM,
    enumSerialCmd_Count,
};

// "baud,time-out ms,retries,x,y": a value of fewer numbers leaves the
// record as it was; the last two numbers are kept but nothing reads them.
struct VYXSerialCmdRecord
{
    DWORD dwBaud = 0;
    WORD wTimeoutMs = 0;
    WORD wRetries = 0;
    WORD wSpare[2] = {};
};

// Detect states.
enum VYXSerialDetectState
{
    enumSerialDetect_None = -1,
    enumSerialDetect_Accessory = 1,
    enumSerialDetect_ModemSwitched = 2,
    enumSerialDetect_TestCommand = 3,
    enumSerialDetect_APFlash = 4,
    enumSerialDetect_Boot = 5,
};

class CVYXSerialDeviceSession : public CVYXDeviceSession,
                                public std::enable_shared_from_this<CVYXSerialDeviceSession>
{
public:
    // `port` is the tty's device file.
    explicit CVYXSerialDeviceSession(const CString& port);
    ~CVYXSerialDeviceSession() override;

    // Reads [SERIAL_CMDS] and the flash keys of [SERIAL_CFG]; false (and
    // read again next time) when a command key is missing.
    bool ReadValuesFromINI();

    // `extra` is the interval within which the rest of an answer must follow.
    int ReadData(int number, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                 int extra) override;
    bool WriteData(int number, int pipe, const void* data, DWORD* length, DWORD timeoutMs) override;
    bool PurgeInterface(int) override { return PurgePort(); }
    // The scanning thread changes these: read and written under the lock.
    int IsConnected() override;
    CString GetProductString() override;
    int SetDescription(const std::string& text) override;
    void NotifyArrival() override { OnDeviceArrival(); }
    void NotifyRemoval() override { OnDeviceRemoval(); }
    int OpenPort() override;
    void ClosePort() override;
    // 0 when the state was reached; states other than -1, 1, 3, 4, 5: 1 at once.
    int WaitForDevice(int state, int timeoutMs) override;
    int ResumeScanning(int force, int disconnected) override;
    int SuspendScanning(BOOL force) override;
    // Switches the phone into flash mode and waits for its flash interface
    // ([SERIAL_CFG] FlashEnumDelay): 0, 1 without a test-command interface,
    // 173 when the phone did not come back in flash mode.
    int SendFlashCommand() override;

    void OnDeviceArrival();
    void OnDeviceRemoval();
    // Suspends scanning and lets the phone go.
    void Stop();
    // Ends the scanning thread: true when it ended within `timeoutMs`.
    bool EndScanning(DWORD timeoutMs);
    // Asks the scanning thread to end after its round, without waiting
    // (the library's uninitialisation waits for it).
    void RequestScanEnd();
    // One detection round; the new detect state.
    int DetectPhoneNew();

    bool PurgePort();
    void ResetPort();
    bool SetPortState(DWORD baudRate);
    int GetDetectState();
    int GetDetectedInterface();
    bool IsScannerRunning();
    BYTE GetChipsetFamily();
    const VYXSerialCmdRecord& GetCommand(VYXSerialCommand command) const
    {
        return m_commands[command];
    }
    static bool SkipToByte(char** cursor, unsigned* length, char value);
    // A named test command through the session's test-command interface.
    bool SendTC(const CString& command, const BYTE* data, int dataLength, BYTE* answer,
                DWORD* answerLength);

    // The port as the TI helper sees it.
    bool ReadPort(void* buffer, DWORD* length, DWORD totalMs, DWORD intervalMs, int* error);
    bool WritePort(const void* data, DWORD length, int* error);
    std::recursive_mutex& PortLock() { return m_sessionLock; }

private:
    class CTIPort;

    bool ProbeTestCommand();
    void ReadModelName();
    bool ProbeModem();
    bool SendModeCommand(int mode);
    bool SendBootCommand();
    bool SwitchToFlashMode();
    bool WaitForFlashInterface();
    void SetDetectedInterface(int number, const char* name);
    // Purges, writes and reads what answers within the time-outs.
    bool Exchange(const void* request, DWORD length, BYTE* answer, DWORD* got, DWORD totalMs,
                  DWORD intervalMs);
    // Writes `text` and reads until the answer holds `wanted` (and
    // `alsoWanted` when given), "ERROR" comes or `totalMs` passed.
    bool Converse(const char* text, DWORD totalMs, const char* wanted, const char* alsoWanted,
                  CString* answer);
    // Probing goes on only while the scanner runs (or when none was made).
    bool MayProbe();
    bool IsLocosto();

    std::recursive_mutex m_sessionLock;
    CVYXComPort m_comPort;
    int m_nDetectState = enumSerialDetect_None;
    int m_nDetectedInterface = -1;
    bool m_bFlashing = false;
    std::mutex m_suspendLock;
    int m_nSuspendCount = 0;
    std::map<int, CString> m_chipsetTable;
    CVYXEvent m_interfaceEvent{false, false};
    CString m_strAwaitedInterface;
    VYXSerialCmdRecord m_commands[enumSerialCmd_Count];
    bool m_bValuesRead = false;
    DWORD m_nFlashDelay = 20000;
    DWORD m_nResetDelay = 5000;
    DWORD m_nFlashRetries = 3;
    DWORD m_nFlashEnumDelay = 60000;
    std::unique_ptr<CTIPort> m_pTIPort;
    std::unique_ptr<CVYXSerialTIHelper> m_pTIHelper;
    std::unique_ptr<CVYXSerialScanner> m_pScanner;
};

// A session for the serial port behind `link` (a modem-class interface of
// the maker's USB device); null, with nothing opened, for any other vendor
// or a link with no tty.
std::shared_ptr<CVYXSerialDeviceSession> CreateSerialSession(const CString& link);
