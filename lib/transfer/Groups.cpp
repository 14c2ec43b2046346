#include "lib/transfer/Groups.h"

#include "platform/base/case.h"
#include "platform/base/time.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <new>

namespace
{
std::atomic<std::int64_t> g_groupCounter{0};

bool TooLong(const WCHAR* text)
{
    return std::find(text, text + FERRYMIX_PATH, u'\0') == text + FERRYMIX_PATH;
}
} // namespace

CGroup::CGroup(std::int64_t id, std::int32_t expected, CFerrymixInfo* info)
    : m_llId(id), m_pInfo(info), m_lExpected(expected)
{
    if (m_pInfo->m_pLogger != nullptr)
    {
        m_pInfo->m_pLogger->Info(u"CGroup::CGroup, ID= %I64d, ItemCount=%d", id, expected);
    }
}

CGroup::~CGroup()
{
    Ledgerline::ILogger* logger = m_pInfo->m_pLogger;
    while (std::shared_ptr<CWebBaseItem> item = m_webItems.TakeLast())
    {
        item->Withdraw();
    }
    while (std::shared_ptr<CBaseItem> item = m_items.TakeLast())
    {
        if (!item->IsFinished() && logger != nullptr)
        {
            logger->Debug(u"RemoveItem, ID= %I64d", item->ItemId());
        }
        item->Withdraw();
    }
    if (logger != nullptr)
    {
        logger->Info(u"CGroup::~CGroup, ID= %I64d", m_llId);
    }
}

std::int64_t CGroup::AddItem(const TransferItemDesc* desc, std::int64_t itemId, bool checkDuplicate,
                             std::int32_t* duplicate)
{
    if (desc == nullptr || itemId == 0)
    {
        return 0;
    }
    ++m_lAdded;
    // A path without its terminator inside its field is refused whole.
    if (TooLong(desc->wszSrcFullPath) || TooLong(desc->wszDesPath))
    {
        return 0;
    }
    Ledgerline::ILogger* logger = m_pInfo->m_pLogger;
    if (logger != nullptr && logger->GetLogLevel() == 0)
    {
        logger->Debug(u"AddItem llItemID:%I64d, Direction:%d", itemId, desc->lDirection);
        logger->Debug(u"        SrcFullPath:%s", desc->wszSrcFullPath);
        logger->Debug(u"        DesPath:%s", desc->wszDesPath);
        logger->Debug(u"        Group AddedCount:%d", m_lAdded);
        logger->Debug(u"        -------");
    }
    try
    {
        if (checkDuplicate)
        {
            using platform::base::EqualsNoCase;
            for (const auto& item : m_items.All())
            {
                if (EqualsNoCase(item->SourcePath(), desc->wszSrcFullPath) &&
                    EqualsNoCase(item->DestinationPath(), desc->wszDesPath))
                {
                    if (duplicate != nullptr)
                    {
                        *duplicate = 1;
                    }
                    return item->ItemId();
                }
            }
        }
        std::shared_ptr<CBaseItem> item =
            CreateTransferItem(desc->lDirection, m_pInfo, *desc, itemId, m_llId);
        if (!item)
        {
            return 0;
        }
        if (!item->Init())
        {
            if (logger != nullptr)
            {
                logger->Error(u"AddItem::CBaseItem->Init Failed, ItemID =%I64d", itemId);
            }
            return 0;
        }
        m_items.Add(item);
        if (m_pInfo->m_llSessions[enumFerrymixSession_Transcode] != 0)
        {
            item->StartNextStage();
        }
        return itemId;
    }
    catch (...)
    {
        if (logger != nullptr)
        {
            logger->Error(u"AddItem throw an exception");
        }
        return 0;
    }
}

