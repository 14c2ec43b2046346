#pragma once

// Transports of encoded test commands: write the request, poll until the
// phone has a reply queued, fetch it and hand back one reply record. Each
// reaches the phone only through VYXWriteData / VYXReadData and holds its
// own lock around those calls, so a transport may be shared by threads;
// commands are still serialised per device by the launcher. Everything a
// phone announces (reply counts, sizes, record lengths) is checked against
// the buffers and the bytes that actually arrived: an announcement that does
// not fit is refused, never read or written past.

#include "phonelink/protocols/Error.h"

#include <array>
#include <mutex>

class C_Protocol;

// The vendor control request that asks how many replies are queued.
class CPollingRequest
{
public:
    virtual ~CPollingRequest() = default;

    bool Send(WORD deviceId, int handle, int pipe, DWORD timeoutMs, WORD interfaceNumber);
    int GetCount() const { return m_byCount; }
    int GetTotalSize() const { return m_nTotalSize; }
    // Parses a poll reply; false when it is short or announces more than a
    // queued reply can hold.
    bool Parse(const BYTE* reply, DWORD length);

private:
    int m_nTotalSize = 0;
    BYTE m_byValue = 0;
    std::array<WORD, 3> m_sizes{};
    BYTE m_byCount = 0;
    BYTE m_byFlag0 = 0;
    BYTE m_byFlag1 = 0;
    std::array<BYTE, 16> m_reply{};
    int m_nSetupLength = 8;
};

// The vendor control request that fetches the queued replies.
class CQueuedDataRequest
{
public:
    static constexpr int kCapacity = 4003;

    virtual ~CQueuedDataRequest() = default;

    void Prepare(int count, int totalSize);
    bool Send(WORD deviceId, int handle, int pipe, WORD interfaceNumber, DWORD timeoutMs,
              int variant);
    int GetRecordCount() const { return m_byRecordCount; }
    // Takes a received reply as it is (also used by the tests).
    bool Accept(const BYTE* reply, DWORD length, int pipe, int variant);
    // Record n (from 1): its length and data, -1 and null when there is no
    // such record or it runs past what arrived.
    int GetRecordLength(int n) const;
    const BYTE* GetRecordData(int n) const;

private:
    const BYTE* FindRecord(int n, int* length) const;

    std::array<BYTE, kCapacity> m_reply{};
    DWORD m_dwReceived = 0;
    int m_nExpectedLength = 0;
    int m_nCount = 0;
    BYTE m_byRecordCount = 0;
    BYTE m_byByte1 = 0;
    WORD m_wValue = 0;
};

class CTransport
{
public:
    virtual ~CTransport() = default;
    virtual BOOL ReadBlock(void*, DWORD) { return TRUE; }
    virtual BOOL WriteBlock(const void*, DWORD, DWORD*) { return TRUE; }
};

class CVYXTransport : public CTransport
{
public:
    virtual int GetReplyLength(int) { return 0; }
    virtual const BYTE* GetReplyData(int) { return nullptr; }
    virtual int GetStreamLength() { return 0; }
    virtual const BYTE* GetStreamData() { return nullptr; }
    virtual CError Poll(WORD, int, int, int*, WORD, DWORD) { return CError(); }
    virtual CError ReadQueued(WORD, int, int, WORD, DWORD) { return CError(); }
    virtual CError Write(WORD, int, int, const BYTE*, int*, WORD) { return CError(); }

protected:
    int m_nReserved = 0;
};

// Every exchange wrapped in vendor control requests.
class CVYXUSBTransport : public CVYXTransport
{
public:
    int GetReplyLength(int n) override;
    const BYTE* GetReplyData(int n) override;
    CError Poll(WORD deviceId, int handle, int pipe, int* status, WORD interfaceNumber,
                DWORD timeoutMs) override;
    CError ReadQueued(WORD deviceId, int handle, int pipe, WORD interfaceNumber,
                      DWORD timeoutMs) override;
    CError Write(WORD deviceId, int handle, int pipe, const BYTE* packet, int* length,
                 WORD interfaceNumber) override;

protected:
    CError ReadQueued(WORD deviceId, int handle, int pipe, WORD interfaceNumber, DWORD timeoutMs,
                      int variant);

    CPollingRequest m_poll;
    CQueuedDataRequest m_queued;
    std::recursive_mutex m_lock;
};

// The Linux-Java platform: control requests, or raw packets over the bulk
// pipe or a network socket.
class CVYXVANTTransport : public CVYXUSBTransport
{
public:
    explicit CVYXVANTTransport(int sessionType = 0) : m_nSessionType(sessionType) {}

    int GetReplyLength(int n) override;
    const BYTE* GetReplyData(int n) override;
    int GetStreamLength() override { return m_nRawLength; }
    const BYTE* GetStreamData() override { return m_raw.data(); }
    CError Poll(WORD deviceId, int handle, int pipe, int* status, WORD interfaceNumber,
                DWORD timeoutMs) override;
    CError ReadQueued(WORD deviceId, int handle, int pipe, WORD interfaceNumber,
                      DWORD timeoutMs) override;
    CError Write(WORD deviceId, int handle, int pipe, const BYTE* packet, int* length,
                 WORD interfaceNumber) override;

private:
    bool Raw(int pipe) const { return pipe != 4 || m_nSessionType == 4; }

    std::array<BYTE, 4096> m_raw{};
    int m_nRawLength = 0;
    int m_nSessionType;
};

// SCI-framed phones on a serial-type interface.
class CVYXSerialTransport : public CVYXTransport
{
public:
    static constexpr int kCapacity = 4000;

    CVYXSerialTransport(int technology, C_Protocol* protocol)
        : m_pProtocol(protocol), m_nTechnology(technology)
    {
    }

    int GetReplyLength(int n) override;
    const BYTE* GetReplyData(int n) override;
    CError Poll(WORD deviceId, int handle, int pipe, int* status, WORD interfaceNumber,
                DWORD timeoutMs) override;
    CError ReadQueued(WORD deviceId, int handle, int pipe, WORD interfaceNumber,
                      DWORD timeoutMs) override;
    CError Write(WORD deviceId, int handle, int pipe, const BYTE* packet, int* length,
                 WORD interfaceNumber) override;

    // Looks at `received` bytes of the receive buffer and sets the status.
    void CheckPollReply(DWORD received, int* status, CError& error);
    BYTE* Buffer() { return m_buffer.data(); }

private:
    int FrameOffset() const { return m_nTechnology <= 1 ? 8 : 0; }

    int m_nReplyLength = 0;
    std::recursive_mutex m_lock;
    std::array<BYTE, kCapacity> m_buffer{};
    DWORD m_dwReceived = 0;
    C_Protocol* m_pProtocol;
    int m_nTechnology;
};
