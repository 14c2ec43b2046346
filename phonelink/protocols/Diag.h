#pragma once

// DIAG commands for phones with a Qualcomm chipset: HDLC-like frames of a
// command code (and a subsystem id and command), the payload and a
// CRC-16/X-25, escaped with 0x7D and closed by 0x7E. A response is trusted
// only after its escapes and its CRC are checked. The supervisor keeps one
// DIAG interface per device under a lock and hands each command a reference,
// so a removal never frees an interface that a command is using.

#include "platform/base/wintypes.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CVYXSession;

struct tagDiagCmdInfo
{
    std::string strName;
    WORD wCommandCode = 0;
    WORD wSubsystemId = 0;
    WORD wSubsystemCommand = 0;
    bool bHasSubsystem = false;
    WORD wTimeoutSeconds = 0;
    WORD wSpare[3] = {};
};

// CRC-16/X-25 (reflected 0x1021, initial 0xFFFF, complemented).
WORD DiagCrc(const BYTE* data, std::size_t length);

class CVYXDiagCmdCfg
{
public:
    static CVYXDiagCmdCfg* GetInstance();
    static void DeleteInstance();

    const tagDiagCmdInfo* FindCommand(int index, const std::string& name);
    int AddRef(int index);
    void Release(int index);
    [[nodiscard]] int LoadFromResource();
    [[nodiscard]] int LoadFromFile();
    // Parses the "[legacy]" section of a table text (used by both loaders).
    void ParseSection(const std::string& text);

private:
    std::recursive_mutex m_lock;
    std::map<std::string, tagDiagCmdInfo> m_commands;
    int m_nReferences = 0;
};

class CVYXDiagPackageHandler
{
public:
    CVYXDiagPackageHandler();

    [[nodiscard]] int CreatePackage(const std::string& command, const BYTE* data, UINT dataLength,
                                    BYTE* out, UINT capacity, UINT* outLength);
    static std::vector<BYTE> Escape(const BYTE* frame, UINT length);
    // Null result (empty) unless the frame ends with 0x7E and every escape is whole.
    static std::vector<BYTE> Unescape(const BYTE* frame, UINT length, bool* ok);
    [[nodiscard]] int ParseResponse(BYTE* buffer, UINT length, UINT* outLength);
    void RefreshSpecialCodes();

private:
    BYTE m_bySubsystemDispatch = 0x4B;
    std::vector<std::pair<BYTE, int>> m_rejections;
};

class CVYXDiagTransport
{
public:
    virtual ~CVYXDiagTransport() = default;
    virtual void PurgePort(CVYXSession* session, int handle);
    [[nodiscard]] int SendPackage(WORD deviceId, int handle, int pipe, const BYTE* frame,
                                  UINT length);
};

class CVYXDiagInterface
{
public:
    ~CVYXDiagInterface();
    [[nodiscard]] int SetProtocol(CVYXSession* session, int handle);
    [[nodiscard]] int CreatePackageHandler();
    [[nodiscard]] int CreateTransport();
    int GetTimeout(const std::string& command);
    [[nodiscard]] int Send(WORD deviceId, int handle, const char* command, const BYTE* data,
                           UINT dataLength, BYTE* response, UINT* responseLength, bool raw);
    int GetProtocol() const { return m_nProtocol; }
    void TakeTableReference();

private:
    std::unique_ptr<CVYXDiagPackageHandler> m_pHandler;
    std::unique_ptr<CVYXDiagTransport> m_pTransport;
    int m_nProtocol = 0;
    bool m_bReferenced = false;
};

class CVYXDiagSupervisor
{
public:
    static CVYXDiagSupervisor* GetInstance();
    static void DeleteInstance();

    int AddInterface(CVYXSession* session, int handle);
    [[nodiscard]] int RemoveInterface(WORD deviceId);
    [[nodiscard]] int SendCommand(WORD deviceId, int handle, const char* command, const BYTE* data,
                                  UINT dataLength, BYTE* response, UINT* responseLength);
    [[nodiscard]] int SendRawCommand(WORD deviceId, int handle, const BYTE* request,
                                     UINT requestLength, BYTE* response, UINT* responseLength);

private:
    std::shared_ptr<CVYXDiagInterface> Find(WORD deviceId);

    std::mutex m_lock;
    std::map<WORD, std::shared_ptr<CVYXDiagInterface>> m_interfaces;
};
