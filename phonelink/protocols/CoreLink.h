#pragma once

// What the command protocols use of the phone link core, the other half of
// the VYX library: the device sessions (their command lock, interfaces and
// the few facts the protocols read), the interface I/O of VYXWriteData and
// VYXReadData, the core logger, the INI readers of "VYX.ini" and the
// library's folder. The core installs its implementation with SetCoreLink
// when the library is initialised; tests install a simulated phone. Without
// a link every call fails with 124 (not initialised): nothing answers
// success on the core's behalf.

#include "platform/base/wintypes.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A device session as the protocols see it. The core's session classes
// derive from it and supply the interface I/O.
class CVYXSession
{
public:
    virtual ~CVYXSession() = default;

    virtual WORD GetDeviceId() { return m_wDeviceId; }
    // The handle of the open interface of that name ("_" counts as a
    // space), -1 when there is none.
    virtual int FindInterfaceHandleByName(const std::string& name) = 0;
    // The 9-byte USB interface descriptor; only USB sessions supply it.
    virtual bool GetInterfaceDescriptor(int interfaceHandle, BYTE descriptor[9])
    {
        (void)interfaceHandle;
        (void)descriptor;
        return false;
    }
    virtual int ReadInterface(int interfaceHandle, int pipe, void* buffer, DWORD* length,
                              DWORD timeoutMs, int flags) = 0;
    virtual bool WriteInterface(int interfaceHandle, int pipe, const void* data, DWORD* length,
                                DWORD timeoutMs) = 0;
    // Clears the receive and transmit buffers of a serial interface.
    virtual bool PurgeInterface(int interfaceHandle) = 0;
    virtual int SetDescription(const std::string& text) = 0;
    virtual void DumpPacket(const BYTE* data, int length) = 0;

    // Serialises test commands on the device for a whole exchange.
    std::recursive_mutex& GetCommandLock() { return m_commandLock; }
    // The test-command protocol id (0-9; 255 none).
    int GetWRBProtocol() const { return m_nWRBProtocol; }
    BYTE GetTestInterfaceNumber() const { return m_byTestInterface; }
    void SetTestInterfaceNumber(BYTE number) { m_byTestInterface = number; }
    void UseDefaultTestInterface() { m_byTestInterface = 8; }
    void SetTestCommandSucceeded(BYTE value) { m_byTestCommandSucceeded = value; }
    BYTE GetTestCommandSucceeded() const { return m_byTestCommandSucceeded; }
    // 4 is a network (USB-LAN) socket session.
    int GetSessionType() const { return m_nSessionType; }
    // "pid_" and hexadecimal digits: the key of device-specific INI entries.
    const std::string& GetProductIdText() const { return m_strProductId; }
    const std::string& GetChipsetText() const { return m_strChipset; }

protected:
    WORD m_wDeviceId = 0xFFFF;
    int m_nWRBProtocol = 255;
    BYTE m_byTestInterface = 8;
    BYTE m_byTestCommandSucceeded = 0;
    int m_nSessionType = 0;
    std::string m_strProductId;
    std::string m_strChipset;

private:
    std::recursive_mutex m_commandLock;
};

// One record of the serial probe settings.
struct SerialProbeSetting
{
    DWORD dwBaud = 0;
    WORD wReadTimeoutMs = 0;
    WORD wAttempts = 0;
};

enum SerialProbeKind
{
    enumSerialProbe_Ping,
    enumSerialProbe_Signature,
    enumSerialProbe_Flash,
};

// A serial session: its port and its detection state, for the TI helper.
class CVYXSerialSession : public CVYXSession
{
public:
    virtual bool PurgePort() = 0;
    // Non-zero while the port is usable.
    virtual int CallTIHelper() = 0;
    virtual bool SendTC(const std::string& command, const BYTE* data, int dataLength,
                        BYTE* response, DWORD* responseLength) = 0;
    // 5 a boot-ROM phone may be present, 3 a running phone answered, -1 unknown.
    virtual int GetDetectState() = 0;
    virtual void ResetPort() = 0;
    // 1 when the port now runs at that rate.
    virtual int SetPortState(int baud) = 0;
    virtual bool ReadPort(void* buffer, DWORD* length, DWORD totalTimeoutMs,
                          DWORD intervalTimeoutMs, int* error) = 0;
    virtual bool WritePort(const void* data, DWORD length, int* error) = 0;
    virtual SerialProbeSetting GetProbeSetting(SerialProbeKind kind) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    bool IsDetected() const { return m_bDetected; }
    int GetMode() const { return m_nMode; }
    void SetMode(int mode) { m_nMode = mode; }

