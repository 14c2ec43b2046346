#pragma once

// The owner of a sync as the sync window is: it queues the tasks, starts
// the manager and records the callback codes and the progress it reads.

#include "app/sync/SyncManager.h"
#include "platform/com/bstr.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engines_testing
{
class SyncOwner
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SyncOwner(std::vector<SyncTask> tasks)
    {
        m_manager.SetCallback(&SyncOwner::Callback, reinterpret_cast<std::uintptr_t>(this));
        for (const SyncTask& task : tasks)
        {
            EXPECT_TRUE(m_manager.AddTask(&task));
        }
    }
    ~SyncOwner() { EXPECT_TRUE(WaitFor(enumSyncCallback_SyncOver, std::chrono::seconds(120))); }

    CSyncManager& Manager() { return m_manager; }
    // Called with every code on the thread that reports it; set before Start.
    std::function<void(std::int32_t)> onCode;
    // The answer to a yes/no question (code 16); set before Start.
    BYTE yesNoAnswer = 1;
    // The last yes/no question asked, as onCode sees it.
    SyncQuestion lastQuestion;
    // The last notice (code 17), its names copied, as onCode sees it.
    std::int32_t noticeKind = 0;
    std::u16string noticeChosen;
    std::u16string noticeSynced;
    // Answers the note conversions (codes 13 and 14) as the sync window
    // does: the code and the text in, the text out (none: no answer).
    std::function<std::u16string(std::int32_t, std::u16string_view)> convertNote;
    void Start() { ASSERT_TRUE(m_manager.Start()); }
    bool WaitFor(std::int32_t code, std::chrono::seconds within = std::chrono::seconds(60))
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, within, [&] { return Seen(code); });
    }
    // When the code first came.
    Clock::time_point TimeOf(std::int32_t code)
    {
        std::lock_guard guard(m_lock);
        for (const auto& [seen, at] : m_codes)
        {
            if (seen == code)
            {
                return at;
            }
        }
        return Clock::time_point::max();
    }
    std::vector<double> Progress()
    {
        std::lock_guard guard(m_lock);
        return m_progress;
    }

private:
    bool Seen(std::int32_t code) const
    {
        for (const auto& entry : m_codes)
        {
            if (entry.first == code)
            {
                return true;
            }
        }
        return false;
    }
    static void Callback(std::uintptr_t user, std::int32_t code, std::intptr_t a, std::intptr_t b)
    {
        auto* self = reinterpret_cast<SyncOwner*>(user);
        if (code == enumSyncCallback_YesNo && a != 0 && b != 0)
        {
            const BYTE kind = *reinterpret_cast<const BYTE*>(a);
            self->lastQuestion = kind == enumSyncQuestion_EmptyPhone
                                     ? *reinterpret_cast<const SyncQuestion*>(a)
                                     : SyncQuestion{kind, 0};
            *reinterpret_cast<BYTE*>(b) = self->yesNoAnswer;
        }
        if (code == enumSyncCallback_Notice && a != 0)
        {
            const auto* notice = reinterpret_cast<const SyncNotice*>(a);
            self->noticeKind = notice->lKind;
            self->noticeChosen = notice->pszChosen ? notice->pszChosen : u"";
            self->noticeSynced = notice->pszSynced ? notice->pszSynced : u"";
        }
        if ((code == enumSyncCallback_RichToPlain || code == enumSyncCallback_PlainToRich) &&
            a != 0 && b != 0 && self->convertNote)
        {
            const std::u16string text =
                self->convertNote(code, reinterpret_cast<const char16_t*>(a));
            if (!text.empty())
            {
                *reinterpret_cast<BSTR*>(b) =
                    platform::com::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            }
        }
        double progress = -1;
        if (code == enumSyncCallback_Progress)
        {
            std::lock_guard managerGuard(self->m_manager.GetLock());
            if (CBaseSyncEngine* engine = self->m_manager.CurrentEngine())
            {
                progress = engine->GetProgress();
            }
        }
        if (self->onCode)
        {
            self->onCode(code);
        }
        std::lock_guard guard(self->m_lock);
        if (progress >= 0)
        {
            self->m_progress.push_back(progress);
        }
        self->m_codes.emplace_back(code, Clock::now());
        self->m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<std::int32_t, Clock::time_point>> m_codes;
    std::vector<double> m_progress;
    CSyncManager m_manager;
};
} // namespace engines_testing
