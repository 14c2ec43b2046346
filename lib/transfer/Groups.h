#pragma once

// The groups of a transfer session and their remaining-time reports. A
// group holds the items a client adds under its id (items without one go to
// group 0); the manager finds the item behind each thread-manager event,
// deletes groups whose items have all finished and reports every group's
// seconds left from the estimate over the stage queues (StageQueues.h).
//
// No lock of its own: the session's lock covers every call. The report does
// not call the client: it hands back what to report, so that the session
// calls the client after it has let its lock go.

#include "lib/transfer/BaseItem.h"
#include "lib/transfer/FerrymixInfo.h"
#include "lib/transfer/WebItems.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The items of one group in the order added. An item is found by its client
// id (the first added with it, as ids may repeat) and by identity in
// constant time, and taken out from anywhere without moving the others.
// Costs a list node and an index entry per item.
template <class Item>
class CGroupItems
{
public:
    using List = std::list<std::shared_ptr<Item>>;

    CGroupItems() = default;
    CGroupItems(const CGroupItems&) = delete;
    CGroupItems& operator=(const CGroupItems&) = delete;

    const List& All() const { return m_items; }
    bool Empty() const { return m_items.empty(); }

    void Add(std::shared_ptr<Item> item)
    {
        const auto place = m_items.insert(m_items.end(), std::move(item));
        m_byId[(*place)->ItemId()].push_back(place);
        if (m_finished == m_items.end())
        {
            m_finished = place;
        }
    }

    // The first item added with that id, out of the group; null when none.
    std::shared_ptr<Item> TakeFirst(std::int64_t itemId)
    {
        auto found = m_byId.find(itemId);
        return found == m_byId.end() ? nullptr : Take(found, found->second.begin());
    }

    // The item added last, out of the group; null when the group is empty.
    std::shared_ptr<Item> TakeLast()
    {
        if (m_items.empty())
        {
            return nullptr;
        }
        auto found = m_byId.find(m_items.back()->ItemId());
        return Take(found, found->second.end() - 1);
    }

    // Of a live item: its id leads to its place.
    bool Holds(const Item* item) const
    {
        auto found = item == nullptr ? m_byId.end() : m_byId.find(item->ItemId());
        return found != m_byId.end() &&
               std::any_of(found->second.begin(), found->second.end(),
                           [item](const auto& place) { return place->get() == item; });
    }

    // True when every item has finished. An item never unfinishes, so each
    // check moves on from the first item the last one saw unfinished.
    bool AllFinished() const
    {
        while (m_finished != m_items.end() && (*m_finished)->IsFinished())
        {
            ++m_finished;
        }
        return m_finished == m_items.end();
    }

private:
    using Places = std::vector<typename List::iterator>;
    using Index = std::unordered_map<std::int64_t, Places>;

    std::shared_ptr<Item> Take(typename Index::iterator found, typename Places::iterator entry)
    {
        const typename List::iterator place = *entry;
        found->second.erase(entry);
        if (found->second.empty())
        {
            m_byId.erase(found);
        }
        if (m_finished == place)
        {
            ++m_finished;
        }
        std::shared_ptr<Item> item = std::move(*place);
        m_items.erase(place);
        return item;
    }

    List m_items;
    Index m_byId;
    mutable typename List::iterator m_finished = m_items.end();

public:
    // Room for the items a group was asked to hold.
    void Reserve(std::size_t count) { m_byId.reserve(count); }
};

class CGroup
{
public:
    CGroup(std::int64_t id, std::int32_t expected, CFerrymixInfo* info);
    virtual ~CGroup();
    CGroup(const CGroup&) = delete;
    CGroup& operator=(const CGroup&) = delete;

    // The item id, the duplicate's id, or 0 when no item was added.
    [[nodiscard]] std::int64_t AddItem(const TransferItemDesc* desc, std::int64_t itemId,
                                       bool checkDuplicate, std::int32_t* duplicate);
    std::int64_t AddWebItem(const WebUploadRequest* request, std::int64_t itemId,
                            std::int32_t kind);
    [[nodiscard]] bool RemoveItem(std::int64_t itemId);
    // True when every item has finished and the group waits for no more.
    bool AllFinished() const;
    // Whether the group's remaining time goes to the client.
    bool Reports() const { return m_lExpected <= 0 || m_lExpected == m_lAdded; }

    std::int64_t Id() const { return m_llId; }
    const CGroupItems<CBaseItem>::List& Items() const { return m_items.All(); }
    const CGroupItems<CWebBaseItem>::List& WebItems() const { return m_webItems.All(); }
    bool Holds(const CBaseItem* item) const { return m_items.Holds(item); }
    bool Holds(const CWebBaseItem* item) const { return m_webItems.Holds(item); }
    bool IsWeb() const { return m_bWeb; }

private:
    // The key of an item's source and destination, equal for exactly the
    // paths the duplicate check takes for the same (compared ignoring case).
    static std::u16string PathsKey(std::u16string_view source, std::u16string_view destination);
    // The items by that key, in the order added: made on the first check
    // that asks for it, then kept up as items come and go.
    void IndexPaths();
    void UnindexPaths(const CBaseItem& item);

    CGroupItems<CBaseItem> m_items;
    CGroupItems<CWebBaseItem> m_webItems;
    std::unordered_map<std::u16string, std::vector<const CBaseItem*>> m_byPaths;
    bool m_bPathsIndexed = false;
    bool m_bWeb = false;
    std::int64_t m_llId;
    CFerrymixInfo* m_pInfo;
    std::int32_t m_lExpected;
    std::int32_t m_lAdded = 0;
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
    // Whether a group still holds that live item (the caller keeps it alive).
    bool HoldsItem(const CBaseItem* item) const;
    bool HoldsItem(const CWebBaseItem* item) const;
    void StartAll();
    [[nodiscard]] bool DeleteFinishedGroups();

    // What a report tells the client: each group id and its seconds left.
    using Report = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Empty when throttled (less than Tick milliseconds since the last one).
    Report RemainingTime(bool forced);

private:
    std::vector<std::unique_ptr<CGroup>> m_groups;
    CFerrymixInfo* m_pInfo;
    DWORD m_dwLastReport = 0;
};
