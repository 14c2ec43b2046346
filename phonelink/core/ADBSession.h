#pragma once

// The session of a phone's ADB interface: the interface is claimed when it
// is added, and its two bulk endpoints (the first bulk IN and OUT that the
// configuration lists for it) stand for the ADB driver's read and write
// pipes, both reached through pipe 2. One ADB interface per session;
// transfers take no lock and wait at most their time-out.

#include "phonelink/core/USBSession.h"

class CVYXADBUSBSession : public CVYXUSBSession
{
public:
    CVYXADBUSBSession();

    int AddInterface(const char* path, const CString& name) override;
    bool CloseAllInterfaces() override;
    int ReadData(int handle, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                 int extra) override;
    bool WriteData(int handle, int pipe, const void* buffer, DWORD* length,
                   DWORD timeoutMs) override;

private:
    int m_hBulk = -1;
    BYTE m_byReadEndpoint = 0;
    BYTE m_byWriteEndpoint = 0;
};

// The bulk IN and OUT endpoints of the interface of that number in a
// configuration descriptor; false when it has not both.
bool FindBulkPipes(const std::vector<BYTE>& configuration, int interfaceNumber, BYTE* in,
                   BYTE* out);
