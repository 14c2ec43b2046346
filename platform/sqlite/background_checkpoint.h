#pragma once

// Folds a database's write-ahead log back into the file on a thread of its
// own, with a connection of its own, so that the connection that writes (a
// sync's rows, a refresh putting a large tree in) goes on meanwhile instead
// of waiting for the copy and its flushes to the disk.
//
// Attached to a connection it takes the place of SQLite's automatic
// checkpoint: a commit that leaves the log at the mark or more asks the
// thread for a checkpoint; should that fall behind (its connection could not
// open, a reader holds old frames), the commit that finds the log at four
// times the mark folds it itself, as SQLite's own checkpoint would.
//
// Guarantees: a passive checkpoint, which never waits for a writer or a
// reader and never blocks one; a request made while one runs gives one more
// run after it; the thread ends, and its connection closes, before the
// object goes, so the writer's connection, closed after it as the last one,
// folds the rest back and removes the log. Not guaranteed: that a run copies
// every frame (frames a reader still needs stay; the next run takes them).
// The connection it is attached to must outlive its attachment and is used
// from one thread at a time.

#include "platform/base/export.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

struct sqlite3;

CORVANA_PLATFORM_API_BEGIN

namespace platform::sqlite
{
class BackgroundCheckpoint
{
public:
    BackgroundCheckpoint(std::filesystem::path file, int markPages)
        : m_file(std::move(file)), m_nMarkPages(markPages)
    {
    }
    ~BackgroundCheckpoint();
    BackgroundCheckpoint(const BackgroundCheckpoint&) = delete;
    BackgroundCheckpoint& operator=(const BackgroundCheckpoint&) = delete;

    // Becomes the connection's log hook, in place of SQLite's automatic
    // checkpoint.
    void Attach(sqlite3* db);

    // Asks for a checkpoint soon; the thread starts at the first request.
    void Request();

private:
    static int OnCommit(void* checkpoint, sqlite3* db, const char* name, int pages);
    void Work();

    const std::filesystem::path m_file;
    const int m_nMarkPages;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bRequested = false;
    bool m_bStopping = false;
    std::thread m_worker;
};
} // namespace platform::sqlite

CORVANA_PLATFORM_API_END
