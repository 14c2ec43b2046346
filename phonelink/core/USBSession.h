#pragma once

// The session of a phone reached through its maker's own USB interfaces
// (test command, flash, boot, loggers). Each interface is claimed for the
// session's transfers when it is added; the pipes of the maker's driver map
// onto the interface as follows: pipe 4 is a control transfer on endpoint 0
// whose request is the first 8 bytes of the caller's block (type, request,
// value, index, length, little-endian), every other pipe n is the bulk
// endpoint n (OUT) and 0x80 | n (IN). A read of n bytes reports n; the
// driver's 4-byte read header is not part of the transfer here. Calls on
// different interfaces run at once; the test-command path serialises one
// phone's commands with the session's command lock. A transfer waits at
// most its time-out; one on an interface that has gone fails at once.

#include "phonelink/core/DeviceSession.h"

class CVYXUSBSession : public CVYXDeviceSession
{
public:
    CVYXUSBSession();
    ~CVYXUSBSession() override;

    int AddInterface(const char* path, const CString& name) override;
    int CloseInterfaceByName(const CString& name) override;
    bool CloseAllInterfaces() override;
    void CloseInterfaceHandles() override;
    void UpdateProductString() override;
    int ReadData(int handle, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                 int extra) override;
    bool WriteData(int handle, int pipe, const void* buffer, DWORD* length,
                   DWORD timeoutMs) override;
    bool GetInterfaceDescriptor(int handle, BYTE descriptor[9]) override;
    bool GetInterfaceDescriptor(const CString& path, BYTE descriptor[9], int number) override;
    CString GetProductString() override { return m_strProduct; }
    void SetProductString(const CString& product) override;
    void SetWRBProtocol(const CString& path) override;
    CString GetPortName() override { return m_strUSBPortName; }
    void SetPortName(const CString& name) override { m_strUSBPortName = name; }
    int GetTransportType() override { return m_nUSBTransportType; }

private:
    CString m_strUSBPortName;
    int m_nUSBTransportType = 1;
    BYTE m_interfaceDescriptor[9] = {};
    bool m_bDescriptorValid = false;
};
