#pragma once

// A phone as the core knows it: one device session with the phone's
// interfaces. The base class holds the interface list and answers every
// operation with its base behaviour; the session classes of the sessions'
// kinds (USB, modem, network, serial ...) replace what they do otherwise.
// It derives from the session the command protocols see (CoreLink.h), so
// the test-command stack reaches the same object.
//
// The interface list is guarded by its own lock; test commands to the
// phone are serialised by the command lock of the protocols' side. A
// session found through the session list stays alive while a caller holds
// it (shared ownership), also after the list has let it go; `m_bRemoved`
// then tells its holders that it is no longer listed.

#include "phonelink/core/VYX.h"
#include "phonelink/protocols/CoreLink.h"

#include <atomic>
#include <mutex>
#include <vector>

// One interface of a phone.
class CInterface
{
public:
    CInterface() = default;
    CInterface(const CInterface&) = default;
    CInterface& operator=(const CInterface&) = default;
    virtual ~CInterface() = default;

    CString m_strDevicePath; // compared without regard to case
    CString m_strName;
    int m_hHandle = -1;
    int m_nKind = 0;
    // Interface number, alternate setting, endpoint count, class,
    // subclass, protocol, string index.
    BYTE m_descriptor[7] = {};

    bool operator==(const CInterface& other) const
    {
        return m_strDevicePath.CompareNoCase(other.m_strDevicePath) == 0 &&
               m_hHandle == other.m_hHandle;
    }
};

// What an arrival hands to a new session.
struct VYXDeviceSessionInfo
{
    CString strDevicePath;
    CString strExtra; // the location key for interface arrivals
    CString strProduct;
    CString strConfiguration;
    CString strInterface;
    CString strPID; // "pid_" and four hexadecimal digits, lower case
    WORD wDeviceId = 0xFFFF;
    int nSessionType = 0;
};

// Session types.
enum VYXSessionType
{
    enumSessionType_Plain = 0,
    enumSessionType_Multi = 1,
    enumSessionType_Modem = 2,
    enumSessionType_Wenk = 4,
    enumSessionType_UsbTestCommand = 5,
    enumSessionType_Flash = 6,
    enumSessionType_ZVModem = 7,
    enumSessionType_MassStorage = 8,
    enumSessionType_Mtp = 9,
    enumSessionType_Serial = 10,
    enumSessionType_Ptp = 11,
    enumSessionType_Adb = 12,
    enumSessionType_DiagModem = 13,
    enumSessionType_Hid = 14,
    enumSessionType_Detection = 15,
    enumSessionType_SelectiveSuspend = 16,
    enumSessionType_QCModem = 17,
};

class CVYXDeviceSession : public CVYXSession
{
public:
    CVYXDeviceSession();
    ~CVYXDeviceSession() override;

