#pragma once

// A phone in USB network mode: the PC sees a network adapter and the phone
// serves its test-command, flash, logger and DIAG channels as TCP services
// on its own address of that small network. The session finds the PC's
// adapter and the phone's address, learns which port carries which
// service, connects one TCP socket per service and shows each socket as
// one of the device's interfaces, so reads and writes reach the phone as
// they reach a USB interface.
//
// Guarantees: the phone's address is a private IPv4 address on the
// adapter's own network (an address from elsewhere is never connected);
// connections leave from the PC's address on that adapter; a failed
// connection leaves no interface behind; a write reports success only when
// every byte was sent. Locks, in this order: m_mutex (set-up, reconnects,
// port look-ups), the base's interface lock, the port-status table's lock.
// Reads and writes take none. Costs: every network step blocks the calling
// thread (the arrival can take seconds, on the device-change thread).

#include "phonelink/core/DeviceEvent.h"
#include "phonelink/core/DeviceSession.h"
#include "phonelink/core/HostAdapters.h"

#include <mutex>
#include <vector>

// Result codes of the USB network.
constexpr int kVYXNoIPAddress = 92;
constexpr int kVYXReconnectFailed = 94;
constexpr int kVYXConnectionClosed = 96;
constexpr int kVYXAdapterListFailed = 98;
constexpr int kVYXDhcpPending = 99;
constexpr int kVYXWwanAdapter = 100;

constexpr int WENK_DEVICE_RNDIS = 3;
constexpr int WENK_DEVICE_ECM = 4;
constexpr int WENK_DEVICE_UNKNOWN = 6;

// One service to connect.
struct _SERVICE_ENTRY
{
    CString strName;
    int nInterfaceKind = 0;
    int nPort = 0;
};

// The process-wide port-status lists by device id (0xFFFF: the default of
// every session); one entry per id, replaced by the next list for it.
int UpdatePortStatusTable(WORD deviceId, const CList<tagWenkPortStatusStruct>* list);
// The list for the device, else the default; false when neither exists.
bool FindPortStatusList(WORD deviceId, std::vector<tagWenkPortStatusStruct>* list);
void ClearPortStatusTable();

// The service table: the INI key of each service kind.
const char* ServiceKeyOfKind(int kind);
// The kind of a service-directory name (exact match); 0 for others.
int ServiceKindOfDirectoryName(const CString& name);

// The USB link of the interface a network adapter hangs on (empty when it
// is not on USB): the descriptors, the vendor and the location are the
// USB device's.
CString UsbLinkOfAdapter(const CString& adapterPath);
// The adapter's kernel name from its interface path.
CString AdapterNameOfPath(const CString& adapterPath);

class CVYXWenkSocketSession : public CVYXDeviceSession
{
public:
    explicit CVYXWenkSocketSession(const CString& devicePath = CString());
    ~CVYXWenkSocketSession() override;

    int Initialize(const VYXDeviceSessionInfo& info) override;
    int AddInterface(const char* path, const CString& name) override;
    int CloseInterfaceByName(const CString& name) override;
    bool CloseAllInterfaces() override;
    void CloseInterfaceHandles() override;
    int ReadData(int handle, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                 int readOption) override;
    bool WriteData(int handle, int pipe, const void* buffer, DWORD* length,
                   DWORD timeoutMs) override;
    int RemoveInterface(const CString& path, int* kind) override;
    void CloseInterface(const CInterface& record) override;

    void SetUSBIndex();
    int ConnectService(const char* devicePath, const _SERVICE_ENTRY* entry);
    int GetServicePort(CString name, int* port);
    int Reconnect();
    // The arrival's set-up: the phone's address, its services and their
    // connections. The kinds connected, in order.
    std::vector<int> ConnectAll(const CString& devicePath);

    // Addresses and service ports.
    int GetHostAdapterInfo(const CString& devicePath, VYXHostAdapterInfo* info);
    int ClassifyAdapter(const CString& description);
    int GetAdapterKind();
    int GetIPAddress(CString devicePath, CString* ip);
    bool GetRegistryIPAddress(CString* ip);
    CString GetDeviceIPAddress();
    CString GetHostIPAddressFromRegistry(const CString& adapterName);
    CString GetHostIPAddress(int index);
    bool GetServiceInfo(CString ip);
    bool GetSeriveInfoDynamic();
    int GetPortStatus(const int* port, CString statusKey);
    CString GetStatusKey(const CString& interfaceName);
    bool GetIntfRetryPair(CString pid, int interfaceKind, int* retryCount, int* retryInterval);

    CString GetDeviceIP()
    {
        std::lock_guard hold(m_csDeviceIP);
        return m_strDeviceIP;
    }
    void SetDeviceIP(const CString& ip)
    {
        std::lock_guard hold(m_csDeviceIP);
        m_strDeviceIP = ip;
    }
    int GetDeviceType() const { return m_nDeviceType; }
    const std::vector<_SERVICE_ENTRY>& GetServices() const { return m_services; }
    std::recursive_mutex& GetSetupLock() { return m_mutex; }

private:
    // False when the address is no private address of the adapter's own
    // network (a descriptor could name any host).
    bool IsAddressOnAdapter(const CString& ip);
    bool QueryServiceDirectory(const CString& ip, bool* unreachable);
    void AddService(const CString& name, int kind, int port, bool* only);
    void CloseSockets(bool announce);

    BYTE m_nUSBIndex = 1;
    int m_nIPOffset = 1;
    VYXHostAdapterInfo m_adapterInfo;
    CString m_strAdapterPath; // the adapter's interface path
    CString m_strUsbLink;     // the USB interface below the adapter
    int m_nDeviceType = WENK_DEVICE_UNKNOWN;
    int m_nAdapterKind = 0;
    CString m_strDeviceIP;
    std::recursive_mutex m_mutex;
    std::vector<_SERVICE_ENTRY> m_services;
    std::mutex m_csAdapterKind;
    std::mutex m_csDeviceIP;
};

namespace DeviceChange
{
int OnWenkArrival(const CString& text, VYXDeviceEvent* event);
} // namespace DeviceChange
