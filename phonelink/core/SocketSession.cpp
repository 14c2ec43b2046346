/*
 * Plays the part of a USB device's session over one TCP connection: control requests and bulk data
 * go out as socket frames, and answers are taken from the single payload the endpoint keeps.
 * Enumeration reads the configuration descriptor, asks for each interface's string and lists the
 * interface under a reserved handle, which later reads and writes use only to recognise the
 * test-command interface. A descriptor request is a write followed by a read, so each answer has
 * to be fetched before the next one replaces it. The device descriptor has to be set first, as
 * string requests and the protocol choice draw on it. The interface list is shared under
 * m_interfaceLock, and m_writeLock keeps outgoing frames whole.
 */
#include "phonelink/core/SocketSession.h"

#include "phonelink/core/InterfaceHandles.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/SessionNames.h"
#include "phonelink/core/SocketEndpoint.h"
#include "phonelink/core/SocketFrame.h"
#include "phonelink/protocols/BusApplication.h"
#include "platform/sync/wait.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace
{
// How long the phone is given before the request of a test-command answer.
constexpr DWORD kAnswerRequestWaitMs = 1000;
// Bounds a single wait, not the whole read: while m_bConfiguring is set, ReadData may wait once
// and then 9 times more, so a silent phone can hold it for 10 x 20 s = 200 s.
constexpr DWORD kConfigurationTimeoutMs = 20000;
// Further attempts after the first, so a frame gets at most 10 sends with a pause of up to 100 ms
// before each repeat.
constexpr int kWriteRetries = 9;
constexpr int kReadPolls = 9;

// The flash and boot interfaces a socket phone may show.
constexpr std::array<std::string_view, 10> kFlashAndBootNames = {
    "Corvana Flash",
    "Corvana Boot",
    "Corvana Ilq AP Flash",
    "Corvana Pellion OS",
    "Corvana Pellion Filesystem",
    "Secure Corvana Flash",
    "Secure Corvana Boot",
    "FLASHJNQ",
    "Corvana AP Flash",
    "Corvana AP Filesystem",
};

} // namespace

CVYXSocketSession::CVYXSocketSession()
{
    m_nSessionType = enumSessionType_Plain;
    m_bConnected = 1;
}

// The removal notices carry m_wDeviceId, so they are posted before that id's bus interface is
// released. The release is skipped once m_bRemoved is set.
CVYXSocketSession::~CVYXSocketSession()
{
    CloseInterfaceHandles();
    if (!m_bRemoved)
    {
        ReleaseBusInterface(m_wDeviceId);
    }
}

// Must run before the manufacturer or product string is requested, since the two indexes kept here
// are what GetStringDescriptor asks for. The product id is little-endian in the descriptor: bytes
// 10 and 11 holding 34 12 (hex) give "pid_1234".
void CVYXSocketSession::SetDeviceDescriptor(const BYTE descriptor[18])
{
    char pid[16];
    std::snprintf(pid, sizeof pid, "pid_%02x%02x", descriptor[11], descriptor[10]);
    m_strProductId = pid;
    m_bDeviceClass = descriptor[4];
    m_iManufacturer = descriptor[14];
    m_iProduct = descriptor[15];
}

// Compares whole names, case included; a name that merely contains one of the table's entries does
// not count.
bool CVYXSocketSession::HasFlashOrBootInterface()
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        const std::string_view name(m_interfaces[i].m_strName.Str());
        if (std::find(kFlashAndBootNames.begin(), kFlashAndBootNames.end(), name) !=
            kFlashAndBootNames.end())
        {
            return true;
        }
    }
    return false;
}

// Posts one removal for each interface that still has a handle, the counterpart of the arrival
// posted during enumeration. The list ends up empty, so a second call posts nothing.
void CVYXSocketSession::CloseInterfaceHandles()
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_hHandle != -1)
        {
            PostNotification(WM_VYX_DEVICE_REMOVAL, m_wDeviceId, m_interfaces[i].m_nKind, 0);
            CloseHandleOf(m_interfaces[i].m_hHandle);
            m_interfaces[i].m_hHandle = -1;
        }
    }
    m_interfaces.RemoveAll();
}

// The handle -1 never matches, even if a listed record carries it. The session's own requests pass
// -1 and so stay clear of the test-command handling in ReadData and WriteData.
bool CVYXSocketSession::IsTestCommandHandle(int handle)
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; handle != -1 && i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_hHandle == handle)
        {
            return m_interfaces[i].m_strDevicePath.Find(kTestCommandName) >= 0;
        }
    }
    return false;
}

