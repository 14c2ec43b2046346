#pragma once

// The one owner of every device session: it starts discovery (the manager
// thread with the device-notification window, and the start-up scans once
// that window listens, so that no change in between is lost),
// queues device events, hands sessions to the session list, answers every
// per-device request of the exports through the device's session, and
// keeps the switch modes, pre-connect decisions and interface waits per
// device. Every table has its own lock, never held while another is taken
// or while a caller waits. Start-up and shut-down must not overlap other
// calls (the client makes them from one thread).

#include "phonelink/core/CoreEvent.h"
#include "phonelink/core/DeviceEvent.h"
#include "phonelink/core/SessionList.h"
#include "phonelink/core/Supervisor.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class CVYXUSBNotify;

class CVYXSessionMgr
{
public:
    virtual ~CVYXSessionMgr();

    static CVYXSessionMgr* GetInstance();
    [[nodiscard]] static int Initialize(DWORD scanFlags, DWORD defaultMode, DWORD deviceIdMode,
                                        BOOL blankFlashTIROM);
    // Deletes the device-change queue (its thread already asked to stop)
    // and the manager with its sessions. A thread that does not stop in
    // time is let go of and logged; the manager (which it may still use)
    // is freed when the last such thread ends.
    static int UnInitialize();

    std::shared_ptr<CVYXDeviceSession> GetSession(WORD deviceId);
    std::shared_ptr<CVYXDeviceSession> FindSessionByLocation(const CString& location);
    std::unique_ptr<CVYXSessionList::CIterator> GetDeviceIterator(WORD deviceId);
    std::unique_ptr<CVYXSessionList::CIterator> GetDeviceIterator(const CString& devicePath);
    [[nodiscard]] int InsertSession(std::shared_ptr<CVYXDeviceSession> session);
    [[nodiscard]] int DeleteSession(CVYXSessionList::CIterator* iterator);
    std::shared_ptr<CVYXDeviceSession> PopSession(CVYXSessionList::CIterator* iterator);
    [[nodiscard]] int GetDeviceList(CArray<WORD, WORD>* devices);
    CVYXSessionList& GetSessionList() { return m_sessionList; }

    void PreInterfaceEnumProcess(const VYXDeviceEvent* event, VYXDeviceSessionInfo& info,
                                 std::shared_ptr<CVYXDeviceSession>* multi, int* newMulti);
    [[nodiscard]] int AdoptSession(std::shared_ptr<CVYXDeviceSession>* multi,
                                   std::shared_ptr<CVYXDeviceSession> session,
                                   VYXDeviceSessionInfo& info, int newMulti);
    void OnInterfaceArrival(int kind, CVYXDeviceSession* session,
                            CVYXDeviceSession* reportingSession);

    [[nodiscard]] int ReadData(WORD deviceId, int handle, int pipe, void* buffer, DWORD* length,
                               DWORD timeoutMs, int readOption);
    [[nodiscard]] int WriteData(WORD deviceId, int handle, int pipe, const void* buffer,
                                DWORD* length, DWORD timeoutMs);
    [[nodiscard]] int FindInterfaceHandle(WORD deviceId, CString name, int* handle);
    [[nodiscard]] int GetInterfaceHandle(WORD deviceId, CString name, int* handle);
    [[nodiscard]] int ReleaseInterfaceHandle(WORD deviceId, const CString& name);
    [[nodiscard]] int GetNumberOfEndpoints(WORD deviceId, const CString& name, int* count);
    [[nodiscard]] int GetInterfaceNumber(WORD deviceId, const CString& name, int* number);
    [[nodiscard]] int GetInterfaceDescriptorValue(WORD deviceId, int handle, int field,
                                                  BYTE* value);
    [[nodiscard]] int GetUSBDeviceDescriptor(WORD deviceId, VYXUSBDescriptorRecord* record);
    [[nodiscard]] int GetStringDescriptor(WORD deviceId, int kind, BYTE index, CString* text);
    [[nodiscard]] int GetProductString(WORD deviceId, CString* product);
    [[nodiscard]] int GetUSBProductID(WORD deviceId, WORD* productId);
    [[nodiscard]] int GetComPortName(WORD deviceId, CString* portName,
                                     const CString& interfaceName);
    [[nodiscard]] int GetDevConnectivityInfo(const WORD* deviceId, int info[2]);
    [[nodiscard]] int OpenDevice(WORD deviceId);
    [[nodiscard]] int SuspendScanning(WORD deviceId);
    [[nodiscard]] int WaitforDevice(WORD deviceId, int first, int second);
    [[nodiscard]] int ResumeScanning(WORD deviceId, int first, int second);
    [[nodiscard]] int ReleaseDevice(WORD deviceId);
    [[nodiscard]] int GetFlashInterface(WORD deviceId, int* handles, CString* names, int* count);
    [[nodiscard]] int FindFlashInterface(WORD deviceId, int* handles, CString* names, int* count);
    [[nodiscard]] int GetAllInterfaces(WORD deviceId, int* handles, CString* names, int* count);
    [[nodiscard]] int GetInterfaceMapping(VYXInterfaceMapping* mapping, BOOL enumToString,
                                          WORD deviceId);