    virtual int Initialize(const VYXDeviceSessionInfo& info);
    [[nodiscard]] virtual int GetAllInterface(CArray<CInterface>& out);
    [[nodiscard]] virtual int GetInterfaceByPath(const CString& path, CInterface& out);
    [[nodiscard]] virtual int GetInterfaceByHandle(int handle, CInterface& out);
    [[nodiscard]] virtual int GetInterfaceByKind(int kind, CInterface& out);
    virtual int GetInterfaceCount();
    // The kind of the interface added (0: none).
    virtual int AddInterface(const char* path, const CString& name);
    [[nodiscard]] virtual int CloseInterfaceByName(const CString& name);
    virtual bool CloseAllInterfaces();
    virtual void CloseInterfaceHandles();
    virtual int FindHandleByKind(int kind);
    virtual int FindHandleByName(const CString& name);
    virtual bool SwitchMode(int mode, const char* path);
    virtual void UpdateProductString();
    [[nodiscard]] virtual int ReadData(int handle, int pipe, void* buffer, DWORD* length,
                                       DWORD timeoutMs, int extra);
    virtual bool WriteData(int handle, int pipe, const void* buffer, DWORD* length,
                           DWORD timeoutMs);
    bool GetInterfaceDescriptor(int handle, BYTE descriptor[9]) override;
    virtual bool GetInterfaceDescriptor(const CString& path, BYTE descriptor[9], int number);
    WORD GetDeviceId() override { return m_wDeviceId; }
    virtual void SetDeviceId(WORD deviceId) { m_wDeviceId = deviceId; }
    virtual void NotifyArrival() {}
    virtual void NotifyRemoval() {}
    virtual int IsConnected() { return m_bConnected; }
    virtual void Detach() {}
    virtual CString GetProductString();
    virtual void SetProductString(const CString& product);
    virtual void SetWRBProtocolId(int protocol) { m_nWRBProtocol = protocol; }
    virtual void SetWRBProtocol(const CString& path);
    // The protocol [TCMD_PROTOCOL] gives the product id ("pid_" and four
    // hexadecimal digits), when it gives one from 0 to 9.
    void SetWRBProtocolOfPID(const CString& pid);
    virtual void ResetTCMDIndex() { m_byTestInterface = 8; }
    virtual void SetCommandOk(bool ok) { m_bCommandOk = ok; }
    virtual bool IsCommandOk() { return m_bCommandOk; }
    virtual int GetWRBProtocol() { return m_nWRBProtocol; }
    virtual int GetTCMDIndex() { return m_byTestInterface; }
    virtual bool SendTIOMAPCommands(int, int) { return false; }
    virtual bool Lock();
    virtual bool Unlock();
    virtual int OpenPort() { return 0; }
    virtual void ClosePort() {}
    virtual void Spare() {}
    virtual CString GetPortName();
    virtual void SetPortName(const CString& name);
    virtual int GetTransportType() { return m_nTransportType; }
    // The removed interface's kind (0 when none matched).
    virtual int RemoveInterface(const CString& path, int* kind);
    virtual bool HasInterface(const CString& path);
    [[nodiscard]] virtual int SendFlashCommand();
    [[nodiscard]] virtual int WaitForDevice(int, int) { return VYX_NOT_SUPPORTED; }
    virtual int ResumeScanning(int, int) { return 1; }
    virtual int SuspendScanning(BOOL) { return 1; }
    [[nodiscard]] virtual int GetInterfaceDescriptorValue(const int* handle, const unsigned* field,
                                                          BYTE* out);
    virtual void SetSessionType(int type) { m_nSessionType = type; }
    virtual void CheckAndSetWRBAutoInitStatus();
    [[nodiscard]] virtual int GetDevConnectivityInfo(int unused, int out[2]);
    virtual bool IsDeviceValid(int) { return false; }
    virtual bool IsModemValid(const CString&) { return false; }
    virtual int TestModem(int) { return 0; }
    [[nodiscard]] virtual int GetUSBDeviceDescriptor(VYXUSBDescriptorRecord* out);
    [[nodiscard]] virtual int GetComPortName(CString* portName, const CString& interfaceName);
    virtual void CloseInterface(const CInterface& record);
    virtual bool ActiveDiagMode(const CString&) { return false; }
    virtual bool IsInDiagMode(const CString&) { return false; }

    // The protocols' view of the same operations.
    int FindInterfaceHandleByName(const std::string& name) override;
    int ReadInterface(int handle, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                      int flags) override;
    bool WriteInterface(int handle, int pipe, const void* data, DWORD* length,
                        DWORD timeoutMs) override;
    bool PurgeInterface(int) override { return false; }
    int SetDescription(const std::string& text) override;
    void DumpPacket(const BYTE* data, int length) override;

    // Appends a record as it is (the generic sessions hold closed interfaces).
    void AppendInterface(const CInterface& record)
    {
        std::lock_guard hold(m_interfaceLock);
        m_interfaces.Add(record);
    }

    bool IsTransitionPending();
    void SetTransitionPending();
    void ClearTransitionPending();

    const CString& GetSymbolicName() const { return m_strSymbolicName; }
    void SetSymbolicName(const CString& key) { m_strSymbolicName = key; }
    CString GetPID() const { return CString(m_strProductId); }
    CString GetConfiguration() const { return m_strConfiguration; }
    int GetState() const { return m_nState; }
    void MarkRemoved() { m_bRemoved = true; }
    bool IsRemoved() const { return m_bRemoved; }
    int GetModemPlatform() const { return m_nModemPlatform; }
    void SetModemPlatform(int platform) { m_nModemPlatform = platform; }

protected:
    // Under m_interfaceLock: the index of the first interface of that
    // path, -1 when none.
    int FindPathIndex(const CString& path);

    int m_nState = -1;
    // Read by the session list and the sessions' own threads while an
    // arrival, a removal or a lost connection changes it.
    std::atomic<int> m_bConnected{1};
    std::recursive_mutex m_interfaceLock;
    CArray<CInterface> m_interfaces;
    CString m_strSymbolicName;
    CString m_strPortName;
    CString m_strProduct;
    CString m_strConfiguration;
    bool m_bCommandOk = false;
    std::atomic<bool> m_bRemoved{false};
    int m_nTransportType = 0;
    int m_nModemPlatform = 0;

private:
    std::mutex m_transitionLock;
    bool m_bTransitionPending = false;
    std::recursive_mutex m_opLock;
};
