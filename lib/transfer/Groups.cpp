/*
 * Keeps the items of a session in groups, from the checks on a new item to its withdrawal. An item
 * passes the path checks, the optional duplicate lookup, the factory and Init, in that order,
 * before its group lists it. A listed item starts at once when the session it needs is there;
 * StartAll starts the listed transfer items later. The manager owns the groups, searches them in
 * order for an item id, and asks the shared job index for the item behind a job.
 */
#include "lib/transfer/Groups.h"

#include "platform/base/case.h"
#include "platform/base/time.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <limits>
#include <new>

namespace
{
// Shared by all managers of the process, so two sessions do not hand out the same new id. NewGroup
// increments before it reads, so ids start at 1 and 0 stays free to mean failure.
std::atomic<std::int64_t> g_groupCounter{0};

// Looks only at the FERRYMIX_PATH characters of the field, so text must point at a whole field. A
// path of FERRYMIX_PATH - 1 characters plus its terminator still passes.
bool TooLong(const WCHAR* text)
{
    return std::find(text, text + FERRYMIX_PATH, u'\0') == text + FERRYMIX_PATH;
}
} // namespace

CGroup::CGroup(std::int64_t id, std::int32_t expected, CFerrymixInfo* info)
    : m_llId(id), m_pInfo(info), m_lExpected(expected)
{
    // A negative count must not reach the cast: -1 would become the largest size_t and the
    // reservation would fail.
    if (expected > 0)
    {
        m_items.Reserve(static_cast<std::size_t>(expected));
    }
    if (Ledgerline::ILogger* logger = m_pInfo->Logger())
    {
        logger->Info(u"CGroup::CGroup, ID= %I64d, ItemCount=%d", id, expected);
    }
}

CGroup::~CGroup()
{
    Ledgerline::ILogger* logger = m_pInfo->Logger();
    // Each item is taken off the list before Withdraw runs, newest first, so the group no longer
    // holds it by then; the local pointer keeps it alive through the call.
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
    // Counted before anything can refuse the item, since Reports compares this count with the
    // expected one: with 3 expected and 1 refused, the count still reaches 3 and the group is
    // reported.
    ++m_lAdded;
    // A path without its terminator inside its field is refused whole.
    if (TooLong(desc->wszSrcFullPath) || TooLong(desc->wszDesPath))
    {
        return 0;
    }
    Ledgerline::ILogger* logger = m_pInfo->Logger();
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
            IndexPaths();
            auto found = m_byPaths.find(PathsKey(desc->wszSrcFullPath, desc->wszDesPath));
            if (found != m_byPaths.end())
            {
                // Written only on a hit, so a caller that reads the flag has to clear it first.
                if (duplicate != nullptr)
                {
                    *duplicate = 1;
                }
                // The front is the earliest added item with these paths. It exists because
                // UnindexPaths drops a key along with its last item.
                return found->second.front()->ItemId();
            }
        }
        std::shared_ptr<CBaseItem> item =
            CreateTransferItem(desc->lDirection, m_pInfo, *desc, itemId, m_llId);
        if (!item)
        {
            return 0;
        }
        // An item whose paths did not fit has no place to go.
        if (!item->IsWhole() || !item->Init())
        {
            if (logger != nullptr)
            {
                logger->Error(u"AddItem::CBaseItem->Init Failed, ItemID =%I64d", itemId);
            }
            return 0;
        }
        m_items.Add(item);
        if (m_bPathsIndexed)
        {
            // The key comes from the item's own paths, not from the descriptor, because
            // UnindexPaths rebuilds it from the same two. If the keys differed, a raw pointer to a
            // removed item would stay in the index.
            m_byPaths[PathsKey(item->SourcePath(), item->DestinationPath())].push_back(item.get());
        }
        // Without the transcoding session the item just stays listed until StartAll.
        if (m_pInfo->ThreadManager().Has(enumFerrymixSession_Transcode))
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
    // Set even if the item is refused below, and never cleared. From here on RemoveItem and
    // AllFinished look only at the web items.
    m_bWeb = true;
    Ledgerline::ILogger* logger = m_pInfo->Logger();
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
        if (m_pInfo->ThreadManager().Has(enumFerrymixSession_Web))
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
    if (m_bWeb)
    {
        const std::shared_ptr<CWebBaseItem> item = m_webItems.TakeFirst(itemId);
        if (item)
        {
            item->Withdraw();
        }
        return item != nullptr;
    }
    const std::shared_ptr<CBaseItem> item = m_items.TakeFirst(itemId);
    if (!item)
    {
        return false;
    }
    // The index holds raw pointers, so the entry has to go while the item is still alive to give
    // its paths.
    UnindexPaths(*item);
    item->Withdraw();
    return true;
}

