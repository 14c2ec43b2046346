#pragma once

// Which item queued each job of the thread manager, per session, so that
// the events of a job find their item in constant time; and the same for
// the uploads of the web items. An item keeps its own entries: it adds one
// when it queues a job and drops it when the job ends, when it is withdrawn
// and when it goes. A job the index does not hold finds nothing; a found
// item is handed out as an owner, so it outlives its group's letting go of
// it while the caller still uses it.
//
// No lock of its own: the session's lock covers every call.

#include "lib/transfer/ThreadManagerLink.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

template <class Item>
class CJobMap
{
public:
    // Job 0 is no job: nothing is kept for it.
    void Set(std::int64_t job, Item* item)
    {
        if (job != 0)
        {
            m_items[job] = item;
        }
    }
    // Only the item that holds the entry drops it.
    void Drop(std::int64_t job, const Item* item)
    {
        auto found = m_items.find(job);
        if (found != m_items.end() && found->second == item)
        {
            m_items.erase(found);
        }
    }
    // The item of the job while it lives; null when none.
    std::shared_ptr<Item> Find(std::int64_t job) const
    {
        auto found = job == 0 ? m_items.end() : m_items.find(job);
        return found == m_items.end() ? nullptr : found->second->weak_from_this().lock();
    }
    bool Empty() const { return m_items.empty(); }

private:
    std::unordered_map<std::int64_t, Item*> m_items;
};

class CBaseItem;
class CWebBaseItem;

class CJobIndex
{
public:
    CJobIndex() = default;
    CJobIndex(const CJobIndex&) = delete;
    CJobIndex& operator=(const CJobIndex&) = delete;

    // The jobs of one of the transcoding, device and PC-transfer sessions.
    CJobMap<CBaseItem>& Of(FerrymixSessionKind session) { return m_jobs[session]; }
    const CJobMap<CBaseItem>& Of(FerrymixSessionKind session) const { return m_jobs[session]; }
    CJobMap<CWebBaseItem>& Uploads() { return m_uploads; }
    const CJobMap<CWebBaseItem>& Uploads() const { return m_uploads; }

private:
    CJobMap<CBaseItem> m_jobs[enumFerrymixSession_Count];
    CJobMap<CWebBaseItem> m_uploads;
};
