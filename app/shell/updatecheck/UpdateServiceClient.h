#pragma once

// The main program's client of the outside update service (Renewgate,
// loaded by name from the program folder): it binds the service's six
// functions, keeps the manager and the last update information, and copies
// the service's entries into the update records the update windows show.
// A missing library, function or manager leaves the client not ready: it
// then reports no update and frees only what it loaded. An entry is read
// only within its record's size, whatever the service left in it.
//
// A client belongs to one checking thread; another thread may only call
// Cancel (the service then ends the query that thread waits in) and must
// join the checking thread before the client is unloaded.

#include "platform/module/library.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

struct RenewgateUpdateInfo;

// The client's copy of one entry: the service's 528 bytes and three of its own.
struct UpdateRecord
{
    char16_t name[128];
    double value;
    char16_t text[64];
    char16_t version[64];
    std::int32_t kind;
    std::int32_t value2;
    std::uint8_t flag1; // set to 1
    std::uint8_t flag2; // set to 1
    std::int32_t state; // 1 for kind 0 or 1, else 3
};
static_assert(sizeof(UpdateRecord) == 536);
static_assert(offsetof(UpdateRecord, value) == 256 && offsetof(UpdateRecord, text) == 264 &&
              offsetof(UpdateRecord, version) == 392 && offsetof(UpdateRecord, kind) == 520 &&
              offsetof(UpdateRecord, value2) == 524 && offsetof(UpdateRecord, flag1) == 528 &&
              offsetof(UpdateRecord, state) == 532);

class CUpdateServiceClient
{
public:
    CUpdateServiceClient();
    ~CUpdateServiceClient();
    CUpdateServiceClient(const CUpdateServiceClient&) = delete;
    CUpdateServiceClient& operator=(const CUpdateServiceClient&) = delete;

    void Load();
    void Unload();
    bool IsReady() const { return m_bReady; }

    // 0 when the service reaches its server; non-zero (also without a
    // service), enumRenewgateConnection_NoServerSet when its settings name no server.
    [[nodiscard]] int CheckNetworkConnection();
    bool HasUpdate();
    [[nodiscard]] bool GetUpdateList(std::vector<UpdateRecord>& records);
    // Asks the service to end the query another thread waits in.
    void Cancel();

private:
    using CreateFn = int (*)(void**, int, void*, int);
    using DestroyFn = void (*)(void*);
    using NetworkFn = int (*)();
    using GetInfoFn = int (*)(void*, RenewgateUpdateInfo**, int);
    using ReleaseFn = void (*)(RenewgateUpdateInfo*);
    using CancelFn = void (*)(void*);

    void ReleaseInfo();

    HMODULE m_hLibrary = nullptr;
    void* m_pManager = nullptr;
    std::atomic<bool> m_bReady{false};
    RenewgateUpdateInfo* m_pInfo = nullptr;
    CreateFn m_pfnCreate = nullptr;
    DestroyFn m_pfnDestroy = nullptr;
    NetworkFn m_pfnCheckNetwork = nullptr;
    GetInfoFn m_pfnGetInfo = nullptr;
    ReleaseFn m_pfnRelease = nullptr;
    CancelFn m_pfnCancel = nullptr;
};

// What a program-update check found, as the check window reports it.
struct UpdateCheckResult
{
    bool updateAvailable = true;
    int errorCount = 0;       // the service is missing or cannot reach its server
    bool serverUnset = false; // its settings name no server (one error of those)
    std::vector<UpdateRecord> updates;
};

// The service's settings file beside it, where its server's address is set
// (the file it links to, where the package made it a link).
std::filesystem::path UpdateServiceSettingsFile();

// The check window's query on its worker thread, with the client it made.
UpdateCheckResult CheckForProgramUpdate(CUpdateServiceClient& client);
