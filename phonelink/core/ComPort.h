#pragma once

// A serial port for synchronous use (the serial session's and the TI
// helper's), over a termios device: opened for reading and writing and not
// shared, set to raw mode with the line settings of "VYX.ini"
// [COM_PORT_SETTING]. Each setting that the file does not name keeps its
// own default (DTR and RTS on, 8 data bits, no parity, one stop bit, no
// flow control); a missing key never takes the value of the one before it.
// Reads wait at most their total time-out for the first byte and then take
// what follows within the interval; the port's owner (the serial session)
// guards it with its own lock.

#include "platform/base/mfc_string.h"
#include "platform/base/wintypes.h"

constexpr int kInvalidPort = -1;

// Error codes of the synchronous calls.
constexpr int kPortNoName = 65040;
constexpr int kReadNoBuffer = 65088;
constexpr int kReadTooLong = 65089;
constexpr int kReadNoPort = 65091;
constexpr int kWriteNoData = 65056;
constexpr int kWriteTooLong = 65057;
constexpr int kWriteNoPort = 65058;
constexpr DWORD kSyncTransferLimit = 8194;

class CVYXComPort
{
public:
    CVYXComPort();
    ~CVYXComPort();
    CVYXComPort(const CVYXComPort&) = delete;
    CVYXComPort& operator=(const CVYXComPort&) = delete;

    // True, with the port open and configured in `port`; false with the
    // system's error in `error` (port -1).
    bool OpenSyncPort(const CString& name, int* port, int* error);
    // 0 when applied, else the system's error code.
    int ConfigurePort(int port, int* error);
    void ClosePort();
    int GetPort() const { return m_hPort; }

    DWORD m_nBaudRate = 115200;
    BOOL m_bParityCheck = FALSE;
    BYTE m_nByteSize = 8;
    BYTE m_nParity = 0;   // 0 none, 1 odd, 2 even
    BYTE m_nStopBits = 0; // 0 one, 1 one and a half, 2 two
    BYTE m_nRtsControl = 1;
    BYTE m_nDtrControl = 1;
    BOOL m_bCtsFlow = FALSE;
    BOOL m_bDsrFlow = FALSE;
    BOOL m_bAbortOnError = FALSE;

private:
    int m_hPort = kInvalidPort;
};

// One read of at most *length bytes (below 8194); *length gets the count,
// 0 when the time-outs passed without data.
bool ReadFromSyncDevice(int port, void* buffer, DWORD* length, DWORD totalTimeout,
                        DWORD intervalTimeout, int* error);
bool WriteToSyncDevice(int port, const void* data, DWORD length, int* error);

// Splits a text at a delimiter: each call returns the part before the next
// one and keeps the text after the delimiter's first character; the part
// after the last delimiter is never returned.
class stringtok
{
public:
    explicit stringtok(const char* text) : m_text(text ? text : "") {}
    virtual ~stringtok() = default;
    CString NextToken(const char* delimiter);

private:
    CString m_text;
};
