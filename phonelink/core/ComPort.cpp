/*
 * Opens a serial device, applies line settings through termios and moves bytes with timed reads
 * and complete writes. The constructor loads the settings, and OpenSyncPort hands a new descriptor
 * to ConfigurePort before keeping it. Settings changed afterwards need another ConfigurePort call
 * to take effect. The read and write functions work on a bare descriptor and hold no state; their
 * error is either one of the header's codes or errno.
 */
#include "phonelink/core/ComPort.h"

#include "phonelink/protocols/CoreLink.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
struct Setting
{
    const char* key;
    int defaultValue;
};

// A rate missing from the table, such as 14400, runs at 115200 instead of failing.
speed_t SpeedOf(DWORD baud)
{
    struct Rate
    {
        DWORD baud;
        speed_t speed;
    };
    static constexpr Rate kRates[] = {
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const Rate& rate : kRates)
    {
        if (rate.baud == baud)
        {
            return rate.speed;
        }
    }
    return B115200;
}

int Read(const char* key, int defaultValue)
{
    int value = 0;
    return ReadIniNumber("COM_PORT_SETTING", key, &value) == 0 ? value : defaultValue;
}

// Clamped at 0 because poll takes a negative time-out as waiting for ever.
int Remaining(std::chrono::steady_clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}
} // namespace

CVYXComPort::CVYXComPort()
{
    // The baud rate is not among the settings read here: it stays at 115200 unless the owner
    // changes it before opening.
    m_nDtrControl = static_cast<BYTE>(Read("DTR_Line", 1));
    m_nRtsControl = static_cast<BYTE>(Read("RTS_Line", 1));
    m_bParityCheck = Read("PARITY_CHECKING", 0);
    m_nByteSize = static_cast<BYTE>(Read("BYTESIZE", 8));
    m_nParity = static_cast<BYTE>(Read("PARITY_BIT", 0));
    m_nStopBits = static_cast<BYTE>(Read("STOPBITS", 0));
    m_bCtsFlow = Read("CTS", 0);
    m_bDsrFlow = Read("DSR", 0);
    m_bAbortOnError = Read("ABORTONERROR", 0);
}

CVYXComPort::~CVYXComPort()
{
    ClosePort();
}

void CVYXComPort::ClosePort()
{
    if (m_hPort != kInvalidPort)
    {
        ::close(m_hPort);
        m_hPort = kInvalidPort;
    }
}

bool CVYXComPort::OpenSyncPort(const CString& name, int* port, int* error)
{
    *error = 0;
    *port = kInvalidPort;
    if (name.IsEmpty())
    {
        *error = kPortNoName;
        return false;
    }
    // The device prefix of the Windows form names nothing here.
    CString path = name;
    if (path.Find("\\\\.\\") == 0)
    {
        path = path.Mid(4);
    }
    // O_NOCTTY keeps the device from becoming the process's controlling terminal; O_CLOEXEC keeps
    // the descriptor out of programs it starts.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        *error = errno;
        return false;
    }
    if (::ioctl(fd, TIOCEXCL) != 0 || ConfigurePort(fd, error) != 0)
    {
        ::close(fd);
        return false;
    }
    // The previous port is closed once the new one is ready, so a failed open leaves it in use.
    ClosePort();
    m_hPort = *port = fd;
    return true;
}

