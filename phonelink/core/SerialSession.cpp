/*
 * Drives one serial port to which a phone may be attached: it opens the tty, probes for what
 * answers and keeps the one interface found. The scanning thread calls DetectPhoneNew, which
 * stores its result in m_nDetectState and m_nDetectedInterface; the arrival and removal methods
 * turn that into notifications. Port access shares m_sessionLock, which nested calls take again,
 * so it has to be recursive. m_suspendLock guards the suspend count and the scanner's creation.
 * SendFlashCommand joins the parts: it sends the switch request, then lets the scanner find the
 * phone in flash mode.
 */
#include "phonelink/core/SerialSession.h"

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/SerialScanner.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/SessionNames.h"
#include "phonelink/core/Supervisor.h"
#include "phonelink/core/USBUtilities.h"
#include "phonelink/protocols/SerialTIHelper.h"
#include "platform/device/device_service.h"
#include "platform/device/device_tree.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>

namespace dev = platform::device;

namespace
{
// The order has to match the enumSerialCmd values: ReadValuesFromINI stores the record of key i in
// m_commands[i], and the probes read it by the enum name. Swapped keys would give one probe
// another's baud rate, timeout and retry count.
constexpr const char* kCommandKeys[enumSerialCmd_Count] = {"CMD_AT",   "CMD_TC",  "CMD_PING",
                                                           "CMD_RQHW", "CMD_SIG", "CMD_ETM"};
constexpr const char* kAccessoryName = "Corvana Accessory";
constexpr const char* kFlashName = "Corvana Flash";
constexpr int kFlashSwitchFailed = 131;
constexpr int kTIResetRefused = 133;
// This number and the three below serve both as the handle in the interface record and as
// m_nDetectedInterface, which ReadData and WriteData compare with the caller's number. They have
// to differ from each other and from -1, which means no interface, and to fit the BYTE stored in
// m_descriptor[0].
constexpr int kFlashNumber = 10;
constexpr int kAccessoryNumber = 20;
constexpr int kTestCommandNumber = 30;
constexpr int kBootNumber = 40;
constexpr BYTE kTIFamily = 6;
constexpr BYTE kTestCommandFamily = 1;
constexpr DWORD kModeAnswerMs = 1500;
constexpr DWORD kFrameGapMs = 16;

constexpr BYTE kTestCommandFrame[18] = {0xAA, 0xB0, 0x30, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,
                                        0x39, 0x00, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0x02, 0x73};
constexpr BYTE kAcknowledge[8] = {0xAA, 0xB1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr BYTE kFlashModeFrame[16] = {0xAA, 0xB0, 0x30, 0x00, 0x00, 0x08, 0x00, 0x29,
                                      0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6E};
constexpr BYTE kFlashModeAnswer[10] = {0x00, 0x08, 0x80, 0x29, 0x60, 0x0D, 0x00, 0x00, 0x00, 0x00};
constexpr BYTE kBootCommand[6] = {0x02, 'R', 'Q', 'H', 'W', 0x03};
constexpr BYTE kBootAnswer[6] = {0x02, 'R', 'S', 'H', 'W', 0x1E};

// The acknowledgement, then a reply header of the test-command service.
bool IsAcknowledged(const BYTE* answer, DWORD length)
{
    // Twelve is the least length that covers the checks: eight bytes of acknowledgement and four
    // of reply header. Callers rely on it when they read from answer + 12 or subtract 12 from the
    // length.
    if (length < 12 || std::memcmp(answer, kAcknowledge, sizeof kAcknowledge) != 0)
    {
        return false;
    }
    const BYTE* reply = answer + 8;
    return reply[0] == 0xAA && reply[1] == 0xB2 && (reply[2] == 0x30 || reply[2] == 0x00) &&
           reply[3] == 0x00;
}

// The model request for an element offset.
std::array<BYTE, 24> ModelRequest(unsigned offset)
{
    // For offset 1000 element is 1279 (0x04FF), sent as the bytes 04 FF, and base is 1023
    // (0x03FF). The check is then (3 + 1) + 255 + 139 = 398 (0x018E), sent as 01 8E. element is
    // base + 256, so the first two terms are the two bytes of element; a change to one formula
    // needs the same change in the other.
    const unsigned element = offset + 279;
    const unsigned base = offset + 23;
    const unsigned check = ((((base >> 8) + 1) % 256) + (base % 256) + 139) & 0xFFFF;
    return {0xAA,
            0xB0,
            0x30,
            0x00,
            0x00,
            0x10,
            0x00,
            0x00,
            0x00,
            0x20,
            0x00,
            0x08,
            0x00,
            0x00,
            static_cast<BYTE>(element >> 8),
            static_cast<BYTE>(element),
            0x00,
            0x01,
            0x00,
            0x00,
            0x00,
            0x22,
            static_cast<BYTE>(check >> 8),
            static_cast<BYTE>(check)};
}

int HexDigit(BYTE c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    c = static_cast<BYTE>(std::toupper(c));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The chipset number of an RSHW answer, -1 when it holds none.
int ChipsetOfBootAnswer(const BYTE* answer, DWORD length)
{
    const BYTE* end = answer + length;
    const BYTE* at = std::search(answer, end, kBootAnswer, kBootAnswer + sizeof kBootAnswer);
    // The header may stand anywhere in the answer, but 16 hex digits have to follow it. With
    // digits that start 001D the second byte is 0x1D, so 29 is returned, which is a key of
    // m_chipsetTable. One bad digit among the 16 rejects the answer, even outside the byte that is
    // returned.
    if (at == end || end - (at + sizeof kBootAnswer) < 16)
    {
        return -1;
    }
    const BYTE* digits = at + sizeof kBootAnswer;
    BYTE bytes[8] = {};
    for (int i = 0; i < 8; ++i)
    {
        const int high = HexDigit(digits[2 * i]);
        const int low = HexDigit(digits[2 * i + 1]);
        if (high < 0 || low < 0)
        {
            return -1;
        }
        bytes[i] = static_cast<BYTE>(high << 4 | low);
    }
    return bytes[1];
}
} // namespace

// The session as the TI helper of the command protocols sees it: its port,
// its lock, its detect state and its probe settings.
class CVYXSerialDeviceSession::CTIPort : public CVYXSerialSession
{
public:
    explicit CTIPort(CVYXSerialDeviceSession& owner) : m_owner(owner)
    {
        m_nMode = kTestCommandFamily;
    }

    void Refresh()
    {
        m_wDeviceId = m_owner.GetDeviceId();
        m_strChipset = m_owner.GetProductString().Str();
    }

    int FindInterfaceHandleByName(const std::string& name) override
    {
        return m_owner.FindInterfaceHandleByName(name);
    }
    int ReadInterface(int handle, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                      int flags) override
    {
        return m_owner.ReadInterface(handle, pipe, buffer, length, timeoutMs, flags);
    }
    bool WriteInterface(int handle, int pipe, const void* data, DWORD* length,
                        DWORD timeoutMs) override
    {
        return m_owner.WriteInterface(handle, pipe, data, length, timeoutMs);
    }
    bool PurgeInterface(int) override { return m_owner.PurgePort(); }
    int SetDescription(const std::string& text) override
    {
        m_strChipset = text;
        return m_owner.SetDescription(text);
    }
    void DumpPacket(const BYTE* data, int length) override { m_owner.DumpPacket(data, length); }

    bool PurgePort() override { return m_owner.PurgePort(); }
    int CallTIHelper() override { return m_owner.m_comPort.GetPort() != kInvalidPort; }
    bool SendTC(const std::string& command, const BYTE* data, int dataLength, BYTE* response,
                DWORD* responseLength) override
    {
        return m_owner.SendTC(CString(command), data, dataLength, response, responseLength);
    }
    int GetDetectState() override { return m_owner.GetDetectState(); }
    void ResetPort() override { m_owner.ResetPort(); }
    int SetPortState(int baud) override
    {
        return m_owner.SetPortState(static_cast<DWORD>(baud)) ? 1 : 0;
    }
    bool ReadPort(void* buffer, DWORD* length, DWORD totalMs, DWORD intervalMs, int* error) override
    {
        return m_owner.ReadPort(buffer, length, totalMs, intervalMs, error);
    }
    bool WritePort(const void* data, DWORD length, int* error) override
    {
        return m_owner.WritePort(data, length, error);
    }
    SerialProbeSetting GetProbeSetting(SerialProbeKind kind) override
    {
        if (kind == enumSerialProbe_Flash)
        {
            return {0, 0, static_cast<WORD>(m_owner.m_nFlashRetries)};
        }
        const VYXSerialCmdRecord& record =
            m_owner
                .m_commands[kind == enumSerialProbe_Ping ? enumSerialCmd_Ping : enumSerialCmd_Sig];
        return {record.dwBaud, record.wTimeoutMs, record.wRetries};
    }
    void Lock() override { m_owner.m_sessionLock.lock(); }
    void Unlock() override { m_owner.m_sessionLock.unlock(); }

private:
    CVYXSerialDeviceSession& m_owner;
};

CVYXSerialDeviceSession::CVYXSerialDeviceSession(const CString& port)
    : m_chipsetTable{{5, "Flash MSM5100"},
                     {16, "Flash MSM6300"},
                     {29, "Flash LOCOSTO"},
                     {30, "Flash Calypso+"},
                     {32, "Flash QSC6010"}}
{
    m_strPortName = port;
    m_nSessionType = enumSessionType_Serial;
    m_bConnected = 0;
    m_pTIPort = std::make_unique<CTIPort>(*this);
    m_pTIHelper = std::make_unique<CVYXSerialTIHelper>(m_pTIPort.get());
}

CVYXSerialDeviceSession::~CVYXSerialDeviceSession()
{
    // The scanner goes first, as it refers to this session and its port; the helper goes before
    // m_pTIPort, to which it was given a raw pointer.
    m_pScanner.reset();
    m_pTIHelper.reset();
    m_comPort.ClosePort();
}

bool CVYXSerialDeviceSession::ReadValuesFromINI()
{
    std::lock_guard hold(m_sessionLock);
    // m_bValuesRead is set at the very end, so a read that stopped at a missing command key is
    // tried again at the next call, while a complete one is not repeated.
    if (m_bValuesRead)
    {
        return true;
    }
    for (int i = 0; i < enumSerialCmd_Count; ++i)
    {
        std::string value;
        if (ReadIniString("SERIAL_CMDS", kCommandKeys[i], &value) != 0)
        {
            LogCoreMessage(m_wDeviceId, 4, 2,
                           "CVYXSerialSession::ReadValuesFromINI - Unable to read (%s) KeyValue "
                           "from INI file",
                           kCommandKeys[i]);
            return false;
        }
        LogCoreMessage(m_wDeviceId, 4, 2,
                       "CVYXSerialSession::ReadValuesFromINI - Successfully read (%s) KeyValue "
                       "from INI file = [%s]",
                       kCommandKeys[i], value.c_str());
        unsigned long numbers[5] = {};
        int count = 0;
        const char* cursor = value.c_str();
        while (count < 5 && *cursor)
        {
            char* end = nullptr;
            numbers[count] = std::strtoul(cursor, &end, 10);
            if (end == cursor)
            {
                break;
            }
            ++count;
            cursor = end;
            while (*cursor == ',' || *cursor == ' ')
            {
                ++cursor;
            }
        }
        // A list with fewer than five numbers leaves the record as it was and is no error.
        // "115200,500,3,0,0" gives baud 115200, a timeout of 500 ms and 3 retries, with the last
        // two numbers kept as a pair.
        if (count == 5)
        {
            m_commands[i] = {static_cast<DWORD>(numbers[0]),
                             static_cast<WORD>(numbers[1]),
                             static_cast<WORD>(numbers[2]),
                             {static_cast<WORD>(numbers[3]), static_cast<WORD>(numbers[4])}};
        }
    }
    // These keys have fallbacks, so a missing one does not fail the call as a missing command key
    // does. A negative value is raised to 0 before the cast to DWORD, where -1 would otherwise
    // become 4294967295.
    const struct
    {
        const char* key;
        int fallback;
        DWORD* out;
    } flashKeys[] = {{"FlashDelay", 20000, &m_nFlashDelay},
                     {"ResetDelay", 5000, &m_nResetDelay},
                     {"FlashTCMDRetryCnt", 3, &m_nFlashRetries},
                     {"FlashEnumDelay", 60000, &m_nFlashEnumDelay}};
    for (const auto& key : flashKeys)
    {
        int value = 0;
        ReadIniInt("SERIAL_CFG", key.key, &key.fallback, &value);
        *key.out = static_cast<DWORD>(std::max(value, 0));
    }
    m_bValuesRead = true;
    return true;
}

int CVYXSerialDeviceSession::ReadData(int number, int, void* buffer, DWORD* length, DWORD timeoutMs,
                                      int extra)
{
    std::lock_guard hold(m_sessionLock);
    // A number that is not the detected interface, or a closed port, gives VYX_OK with buffer and
    // length left as they came in, so VYX_OK alone does not mean that data was read.
    if (number != m_nDetectedInterface || number == -1 || m_comPort.GetPort() == kInvalidPort)
    {
        return VYX_OK;
    }
    if (m_nDetectState == enumSerialDetect_TestCommand && GetChipsetFamily() == kTIFamily)
    {
        SetPortState(m_commands[enumSerialCmd_ETM].dwBaud);
    }
    int error = 0;
    if (ReadFromSyncDevice(m_comPort.GetPort(), buffer, length, timeoutMs,
                           extra > 0 ? static_cast<DWORD>(extra) : kFrameGapMs, &error))
    {
        return VYX_OK;
    }
    // A tty reports no framing, parity or overrun errors to a reader: any
    // other failure is the port's own.
    switch (error)
    {
    case kReadNoBuffer:
        return 66;
    case kReadTooLong:
        return 67;
    case kReadNoPort:
        return 68;
    default:
        return 73;
    }
}

bool CVYXSerialDeviceSession::WriteData(int number, int, const void* data, DWORD* length, DWORD)
{
    std::lock_guard hold(m_sessionLock);
    if (!length || number != m_nDetectedInterface || number == -1 ||
        m_comPort.GetPort() == kInvalidPort)
    {
        return false;
    }
    int error = 0;
    return WriteToSyncDevice(m_comPort.GetPort(), data, *length, &error);
}

int CVYXSerialDeviceSession::IsConnected()
{
    std::lock_guard hold(m_sessionLock);
    return m_bConnected;
}

CString CVYXSerialDeviceSession::GetProductString()
{
    std::lock_guard hold(m_sessionLock);
    return m_strProduct;
}

int CVYXSerialDeviceSession::SetDescription(const std::string& text)
{
    std::lock_guard hold(m_sessionLock);
    return CVYXDeviceSession::SetDescription(text);
}

// Returns 0 when the port is open, also when it already was, and 1 on failure, the reverse of the
// bool methods around it. A failed open is followed by a close so that a later call starts afresh.
int CVYXSerialDeviceSession::OpenPort()
{
    std::lock_guard hold(m_sessionLock);
    if (m_comPort.GetPort() != kInvalidPort)
    {
        return 0;
    }
    int port = kInvalidPort;
    int error = 0;
    if (m_comPort.OpenSyncPort(m_strPortName, &port, &error))
    {
        return 0;
    }
    m_comPort.ClosePort();
    return 1;
}

void CVYXSerialDeviceSession::ClosePort()
{
    std::lock_guard hold(m_sessionLock);
    m_comPort.ClosePort();
}

bool CVYXSerialDeviceSession::PurgePort()
{
    std::lock_guard hold(m_sessionLock);
    return m_comPort.GetPort() != kInvalidPort && ::tcflush(m_comPort.GetPort(), TCIOFLUSH) == 0;
}

void CVYXSerialDeviceSession::ResetPort()
{
    std::lock_guard hold(m_sessionLock);
    PurgePort();
    ClosePort();
    OpenPort();
}

bool CVYXSerialDeviceSession::SetPortState(DWORD baudRate)
{
    std::lock_guard hold(m_sessionLock);
    if (m_comPort.GetPort() == kInvalidPort)
    {
        return false;
    }
    // 0 means keep the last rate but still configure the port; SendBootCommand uses this on a port
    // that ResetPort has just reopened.
    if (baudRate != 0)
    {
        m_comPort.m_nBaudRate = baudRate;
    }
    int error = 0;
    return m_comPort.ConfigurePort(m_comPort.GetPort(), &error) == 0;
}

bool CVYXSerialDeviceSession::ReadPort(void* buffer, DWORD* length, DWORD totalMs, DWORD intervalMs,
                                       int* error)
{
    std::lock_guard hold(m_sessionLock);
    return ReadFromSyncDevice(m_comPort.GetPort(), buffer, length, totalMs, intervalMs, error);
}

bool CVYXSerialDeviceSession::WritePort(const void* data, DWORD length, int* error)
{
    std::lock_guard hold(m_sessionLock);
    return WriteToSyncDevice(m_comPort.GetPort(), data, length, error);
}

int CVYXSerialDeviceSession::GetDetectState()
{
    std::lock_guard hold(m_sessionLock);
    return m_nDetectState;
}

int CVYXSerialDeviceSession::GetDetectedInterface()
{
    std::lock_guard hold(m_sessionLock);
    return m_nDetectedInterface;
}

BYTE CVYXSerialDeviceSession::GetChipsetFamily()
{
    std::lock_guard hold(m_sessionLock);
    return static_cast<BYTE>(m_pTIPort->GetMode());
}

bool CVYXSerialDeviceSession::IsScannerRunning()
{
    return m_pScanner && m_pScanner->IsScanning();
}

bool CVYXSerialDeviceSession::MayProbe()
{
    // Once a suspend or an end is asked for this turns false, and the retry loops that test it
    // stop before their next attempt. Without a scanner there is no thread to suspend, so probing
    // is allowed.
    return !m_pScanner || m_pScanner->IsScanning();
}

bool CVYXSerialDeviceSession::IsLocosto()
{
    return GetProductString().Find("LOCOSTO") >= 0;
}

bool CVYXSerialDeviceSession::SkipToByte(char** cursor, unsigned* length, char value)
{
    return CVYXSerialSession::SkipToByte(cursor, length, value);
}

bool CVYXSerialDeviceSession::SendTC(const CString& command, const BYTE* data, int dataLength,
                                     BYTE* answer, DWORD* answerLength)
{
    // Test commands go through the supervisor by handle, so they need the test-command interface
    // to be the one listed. answerLength carries the buffer size in and the answer's length out,
    // with a negative length reported as 0.
    const int handle = FindHandleByName(kTestCommandName);
    CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
    if (handle == -1 || !supervisor)
    {
        return false;
    }
    int length = answerLength ? static_cast<int>(*answerLength) : 0;
    const int result = supervisor->SendCommand(m_wDeviceId, handle, command, data, dataLength,
                                               answer, &length, 0xFFFFFFF, 0);
    if (answerLength)
    {
        *answerLength = static_cast<DWORD>(std::max(length, 0));
    }
    return result == VYX_OK;
}

bool CVYXSerialDeviceSession::Exchange(const void* request, DWORD length, BYTE* answer, DWORD* got,
                                       DWORD totalMs, DWORD intervalMs)
{
    // Drops bytes left from an earlier attempt; a late reply could otherwise be taken for the
    // answer to this request. got has to hold the buffer's size on entry.
    PurgePort();
    int error = 0;
    if (!WritePort(request, length, &error))
    {
        return false;
    }
    return ReadPort(answer, got, totalMs, intervalMs, &error);
}

bool CVYXSerialDeviceSession::Converse(const char* text, DWORD totalMs, const char* wanted,
                                       const char* alsoWanted, CString* answer)
{
    answer->Empty();
    PurgePort();
    int error = 0;
    if (!WritePort(text, static_cast<DWORD>(std::strlen(text)), &error))
    {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    std::string received;
    while (std::chrono::steady_clock::now() < until)
    {
        // The time left shrinks with each read. At least 1 ms is passed on, so that a deadline
        // reached between the loop test and this line does not become a zero or negative timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        char chunk[128];
        DWORD length = sizeof chunk;
        if (!ReadPort(chunk, &length, static_cast<DWORD>(std::max<long long>(left.count(), 1)),
                      kFrameGapMs, &error))
        {
            return false;
        }
        // The tests run on everything received so far, so an OK split over two reads, "O" and then
        // "K", is still found. After a refusal or a timeout the caller gets the text together with
        // false; after a failed read or write the answer stays empty.
        received.append(chunk, length);
        if (received.find("ERROR") != std::string::npos)
        {
            break; // a refusal is the whole answer
        }
        if (received.find(wanted) != std::string::npos &&
            (!alsoWanted || received.find(alsoWanted) != std::string::npos))
        {
            *answer = CString(received);
            return true;
        }
    }
    *answer = CString(received);
    return false;
}

bool CVYXSerialDeviceSession::ProbeTestCommand()
{
    // The frame is sent when nothing is known, after the modem was switched, or to confirm a phone
    // of this family found before. In Accessory state, or for a phone of the TI family in
    // test-command state, nothing is sent and the other probes decide.
    const int state = m_nDetectState;
    if (IsLocosto() || m_bFlashing ||
        !(state == enumSerialDetect_ModemSwitched || state == enumSerialDetect_None ||
          (state == enumSerialDetect_TestCommand && GetChipsetFamily() == kTestCommandFamily)))
    {
        return false;
    }
    const VYXSerialCmdRecord& command = m_commands[enumSerialCmd_TC];
    SetPortState(command.dwBaud);
    for (int attempt = 0; attempt < command.wRetries && MayProbe(); ++attempt)
    {
        BYTE answer[64] = {};
        DWORD got = sizeof answer;
        if (Exchange(kTestCommandFrame, sizeof kTestCommandFrame, answer, &got, command.wTimeoutMs,
                     kFrameGapMs) &&
            IsAcknowledged(answer, got))
        {
            m_pTIPort->SetMode(kTestCommandFamily);
            ReadModelName();
            return true;
        }
    }
    return false;
}

// The model element follows the reply header as text ending at a zero byte.
void CVYXSerialDeviceSession::ReadModelName()
{
    if (!m_strProduct.IsEmpty())
    {
        return;
    }
    const VYXSerialCmdRecord& command = m_commands[enumSerialCmd_TC];
    for (unsigned offset : {0u, 1000u, 10000u})
    {
        const std::array<BYTE, 24> request = ModelRequest(offset);
        BYTE answer[256] = {};
        DWORD got = sizeof answer - 1;
        if (!Exchange(request.data(), request.size(), answer, &got, command.wTimeoutMs,
                      kFrameGapMs) ||
            !IsAcknowledged(answer, got))
        {
            continue;
        }
        const char* model = reinterpret_cast<const char*>(answer + 12);
        // IsAcknowledged has made sure of at least 12 bytes, so got - 12 cannot wrap below zero. A
        // reply of exactly 12 gives length 0, and the next offset is tried.
        const std::size_t length = strnlen(model, got - 12);
        if (length > 0 && std::all_of(model, model + length,
                                      [](char c) { return std::isprint(static_cast<BYTE>(c)); }))
        {
            m_strProduct = CString(std::string(model, length));
            return;
        }
    }
    // This fallback counts as a name too, so the check at the top keeps later rounds from asking
    // again.
    m_strProduct = "Corvana Device";
}

bool CVYXSerialDeviceSession::SendModeCommand(int mode)
{
    char text[16];
    // Just the last digit of mode is sent. For mode 2 an OK is not enough: a second text has to
    // appear in the answer as well.
    std::snprintf(text, sizeof text, "AT+MODE=%d\r\n", mode % 10);
    CString answer;
    return Converse(text, kModeAnswerMs, "OK", mode == 2 ? "Corvana" : nullptr, &answer);
}

bool CVYXSerialDeviceSession::ProbeModem()
{
    const int state = m_nDetectState;
    if (IsLocosto() || m_bFlashing ||
        !(state == enumSerialDetect_Accessory || state == enumSerialDetect_None))
    {
        return false;
    }
    const VYXSerialCmdRecord& command = m_commands[enumSerialCmd_AT];
    SetPortState(command.dwBaud);
    bool answered = false;
    CString answer;
    for (int attempt = 0; attempt < command.wRetries && !answered && MayProbe(); ++attempt)
    {
        answered = Converse("AT\r\n", command.wTimeoutMs, "OK", nullptr, &answer);
    }
    if (!answered)
    {
        return false;
    }
    // A phone already known as an accessory has just to answer AT; the mode commands and the model
    // request belong to the first contact.
    if (state == enumSerialDetect_Accessory)
    {
        return true;
    }
    SendModeCommand(0);
    if (SendModeCommand(2))
    {
        Converse("AT+CGMM\r\n", kModeAnswerMs, "OK", nullptr, &answer);
        const bool cellular =
            answer.Find("CDMA") >= 0 || answer.Find("GSM") >= 0 || answer.Find("AMPS") >= 0;
        const int model = answer.Find("MODEL");
        CString name;
        if (cellular && model >= 0)
        {
            // Skips MODEL and the one character after it and reads up to the next quote:
            // MODEL=X100" gives X100. Without a closing quote, or without one of the three network
            // names in the answer, the name stays empty and the general one is used.
            name = answer.Mid(model + 6);
            const int quote = name.Find("\"");
            name = quote >= 0 ? name.Left(quote) : CString();
        }
        m_strProduct = name.IsEmpty() ? CString("Corvana Device") : name;
    }
    return true;
}

bool CVYXSerialDeviceSession::SendBootCommand()
{
    const int state = m_nDetectState;
    // A phone in another state is not asked until a round has ended with None. After a flash
    // request, for instance, the state is still TestCommand, so a first round without an answer
    // stores None and the next round sends this command.
    if (!(state == enumSerialDetect_APFlash || state == enumSerialDetect_None))
    {
        return false;
    }
    const VYXSerialCmdRecord& command = m_commands[enumSerialCmd_RQHW];
    // A phone already found in flash mode is asked at the port's present rate. After the reset
    // below, 0 is passed for the same reason, which puts that rate on the reopened port.
    const bool keepRate = state == enumSerialDetect_APFlash && !m_bFlashing;
    if (!keepRate)
    {
        SetPortState(command.dwBaud);
    }
    for (int attempt = 0; attempt < command.wRetries && MayProbe(); ++attempt)
    {
        PurgePort();
        int error = 0;
        BYTE answer[64] = {};
        DWORD got = sizeof answer;
        const bool written = WritePort(kBootCommand, sizeof kBootCommand, &error);
        if (!written || !ReadPort(answer, &got, command.wTimeoutMs, kFrameGapMs, &error))
        {
            LogCoreMessage(m_wDeviceId, 1, 8,
                           written ? "CVYXSerialSession::SendBootCommand - Failed to read - "
                                     "error (%d)"
                                   : "CVYXSerialSession::SendBootCommand - Failed to write - "
                                     "error (%d)",
                           error);
            ResetPort();
            SetPortState(keepRate ? 0 : command.dwBaud);
            continue;
        }
        const auto chipset = m_chipsetTable.find(ChipsetOfBootAnswer(answer, got));
        if (chipset != m_chipsetTable.end())
        {
            m_strProduct = chipset->second;
            return true;
        }
    }
    return false;
}

void CVYXSerialDeviceSession::SetDetectedInterface(int number, const char* name)
{
    {
        std::lock_guard hold(m_interfaceLock);
        // A phone seen again in the next round keeps its record. A different interface name
        // replaces whatever was listed, as the port has one detected interface at a time.
        if (FindHandleByName(name) == -1)
        {
            CInterface record;
            record.m_strDevicePath = m_strPortName;
            record.m_strName = name;
            record.m_hHandle = number;
            record.m_nKind = GetInterfaceKindByName(name);
            record.m_descriptor[0] = static_cast<BYTE>(number);
            m_interfaces.RemoveAll();
            m_interfaces.Add(record);
            if (number == kTestCommandNumber)
            {
                CheckAndSetWRBAutoInitStatus();
            }
        }
    }
    m_nDetectedInterface = number;
    if (!m_strAwaitedInterface.IsEmpty() && m_strAwaitedInterface.CompareNoCase(name) == 0)
    {
        m_interfaceEvent.Set();
    }
}

int CVYXSerialDeviceSession::DetectPhoneNew()
{
    // Held for the whole round, so reads and writes from clients wait until the probes are done
    // and cannot mix with them.
    std::lock_guard hold(m_sessionLock);
    if (OpenPort() != 0)
    {
        LogCoreMessage(m_wDeviceId, 1, 8,
                       "CVYXSerialSession::DetectPhoneNew - Failed to open device %s",
                       m_strPortName.GetString());
        PurgePort();
        ClosePort();
        OpenPort();
    }
    m_pTIPort->Refresh();
    int state = enumSerialDetect_None;
    // The order matters: an answer to one probe keeps the later ones from sending. Ping runs
    // before the test command, and a phone that answers AT is not sent the boot command in that
    // round.
    if (m_pTIHelper->DetectByPing() || ProbeTestCommand())
    {
        state = enumSerialDetect_TestCommand;
        SetDetectedInterface(kTestCommandNumber, kTestCommandName);
    }
    else if (ProbeModem())
    {
        CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
        const DWORD mode = manager ? manager->GetSwitchMode(0xFFFF) : 0xFFFF;
        if (mode != kSwitchModeConfig8)
        {
            state = enumSerialDetect_Accessory;
            SetDetectedInterface(kAccessoryNumber, kAccessoryName);
        }
        else if (SendModeCommand(0) && SendModeCommand(1))
        {
            state = enumSerialDetect_ModemSwitched;
        }
    }
    else if (SendBootCommand())
    {
        state = enumSerialDetect_APFlash;
        SetDetectedInterface(kFlashNumber, kFlashName);
    }
    else if (m_pTIHelper->DetectBySignature())
    {
        state = enumSerialDetect_Boot;
        SetDetectedInterface(kBootNumber, kBootName);
    }
    if (state == enumSerialDetect_None && !MayProbe())
    {
        // A suspend or an end cut the probes short: the round saw too little
        // to take the phone back, and the caller suspended to use it.
        return m_nDetectState;
    }
    // An answer ends the flashing phase, which kept ProbeTestCommand and ProbeModem from sending;
    // from the next round they may probe again.
    if (state != enumSerialDetect_None)
    {
        m_bFlashing = false;
    }
    m_nDetectState = state;
    return state;
}

void CVYXSerialDeviceSession::OnDeviceArrival()
{
    int kind = 0;
    {
        std::lock_guard hold(m_sessionLock);
        CInterface record;
        if (m_nDetectedInterface == -1 || GetInterfaceByHandle(m_nDetectedInterface, record) != 0)
        {
            return;
        }
        kind = record.m_nKind;
        m_bConnected = 1;
    }
    PostNotification(VYXMessageNumber(enumVYXMessage_SerDeviceArrival), m_wDeviceId,
                     static_cast<LPARAM>(kind), 0);
}

void CVYXSerialDeviceSession::OnDeviceRemoval()
{
    int kind = 0;
    bool announced = false;
    {
        std::lock_guard hold(m_sessionLock);
        announced = m_bConnected != 0;
        // Taken after m_sessionLock, the order that SetDetectedInterface has too when
        // DetectPhoneNew calls it; the reverse order could deadlock with a running round.
        std::lock_guard interfaces(m_interfaceLock);
        for (int i = 0; i < m_interfaces.GetSize(); ++i)
        {
            if (m_interfaces[i].m_hHandle == m_nDetectedInterface)
            {
                kind = m_interfaces[i].m_nKind;
                m_interfaces.RemoveAt(i);
                break;
            }
        }
        m_nDetectedInterface = -1;
        m_bConnected = 0;
    }
    if (!announced)
    {
        return; // a phone never announced is not taken back
    }
    PostNotification(VYXMessageNumber(enumVYXMessage_SerDeviceRemoval), m_wDeviceId,
                     static_cast<LPARAM>(kind), 0);
}

int CVYXSerialDeviceSession::WaitForDevice(int state, int timeoutMs)
{
    // -1 stands for any outcome of a round. Numbers not listed, such as 0 or 2, and a session
    // without a scanner return 1 at once, without waiting.
    static constexpr int kAccepted[] = {-1, 1, 3, 4, 5};
    if (std::find(std::begin(kAccepted), std::end(kAccepted), state) == std::end(kAccepted) ||
        !m_pScanner)
    {
        return 1;
    }
    return m_pScanner->WaitForState(state, static_cast<DWORD>(std::max(timeoutMs, 0))) ? 0 : 1;
}

int CVYXSerialDeviceSession::ResumeScanning(int force, int disconnected)
{
    {
        std::lock_guard hold(m_suspendLock);
        if (!force)
        {
            // Suspends nest: after two of them the first resume lowers the count from 2 to 1 and
            // leaves the thread asleep, the second reaches 0 and starts it. The count does not
            // drop below 0. A forced resume starts scanning and leaves the count alone.
            m_nSuspendCount = std::max(m_nSuspendCount - 1, 0);
            if (m_nSuspendCount > 0)
            {
                return 0;
            }
        }
    }
    if (disconnected)
    {
        std::lock_guard hold(m_sessionLock);
        // Forgetting the connection makes the next round that finds the phone announce its arrival
        // again.
        m_bConnected = 0;
    }
    {
        std::lock_guard hold(m_suspendLock);
        ReadValuesFromINI();
        if (!m_pScanner)
        {
            m_pScanner = std::make_unique<CVYXSerialScanner>(this);
        }
    }
    // Called outside m_suspendLock, because Start waits for the thread and RequestScanEnd needs
    // that lock to end it.
    return m_pScanner->Start() ? 0 : 1;
}

int CVYXSerialDeviceSession::SuspendScanning(BOOL force)
{
    {
        std::lock_guard hold(m_suspendLock);
        // Of the counted calls, just the step from 0 to 1 suspends the thread; a further one
        // raises the count and returns. A forced call suspends without counting.
        if (!force && ++m_nSuspendCount > 1)
        {
            return 0;
        }
    }
    return !m_pScanner || m_pScanner->Suspend() ? 0 : 1;
}

void CVYXSerialDeviceSession::Stop()
{
    // Suspended first, so that a running round does not announce the phone again after its removal
    // has been posted.
    SuspendScanning(FALSE);
    OnDeviceRemoval();
}

void CVYXSerialDeviceSession::RequestScanEnd()
{
    std::lock_guard hold(m_suspendLock);
    if (m_pScanner)
    {
        m_pScanner->SetState(CVYXWorker::enumState_Exit);
    }
}

bool CVYXSerialDeviceSession::EndScanning(DWORD timeoutMs)
{
    if (!m_pScanner)
    {
        return true;
    }
    const bool ended = m_pScanner->Stop(TRUE, timeoutMs);
    if (!ended)
    {
        LogCoreMessage(m_wDeviceId, 2, 8,
                       "CVYXSerialScanner::Stop - the scanning thread of %s did not stop and is "
                       "left",
                       m_strPortName.GetString());
    }
    return ended;
}

bool CVYXSerialDeviceSession::SwitchToFlashMode()
{
    std::lock_guard hold(m_sessionLock);
    const VYXSerialCmdRecord& command = m_commands[enumSerialCmd_TC];
    // MayProbe is not asked here, unlike in the probes: with the scanner suspended it would be
    // false and let no attempt run.
    for (int attempt = 0; attempt < command.wRetries; ++attempt)
    {
        BYTE answer[64] = {};
        DWORD got = sizeof answer;
        if (Exchange(kFlashModeFrame, sizeof kFlashModeFrame, answer, &got, command.wTimeoutMs,
                     kFrameGapMs) &&
            IsAcknowledged(answer, got) && got >= 12 + sizeof kFlashModeAnswer &&
            std::memcmp(answer + 12, kFlashModeAnswer, sizeof kFlashModeAnswer) == 0)
        {
            return true;
        }
    }
    return false;
}

// The scanner, resumed for the while, sees the phone come back in flash
// mode and names its interface.
bool CVYXSerialDeviceSession::WaitForFlashInterface()
{
    {
        std::lock_guard hold(m_sessionLock);
        // The event is cleared and the name set before scanning resumes; done later, an old signal
        // could end the wait at once or the new one could be missed.
        m_interfaceEvent.Reset();
        m_strAwaitedInterface = kFlashName;
        m_bFlashing = true;
    }
    // Lowers the suspend count by one, and the suspend after the wait raises it again. This fits a
    // caller that holds a single suspend: from 1 the count goes to 0 and scanning starts, whereas
    // from 2 the thread stays asleep and the wait runs out.
    ResumeScanning(FALSE, FALSE);
    const bool appeared = m_interfaceEvent.Wait(m_nFlashEnumDelay);
    SuspendScanning(FALSE);
    return appeared;
}

int CVYXSerialDeviceSession::SendFlashCommand()
{
    ReadValuesFromINI();
    // A retry count of 0 means no attempt for a Locosto phone, and the call then ends in
    // VYX_SWITCH_FAILED.
    const int attempts = IsLocosto() ? static_cast<int>(m_nFlashRetries) : 1;
    if (FindHandleByName(kTestCommandName) == -1)
    {
        return 1;
    }
    bool switched = false;
    bool resetRefused = false;
    int result = VYX_OK;
    for (int attempt = 1; attempt <= attempts && !switched; ++attempt)
    {
        if (GetChipsetFamily() == kTIFamily)
        {
            // Covers the exchange alone. WaitForFlashInterface has to run without it, as the
            // scanning thread needs the lock for its rounds.
            std::lock_guard hold(m_sessionLock);
            result = m_pTIHelper->SendTIFlashCommand();
        }
        else
        {
            result = SwitchToFlashMode() ? VYX_OK : kFlashSwitchFailed;
        }
        resetRefused = resetRefused || result == kTIResetRefused;
        switched = result == VYX_OK && WaitForFlashInterface();
        if (!switched)
        {
            LogCoreMessage(m_wDeviceId, 1, 8,
                           "CVYXSerialSession::SendFlashCommand - Failed to switch to Flash mode - "
                           "attempt (%d)",
                           attempt);
        }
    }
    // After a refused reset in one of the attempts the phone gets one more wait, in which the
    // scanner's boot probe sends its request. If the last switch request itself succeeded and the
    // phone merely did not appear, this step is skipped.
    if (!switched && result != VYX_OK && resetRefused)
    {
        LogCoreMessage(m_wDeviceId, 1, 8,
                       "CVYXSerialSession::SendFlashCommand - Sending RQHW to SU on Reset "
                       "failure...");
        switched = WaitForFlashInterface();
    }
    {
        // Cleared on failure as well, since a flag left set would keep the test-command and modem
        // probes silent.
        std::lock_guard hold(m_sessionLock);
        m_bFlashing = false;
    }
    if (!switched)
    {
        LogCoreMessage(m_wDeviceId, 1, 8,
                       "CVYXSerialSession::SendFlashCommand - Unable to switch to Flash mode");
        return VYX_SWITCH_FAILED;
    }
    return VYX_OK;
}

std::shared_ptr<CVYXSerialDeviceSession> CreateSerialSession(const CString& link)
{
    if (CVYXUSBUtilities::ValidateVendor(link) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 1, 8, "CreateSerialSession - Non Corvana (%s)", link.GetString());
        return nullptr;
    }
    const dev::DeviceTree tree = dev::Snapshot();
    const dev::DeviceNode* node = tree.FindByInterface(link.Str());
    // The link must lead to a tty with a device node, whose path becomes the port name. The
    // session is returned without a scanner; ResumeScanning makes it.
    if (!node || node->record.subsystem != "tty" || node->record.devNode.empty())
    {
        return nullptr;
    }
    return std::make_shared<CVYXSerialDeviceSession>(CString(node->record.devNode));
}
