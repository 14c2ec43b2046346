/*
 * Lets a test play both the phone and the core around the protocol code. A FakeCore installs
 * itself through SetCoreLink, hands out the FakeSession objects added to it and passes reads and
 * writes to std::function hooks; a hook left unset answers with a fixed failure. Other calls are
 * recorded in public fields for the test to inspect. The core's m_lock covers its sessions, ini
 * values and log, but not the public hooks and fields, so set those before other threads use the
 * object.
 */
#pragma once

// The phone link core as the command-protocol tests see it, until the core
// itself is built: device sessions with scripted interfaces, VYXWriteData
// and VYXReadData routed to a simulated phone, "VYX.ini" in memory, the
// library folder in the test's program folder, and the core log kept as
// lines. Installed for the lifetime of the object.

#include "phonelink/protocols/CoreLink.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vyxtest
{
class FakeSession : public CVYXSerialSession
{
public:
    FakeSession(WORD deviceId, int protocol, int sessionType = 0,
                const std::string& productId = "pid_2d5e")
    {
        m_wDeviceId = deviceId;
        m_nWRBProtocol = protocol;
        m_nSessionType = sessionType;
        m_strProductId = productId;
    }

    // Interfaces by name (spaces, as the core names them).
    std::map<std::string, int> interfaces{{"Corvana Test Command", 5}};
    // When set, it must hold at least nine bytes, since GetInterfaceDescriptor copies exactly
    // nine. Left unset, that call returns false.
    std::optional<std::vector<BYTE>> descriptor;
    std::string description;
    std::vector<std::vector<BYTE>> dumps;
    // Counts interface and port purges together.
    int purges = 0;

    // Arguments are handle, pipe, buffer, length, timeout in milliseconds and flags. The hook must
    // store the number of bytes it delivered through the length pointer; the tests return 0 for
    // success.
    std::function<int(int, int, void*, DWORD*, DWORD, int)> read;
    std::function<bool(int, int, const void*, DWORD*, DWORD)> write;

    // Serial port of the TI helper.
    std::function<bool(void*, DWORD*, DWORD, DWORD, int*)> readPort;
    std::function<bool(const void*, DWORD, int*)> writePort;
    std::function<bool(const std::string&)> sendTC;
    // Gets each command handed to SendTC, even when sendTC is unset or reports failure.
    std::vector<std::string> sentTC;
    std::map<int, SerialProbeSetting> probes;
    std::vector<int> baudRates;
    int detectState = -1;
    int portUsable = 1;
    int resets = 0;
    // How deep the calling thread holds the port lock.
    int lockDepth = 0;

    void SetChipset(const std::string& text) { m_strChipset = text; }
    void SetDetected(bool detected) { m_bDetected = detected; }
    void SetTestInterface(BYTE number) { m_byTestInterface = number; }

    int FindInterfaceHandleByName(const std::string& name) override
    {
        // Callers may write underscores for spaces: "Corvana_Test_Command" becomes "Corvana Test
        // Command" and finds handle 5. Keys in the map must therefore use spaces, as a key with an
        // underscore cannot be found. An unknown name gives -1.
        std::string spaced = name;
        std::replace(spaced.begin(), spaced.end(), '_', ' ');
        auto found = interfaces.find(spaced);
        return found == interfaces.end() ? -1 : found->second;
    }
    bool GetInterfaceDescriptor(int, BYTE out[9]) override
    {
        if (!descriptor)
        {
            return false;
        }
        std::memcpy(out, descriptor->data(), 9);
        return true;
    }
    int ReadInterface(int handle, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                      int flags) override
    {
        // 63 is also what FakeCore::ReadData answers without a hook.
        return read ? read(handle, pipe, buffer, length, timeoutMs, flags) : 63;
    }
    bool WriteInterface(int handle, int pipe, const void* data, DWORD* length,
                        DWORD timeoutMs) override
    {
        return write ? write(handle, pipe, data, length, timeoutMs) : false;
    }
    bool PurgeInterface(int) override
    {
        ++purges;
        return true;
    }
    int SetDescription(const std::string& text) override
    {
        description = text;
        return 0;
    }
    void DumpPacket(const BYTE* data, int length) override
    {
        // A negative length would put the end before the start, so it is raised to 0 and recorded
        // as an empty dump.
        dumps.emplace_back(data, data + std::max(length, 0));
    }

    bool PurgePort() override
    {
        ++purges;
        return true;
    }
    int CallTIHelper() override { return portUsable; }
    bool SendTC(const std::string& command, const BYTE*, int, BYTE*, DWORD*) override
    {
        sentTC.push_back(command);
        return sendTC ? sendTC(command) : false;
    }
    int GetDetectState() override { return detectState; }
    void ResetPort() override { ++resets; }
    int SetPortState(int baud) override
    {
        baudRates.push_back(baud);
        return 1;
    }
    bool ReadPort(void* buffer, DWORD* length, DWORD total, DWORD interval, int* error) override
    {
        return readPort ? readPort(buffer, length, total, interval, error) : false;
    }
    bool WritePort(const void* data, DWORD length, int* error) override
    {
        return writePort ? writePort(data, length, error) : false;
    }
    // Indexing the map adds a value-initialized setting for a kind the test did not set.
    SerialProbeSetting GetProbeSetting(SerialProbeKind kind) override { return probes[kind]; }
    void Lock() override
    {
        m_portLock.lock();
        // Raised after taking the mutex and lowered before releasing it, so the count changes only
        // while the lock is held. The mutex is recursive, so nested locks by one thread count 2, 3
        // and so on.
        ++lockDepth;
    }
    void Unlock() override
    {
        --lockDepth;
        m_portLock.unlock();
    }

private:
    std::recursive_mutex m_portLock;
};

class FakeCore : public IVYXCoreLink
{
public:
    // The directory is handed out unchanged by GetModuleDirectory, so the caller supplies the
    // trailing slash, as the fixtures do.
    explicit FakeCore(const std::string& moduleDirectory) : m_moduleDirectory(moduleDirectory)
    {
        SetCoreLink(this);
    }
    // Clears the link whichever core is installed, so two of these objects should not overlap: the
    // first to go would unhook the other.
    ~FakeCore() override { SetCoreLink(nullptr); }

    std::shared_ptr<FakeSession> AddSession(WORD deviceId, int protocol, int sessionType = 0)
    {
        auto session = std::make_shared<FakeSession>(deviceId, protocol, sessionType);
        std::lock_guard hold(m_lock);
        // A second session with the same id replaces the first in the map, but a test that kept
        // the returned pointer still owns the old one.
        m_sessions[deviceId] = session;
        return session;
    }
    void RemoveSession(WORD deviceId)
    {
        std::lock_guard hold(m_lock);
        m_sessions.erase(deviceId);
    }
    void SetIni(const std::string& section, const std::string& key, const std::string& value)
    {
        std::lock_guard hold(m_lock);
        // The newline keeps section and key apart: without it, "ab" with "c" and "a" with "bc"
        // would share one entry.
        m_ini[section + "\n" + key] = value;
    }
    // Returns a copy, so Logged can search it after the lock is released while new lines are still
    // being added.
    std::vector<std::string> LogLines()
    {
        std::lock_guard hold(m_lock);
        return m_log;
    }
    // Matches a part of a line, so tests need not repeat the whole log text.
    bool Logged(const std::string& text)
    {
        for (const std::string& line : LogLines())
        {
            if (line.find(text) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }

    // The phone behind VYXWriteData / VYXReadData.
    std::function<int(WORD, int, int, const void*, DWORD*, DWORD)> writeData;
    std::function<int(WORD, int, int, void*, DWORD*, DWORD)> readData;
    int endpoints = 0;
    bool sessionManager = true;
    std::vector<int> closedSockets;
    CVYXWRBLauncher* launcher = nullptr;

    int WriteData(WORD deviceId, int handle, int pipe, const void* buffer, DWORD* length,
                  DWORD timeoutMs) override
    {
        // Without a hook a write fails with 9, while a read fails with 63.
        return writeData ? writeData(deviceId, handle, pipe, buffer, length, timeoutMs) : 9;
    }
    int ReadData(WORD deviceId, int handle, int pipe, void* buffer, DWORD* length,
                 DWORD timeoutMs) override
    {
        return readData ? readData(deviceId, handle, pipe, buffer, length, timeoutMs) : 63;
    }
    // Gives the same count for every device and interface name.
    int GetNumberofEndpoints(WORD, const std::string&, int* count) override
    {
        *count = endpoints;
        return 0;
    }
    std::shared_ptr<CVYXSession> GetSession(WORD deviceId) override
    {
        std::lock_guard hold(m_lock);
        auto found = m_sessions.find(deviceId);
        // Null for an unknown id. The shared pointer keeps a session alive for its user even if
        // RemoveSession drops it meanwhile.
        return found == m_sessions.end() ? nullptr : found->second;
    }
    bool HasSessionManager() override { return sessionManager; }
    std::vector<WORD> GetDeviceList() override
    {
        std::lock_guard hold(m_lock);
        std::vector<WORD> ids;
        // The map is sorted, so ids come out in ascending order and not in the order they were
        // added.
        for (const auto& entry : m_sessions)
        {
            ids.push_back(entry.first);
        }
        return ids;
    }
    void CloseSocket(int handle) override { closedSockets.push_back(handle); }
    CVYXWRBLauncher* GetWRBLauncher() override { return launcher; }
    void LogLine(WORD, int, int, const std::string& text) override
    {
        std::lock_guard hold(m_lock);
        m_log.push_back(text);
    }
    int ReadIniNumber(const std::string& section, const std::string& key, int* out) override
    {
        std::string value;
        // An absent key returns 120 and leaves the caller's number as it was, so a default set
        // beforehand survives. ReadIniString differs: it clears the output before returning 120.
        // The lock is taken in there, not here.
        if (ReadIniString(section, key, &value) != 0)
        {
            return 120;
        }
        *out = std::atoi(value.c_str());
        // Text that does not start with a number reads as 0 through atoi and still counts as
        // success.
        return 0;
    }
    int ReadIniString(const std::string& section, const std::string& key, std::string* out) override
    {
        std::lock_guard hold(m_lock);
        auto found = m_ini.find(section + "\n" + key);
        if (found == m_ini.end())
        {
            out->clear();
            return 120;
        }
        *out = found->second;
        return 0;
    }
    std::string GetModuleDirectory() override { return m_moduleDirectory; }

private:
    std::recursive_mutex m_lock;
    std::string m_moduleDirectory;
    std::map<WORD, std::shared_ptr<FakeSession>> m_sessions;
    std::map<std::string, std::string> m_ini;
    std::vector<std::string> m_log;
};
} // namespace vyxtest