std::int64_t CGroup::AddWebItem(const WebUploadRequest* request, std::int64_t itemId,
                                std::int32_t kind)
{
    if (request == nullptr || itemId == 0)
    {
        return 0;
    }
    ++m_lAdded;
    m_bWeb = true;
    Ledgerline::ILogger* logger = m_pInfo->m_pLogger;
    if (logger != nullptr && logger->GetLogLevel() == 0)
    {
        logger->Debug(u"AddWebItem llItemID:%I64d, Direction:%d", itemId, kind);
        logger->Debug(u"        szEntryId:%s", request->szEntryId);
        logger->Debug(u"        szLocal:%s", request->szLocal);
        logger->Debug(u"        szSiteId:%s", request->szSiteId);
        logger->Debug(u"        -------");
    }
    try
    {
        std::shared_ptr<CWebBaseItem> item = CreateWebItem(kind, m_pInfo, *request, itemId, m_llId);
        if (!item)
        {
            return 0;
        }
        if (!item->Init())
        {
            if (logger != nullptr)
            {
                logger->Error(u"AddItem::CBaseItem->Init Failed, ItemID =%I64d", itemId);
            }
            return 0;
        }
        m_webItems.Add(item);
        if (m_pInfo->m_llSessions[enumFerrymixSession_Web] != 0)
        {
            item->StartNextStage();
        }
        return itemId;
    }
    catch (...)
    {
        if (logger != nullptr)
        {
            logger->Error(u"AddItem throw an exception");
        }
        return 0;
    }
}

bool CGroup::RemoveItem(std::int64_t itemId)
{
    const auto withdraw = [](const auto& item)
    {
        if (item)
        {
            item->Withdraw();
        }
        return item != nullptr;
    };
    return m_bWeb ? withdraw(m_webItems.TakeFirst(itemId)) : withdraw(m_items.TakeFirst(itemId));
}

bool CGroup::AllFinished() const
{
    // A group still waiting for the items it was asked for stays, so that
    // it keeps its expected count (and so its reports) when they come.
    if (m_items.Empty() && m_webItems.Empty() && m_lAdded < m_lExpected)
    {
        return false;
    }
    return m_bWeb ? m_webItems.AllFinished() : m_items.AllFinished();
}

CGroupManager::~CGroupManager()
{
    while (!m_groups.empty())
    {
        m_groups.pop_back();
    }
}

std::int64_t CGroupManager::NewGroup(std::int32_t expected)
{
    const std::int64_t id = ++g_groupCounter;
    auto* group = new (std::nothrow) CGroup(id, expected, m_pInfo);
    if (group == nullptr)
    {
        return 0;
    }
    m_groups.emplace_back(group);
    return id;
}

CGroup* CGroupManager::FindOrCreateGroup(std::int64_t id)
{
    for (const auto& group : m_groups)
    {
        if (group->Id() == id)
        {
            return group.get();
        }
    }
    auto* group = new (std::nothrow) CGroup(id, 0, m_pInfo);
    if (group != nullptr)
    {
        m_groups.emplace_back(group);
    }
    return group;
}

void CGroupManager::RemoveGroup(std::int64_t id)
{
    auto found = std::find_if(m_groups.begin(), m_groups.end(),
                              [id](const auto& group) { return group->Id() == id; });
    if (found != m_groups.end())
    {
        m_groups.erase(found);
    }
}

bool CGroupManager::RemoveItem(std::int64_t itemId)
{
    for (const auto& group : m_groups)
    {
        if (group->RemoveItem(itemId))
        {
            return true;
        }
    }
    return false;
}

std::shared_ptr<CBaseItem> CGroupManager::FindByThreadItem(FerrymixSessionKind session,
                                                           std::int64_t threadItem) const
{
    if (threadItem == 0)
    {
        return nullptr;
    }
    const auto& index = m_pInfo->m_jobItems[session];
    auto found = index.find(threadItem);
    return found == index.end() ? nullptr : found->second->weak_from_this().lock();
}