    // Moves the cursor to the next `value` and shortens `length`.
    static bool SkipToByte(char** cursor, unsigned* length, char value);

protected:
    bool m_bDetected = false;
    int m_nMode = 0;
};

class CVYXWRBLauncher;

// The core's side, installed once it is initialised.
class IVYXCoreLink
{
public:
    virtual ~IVYXCoreLink() = default;

    // VYXWriteData / VYXReadData: pipe 4 a vendor control request whose
    // first 8 bytes are the setup, pipe 2 the bulk pipe.
    virtual int WriteData(WORD deviceId, int interfaceHandle, int pipe, const void* buffer,
                          DWORD* length, DWORD timeoutMs) = 0;
    virtual int ReadData(WORD deviceId, int interfaceHandle, int pipe, void* buffer, DWORD* length,
                         DWORD timeoutMs) = 0;
    virtual int GetNumberofEndpoints(WORD deviceId, const std::string& interfaceName,
                                     int* count) = 0;
    // The device's session, kept alive while the caller holds it; null when
    // no session has that id.
    virtual std::shared_ptr<CVYXSession> GetSession(WORD deviceId) = 0;
    virtual bool HasSessionManager() = 0;
    virtual std::vector<WORD> GetDeviceList() = 0;
    // Closes the socket of a network session's interface handle.
    virtual void CloseSocket(int interfaceHandle) = 0;
    // The supervisor's launcher, null when there is none.
    virtual CVYXWRBLauncher* GetWRBLauncher() = 0;
    // Whether a line of that level would be kept; asked before a line is
    // formatted, so that lines nobody keeps cost next to nothing.
    virtual bool IsLevelLogged(int level)
    {
        (void)level;
        return true;
    }
    virtual void LogLine(WORD deviceId, int level, int category, const std::string& text) = 0;
    // "VYX.ini": 0 and the value when present, 120 when missing.
    [[nodiscard]] virtual int ReadIniNumber(const std::string& section, const std::string& key,
                                            int* out) = 0;
    [[nodiscard]] virtual int ReadIniString(const std::string& section, const std::string& key,
                                            std::string* out) = 0;
    // The library's folder with a trailing separator.
    virtual std::string GetModuleDirectory() = 0;
};

void SetCoreLink(IVYXCoreLink* link);
IVYXCoreLink* GetCoreLink();

// Result of every call when no core is installed.
constexpr int kVYXNotInitialized = 124;

[[nodiscard]] int LinkWriteData(WORD deviceId, int interfaceHandle, int pipe, const void* buffer,
                                DWORD* length, DWORD timeoutMs);
[[nodiscard]] int LinkReadData(WORD deviceId, int interfaceHandle, int pipe, void* buffer,
                               DWORD* length, DWORD timeoutMs);
std::shared_ptr<CVYXSession> LinkGetSession(WORD deviceId);

// The core logger: level 1 information, 2 warning, 4 error; category 5 test
// commands, 6 DIAG, 7 OBEX, 8 TI helper.
void LogCoreMessage(WORD deviceId, int level, int category, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

[[nodiscard]] int ReadIniNumber(const std::string& section, const std::string& key, int* out);
[[nodiscard]] int ReadIniString(const std::string& section, const std::string& key,
                                std::string* out);
int ReadIniInt(const std::string& section, const std::string& key, const int* defaultValue,
               int* out);
std::string GetModuleDirectory();
bool FileExistsOnPath(const std::string& path);
// A relative path (not absolute) prefixed with the library's folder.
std::string MakeAbsolutePath(const std::string& path);
std::string GetFullPath(const std::string& path);