// On entry *length is the room in the buffer, on success the count received; on failure it is left
// as it was. The endpoint is held by a local shared_ptr, so it outlives the call even if m_pSocket
// is cleared meanwhile.
int CVYXSocketSession::ReadData(int handle, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                                int)
{
    const std::shared_ptr<CVYXSocket> socket = m_pSocket;
    if (!socket || !buffer || !length)
    {
        return kReadFailed;
    }
    if (pipe == kControlPipe && IsTestCommandHandle(handle))
    {
        // A test-command answer is asked for with the setup packet at the
        // front of the caller's buffer; the buffer then takes the answer.
        DWORD setupLength = 8;
        BYTE setup[8];
        if (*length < setupLength)
        {
            return kReadFailed;
        }
        std::memcpy(setup, buffer, setupLength);
        // A pause that ends early once the connection is closed.
        socket->m_hClosedEvent.Wait(kAnswerRequestWaitMs);
        // Sent with -1 rather than the caller's handle: the setup announces the length of the
        // answer, not of data that follows, and the test-command check in WriteData would refuse 8
        // bytes announcing more.
        if (!WriteData(-1, kControlPipe, setup, &setupLength, timeoutMs))
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                           "CVYXSocketSession::ReadData - Did not recieve the expected return "
                           "value");
            return kReadFailed;
        }
    }
    // Data has to stay first, as only WAIT_OBJECT_0 counts as success below; a disconnect or close
    // gives another value and fails the read.
    const HANDLE events[] = {socket->m_hDataEvent.Handle(), socket->m_hDisconnectEvent.Handle(),
                             socket->m_hClosedEvent.Handle()};
    DWORD woken = platform::sync::WaitForMultipleObjects(3, events, FALSE, timeoutMs);
    // After a timeout this thread drains the connection itself and looks once more. Outside
    // configuration that single look decides; during configuration it waits again, up to 9 times.
    // A disconnect during such a wait ends the loop, because woken is then no longer WAIT_TIMEOUT.
    for (int poll = 0; woken == WAIT_TIMEOUT && poll < kReadPolls; ++poll)
    {
        socket->OnReceive(0);
        if (socket->m_hDataEvent.Wait(0))
        {
            woken = WAIT_OBJECT_0;
        }
        else if (m_bConfiguring)
        {
            woken = platform::sync::WaitForMultipleObjects(3, events, FALSE, timeoutMs);
        }
        else
        {
            break;
        }
    }
    if (woken != WAIT_OBJECT_0)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXSocketSession::ReadData - Did not recieve the expected return value");
        // An answer that arrived just after the last look must not be taken for the answer to the
        // next request.
        socket->m_hDataEvent.Reset();
        return kReadFailed;
    }
    // The cap also keeps the conversion to int in range: a caller's length of 0xFFFFFFFF becomes
    // 4100 instead of a negative count.
    int received = static_cast<int>(std::min<DWORD>(*length, CVYXSocket::kDataBufferSize));
    socket->GetData(static_cast<BYTE*>(buffer), &received);
    *length = static_cast<DWORD>(received);
    return VYX_OK;
}