std::shared_ptr<CWebBaseItem> CGroupManager::FindWebByThreadItem(std::int64_t threadItem) const
{
    if (threadItem == 0)
    {
        return nullptr;
    }
    auto found = m_pInfo->m_webJobItems.find(threadItem);
    return found == m_pInfo->m_webJobItems.end() ? nullptr : found->second->weak_from_this().lock();
}

bool CGroupManager::HoldsItem(const CWebBaseItem* item) const
{
    return std::any_of(m_groups.begin(), m_groups.end(),
                       [item](const auto& group) { return group->Holds(item); });
}

bool CGroupManager::HoldsItem(const CBaseItem* item) const
{
    return std::any_of(m_groups.begin(), m_groups.end(),
                       [item](const auto& group) { return group->Holds(item); });
}

void CGroupManager::StartAll()
{
    for (const auto& group : m_groups)
    {
        // A copy: starting an item may not change the list, but be safe.
        const auto items = group->Items();
        for (const auto& item : items)
        {
            item->StartNextStage();
        }
    }
}

bool CGroupManager::DeleteFinishedGroups()
{
    const auto before = m_groups.size();
    std::erase_if(m_groups, [](const auto& group) { return group->AllFinished(); });
    return m_groups.size() != before;
}

void CGroupManager::Estimate()
{
    CFerrymixInfo& info = *m_pInfo;
    Ledgerline::ILogger* logger = info.m_pLogger;
    const bool debug = logger != nullptr && logger->GetLogLevel() == 0;
    info.m_listTempPCTransfer.clear();
    info.m_listTempTranscoding.clear();
    info.m_listTempDeviceTransfer.clear();

    using Seconds = double (CBaseItem::*)();
    struct Queue
    {
        Queue(std::list<CBaseItem*>* l, Seconds s, const char16_t* t)
            : list(l), seconds(s), title(t)
        {
        }
        std::list<CBaseItem*>* list;
        Seconds seconds;
        const char16_t* title;
        double end = 0.0;
        std::list<CBaseItem*>::iterator cursor;
        CBaseItem* current = nullptr;
        double sum = 0.0;
    };
    Queue queues[3] = {
        {&info.m_listPCTransfer, &CBaseItem::GetPCTransferSeconds, u"listPCTransfer----"},
        {&info.m_listDeviceTransfer, &CBaseItem::GetDeviceTransferSeconds,
         u"listDeviceTransfer----"},
        {&info.m_listTranscoding, &CBaseItem::GetTranscodeSeconds, u"listTranscoding----"},
    };
    for (Queue& queue : queues)
    {
        if (logger != nullptr)
        {
            logger->Debug(queue.title);
        }
        for (CBaseItem* item : *queue.list)
        {
            const double seconds = (item->*queue.seconds)();
            queue.end += seconds;
            item->m_dQueueEnd = queue.end;
            item->m_dLaterEnd = 0.0;
            if (debug)
            {
                logger->Debug(u"Calculate Remaining Time:ID=%I64d, Remaining Time=%f",
                              item->ItemId(), seconds);
            }
        }
        queue.cursor = queue.list->begin();
    }
    enum
    {
        PC,
        Device,
        Transcode
    };
    // A later stage of an item chosen from queue `from` that waits in queue `to`.
    auto later = [&](CBaseItem* item, int from, int to, std::list<CBaseItem*>& scratch)
    {
        scratch.push_back(item);
        queues[to].end = std::max(queues[to].end, queues[from].sum) + (item->*queues[to].seconds)();
        item->m_dLaterEnd = queues[to].end;
    };
    for (;;)
    {
        for (Queue& queue : queues)
        {
            if (queue.current == nullptr && queue.cursor != queue.list->end())
            {
                queue.current = *queue.cursor;
                queue.sum += (queue.current->*queue.seconds)();
            }
        }
        int chosen = -1;
        for (int i = 0; i < 3; ++i)
        {
            if (queues[i].current != nullptr && (chosen < 0 || queues[i].sum < queues[chosen].sum))
            {
                chosen = i;
            }
        }
        if (chosen < 0)
        {
            break;
        }
        CBaseItem* item = queues[chosen].current;
        switch (chosen)
        {
        case PC:
            if (item->NeedsTranscoding())
            {
                later(item, PC, Transcode, info.m_listTempTranscoding);
            }
            if (item->NeedsDeviceTransfer())
            {
                later(item, PC, Device, info.m_listTempDeviceTransfer);
            }
            break;
        case Device:
            if (item->NeedsTranscoding())
            {
                later(item, Device, Transcode, info.m_listTempTranscoding);
            }
            if (item->NeedsPCTransfer())
            {
                later(item, Device, PC, info.m_listTempPCTransfer);
            }
            break;
        default:
            if (item->NeedsDeviceTransfer())
            {
                later(item, Transcode, Device, info.m_listTempDeviceTransfer);
            }
            if (item->NeedsPCTransfer())
            {
                later(item, Transcode, PC, info.m_listTempPCTransfer);
            }
            break;
        }
        ++queues[chosen].cursor;
        queues[chosen].current = nullptr;
    }
    if (logger != nullptr)
    {
        logger->Debug(u"listWebUpload----");
    }
    double web = 0.0;
    for (CWebBaseItem* item : info.m_listWebUpload)
    {
        const double seconds = item->GetUploadSeconds();
        web += seconds;
        item->m_dQueueEnd = web;
        item->m_dLaterEnd = 0.0;
        if (debug)
        {
            logger->Debug(u"Calculate Remaining Time:ID=%I64d, Remaining Time=%f", item->ItemId(),
                          seconds);
        }
    }
}

