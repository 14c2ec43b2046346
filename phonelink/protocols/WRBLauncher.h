#pragma once

// The entry of the test-command stack: picks a device's command table, sets
// up its bus interface, runs named and raw commands under the device
// session's command lock (held from before the bus call until the result is
// mapped), retries a failing first command once on the default interface
// number 8, and maps the bus error text to a phone link result code.
// Commands to different devices run in parallel.

#include "platform/base/wintypes.h"

#include <atomic>
#include <mutex>
#include <string>

class CVYXSession;

class CVYXWRBLauncher
{
public:
    CVYXWRBLauncher() = default;
    virtual ~CVYXWRBLauncher() = default;

    [[nodiscard]] int SendCommand(WORD deviceId, int handle, const char* commandName,
                                  const BYTE* supportData, int supportDataLength, BYTE* reply,
                                  int* replyLength, int timeoutSeconds, BOOL report);
    [[nodiscard]] int SendRawCommand(WORD deviceId, int handle, const BYTE* request,
                                     int requestLength, BYTE* reply, int* replyLength,
                                     int timeoutMs, int flag);
    [[nodiscard]] int CreateWRBInterface(CVYXSession* session);
    [[nodiscard]] int GetWRBTableName(WORD deviceId, std::string* name);
    [[nodiscard]] int InitializeDevices(WORD deviceId, int mode, const std::string* tableName);
    std::string GetTableNameForProtocol(int protocolId, BOOL* external);
    BOOL FindValidTDBFile(const std::string& tableName, std::string* path);
    int WRBCmdErrorStatus(const char* errorText);
    [[nodiscard]] int GetWRBVersion(std::string* out);

    void SetCurrentDevice(const WORD* deviceId);
    WORD GetCurrentDevice();
    void SetNoDeviceFlag(const BYTE* value);
    BYTE GetNoDeviceFlag();

    // The start-up record's command setting: low 4 bits the table source
    // (2 built in, 4 files, 8 the INI decides), bits 4-7 the DIAG table's.
    void SetTableOption(int option) { m_nTableOption = option; }
    int GetTableOption() const { return m_nTableOption; }
    int GetCommandTimeout() const { return m_nCommandTimeout; }

private:
    std::atomic<int> m_nCommandTimeout{8000};
    std::mutex m_launcherLock;
    std::string m_strTableName;
    BYTE m_byNoDevice = 0;
    std::mutex m_noDeviceLock;
    WORD m_wCurrentDevice = 0xFFFF;
    std::mutex m_currentDeviceLock;
    std::atomic<int> m_nTableOption{8};
};

// The device session's test-command protocol id: 0, 7 unknown device, 115
// no session manager.
[[nodiscard]] int GetDeviceWRBProtocol(WORD deviceId, int* protocolId);