// True means the whole frame went out. For a test command *length may come back smaller, cut to
// what the setup packet announces.
bool CVYXSocketSession::WriteData(int handle, int pipe, const void* buffer, DWORD* length,
                                  DWORD timeoutMs)
{
    const std::shared_ptr<CVYXSocket> socket = m_pSocket;
    // A null buffer is accepted with a length of zero, which yields a frame of the header alone.
    if (!socket || !length || (!buffer && *length) || *length > kMaxPayload)
    {
        return false;
    }
    const bool control = pipe == kControlPipe;
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                   control ? "CVYXSocketSession::WriteData - Class or Vendor request"
                           : "CVYXSocketSession::WriteData - Bulk data request");
    if (control && IsTestCommandHandle(handle))
    {
        // A test command goes out as its setup packet and the data that
        // packet announces, never more than the caller handed over.
        const auto* setup = static_cast<const BYTE*>(buffer);
        // Bytes 6 and 7 are the data length, little-endian, and 8 is the setup packet itself. With
        // 10 00 (hex) there, 16 + 8 = 24 bytes go out; a caller handing over 20 is refused, one
        // handing over 30 has 24 sent.
        const DWORD announced = *length >= 8 ? (setup[6] | setup[7] << 8) + 8u : 0;
        if (announced == 0 || announced > *length)
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                           "CVYXSocketSession::WriteData - Setup announces (%d) bytes of (%d)",
                           static_cast<int>(announced), static_cast<int>(*length));
            return false;
        }
        *length = announced;
    }
    // The frame's length field has 16 bits, so kMaxPayload has to fit in a WORD. A bare setup
    // packet becomes the header 0, 1, 0, 8 and its 8 bytes, 12 in all.
    const std::vector<BYTE> frame = SocketFrame::Build(
        control ? SocketFrame::kControlEndpoint : SocketFrame::kBulkEndpoint, control ? 1 : 0,
        static_cast<const BYTE*>(buffer), static_cast<WORD>(*length));
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2, "CVYXSocketSession::WriteData - Data = %s",
                   SocketFrame::HexDump(static_cast<const BYTE*>(buffer), *length, true).c_str());
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                   "CVYXSocketSession::WriteData - Size written = (%d)", *length);
    // Held across all retries: another write slipping in after a partial send would land inside
    // this frame, and the phone would read its header as payload.
    std::lock_guard hold(m_writeLock);
    std::size_t sent = socket->Send(frame.data(), frame.size(), timeoutMs);
    // What went out stays out: a retry sends only the rest, so the phone
    // never sees a frame twice.
    for (int retry = 0; sent < frame.size() && retry < kWriteRetries; ++retry)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_WARNING, 2,
                       "CVYXSocketSession::WriteData - Data size written = (%d)",
                       static_cast<int>(sent));
        // Both the pause between attempts and the way out when the connection closes.
        if (socket->m_hClosedEvent.Wait(100))
        {
            break;
        }
        // If 10 of 24 bytes went out, the next attempt starts at byte 10 with 14 left.
        sent += socket->Send(frame.data() + sent, frame.size() - sent, timeoutMs);
    }
    return sent == frame.size();
}

// *length is the room in answer on entry and the count received on success. timeoutMs applies to
// the read alone; the write has its own limit. If the write fails, nothing is read.
bool CVYXSocketSession::RequestDescriptor(const BYTE setup[8], DWORD timeoutMs, BYTE* answer,
                                          DWORD* length)
{
    DWORD request = 8;
    return WriteData(-1, kControlPipe, setup, &request, kRequestTimeoutMs) &&
           ReadData(-1, kControlPipe, answer, length, timeoutMs, 0) == VYX_OK;
}

// The kind decides where the string index comes from; any value without a case, such as -1, uses
// index as passed. When the request fails the text is set to an empty string, except that a
// configuration without a string returns early and leaves *text untouched.
bool CVYXSocketSession::GetStringDescriptor(int handle, int kind, BYTE index, CString* text)
{
    const char* line = "CVYXSocketSession::GetStringDescriptor - Sending direct string "
                       "descriptor request";
    BYTE stringIndex = index;
    switch (kind)
    {
    case 512:
    {
        // The lock covers only the lookup and is gone before the phone is asked, so a slow answer
        // does not block other users of the list. Without a matching handle the caller's index
        // stands.
        std::lock_guard hold(m_interfaceLock);
        for (int i = 0; i < m_interfaces.GetSize(); ++i)
        {
            if (m_interfaces[i].m_hHandle == handle)
            {
                // The record omits the descriptor's first two bytes, so its byte 6 is offset 8 of
                // the interface descriptor, the string index.
                stringIndex = m_interfaces[i].m_descriptor[6];
            }
        }
        line = "CVYXSocketSession::GetStringDescriptor - Sending interface descriptor request";
        break;
    }
    case 1:
        stringIndex = m_iProduct;
        line = "CVYXSocketSession::GetStringDescriptor - Sending product descriptor request";
        break;
    case 0:
        stringIndex = m_iManufacturer;
        line = "CVYXSocketSession::GetStringDescriptor - Sending manufacturer descriptor request";
        break;
    case 256:
        stringIndex = m_configDescriptor.iConfiguration;
        // Index 0 means in USB that there is no such string, so the phone is not asked.
        if (stringIndex == 0)
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                           "CVYXSocketSession::GetStringDescriptor - No config descriptor in "
                           "phone for this config");
            return false;
        }
        line = "CVYXSocketSession::GetStringDescriptor - Sending config descriptor request";
        break;
    default:
        break;
    }
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2, "%s", line);
    // A standard request for a string descriptor in US English (0x0409, low byte first), at most
    // 255 bytes.
    const BYTE setup[8] = {0x80, 6, stringIndex, 3, 0x09, 0x04, 255, 0};
    BYTE answer[CVYXSocket::kDataBufferSize] = {};
    DWORD length = sizeof answer;
    const bool read = RequestDescriptor(setup, kRequestTimeoutMs, answer, &length);
    // The low bytes of the UTF-16 characters, as far as the descriptor and
    // the answer reach.
    std::string string;
    // The first byte is the descriptor's own length, and characters begin at offset 2. A length of
    // 10 gives offsets 2, 4, 6 and 8, four characters; a shorter answer ends the loop sooner.
    const DWORD end = read ? std::min<DWORD>(length, answer[0]) : 0;
    for (DWORD at = 2; at < end; at += 2)
    {
        string += static_cast<char>(answer[at]);
    }
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                   "CVYXSocketSession::GetStringDescriptor - Receved string descriptor %s",
                   string.c_str());
    *text = CString(string.c_str());
    return read;
}

