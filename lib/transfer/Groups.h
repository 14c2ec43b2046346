#pragma once

// The groups of a transfer session and its remaining-time estimate. A
// group holds the items a client adds under its id (items without one go to
// group 0); the manager finds the item behind each thread-manager event,
// deletes groups whose items have all finished and estimates every group's
// seconds left by modelling the PC-transfer, transcoding and device
// sessions as three queues that run side by side, one job at a time.
//
// No lock of its own: the session's lock covers every call. The report does
// not call the client: it hands back what to report, so that the session
// calls the client after it has let its lock go.

#include "lib/transfer/BaseItem.h"
#include "lib/transfer/FerrymixInfo.h"
#include "lib/transfer/WebItems.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CGroup
{
public:
    CGroup(std::int64_t id, std::int32_t expected, CFerrymixInfo* info);
    virtual ~CGroup();
    CGroup(const CGroup&) = delete;
    CGroup& operator=(const CGroup&) = delete;

    // The item id, the duplicate's id, or 0 when no item was added.
    std::int64_t AddItem(const TransferItemDesc* desc, std::int64_t itemId, bool checkDuplicate,
                         std::int32_t* duplicate);
    std::int64_t AddWebItem(const WebUploadRequest* request, std::int64_t itemId,
                            std::int32_t kind);
    bool RemoveItem(std::int64_t itemId);
    // True when every item has finished and the group waits for no more.
    bool AllFinished() const;
    // Whether the group's remaining time goes to the client.
    bool Reports() const { return m_lExpected <= 0 || m_lExpected == m_lAdded; }

    std::int64_t Id() const { return m_llId; }
    const std::vector<std::shared_ptr<CBaseItem>>& Items() const { return m_items; }
    const std::vector<std::shared_ptr<CWebBaseItem>>& WebItems() const { return m_webItems; }
    bool IsWeb() const { return m_bWeb; }

private:
    std::vector<std::shared_ptr<CBaseItem>> m_items;
    std::vector<std::shared_ptr<CWebBaseItem>> m_webItems;
    bool m_bWeb = false;
    std::int64_t m_llId;
    CFerrymixInfo* m_pInfo;
    std::int32_t m_lExpected;
    std::int32_t m_lAdded = 0;
    // Items before these indexes have finished; an item never unfinishes,
    // so each check moves on from where the last one stopped.
    mutable std::size_t m_nFinished = 0;
    mutable std::size_t m_nWebFinished = 0;
};

class CGroupManager
{
public:
    explicit CGroupManager(CFerrymixInfo* info) : m_pInfo(info) {}
    virtual ~CGroupManager();
    CGroupManager(const CGroupManager&) = delete;
    CGroupManager& operator=(const CGroupManager&) = delete;

    // A new group's id from the process-wide counter; 0 when none was made.
    std::int64_t NewGroup(std::int32_t expected);
    CGroup* FindOrCreateGroup(std::int64_t id);
    void RemoveGroup(std::int64_t id);
    bool RemoveItem(std::int64_t itemId);
    std::shared_ptr<CBaseItem> FindByThreadItem(FerrymixSessionKind session,
                                                std::int64_t threadItem) const;
    std::shared_ptr<CWebBaseItem> FindWebByThreadItem(std::int64_t threadItem) const;
    bool HoldsItem(const CBaseItem* item) const;
    bool HoldsItem(const CWebBaseItem* item) const;
    void StartAll();
    bool DeleteFinishedGroups();

    // What a report tells the client: each group id and its seconds left.
    using Report = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Empty when throttled (less than Tick milliseconds since the last one).
    Report RemainingTime(bool forced);
    double GroupRemaining(std::int64_t groupId) const;

private:
    void Estimate();

    std::vector<std::unique_ptr<CGroup>> m_groups;
    CFerrymixInfo* m_pInfo;
    DWORD m_dwLastReport = 0;
};
