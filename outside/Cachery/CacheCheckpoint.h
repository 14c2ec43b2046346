#pragma once

// Copies a cache database's write-ahead log back into the file on a thread
// of its own, with a connection of its own, so that the connection that
// writes (a refresh pass putting a large tree in) goes on meanwhile instead
// of waiting for the copy and its flushes to the disk.
//
// Guarantees: a passive checkpoint, which never waits for a writer or a
// reader and never blocks one; a request made while one runs gives one more
// run after it; the thread ends, and its connection closes, before the
// object goes. Not guaranteed: that a run copies every frame (frames a
// reader still needs stay; the next run takes them).

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace Cachery
{
class CBackgroundCheckpoint
{
public:
    explicit CBackgroundCheckpoint(std::filesystem::path file) : m_file(std::move(file)) {}
    ~CBackgroundCheckpoint();
    CBackgroundCheckpoint(const CBackgroundCheckpoint&) = delete;
    CBackgroundCheckpoint& operator=(const CBackgroundCheckpoint&) = delete;

    // Asks for a checkpoint soon; the thread starts at the first request.
    void Request();

private:
    void Work();

    const std::filesystem::path m_file;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bRequested = false;
    bool m_bStopping = false;
    std::thread m_worker;
};
} // namespace Cachery