int CVYXComPort::ConfigurePort(int port, int* error)
{
    *error = 0;
    ::tcflush(port, TCIOFLUSH);
    // Starts from the device's current settings, so whatever is not set below carries over.
    termios settings{};
    if (::tcgetattr(port, &settings) != 0)
    {
        return *error = errno;
    }
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, SpeedOf(m_nBaudRate));
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The size is a field of several bits, so the old value must be cleared before the new one is
    // added. A size of 7 picks index 2, CS7; one out of range, such as 9, picks index 3, CS8.
    settings.c_cflag &= ~CSIZE;
    settings.c_cflag |= kSizes[m_nByteSize >= 5 && m_nByteSize <= 8 ? m_nByteSize - 5 : 3];
    // CLOCAL ignores the carrier line, which a cable may not provide; CREAD turns the receiver on.
    settings.c_cflag |= CLOCAL | CREAD;
    // cfmakeraw has already cleared PARENB, so no parity needs no branch.
    if (m_nParity == 1 || m_nParity == 2)
    {
        settings.c_cflag |= PARENB | (m_nParity == 1 ? PARODD : 0);
    }
    if (m_bParityCheck)
    {
        settings.c_iflag |= INPCK;
    }
    // termios cannot express one and a half stop bits, so the value 1 adds no flag.
    if (m_nStopBits == 2)
    {
        settings.c_cflag |= CSTOPB;
    }
    // One flag governs both RTS and CTS, so a request for either turns it on.
    if (m_bCtsFlow || m_nRtsControl == 2)
    {
        settings.c_cflag |= CRTSCTS;
    }
    // With both at 0, read returns at once with what has arrived; the waiting is left to poll in
    // ReadFromSyncDevice.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(port, TCSANOW, &settings) != 0)
    {
        return *error = errno;
    }
    // Modem lines: a pty has none, which is no failure.
    int lines = 0;
    if (::ioctl(port, TIOCMGET, &lines) == 0)
    {
        // TIOCMSET writes the whole set of lines, so it starts from the state just read and
        // changes DTR and RTS alone.
        lines = m_nDtrControl ? lines | TIOCM_DTR : lines & ~TIOCM_DTR;
        lines = m_nRtsControl ? lines | TIOCM_RTS : lines & ~TIOCM_RTS;
        ::ioctl(port, TIOCMSET, &lines);
    }
    return 0;
}

bool ReadFromSyncDevice(int port, void* buffer, DWORD* length, DWORD totalTimeout,
                        DWORD intervalTimeout, int* error)
{
    *error = 0;
    if (!buffer || !length)
    {
        *error = kReadNoBuffer;
        return false;
    }
    if (*length >= kSyncTransferLimit)
    {
        *error = kReadTooLong;
        return false;
    }
    if (port == kInvalidPort)
    {
        *error = kReadNoPort;
        return false;
    }
    auto* bytes = static_cast<BYTE*>(buffer);
    const DWORD wanted = *length;
    DWORD got = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalTimeout);
    while (got < wanted)
    {
        pollfd watch{port, POLLIN, 0};
        const int ready = ::poll(&watch, 1, Remaining(until));
        if (ready < 0 && errno != EINTR)
        {
            *error = errno;
            return false;
        }
        // A time-out and a signal both end the read here, with success and the bytes gathered so
        // far.
        if (ready <= 0)
        {
            break;
        }
        const ssize_t n = ::read(port, bytes + got, wanted - got);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
        {
            *error = errno;
            return false;
        }
        if (n <= 0)
        {
            break;
        }
        got += static_cast<DWORD>(n);
        // After the first bytes, the rest must follow within the interval
        // (the largest interval: take what is there now).
        const DWORD interval = intervalTimeout == 0xFFFFFFFF ? 0 : intervalTimeout;
        // The deadline can move earlier but not later. With a total of 1000 ms and an interval of
        // 50, first bytes at 300 ms set it to 350; more bytes at 340 do not extend it.
        until =
            std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(interval));
    }
    *length = got;
    return true;
}

bool WriteToSyncDevice(int port, const void* data, DWORD length, int* error)
{
    *error = 0;
    if (!data)
    {
        *error = kWriteNoData;
        return false;
    }
    if (length >= kSyncTransferLimit)
    {
        *error = kWriteTooLong;
        return false;
    }
    if (port == kInvalidPort)
    {
        *error = kWriteNoPort;
        return false;
    }
    const auto* bytes = static_cast<const BYTE*>(data);
    DWORD sent = 0;
    // write may accept just part of the data, so the loop sends the remainder. There is no
    // time-out here.
    while (sent < length)
    {
        const ssize_t n = ::write(port, bytes + sent, length - sent);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        // A result of 0 makes no progress and would repeat endlessly, so it is reported as EIO.
        if (n <= 0)
        {
            *error = n < 0 ? errno : EIO;
            return false;
        }
        sent += static_cast<DWORD>(n);
    }
    return true;
}

// When no delimiter is left, returns an empty text and keeps the remainder. An empty token between
// two adjacent delimiters looks the same to the caller.
CString stringtok::NextToken(const char* delimiter)
{
    const int at = delimiter && *delimiter ? m_text.Find(delimiter) : -1;
    if (at < 0)
    {
        return CString();
    }
    const CString token = m_text.Left(at);
    // Skips one character whatever the delimiter's length: splitting "OK\r\nREADY\r\n" at "\r\n"
    // gives "OK", then "\nREADY".
    m_text = m_text.Mid(at + 1);
    return token;
}
