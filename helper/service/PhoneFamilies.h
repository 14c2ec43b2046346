#pragma once

// The families of phones and the factory that picks one from the phone's
// USB product id and product string and the phone-model table of the
// configuration document.

#include "helper/service/Phone.h"

#include <string>

class CPhoneFennickUMTS : public CPhone
{
public:
    CPhoneFennickUMTS(WORD wDeviceId, const std::string& strProduct, const std::string& strPid,
                      bool bPortal, bool bUpdateReminder, bool bIpTunnel);
};

// The fitness device: tells the phone the PC's locale and shares the PC's
// Internet connection with it.
class CPhoneQuillon : public CPhoneFennickUMTS
{
public:
    CPhoneQuillon(WORD wDeviceId, const std::string& strProduct, const std::string& strPid,
                  bool bPortal, bool bUpdateReminder, bool bIpTunnel);
    void Run() override;
    bool SendInitInfoToDevice();

    // Waits of the locale loop (the tests shorten them).
    static inline DWORD s_dwExtraWaitMs = 2000;
    static inline DWORD s_dwRoundWaitMs = 10000;
};

// Identity from two interfaces: the DIAG half (nonvolatile items) and the
// test-command half; the device is registered once both are in.
class CPhoneBrisquel : public CPhone
{
public:
    CPhoneBrisquel(WORD wDeviceId, const std::string& strProduct, const std::string& strPid,
                   bool bPortal, bool bUpdateReminder, bool bIpTunnel);
    void Run() override;
    std::string GetIMEI_ESN() override;
    std::string GetSoftwareFlexVersion() override;

    virtual int SendDiagCommand(const char* pszName, const BYTE* pData, int nLength,
                                BYTE* pResponse, int* pnResponseLength, int nRetries,
                                DWORD dwIntervalMs);
    std::string GetTechnology();
    std::string GetESN();
    std::string GetIMEIFromNV();
    std::string GetMEID();
    bool IsMEIDSupported() const { return true; }
    void ReadDiagIdentity();

private:
    // The value bytes of a nonvolatile item (from response byte 2), empty on failure.
    std::vector<BYTE> ReadNvItem(WORD wItem, const char* pszFunction);

    bool m_bDiagHalf = false;
    bool m_bTestCommandHalf = false;
};

class CPhoneMassStorage : public CPhone
{
public:
    CPhoneMassStorage(WORD wDeviceId, const std::string& strProduct, const std::string& strPid,
                      bool bPortal, bool bUpdateReminder, bool bIpTunnel);
    void Run() override {}
};

class CPhoneKRV : public CPhone
{
public:
    CPhoneKRV(WORD wDeviceId, const std::string& strProduct, const std::string& strPid,
              bool bPortal, bool bUpdateReminder, bool bIpTunnel);
    void Run() override {}
};

class CPhoneQK : public CPhone
{
public:
    CPhoneQK(WORD wDeviceId, const std::string& strProduct, const std::string& strPid, bool bPortal,
             bool bUpdateReminder, bool bIpTunnel);
    void Run() override {}
};

class CPhoneMTP : public CPhone
{
public:
    CPhoneMTP(WORD wDeviceId, const std::string& strProduct, const std::string& strPid,
              bool bPortal, bool bUpdateReminder, bool bIpTunnel);
};

class CPhoneFactory
{
public:
    // Null when no family fits or the PID is excluded; the texts are lower case.
    static CPhone* CreatePhone(WORD wDeviceId, const std::string& pidText,
                               const std::string& productText);
};
