/*
 * Hands one upload request to the web session and follows it by the events that come back. While
 * the job runs, the item is listed in the session's index by thread item id and in the upload
 * queue by place, both as plain pointers, so it takes itself out of both before it goes. Progress
 * events feed the percentage from which the remaining seconds are worked out.
 */
#include "lib/transfer/WebItems.h"

#include "platform/base/case.h"

#include <algorithm>
#include <new>

namespace
{
struct Site
{
    const char16_t* name;
    std::int32_t number;
};
constexpr Site kSites[] = {
    {u"youtube", 2}, {u"myspace", 1}, {u"myhalden", 0}, {u"facebook", 3}, {u"flickr", 4},
};

std::int32_t SiteNumberOf(const WCHAR* name)
{
    // The search stops after 64 characters, so a name that fills its field without a terminator is
    // not read past it.
    const std::u16string_view text(name, std::find(name, name + 64, u'\0') - name);
    for (const Site& site : kSites)
    {
        if (platform::base::EqualsAsciiNoCase(text, site.name))
        {
            return site.number;
        }
    }
    return 0;
}
} // namespace

CWebBaseItem::~CWebBaseItem()
{
    if (m_pInfo != nullptr)
    {
        Unindex();
        LeaveWebQueue();
    }
}

void CWebBaseItem::Unindex()
{
    m_pInfo->Jobs().Uploads().Drop(m_llThreadItem, this);
}

void CWebBaseItem::SetThreadItem(std::int64_t id)
{
    // The old entry is dropped by the old id, so this must come before the id is overwritten.
    Unindex();
    m_llThreadItem = id;
    m_pInfo->Jobs().Uploads().Set(id, this);
}

void CWebBaseItem::JoinWebQueue()
{
    m_queuePlaces.push_back(m_pInfo->Queues().Uploads().Join(this));
}

void CWebBaseItem::LeaveWebQueue()
{
    for (auto place : m_queuePlaces)
    {
        m_pInfo->Queues().Uploads().Leave(place);
    }
    // The places are dead once erased; clearing them lets the destructor call this again after the
    // end event or a withdrawal.
    m_queuePlaces.clear();
}

void CWebBaseItem::Withdraw()
{
    LeaveWebQueue();
    if (m_lFinished != 0)
    {
        // A finished upload keeps its id, but a withdrawn one is never found.
        Unindex();
        return;
    }
    // The job is removed while its id is still known; the next line resets it to 0.
    m_pInfo->ThreadManager().RemoveJob(enumFerrymixSession_Web, m_llThreadItem);
    SetThreadItem(0);
    m_lFinished = 1;
}

CUploadWebItem::CUploadWebItem(CFerrymixInfo* info, const WebUploadRequest& request,
                               std::int64_t itemId, std::int64_t groupId)
    : CWebBaseItem(info, itemId, groupId), m_request(request)
{
    // The item's own copy is terminated before the path is read as a string for the file size.
    m_request.szLocal[std::size(m_request.szLocal) - 1] = 0;
    m_llFileSize = info->GetFileSize(m_request.szLocal);
    m_lSite = SiteNumberOf(m_request.szSiteId);
}

bool CUploadWebItem::Init()
{
    m_lState = 1;
    return true;
}

void CUploadWebItem::StartNextStage()
{
    const CThreadManagerLink& manager = m_pInfo->ThreadManager();
    if (!manager.Has(enumFerrymixSession_Web) || !manager.CanAddJobs())
    {
        return;
    }
    // After the end event, the next call only marks the item finished and queues nothing.
    if (m_lState == 5)
    {
        m_lFinished = 1;
        return;
    }
    if (m_llThreadItem != 0)
    {
        return; // queued already
    }
    SetThreadItem(manager.AddJob(enumFerrymixSession_Web, &m_request, sizeof(m_request)));
    JoinWebQueue();
}

bool CUploadWebItem::OnWebEvent(std::int32_t code, std::int64_t value, std::int64_t)
{
    switch (code)
    {
    case WEB_EVENT_STARTED:
        m_lState = 4;
        return false;
    case WEB_EVENT_ENDED:
        SetThreadItem(0);
        m_lState = 5;
        LeaveWebQueue();
        return true;
    case WEB_EVENT_PROGRESS:
        if (value != 0)
        {
            const auto* progress =
                reinterpret_cast<const WebUploadProgress*>(static_cast<std::intptr_t>(value));
            // A total of 0 would divide by zero, so such a report leaves the last percentage
            // standing.
            if (progress->ulTotal > 0)
            {
                m_dPercent = static_cast<double>(progress->ulDone) / progress->ulTotal * 100;
                m_bPercentKnown = true;
            }
        }
        return false;
    default:
        return false;
    }
}

double CUploadWebItem::GetUploadSeconds()
{
    ULONG speed = 256000;
    if (HMODULE web = m_pInfo->ThreadManager().Adapter(enumFerrymixSession_Web))
    {
        if (auto get = platform::module::GetProc<PFN_SkyporterGetSpeed>(web, "GetSpeed"))
        {
            speed = get(m_lSite, nullptr);
        }
    }
    if (speed == 0)
    {
        return 0.0;
    }
    const double bytes = static_cast<double>(m_llFileSize);
    // For 1,024,000 bytes at 256,000 a second this gives 4 seconds; once 25 percent is done,
    // 1,024,000 * 75 / 25,600,000 gives 3.
    return m_bPercentKnown ? bytes * (100 - m_dPercent) / (speed * 100.0) : bytes / speed;
}

std::shared_ptr<CWebBaseItem> CreateWebItem(std::int32_t kind, CFerrymixInfo* info,
                                            const WebUploadRequest& request, std::int64_t itemId,
                                            std::int64_t groupId)
{
    if (kind != 1)
    {
        return nullptr;
    }
    // A failed allocation of the item also gives a null pointer, as an unknown kind does.
    return std::shared_ptr<CWebBaseItem>(new (std::nothrow)
                                             CUploadWebItem(info, request, itemId, groupId));
}
