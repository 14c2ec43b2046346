#pragma once

// One connected phone: its identity read through the phone link core (named
// test commands with retries, configuration elements, USB descriptors) and
// its entry in the registered-device list. Families of phones derive from
// it. Used on the phone manager's thread; the lock makes Run, StoreTOVInfo,
// RegisterTheDevice and WriteRegistryConnected exclusive and re-entrant.
//
// An exception out of the phone link core during a test command ends the
// service with a failure status (after its log line), so that systemd
// starts it again.

#include "helper/common/Thread.h"
#include "helper/service/GlymElement.h"
#include "helper/service/ICSManager.h"
#include "helper/service/PhoneStateMachine.h"
#include "phonelink/core/VYX.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The phone link core's exports the service calls; tests replace them.
struct VYXCalls
{
    decltype(&VYXFindInterfaceHandle) FindInterfaceHandle = &VYXFindInterfaceHandle;
    decltype(&VYXGetInterfaceHandle) GetInterfaceHandle = &VYXGetInterfaceHandle;
    decltype(&VYXSendCommand) SendCommand = &VYXSendCommand;
    decltype(&VYXGetProductStringDescriptor) GetProductStringDescriptor =
        &VYXGetProductStringDescriptor;
    decltype(&VYXGetUSBDeviceDescriptor) GetUSBDeviceDescriptor = &VYXGetUSBDeviceDescriptor;
    decltype(&VYXGetInterfaceMapping) GetInterfaceMapping = &VYXGetInterfaceMapping;
    decltype(&VYXReleaseInterfaceHandle) ReleaseInterfaceHandle = &VYXReleaseInterfaceHandle;
    decltype(&VYXGetWENKDeviceIPAddress) GetWENKDeviceIPAddress = &VYXGetWENKDeviceIPAddress;
};
VYXCalls& Vyx();

class CPhone : public CThread
{
public:
    CPhone(WORD wDeviceId, const std::string& strProduct, const std::string& strPid, bool bPortal,
           bool bUpdateReminder, bool bIpTunnel);
    virtual ~CPhone();

    void Run() override;
    virtual BYTE ReadGlymElement(CGlymElement& element, WORD wRecord, WORD wOffset, WORD wLength);
    virtual BYTE ReadElement(WORD wElementId, WORD wRecord, WORD wOffset, WORD* pwLength,
                             BYTE* pOut);
    virtual WORD GetMaxElementChunk() { return 200; }
    virtual WORD GetElementReadLength(const CGlymElement& element);
    virtual std::string TextFromWideBytes(const BYTE* pBytes, int nLength);
    virtual int SendTC(const char* pszName, const BYTE* pSupport, int nSupportLength,
                       BYTE* pResponse, int* pnResponseLength, WORD wRetries, DWORD dwIntervalMs,
                       DWORD dwTimeoutMs);
    [[nodiscard]] virtual bool RegisterTheDevice();
    virtual std::string GetIMEI_ESN();
    virtual std::string GetSW_Version();
    virtual std::string GetSoftwareFlexVersion();
    virtual std::string GetAPFlex();
    virtual std::string GetBootVerFlashMode();
    virtual std::string GetCarrierFromFlex(const std::string& flexVersion);

    std::string GetProductDescriptor();
    void WriteRegistryConnected(DWORD dwValue);
    void StoreTOVInfo();
    static void ComputeIMEICheckDigit(BYTE* pBlock);
    void PumpMessages();

    WORD GetDeviceId() const { return m_wDeviceId; }
    const std::string& GetProduct() const { return m_strProduct; }
    const std::string& GetPid() const { return m_strPid; }
    bool IsPortalSupported() const { return m_bPortal; }
    bool IsUpdateReminderSupported() const { return m_bUpdateReminder; }
    bool IsIpTunnel() const { return m_bIpTunnel; }
    bool IsHideIcon() const { return m_bHideIcon; }
    bool IsSuppressAutoplay() const { return m_bSuppressAutoplay; }
    int GetFamilyCode() const { return m_nFamilyCode; }
    void SetLastInterfaceKind(int nKind) { m_nLastInterfaceKind = nKind; }
    int GetLastInterfaceKind() const { return m_nLastInterfaceKind; }
    void SetAddress(const std::string& address) { m_strAddress = address; }
    const std::string& GetAddress() const { return m_strAddress; }
    // Its USB device, by which sharing finds the phone's own network interface.
    void SetUsbIdentity(PhoneUsbIdentity identity) { m_UsbIdentity = std::move(identity); }
    const PhoneUsbIdentity& GetUsbIdentity() const { return m_UsbIdentity; }
    CPhoneStateMachine& GetStateMachine() { return *m_pStateMachine; }

    // What ends the service when the phone link core throws (tests replace it).
    static inline std::function<void()> s_OnCoreException;
    // The wait between test-command attempts is the caller's; tests shorten it.
    static inline DWORD s_dwRetryIntervalMs = 1000;

protected:
    WORD m_wDeviceId;
    std::string m_strProduct;
    std::string m_strPid;
    bool m_bPortal;
    bool m_bUpdateReminder;
    bool m_bIpTunnel;
    bool m_bHideIcon = false;
    bool m_bSuppressAutoplay = true;
    std::recursive_mutex m_Lock;
    bool m_bRunning = false;
    int m_nLastInterfaceKind = 0;
    int m_nFamilyCode = 0;
    std::string m_strAddress;
    PhoneUsbIdentity m_UsbIdentity;
    std::string m_strIMEI;
    std::string m_strProductDescriptor;
    std::string m_strAPFlex;
    std::string m_strSWVersion;
    std::string m_strSWFlexVersion;
    std::string m_strBootVersion;
    std::string m_strCarrier;
    std::unique_ptr<CPhoneStateMachine> m_pStateMachine;
};

// The installed version ("Version" of the suite's registry key); true always.
bool ReadInstalledVersion(std::string* text);
