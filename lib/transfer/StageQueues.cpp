/*
 * Holds the waiting items by stage and estimates when their work will be done. Estimate first
 * totals each queue on its own, then replays the three transfer queues side by side to place the
 * later stages of each item behind the work already waiting there. It leaves the resulting ends,
 * in seconds from now, in the items themselves, where GroupRemaining reads them. GroupRemaining
 * computes no times, so its answer is as fresh as the last Estimate.
 */
#include "lib/transfer/StageQueues.h"

#include "lib/transfer/BaseItem.h"
#include "lib/transfer/WebItems.h"

#include <algorithm>

// Gives null for any other session kind, web uploads included, as their queue holds a different
// item type; callers must check.
CStageQueue<CBaseItem>* CStageQueues::Of(FerrymixSessionKind session)
{
    switch (session)
    {
    case enumFerrymixSession_Transcode:
        return &m_transcoding;
    case enumFerrymixSession_Device:
        return &m_deviceTransfer;
    case enumFerrymixSession_PCTransfer:
        return &m_pcTransfer;
    default:
        return nullptr;
    }
}

void CStageQueues::ClearLaterStages()
{
    // These lists hold plain pointers to items of the main queues, so entries of an earlier pass
    // must not linger.
    m_laterPCTransfer.clear();
    m_laterTranscoding.clear();
    m_laterDeviceTransfer.clear();
}

void CStageQueues::Estimate(Ledgerline::ILogger* logger)
{
    const bool debug = logger != nullptr && logger->GetLogLevel() == 0;
    ClearLaterStages();

    using Seconds = double (CBaseItem::*)();
    // `end` is when the whole queue runs dry and grows as later stages are added; `sum` is when
    // `current` leaves the queue, counting the queue's own items alone.
    struct Queue
    {
        Queue(const std::list<CBaseItem*>* l, Seconds s, const char16_t* t)
            : list(l), seconds(s), title(t)
        {
        }
        const std::list<CBaseItem*>* list;
        Seconds seconds;
        const char16_t* title;
        double end = 0.0;
        std::list<CBaseItem*>::const_iterator cursor;
        CBaseItem* current = nullptr;
        double sum = 0.0;
    };
    Queue queues[3] = {
        {&m_pcTransfer.All(), &CBaseItem::GetPCTransferSeconds, u"listPCTransfer----"},
        {&m_deviceTransfer.All(), &CBaseItem::GetDeviceTransferSeconds, u"listDeviceTransfer----"},
        {&m_transcoding.All(), &CBaseItem::GetTranscodeSeconds, u"listTranscoding----"},
    };
    // All three totals must be complete before the replay, because a later stage lines up behind
    // everything already waiting in its queue. Items of 10 and 5 seconds get the ends 10 and 15.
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
    auto later = [](CBaseItem* item, const Queue& from, Queue& to, std::list<CBaseItem*>& scratch)
    {
        scratch.push_back(item);
        const double seconds = (item->*to.seconds)();
        // The stage starts when both its queue is free and the item has left the queue it waits
        // in. If the queue is free at 40, the item leaves at 55 and needs 10 seconds, it ends at
        // 65; the next one cannot start before that.
        to.end = std::max(to.end, from.sum) + seconds;
        item->m_dLaterEnd = to.end;
    };
    for (;;)
    {
        // Only a queue whose head was just used up draws a new one, so `sum` takes in each item
        // once.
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
            // The head that finishes first goes first, as it is the first to reach its next queue.
            // On a tie the strict comparison keeps the lower index: PC, then device, then
            // transcoding.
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
                later(item, queues[PC], queues[Transcode], m_laterTranscoding);
            }
            if (item->NeedsDeviceTransfer())
            {
                later(item, queues[PC], queues[Device], m_laterDeviceTransfer);
            }
            break;
        case Device:
            if (item->NeedsTranscoding())
            {
                later(item, queues[Device], queues[Transcode], m_laterTranscoding);
            }
            if (item->NeedsPCTransfer())
            {
                later(item, queues[Device], queues[PC], m_laterPCTransfer);
            }
            break;
        default:
            if (item->NeedsDeviceTransfer())
            {
                later(item, queues[Transcode], queues[Device], m_laterDeviceTransfer);
            }
            if (item->NeedsPCTransfer())
            {
                later(item, queues[Transcode], queues[PC], m_laterPCTransfer);
            }
            break;
        }
        // Only the chosen queue moves on; the other two keep their heads and sums for the next
        // round.
        ++queues[chosen].cursor;
        queues[chosen].current = nullptr;
    }
    if (logger != nullptr)
    {
        logger->Debug(u"listWebUpload----");
    }
    // Uploads have no later stage, so a running total is enough; the later end is still zeroed, as
    // GroupRemaining looks at both.
    double web = 0.0;
    for (CWebBaseItem* item : m_uploads.All())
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

double CStageQueues::GroupRemaining(std::int64_t groupId, bool web) const
{
    // A negative id stands for no group, so nothing remains.
    if (groupId < 0)
    {
        return 0.0;
    }
    double result = 0.0;
    auto take = [&](const auto* item)
    {
        if (item->GroupId() == groupId &&
            (item->m_dLaterEnd > result || item->m_dQueueEnd > result))
        {
            // A later end starts from the queue end of the same item, so it is the one that counts
            // when set. Items with ends 30 and none, then 20 and 45, give 45.
            result = item->m_dLaterEnd > 0 ? item->m_dLaterEnd : item->m_dQueueEnd;
        }
    };
    if (web)
    {
        for (const CWebBaseItem* item : m_uploads.All())
        {
            take(item);
        }
        return result;
    }
    // An item with a later stage is met more than once; that does no harm, as the largest end is
    // kept, not a sum.
    for (const std::list<CBaseItem*>* list :
         {&m_laterPCTransfer, &m_laterTranscoding, &m_laterDeviceTransfer, &m_pcTransfer.All(),
          &m_deviceTransfer.All(), &m_transcoding.All()})
    {
        for (const CBaseItem* item : *list)
        {
            take(item);
        }
    }
    return result;
}
