/*
 * Collects log lines in memory and lets a single thread move them into the open database. Write
 * appends under m_lock; Run takes the whole queue at once and stores it with the lock released.
 * Open and Close both pass through StopWriter, which joins the old thread before the database is
 * replaced or closed.
 */
#include "outside/Tallybook/LogBook.h"

#include "platform/base/time.h"

#include <cstdio>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace Tallybook
{
namespace
{
std::string LocalTimeText()
{
    const SYSTEMTIME now = platform::base::GetLocalTime();
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

// Stores what is queued when the process ends or the library is unloaded.
struct CCloseAtEnd
{
    ~CCloseAtEnd() { CLogBook::Instance().Close(); }
} g_closeAtEnd;
} // namespace

CLogBook*& CLogBook::Pointer()
{
    // The initialiser runs once, so the fork handler is registered once, together with the first
    // book.
    static CLogBook* book = []
    {
        pthread_atfork(nullptr, nullptr, &CLogBook::StartAfterFork);
        return new CLogBook(nullptr);
    }();
    return book;
}

CLogBook& CLogBook::Instance()
{
    return *Pointer();
}

void CLogBook::StartAfterFork()
{
    // The parent's writer, database and queued lines stay the parent's.
    CLogBook*& book = Pointer();
    // The old book is kept, not deleted: destroying its joinable std::thread would end the child,
    // and its mutexes may have been locked by threads that do not exist here.
    book = new CLogBook(book);
}

bool CLogBook::Open(const std::string& utf8Path, const std::string& userName,
                    const std::string& password)
{
    std::lock_guard<std::mutex> opening(m_openLock);
    StopWriter(State::Waiting);
    // Runs without m_lock, so callers of Write can go on queueing while the password is hashed.
    std::unique_ptr<CLogDatabase> database = CLogDatabase::Open(utf8Path, userName, password);
    std::lock_guard<std::mutex> guard(m_lock);
    if (database != nullptr)
    {
        try
        {
            m_pDatabase = std::move(database);
            // The new thread blocks on m_lock until this function returns, so it starts with the
            // state already set.
            m_pWriter = std::make_unique<std::thread>(&CLogBook::Run, this);
            m_state = State::Open;
            return true;
        }
        catch (const std::system_error&)
        {
            m_pDatabase.reset();
        }
    }
    m_state = State::Closed;
    m_queue.clear();
    m_nQueuedBytes = 0;
    m_room.notify_all();
    return false;
}

void CLogBook::Close()
{
    std::lock_guard<std::mutex> opening(m_openLock);
    StopWriter(State::Closed);
}

void CLogBook::StopWriter(State next)
{
    // Moved out under the lock but joined without it: Run needs m_lock to take the last lines, and
    // joining while holding it would deadlock.
    std::unique_ptr<std::thread> writer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_state = next;
        m_bStop = true;
        writer = std::move(m_pWriter);
    }
    m_wake.notify_one();
    m_room.notify_all();
    if (writer != nullptr)
    {
        writer->join();
    }
    // Declared before the guard and so destroyed after it, which closes the database with m_lock
    // already released.
    std::unique_ptr<CLogDatabase> closing;
    std::lock_guard<std::mutex> guard(m_lock);
    m_bStop = false;
    closing = std::move(m_pDatabase);
    if (next == State::Closed)
    {
        m_queue.clear(); // lines of a first InitLog that never came
        m_nQueuedBytes = 0;
    }
}

bool CLogBook::Write(INT code, std::u16string_view text, INT category, INT severity)
{
    CLogLine line{LocalTimeText(), getpid(), code, category, severity, std::u16string(text)};
    const std::size_t bytes = sizeof line + text.size() * sizeof(char16_t);
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;)
    {
        if (m_state == State::Closed)
        {
            return false;
        }
        // An empty queue takes a line of any size; one larger than the limit would otherwise wait
        // forever.
        if (m_queue.empty() || m_nQueuedBytes + bytes <= kMaxQueuedBytes)
        {
            break;
        }
        if (m_state == State::Waiting)
        {
            return false; // nobody to make room
        }
        m_room.wait(lock);
    }
    // The writer sleeps only on an empty queue, so the line that ends the emptiness is the one
    // that must wake it.
    const bool wake = m_queue.empty();
    m_queue.push_back(std::move(line));
    m_nQueuedBytes += bytes;
    lock.unlock();
    if (wake)
    {
        m_wake.notify_one();
    }
    return true;
}

void CLogBook::Run()
{
    std::vector<CLogLine> batch;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;)
    {
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_bStop; });
        if (m_queue.empty())
        {
            return; // told to stop, and every line stored
        }
        // The swap also hands the queue the cleared batch's memory for reuse.
        batch.swap(m_queue);
        m_nQueuedBytes = 0;
        lock.unlock();
        m_room.notify_all();
        m_pDatabase->Write(batch);
        batch.clear();
        lock.lock();
    }
}
} // namespace Tallybook