double CGroupManager::GroupRemaining(std::int64_t groupId) const
{
    if (groupId < 0)
    {
        return 0.0;
    }
    double result = 0.0;
    const CFerrymixInfo& info = *m_pInfo;
    auto take = [&](const auto* item)
    {
        if (item->GroupId() == groupId &&
            (item->m_dLaterEnd > result || item->m_dQueueEnd > result))
        {
            result = item->m_dLaterEnd > 0 ? item->m_dLaterEnd : item->m_dQueueEnd;
        }
    };
    const auto group = std::find_if(m_groups.begin(), m_groups.end(),
                                    [groupId](const auto& g) { return g->Id() == groupId; });
    if (group != m_groups.end() && (*group)->IsWeb())
    {
        for (const CWebBaseItem* item : info.m_listWebUpload)
        {
            take(item);
        }
        return result;
    }
    for (const std::list<CBaseItem*>* list :
         {&info.m_listTempPCTransfer, &info.m_listTempTranscoding, &info.m_listTempDeviceTransfer,
          &info.m_listPCTransfer, &info.m_listDeviceTransfer, &info.m_listTranscoding})
    {
        for (const CBaseItem* item : *list)
        {
            take(item);
        }
    }
    return result;
}

CGroupManager::Report CGroupManager::RemainingTime(bool forced)
{
    const DWORD now = platform::base::GetTickCount();
    if (!forced && now - m_dwLastReport < m_pInfo->m_dwTick)
    {
        return {};
    }
    m_dwLastReport = now;
    Estimate();
    Report report;
    for (const auto& group : m_groups)
    {
        if (group->Reports())
        {
            const auto seconds = static_cast<std::int64_t>(GroupRemaining(group->Id()));
            report.emplace_back(group->Id(), seconds);
            if (m_pInfo->m_pLogger != nullptr)
            {
                m_pInfo->m_pLogger->Debug(u"CGroup ID=%I64d, Remaining Time=%d s", group->Id(),
                                          static_cast<int>(seconds));
            }
        }
    }
    // The scratch queues serve this report only; emptied, they cost an item
    // that leaves no search.
    for (std::list<CBaseItem*>* scratch :
         {&m_pInfo->m_listTempPCTransfer, &m_pInfo->m_listTempTranscoding,
          &m_pInfo->m_listTempDeviceTransfer})
    {
        scratch->clear();
    }
    return report;
}
