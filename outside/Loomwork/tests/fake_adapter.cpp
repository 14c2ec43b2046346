// An adapter library of the tests: it runs FakeJob records and tells what it
// saw through its events and FakeAdapter_Counts.

#include "outside/Loomwork/tests/fake_adapter.h"

#include "platform/base/export.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace
{
using Callback = std::int64_t (*)(DWORD userData, std::int32_t code, std::int64_t value,
                                  std::int64_t record);

// State of one fake session. The lock guards the cancelled flag; the fields above it are set in
// CreateSession and only read afterwards.
struct FakeSession
{
    Callback callback = nullptr;
    DWORD userData = 0;
    std::thread::id createThread;
    WCHAR parameter[32] = {};
    std::mutex lock;
    std::condition_variable wake;
    bool cancelled = false;
};

std::mutex g_countLock;
FakeCounts g_counts{};

// Sends one event and returns the client's answer. For a job value of 7 the callback gets 7 in the
// low word and -7 in the high one; the unsigned cast keeps a negative low word from spilling into
// the high word.
std::int64_t Report(FakeSession* session, std::int32_t code, const FakeJob* job)
{
    // Lives on the stack, so the address passed as the record is valid only until the callback
    // returns.
    FakeReport report{};
    report.value = job->value;
    report.onCreateThread = std::this_thread::get_id() == session->createThread ? 1 : 0;
    std::memcpy(report.jobText, job->text, sizeof(report.jobText));
    std::memcpy(report.parameter, session->parameter, sizeof(report.parameter));
    // The job's value in the low word, its negation in the high one.
    const std::int64_t value =
        static_cast<std::uint32_t>(job->value) | (static_cast<std::int64_t>(-job->value) << 32);
    return session->callback(session->userData, code, value,
                             reinterpret_cast<std::int64_t>(&report));
}

void WaitForCancel(FakeSession* session)
{
    std::unique_lock lock(session->lock);
    session->wake.wait(lock, [session] { return session->cancelled; });
    // Resetting the flag uses the cancel up, so the next wait needs one of its own. A cancel that
    // came before the wait ends it at once.
    session->cancelled = false;
}
} // namespace

CORVANA_EXPORT void* CreateSession(const WCHAR* parameter, Callback callback, DWORD userData)
{
    // A parameter such as "failure" makes creation fail before anything is counted, and
    // CLoomworkSession::Start then returns false.
    if (parameter != nullptr && std::u16string_view(parameter).starts_with(u"fail"))
    {
        return nullptr;
    }
    auto* session = new FakeSession();
    session->callback = callback;
    session->userData = userData;
    session->createThread = std::this_thread::get_id();
    if (parameter != nullptr)
    {
        std::u16string_view text(parameter);
        // At most 31 characters go into the zeroed array of 32, so the text stays terminated.
        text.copy(session->parameter, std::min<std::size_t>(text.size(), 31));
    }
    std::lock_guard guard(g_countLock);
    ++g_counts.created;
    return session;
}

CORVANA_EXPORT BOOL RunThread(void* handle, const FakeJob* job)
{
    auto* session = static_cast<FakeSession*>(handle);
    {
        std::lock_guard guard(g_countLock);
        ++g_counts.runs;
    }
    // A quiet job reports nothing, not even its start, and returns only once a cancel arrives.
    if (job->action == enumFakeAction_Quiet)
    {
        WaitForCancel(session);
        return TRUE;
    }
    // A blocking job reports FAKE_STARTED, FAKE_CANCELLED and FAKE_ENDED; a job that neither
    // blocks nor is quiet leaves out the middle one.
    Report(session, FAKE_STARTED, job);
    if (job->action == enumFakeAction_Block)
    {
        WaitForCancel(session);
        Report(session, FAKE_CANCELLED, job);
    }
    Report(session, FAKE_ENDED, job);
    return TRUE;
}

CORVANA_EXPORT BOOL CancelSession(void* handle)
{
    auto* session = static_cast<FakeSession*>(handle);
    {
        // The cancel may come from another thread while RunThread waits, so the flag is set under
        // the lock that the wait uses.
        std::lock_guard guard(session->lock);
        session->cancelled = true;
    }
    session->wake.notify_all();
    return TRUE;
}

CORVANA_EXPORT void DestroySession(void* handle)
{
    auto* session = static_cast<FakeSession*>(handle);
    {
        std::lock_guard guard(g_countLock);
        ++g_counts.destroyed;
        // Compared before the delete below; when this count equals destroyed, every session ended
        // on the thread that made it.
        if (session != nullptr && session->createThread == std::this_thread::get_id())
        {
            ++g_counts.destroyedOnCreateThread;
        }
    }
    delete session;
}

CORVANA_EXPORT FakeCounts FakeAdapter_Counts()
{
    std::lock_guard guard(g_countLock);
    return g_counts;
}
