#pragma once

// The web items: uploads handed to the web-access plug-in through the
// session's web session, one request each. They hold no lock: the
// session's lock covers every call.

#include "lib/transfer/FerrymixInfo.h"
#include "outside/Skyporter/SkyporterRecords.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class CWebBaseItem : public std::enable_shared_from_this<CWebBaseItem>
{
public:
    CWebBaseItem(CFerrymixInfo* info, std::int64_t itemId, std::int64_t groupId)
        : m_llItemId(itemId), m_llGroupId(groupId), m_pInfo(info)
    {
    }
    virtual ~CWebBaseItem();
    CWebBaseItem(const CWebBaseItem&) = delete;
    CWebBaseItem& operator=(const CWebBaseItem&) = delete;

    virtual bool Init() = 0;
    virtual void StartNextStage() = 0;
    // True when the upload is over.
    virtual bool OnWebEvent(std::int32_t code, std::int64_t value, std::int64_t record) = 0;
    virtual double GetUploadSeconds() = 0;

    std::int64_t ItemId() const { return m_llItemId; }
    std::int64_t GroupId() const { return m_llGroupId; }
    std::int64_t ThreadItem() const { return m_llThreadItem; }
    bool IsFinished() const { return m_lFinished != 0; }
    // Takes the item off the thread manager and the web queue.
    void Withdraw();

    double m_dQueueEnd = 0.0;
    double m_dLaterEnd = 0.0;

protected:
    // Records the upload's thread item id and keeps the session's index of
    // uploads in step with it (0 leaves the item out of the index).
    void SetThreadItem(std::int64_t id);
    // Joins the web-upload queue, remembering where, so that leaving it
    // needs no search.
    void JoinWebQueue();
    // Takes every entry the item has in the web-upload queue out.
    void LeaveWebQueue();

    std::int64_t m_llItemId;
    std::int64_t m_llGroupId;
    std::int64_t m_llThreadItem = 0;
    std::int32_t m_lFinished = 0;
    CFerrymixInfo* m_pInfo;

private:
    void Unindex();

    std::vector<CStageQueue<CWebBaseItem>::Place> m_queuePlaces;
};

class CUploadWebItem : public CWebBaseItem
{
public:
    CUploadWebItem(CFerrymixInfo* info, const WebUploadRequest& request, std::int64_t itemId,
                   std::int64_t groupId);
    bool Init() override;
    void StartNextStage() override;
    bool OnWebEvent(std::int32_t code, std::int64_t value, std::int64_t record) override;
    double GetUploadSeconds() override;

    std::int32_t SiteNumber() const { return m_lSite; }
    const WebUploadRequest& Request() const { return m_request; }

private:
    [[maybe_unused]] std::int32_t m_lKind = 3;
    WebUploadRequest m_request;
    std::int32_t m_lState = 0; // 0 new, 1 initialised, 4 uploading, 5 done
    double m_dPercent = 0.0;
    bool m_bPercentKnown = false;
    std::int64_t m_llFileSize = 0;
    std::int32_t m_lSite = 0;
};

// Web kind 1 makes an upload; any other kind none.
std::shared_ptr<CWebBaseItem> CreateWebItem(std::int32_t kind, CFerrymixInfo* info,
                                            const WebUploadRequest& request, std::int64_t itemId,
                                            std::int64_t groupId);
