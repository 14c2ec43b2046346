/*
 * Probes a serial port for a phone with one of two request-and-answer exchanges, and drives the
 * FLASH and RESET commands through the session. Both probes pass the same gate and a check of the
 * detect state, then loop over purge, write, read and check; on success they leave a description
 * in the helper and in the session. They share one receive buffer, so an answer lasts until the
 * next probe or reset. FLASH has to be taken before RESET is sent, and the two report different
 * failure codes.
 */
#include "phonelink/protocols/SerialTIHelper.h"

#include "phonelink/protocols/CoreLink.h"
#include "platform/base/last_error.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
constexpr int kSerialTICategory = 8;
constexpr int kSignatureBaud = 19200;
constexpr DWORD kGapMs = 100;

// The ETM die-id request to the core mailbox, and the start of its answer.
const BYTE kDieIdRequest[] = {0x02, 0x14, 0x01, 0x68, 0x69, 0x02};
// An echoed request does not pass for an answer: its fourth byte is 0x68 where the answer has
// 0x00.
const BYTE kDieIdAnswer[] = {0x02, 0x14, 0x01, 0x00, 0x68};

const char* IdentFlagText(int flag)
{
    return flag == 0 ? "NS" : flag == 1 ? "S" : "Unknown";
}

// Scope guard, so that every return of the ping probe releases the session lock. Copying is
// deleted because a copy would unlock a second time. The session must not be null.
class PortLock
{
public:
    explicit PortLock(CVYXSerialSession* session) : m_pSession(session) { m_pSession->Lock(); }
    ~PortLock() { m_pSession->Unlock(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

private:
    CVYXSerialSession* m_pSession;
};
} // namespace

// One test command with its texts, wait and failure code, so that FLASH and RESET can share the
// retry loop in SendTICommand.
struct CVYXSerialTIHelper::TICommand
{
    const char* name;
    // Logged with a single int argument, so it must hold exactly one %d.
    const char* sendFailedFormat;
    const char* failedText;
    // Slept once the session has accepted the command, not after a failed attempt.
    DWORD waitMs;
    // Returned when no attempt succeeds, and also when there is no session.
    int failure;
};

CVYXSerialTIHelper::CVYXSerialTIHelper(CVYXSerialSession* session) : m_pSession(session)
{
    ResetPacket();
    // Rate 0 leaves the port alone, so construction works with a null session; the probes and the
    // send calls test the pointer later.
    Reset(0);
}

void CVYXSerialTIHelper::Wait(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool CVYXSerialTIHelper::Reset(int baud)
{
    m_byReceive.fill(0);
    m_parser.Init();
    ResetPacket();
    // Rate 0 succeeds without looking at the session; another rate needs a session whose
    // SetPortState returns 1.
    return baud == 0 || (m_pSession && m_pSession->SetPortState(baud) == 1);
}

void CVYXSerialTIHelper::ResetPacket()
{
    m_packet = tagTIPacket();
}

void CVYXSerialTIHelper::FreePacketBuffer()
{
    // Swapping with an empty vector gives the storage back, which clear() need not do.
    std::vector<BYTE>().swap(m_packet.body);
}

void CVYXSerialTIHelper::Describe(const std::string& text)
{
    m_strDescription = text;
    m_pSession->SetDescription(text);
}

// Gate of both probes: there must be a session with nothing detected yet, and its chipset text
// must be empty or contain LOCOSTO. The null test here lets the probe code behind it use the
// session unchecked.
bool CVYXSerialTIHelper::MayProbe() const
{
    if (!m_pSession || m_pSession->IsDetected())
    {
        return false;
    }
    const std::string& chipset = m_pSession->GetChipsetText();
    return chipset.empty() || chipset.find("LOCOSTO") != std::string::npos;
}

bool CVYXSerialTIHelper::DetectBySignature()
{
    if (!MayProbe())
    {
        return false;
    }
    int state = m_pSession->GetDetectState();
    // State 5 goes straight to the probe. State -1 first clears buffer, parser and packet;
    // Reset(0) returns true, so it is called here for its effect. In other states nothing is sent.
    if (state != 5 && !(state == -1 && Reset(0)))
    {
        return false;
    }
    if (!ProcessSigCommand())
    {
        return false;
    }
    char text[64];
    // Identity flag 1 gives "S Blank " and the chip name; snprintf cuts a longer text to 63
    // characters.
    std::snprintf(text, sizeof text, "%s Blank %s", IdentFlagText(m_parser.GetIdentFlag()),
                  CODMParser::GetChipName(m_parser.GetChipType()));
    Describe(text);
    return true;
}

bool CVYXSerialTIHelper::ProcessSigCommand()
{
    WORD deviceId = m_pSession->GetDeviceId();
    SerialProbeSetting setting = m_pSession->GetProbeSetting(enumSerialProbe_Signature);
    int attempts = setting.wAttempts;
    if (attempts > 0)
    {
        m_pSession->SetPortState(kSignatureBaud);
    }
    // CallTIHelper is asked before every attempt and ends the probe when it returns false. A
    // continue in the body still uses up an attempt.
    for (; m_pSession->CallTIHelper() && attempts > 0; --attempts)
    {
        m_pSession->PurgePort();
        int error = 0;
        DWORD length = static_cast<DWORD>(m_byReceive.size());
        if (!m_pSession->WritePort("<i", 2, &error))
        {
            LogCoreMessage(deviceId, 4, kSerialTICategory,
                           "CVYXSerialTIHelper::ProcessSigCommand - Failed to write (%d)", error);
        }
        else if (!m_pSession->ReadPort(m_byReceive.data(), &length, setting.wReadTimeoutMs, kGapMs,
                                       &error))
        {
            LogCoreMessage(deviceId, 4, kSerialTICategory,
                           "CVYXSerialTIHelper::ProcessSigCommand - Failed to read (%d)", error);
        }
        else
        {
            // Keeps the length within the receive buffer whatever ReadPort reports.
            length = std::min<DWORD>(length, static_cast<DWORD>(m_byReceive.size()));
            if (length == 0)
            {
                continue;
            }
            ResetPacket();
            // Parse has no length argument, so the length and the reply type travel in the packet.
            // They must be set after ResetPacket, which would wipe them.
            m_packet.nReceivedLength = static_cast<int>(length);
            m_packet.nType = enumTIReplyType_Ident;
            if (m_parser.Parse(m_byReceive.data(), &m_packet) == 0)
            {
                return true;
            }
            continue;
        }
        // Reached after a failed write or read: the port is reset and its rate set again before
        // the next attempt. An empty or unparsable answer skips this, since the port itself
        // worked.
        m_pSession->ResetPort();
        m_pSession->SetPortState(kSignatureBaud);
    }
    return false;
}

bool CVYXSerialTIHelper::DetectByPing()
{
    if (!MayProbe())
    {
        return false;
    }
    int state = m_pSession->GetDetectState();
    // Mode 6 is what this probe sets on success, so in state 3 a phone is asked again only while
    // it is in that mode.
    bool running = state == 3 && m_pSession->GetMode() == 6;
    if (!running && !(state == -1 && Reset(0)))
    {
        return false;
    }
    if (!ProcessPingCommand())
    {
        return false;
    }
    m_pSession->SetMode(6);
    Describe("LOCOSTO");
    return true;
}

bool CVYXSerialTIHelper::ProcessPingCommand()
{
    // Held across all attempts, so that no other holder of the session lock gets between a request
    // and its answer.
    PortLock hold(m_pSession);
    WORD deviceId = m_pSession->GetDeviceId();
    LogCoreMessage(deviceId, 1, kSerialTICategory,
                   "CVYXSerialTIHelper::ProcessPingCommand - Sending DIEID Cmd...");
    SerialProbeSetting setting = m_pSession->GetProbeSetting(enumSerialProbe_Ping);
    int baud = static_cast<int>(setting.dwBaud);
    int attempts = setting.wAttempts;
    if (attempts > 0)
    {
        m_pSession->SetPortState(baud);
    }
    for (; m_pSession->CallTIHelper() && attempts > 0; --attempts)
    {
        m_pSession->PurgePort();
        int error = 0;
        DWORD length = static_cast<DWORD>(m_byReceive.size());
        if (!m_pSession->WritePort(kDieIdRequest, sizeof kDieIdRequest, &error))
        {
            LogCoreMessage(deviceId, 4, kSerialTICategory,
                           "CVYXSerialTIHelper::ProcessPingCommand - Failed to write - error (%d)",
                           error);
        }
        else if (!m_pSession->ReadPort(m_byReceive.data(), &length, setting.wReadTimeoutMs, kGapMs,
                                       &error))
        {
            LogCoreMessage(deviceId, 4, kSerialTICategory,
                           "CVYXSerialTIHelper::ProcessPingCommand - Failed to read (%d)", error);
        }
        else
        {
            // Noise may come before the answer; only its first five bytes are checked.
            char* cursor = reinterpret_cast<char*>(m_byReceive.data());
            unsigned remaining = std::min<unsigned>(length, m_byReceive.size());
            // Five bytes must remain, or memcmp would look beyond what was received. 00 FF 02 14
            // 01 00 68 matches from its third byte; without the last byte four remain and the
            // attempt fails.
            if (CVYXSerialSession::SkipToByte(&cursor, &remaining, 0x02) && remaining > 4 &&
                std::memcmp(cursor, kDieIdAnswer, sizeof kDieIdAnswer) == 0)
            {
                return true;
            }
            continue;
        }
        m_pSession->ResetPort();
        m_pSession->SetPortState(baud);
    }
    LogCoreMessage(deviceId, 4, kSerialTICategory,
                   "CVYXSerialTIHelper::ProcessPingCommand - Failed to get DIEID ACK");
    return false;
}

int CVYXSerialTIHelper::SendTICommand(const TICommand& command)
{
    WORD deviceId = m_pSession->GetDeviceId();
    // Both commands take their attempts from the flash setting; with zero, nothing is sent and the
    // failure code is returned.
    int attempts = m_pSession->GetProbeSetting(enumSerialProbe_Flash).wAttempts;
    for (; attempts > 0; --attempts)
    {
        m_pSession->PurgePort();
        BYTE response[8] = {};
        // Set anew for each attempt, since SendTC gets a pointer to it and may change it.
        DWORD length = sizeof response;
        if (m_pSession->SendTC(command.name, nullptr, 0, response, &length))
        {
            Wait(command.waitMs);
            return 0;
        }
        LogCoreMessage(deviceId, 4, kSerialTICategory, command.sendFailedFormat,
                       static_cast<int>(platform::base::GetLastError()));
    }
    LogCoreMessage(deviceId, 4, kSerialTICategory, "%s", command.failedText);
    return command.failure;
}

int CVYXSerialTIHelper::SendTIFlashCommand()
{
    static const TICommand kFlash{
        "FLASH", "CVYXSerialTIHelper::SendTIFlashCommand - Failed to SendTC - error (%d)",
        "CVYXSerialTIHelper::SendTIFlashCommand failed in send FLASH cmd.", 20000, 132};
    if (!m_pSession)
    {
        return kFlash.failure;
    }
    int result = SendTICommand(kFlash);
    // A failed FLASH returns 132 and RESET is not sent. When both are taken the call blocks for
    // 20000 + 5000 ms, 25 s in all.
    return result != 0 ? result : SendTIResetCommand();
}

int CVYXSerialTIHelper::SendTIResetCommand()
{
    static const TICommand kReset{
        "RESET", "CVYXSerialTIHelper::SendTIResetCommand - Failed to SendTC - error (%d)",
        "CVYXSerialTIHelper::SendTIResetCommand failed in send RESET cmd.", 5000, 133};
    if (!m_pSession)
    {
        return kReset.failure;
    }
    return SendTICommand(kReset);
}