std::u16string CGroup::PathsKey(std::u16string_view source, std::u16string_view destination)
{
    std::u16string key = platform::base::FoldCase(source);
    // The null keeps the two halves apart, as no terminated path contains one: "a" with "bc" and
    // "ab" with "c" give different keys.
    key += u'\0';
    key += platform::base::FoldCase(destination);
    return key;
}

void CGroup::IndexPaths()
{
    if (m_bPathsIndexed)
    {
        return;
    }
    m_byPaths.reserve(std::max<std::size_t>(m_items.All().size(),
                                            static_cast<std::size_t>(std::max(m_lExpected, 0))));
    // Walking in the order added keeps the earliest item at the front of its key, which is the one
    // AddItem answers with.
    for (const auto& item : m_items.All())
    {
        m_byPaths[PathsKey(item->SourcePath(), item->DestinationPath())].push_back(item.get());
    }
    m_bPathsIndexed = true;
}

void CGroup::UnindexPaths(const CBaseItem& item)
{
    if (!m_bPathsIndexed)
    {
        return;
    }
    auto found = m_byPaths.find(PathsKey(item.SourcePath(), item.DestinationPath()));
    if (found == m_byPaths.end())
    {
        return;
    }
    // Erased by identity, as items added without the duplicate check may share a key.
    std::erase(found->second, &item);
    if (found->second.empty())
    {
        m_byPaths.erase(found);
    }
}

bool CGroup::AllFinished() const
{
    // A group still waiting for the items it was asked for stays, so that
    // it keeps its expected count (and so its reports) when they come.
    if (m_items.Empty() && m_webItems.Empty() && m_lAdded < m_lExpected)
    {
        return false;
    }
    // An empty list counts as finished. A group that expected 2 items and had both refused gets
    // here with a count of 2 and can be deleted.
    return m_bWeb ? m_webItems.AllFinished() : m_items.AllFinished();
}

CGroupManager::~CGroupManager()
{
    // Destroys the groups from the last to the first, an order the vector's own destructor does
    // not promise.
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
    // An unknown id gets a group that expects nothing, so it reports from the start and counts as
    // finished whenever it is empty.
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
    // Stops at the first group that had the id; an item with the same id in a later group stays.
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
    return m_pInfo->Jobs().Of(session).Find(threadItem);
}

std::shared_ptr<CWebBaseItem> CGroupManager::FindWebByThreadItem(std::int64_t threadItem) const
{
    return m_pInfo->Jobs().Uploads().Find(threadItem);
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

CGroupManager::Report CGroupManager::RemainingTime(bool forced)
{
    // The unsigned difference survives the wrap of the tick count: from 0xFFFFFF00 to 0x100 it is
    // 0x200, or 512 ms.
    const DWORD now = platform::base::GetTickCount();
    if (!forced && now - m_dwLastReport < m_pInfo->Tick())
    {
        return {};
    }
    // A forced report restarts the interval too.
    m_dwLastReport = now;
    CStageQueues& queues = m_pInfo->Queues();
    Ledgerline::ILogger* logger = m_pInfo->Logger();
    queues.Estimate(logger);
    Report report;
    for (const auto& group : m_groups)
    {
        // A group still being filled, say with 3 of 5 items added, is left out, as its seconds
        // would cover only a part.
        if (group->Reports())
        {
            const auto seconds =
                static_cast<std::int64_t>(queues.GroupRemaining(group->Id(), group->IsWeb()));
            report.emplace_back(group->Id(), seconds);
            if (logger != nullptr)
            {
                // The line's number is an int: a count past its range shows as its end.
                const int shown = static_cast<int>(std::clamp<std::int64_t>(
                    seconds, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
                logger->Debug(u"CGroup ID=%I64d, Remaining Time=%d s", group->Id(), shown);
            }
        }
    }
    // The later stages serve this report only; forgotten, they cost an item
    // that leaves no search.
    queues.ClearLaterStages();
    return report;
}
