#pragma once

// One device's test-command engine: at initialisation it picks the packet
// protocol, the technology and the transport the device needs and attaches
// the command table; then it runs one command at a time (encode, write,
// poll until a reply is queued, fetch, decode) or sends a raw request and
// returns the raw reply. Its own lock serialises initialisation, commands
// and destruction, so a release cannot pull the transport away from a
// command in flight.

#include "phonelink/protocols/CommandTable.h"
#include "phonelink/protocols/Transport.h"

#include <memory>
#include <mutex>

class CVYXSession;

class CBusInterface
{
public:
    CBusInterface();
    virtual ~CBusInterface();

    CError Init(CVYXSession* session, const std::string& tableName, bool external);
    CError SendCommand(WORD deviceId, int handle, const std::string& commandName,
                       const BYTE* supportData, int supportDataLength, CStringArray& replies,
                       WORD interfaceNumber, DWORD timeoutSeconds);
    CError SendRawCommand(WORD deviceId, int handle, const BYTE* request, int requestLength,
                          BYTE* reply, int* replyLength, WORD interfaceNumber, DWORD timeoutMs);

    // Limits `length` to `capacity` (nothing may be copied without one) and
    // marks the record when the reply was longer.
    static void ClampReply(const int* capacity, int* length, CError& error);

    std::vector<std::string> GetCommandHistory();
    std::string GetTableName();
    bool IsInitialized();
    int GetPacketProtocolId() const { return m_nPacketProtocolId; }
    int GetTechnology() const { return m_nTechnology; }
    DWORD GetCommandTimeoutMs() const { return m_dwCommandTimeoutMs; }

private:
    CError SelectPacketProtocol(CVYXSession* session);
    CError SelectTechnology(CVYXSession* session);
    CError CreateTransport(CVYXSession* session);
    int Pipe(WORD deviceId, bool* withEndpoints);
    CError WritePacket(WORD deviceId, int handle, int pipe, const BYTE* packet, int length,
                       WORD interfaceNumber);

    std::recursive_mutex m_lock;
    int m_bHistory = 0;
    std::string m_strTableName;
    int m_bInitialized = 0;
    int m_nTechnology = 0;
    int m_nUnused = 0;
    int m_nPacketProtocolId = 0;
    std::unique_ptr<CVYXTransport> m_pTransport;
    std::vector<std::string> m_history;
    std::unique_ptr<C_TC_UTIL> m_pTableUser;
    DWORD m_dwCommandTimeoutMs = 8000;
};

constexpr DWORD kTableTimeout = 0x0FFFFFFF;