    // The USB network session's requests.
    bool HasWENKSession(const WORD* deviceId);
    [[nodiscard]] int GetWENKDeviceIPAddress(WORD deviceId, CString* address);
    [[nodiscard]] int GetWENKDevicePortNumber(WORD deviceId, CString service, int* port);
    [[nodiscard]] int SetWENKPortStaus(WORD deviceId, const CList<tagWenkPortStatusStruct>* list);

    int SetSwitchMode(DWORD mode, WORD deviceId);
    DWORD GetSwitchMode(WORD deviceId);
    int EnableBlankFlashTIROM(const bool* enable);
    bool IsBlankFlashTIROMEnabled();
    DWORD GetScanFlags() const { return m_dwScanFlags; }
    bool GetPostIntermediateIntf() const { return m_nPostIntermediateIntf != 0; }

    bool ProcessDeviceNotification(const VYXDeviceNotification* record, bool wait, DWORD timeoutMs);
    [[nodiscard]] int ProcessDevice(WORD deviceId, const VYXDeviceNotification* record,
                                    DWORD timeoutMs);
    [[nodiscard]] int IgnoreDevice(WORD deviceId, const VYXDeviceNotification* record,
                                   DWORD timeoutMs);
    bool IsDeviceAllowed(const VYXDeviceEvent& event);
    bool IsWorkModeEnabled(const VYXDeviceEvent& event);
    bool ScanForDeviceInterface(const char* interfaceClass, bool filtered);
    void ScanForAllUSBDevices();
    bool ScanUSBDriverInterfaces();

    // The event is set when that kind arrives on the device (one wait per
    // device: a new registration replaces the kind). Null for device ids
    // of 2000 and above and for kind 0.
    std::shared_ptr<CVYXEvent> RegisterInterfaceForEvent(WORD deviceId, int kind);
    void CheckForInterfaceEvent(WORD deviceId, int kind);

private:
    // A byte of the descriptor of the phone's interface of that name.
    [[nodiscard]] int GetInterfaceDescriptorByte(WORD deviceId, const CString& name,
                                                 std::size_t index, int* value);
    struct InterfaceEventMap
    {
        int intf = 0;
        std::shared_ptr<CVYXEvent> pEvent;
    };

    CVYXSessionMgr() = default;
    // The holds on the manager: the library's, and one for each thread let
    // go of at shut-down; the last release frees it.
    void Hold();
    void Release();
    [[nodiscard]] int Decide(WORD deviceId, const VYXDeviceNotification* record, DWORD timeoutMs,
                             bool allow);
    void ReadWorkModes();
    void ManagerThread();
    [[nodiscard]] int CopyInterfaces(WORD deviceId, bool flashOnly, int* handles, CString* names,
                                     int* count);

    CVYXSessionList m_sessionList;
    bool m_bInitialized = false;
    DWORD m_dwScanFlags = 0;
    std::mutex m_csSwitchModes;
    std::map<WORD, DWORD> m_switchModes;
    std::mutex m_csProcessDevice;
    std::map<WORD, bool> m_processDevice;
    std::mutex m_csBlankFlash;
    bool m_bBlankFlashTIROM = false;
    std::mutex m_csInterfaceEvents;
    std::map<WORD, InterfaceEventMap> m_interfaceEvents;
    std::atomic<int> m_nPostIntermediateIntf{0};
    BYTE m_workModes[4] = {1, 1, 1, 1};

    std::mutex m_csNotify;
    HWND m_hNotifyWnd = nullptr;
    CVYXEvent m_hListening{true, false}; // set once the manager thread gets notifications
    std::thread m_managerThread;
    std::shared_ptr<CVYXThreadEnd> m_managerEnd;
    CVYXThreadHandoff m_managerHandoff;
    std::atomic<int> m_nHolds{1};
};

// The library-wide detection mode of the init record.
extern std::atomic<DWORD> g_dwDetectionMode;