// Asks for the 9-byte configuration header first, to learn the total length, then for the whole
// descriptor. False comes only from a failed second request; true can also mean that nothing was
// listed, after a failed or short first answer or for the configuration name tested below.
bool CVYXSocketSession::EnumerateInterfaces(BYTE)
{
    BYTE setup[8] = {0x80, 6, 0, 2, 0, 0, 9, 0};
    BYTE answer[CVYXSocket::kDataBufferSize] = {};
    DWORD length = sizeof answer;
    if (!RequestDescriptor(setup, kConfigurationTimeoutMs, answer, &length) || length < 9)
    {
        return true;
    }
    m_configDescriptor = {answer[0], answer[1], static_cast<WORD>(answer[2] | answer[3] << 8),
                          answer[4], answer[5], answer[6],
                          answer[7], answer[8]};
    const WORD total =
        static_cast<WORD>(std::min<DWORD>(m_configDescriptor.wTotalLength, kMaxPayload));
    // The same setup packet is reused with the new length, low byte first: a total of 0x0120 gives
    // 20 01 (hex).
    setup[6] = static_cast<BYTE>(total & 0xFF);
    setup[7] = static_cast<BYTE>(total >> 8);
    // The first read left its received count here; without the reset the second answer would be
    // cut to that size.
    length = sizeof answer;
    if (!RequestDescriptor(setup, kConfigurationTimeoutMs, answer, &length))
    {
        return false;
    }
    CString configuration;
    // Needs m_configDescriptor filled in above, since the index is taken from it. A phone without
    // a configuration string goes on to be enumerated.
    if (GetStringDescriptor(-1, 256, 0, &configuration) &&
        configuration == "Corvana Full configuration")
    {
        return true;
    }
    // A test command waits until the test-command interface can take it.
    std::lock_guard commands(GetCommandLock());
    DWORD at = 9;
    bool testCommand = false;
    // A record is read only if its 9 bytes lie wholly within what was received, whatever number of
    // interfaces the header claims.
    for (int i = 0; i < m_configDescriptor.bNumInterfaces && at + 9 <= length; ++i)
    {
        CInterface record;
        std::memcpy(record.m_descriptor, answer + at + 2, 7);
        const BYTE endpoints = answer[at + 4];
        // Steps over the interface descriptor and its 7-byte endpoint descriptors. Two interfaces
        // with two endpoints each start at 9 and 32; the step after them reaches 55, the end of a
        // 55-byte answer.
        at += 9 + 7 * (endpoints == 2 ? 2 : endpoints == 1 ? 1 : 0);
        // The string first, so that the interface is listed complete.
        CString name;
        // The kind -1 passes the index straight through, as the record is not listed yet and could
        // not be found by handle. The string also serves as the device path, where
        // IsTestCommandHandle looks for the test-command name.
        GetStringDescriptor(-1, -1, record.m_descriptor[6], &name);
        record.m_strDevicePath = name;
        record.m_strName = name;
        record.m_nKind = GetInterfaceKindByName(name.Str());
        // Every transfer goes through the one connection: the handle only
        // names the interface to its callers.
        record.m_hHandle = ReserveHandle();
        testCommand = testCommand || record.m_nKind == VYX_INTF_TEST_COMMAND;
        // Listed before the arrival is posted, so whoever acts on the notice finds the interface.
        AppendInterface(record);
        PostNotification(WM_VYX_DEVICE_ARRIVAL, m_wDeviceId, record.m_nKind, 0);
    }
    if (testCommand)
    {
        // The legacy protocol, as for a USB phone, unless [TCMD_PROTOCOL]
        // names the phone's own.
        if (m_nWRBProtocol == 255)
        {
            m_nWRBProtocol = 0;
        }
        // Relies on the product id text that SetDeviceDescriptor builds, and still runs under the
        // command lock taken above.
        SetWRBProtocolOfPID(CString(m_strProductId));
        CheckAndSetWRBAutoInitStatus();
    }
    return true;
}
