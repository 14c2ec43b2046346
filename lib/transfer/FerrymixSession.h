#pragma once

// One transfer session: it splits every item into stages, queues them on
// the thread manager's sessions (transcoding, device, PC transfer, web
// access), hands each event to its item, forwards it to the client and
// reports every group's remaining seconds.
//
// Guarantees: one lock serialises the exports and the thread manager's
// callbacks; the client is never called with it held, so it may call the
// exports from its callback; the item an event is delivered to stays alive
// until the delivery ends, even when another thread removes it; teardown
// takes every job off the thread manager before the items it reports to go.
// Not guaranteed: that the adapters honour a cancel. Cost: one lookup per
// event (cached per session), an estimate at most once per Tick.

#include "lib/transfer/FerrymixInfo.h"
#include "lib/transfer/Groups.h"
#include "lib/transfer/TransferRecords.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CFerrymixSession
{
public:
    CFerrymixSession(const TransferSessionInfo* info, TransferProgressCallback callback,
                     std::int64_t userData, Ledgerline::ILogger* logger);
    ~CFerrymixSession();
    CFerrymixSession(const CFerrymixSession&) = delete;
    CFerrymixSession& operator=(const CFerrymixSession&) = delete;

    [[nodiscard]] bool Init();
    [[nodiscard]] bool ResetProperty(const TransferSessionInfo* info);
    std::int64_t AddItem(std::int64_t itemId, std::int64_t groupId, const TransferItemDesc* desc,
                         bool checkDuplicate, std::int32_t* duplicate);
    std::int64_t AddWebItem(std::int64_t itemId, std::int64_t groupId, std::int32_t kind,
                            const WebUploadRequest* request);
    [[nodiscard]] bool RemoveItem(std::int64_t itemId);
    [[nodiscard]] bool RemoveGroup(std::int64_t groupId);
    std::int64_t NewGroup(std::int32_t expected);
    std::int64_t NewItemId();
    void SetSourceInfos(std::int64_t value1, std::int64_t value2);
    [[nodiscard]] bool Start();
    [[nodiscard]] bool Cancel();
    [[nodiscard]] bool CheckTransferFileName(const TransferItemDesc* desc, WCHAR* out,
                                             std::int32_t size);

    // The thread manager's callback of one of the session's four sessions;
    // the user data is the session.
    template <FerrymixSessionKind Session>
    static std::int64_t OnEvent(std::int64_t, std::int64_t threadItem, std::int64_t userData,
                                std::int32_t code, std::int32_t value1, std::int32_t value2,
                                std::int64_t value3);

private:
    template <class Item>
    std::int64_t Dispatch(FerrymixSessionKind session, std::int64_t threadItem, std::int32_t code,
                          std::int32_t value1, std::int32_t value2, std::int64_t value3);
    // Under the lock.
    void CopyAdapterPaths(const TransferSessionInfo& info);
    void LoadAdapters();
    void ClearCaches();
    // Under the lock: deletes the groups whose items have all finished.
    void DeleteFinishedGroups();
    // Without the lock: the remaining-time report to the client.
    void Report(CGroupManager::Report report);
    // Without the lock: a new thread-manager session over the adapter of
    // that kind, through functions and paths the caller copied under it.
    struct ManagerCopy
    {
        LoomworkApi api;
        std::int64_t instance = 0;
        std::u16string adapterPaths[enumFerrymixSession_Count];
    };
    ManagerCopy CopyManager();
    std::int64_t CreateThreadSession(const ManagerCopy& manager, FerrymixSessionKind session,
                                     const void* parameter, std::int32_t size);
    void DestroyThreadSessions();
    void DeleteTempFiles();

    WCHAR m_wszAdapterPaths[enumFerrymixSession_Count][FERRYMIX_PATH] = {};
    std::unique_ptr<CFerrymixInfo> m_pInfo;
    bool m_bStarted = false;
    std::unique_ptr<CGroupManager> m_pGroups;
    std::recursive_mutex m_lock;
    struct Cache
    {
        std::int64_t threadItem = 0;
        std::shared_ptr<CBaseItem> item;
        std::shared_ptr<CWebBaseItem> webItem;
    } m_caches[enumFerrymixSession_Count];
    Ledgerline::ILogger* m_pLogger;
};
