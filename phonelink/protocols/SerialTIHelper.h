#pragma once

// The serial session's helper for phones on TI chipsets. It recognises a
// phone waiting in its boot ROM (the "<i" signature command) or a running
// one (an ETM die-id request), names it for the session, and puts a running
// phone into flash mode with the "FLASH" and "RESET" test commands. It reads
// at most its 1024-byte buffer per reply and trusts a reply only as far as
// the parser or the die-id check found it complete. It does not own the
// session; the ping probe holds the session lock while it talks to the port,
// the other calls leave locking to the session. Each probe costs up to its
// configured attempts times the read time-out; the flash command waits 20 s
// and the reset 5 s after the phone took them.

#include "phonelink/protocols/ODMParser.h"

#include <array>
#include <string>

class CVYXSerialSession;

class CVYXSerialTIHelper
{
public:
    explicit CVYXSerialTIHelper(CVYXSerialSession* session);
    virtual ~CVYXSerialTIHelper() = default;
    CVYXSerialTIHelper(const CVYXSerialTIHelper&) = delete;
    CVYXSerialTIHelper& operator=(const CVYXSerialTIHelper&) = delete;

    // Clears the buffer, the parser and the packet; with a rate, sets the port to it.
    bool Reset(int baud);
    void ResetPacket();
    void FreePacketBuffer();

    bool DetectBySignature();
    bool DetectByPing();
    // 0, 132 (FLASH refused) or 133 (RESET refused).
    int SendTIFlashCommand();
    int SendTIResetCommand();

    const std::string& GetDescription() const { return m_strDescription; }
    const tagTIPacket& GetPacket() const { return m_packet; }

protected:
    // The phone needs this long to take a command before the next one.
    virtual void Wait(DWORD milliseconds);

private:
    struct TICommand;

    bool MayProbe() const;
    bool ProcessSigCommand();
    bool ProcessPingCommand();
    int SendTICommand(const TICommand& command);
    void Describe(const std::string& text);

    CVYXSerialSession* m_pSession;
    std::array<BYTE, 1024> m_byReceive{};
    CODMParser m_parser;
    tagTIPacket m_packet;
    std::string m_strDescription;
};
