#pragma once

// The stage queues of a transfer session and the remaining-time estimate
// over them. Each of the PC-transfer, transcoding and device sessions of
// the thread manager has a queue of the items whose job waits or runs
// there, in queue order; the uploads have one of their own. An item joins a
// queue when it queues a job, keeps the place it took and gives it back
// when the job ends, when it is withdrawn or when it goes, so nothing here
// searches. The queues hold their items; they do not own them.
//
// The estimate models the three sessions as queues that run side by side,
// one job at a time: an item's later stage waits both for its first stage
// and for its own queue to be free. It writes each queued item's completion
// times into the item and keeps the later stages it found for the report
// that asked.
//
// No lock of its own: the session's lock covers every call.

#include "lib/transfer/ThreadManagerLink.h"
#include "platform/logging/ledgerline.h"

#include <cstdint>
#include <list>

class CBaseItem;
class CWebBaseItem;

template <class Item>
class CStageQueue
{
public:
    using Items = std::list<Item*>;
    using Place = typename Items::iterator;

    Place Join(Item* item) { return m_items.insert(m_items.end(), item); }
    void Leave(Place place) { m_items.erase(place); }
    const Items& All() const { return m_items; }

private:
    Items m_items;
};

class CStageQueues
{
public:
    CStageQueues() = default;
    CStageQueues(const CStageQueues&) = delete;
    CStageQueues& operator=(const CStageQueues&) = delete;

    // The queue of a thread-manager session; null for the web-access one,
    // whose uploads wait in Uploads().
    CStageQueue<CBaseItem>* Of(FerrymixSessionKind session);
    CStageQueue<CWebBaseItem>& Uploads() { return m_uploads; }
    const CStageQueue<CWebBaseItem>& Uploads() const { return m_uploads; }

    // Writes every queued item's completion times, in seconds from now.
    void Estimate(Ledgerline::ILogger* logger);
    // A group's seconds left as the last estimate found them (over the
    // uploads for a web group); 0 for a group id below 0.
    double GroupRemaining(std::int64_t groupId, bool web) const;
    // Forgets the later stages the last estimate found.
    void ClearLaterStages();

private:
    CStageQueue<CBaseItem> m_pcTransfer;
    CStageQueue<CBaseItem> m_transcoding;
    CStageQueue<CBaseItem> m_deviceTransfer;
    CStageQueue<CWebBaseItem> m_uploads;
    // The later stages the estimate found, per queue they wait in.
    std::list<CBaseItem*> m_laterPCTransfer;
    std::list<CBaseItem*> m_laterTranscoding;
    std::list<CBaseItem*> m_laterDeviceTransfer;
};
