// A stand-in for the album sync engine, loaded by name from a test's own
// program folder: it reports what the media sync must handle without
// syncing anything. TIDEWELL_STANDIN=silent: Prepare is accepted and
// nothing is ever reported (until a Cancel). Otherwise Prepare reports
// PREPARECOMPLETED and Start COMPLETED, each from a thread of its own, and
// three failed files are listed: music counted three times, a photo, and
// music counted once (a count of 0).

#include "lib/albumsync/TidewellExports.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
struct Session
{
    AlbumSyncCallback callback = nullptr;
    std::uintptr_t user = 0;
    std::mutex lock;
    std::vector<std::thread> threads;

    void Later(std::int32_t event)
    {
        std::lock_guard guard(lock);
        threads.emplace_back(
            [this, event]
            {
                if (callback)
                {
                    callback(user, event, 0, 0, 0);
                }
            });
    }
};

bool Silent()
{
    const char* mode = std::getenv("TIDEWELL_STANDIN");
    return mode != nullptr && std::string_view(mode) == "silent";
}

void Fill(AlbumSyncFailedFile* file, const char16_t* path, std::int32_t kind, std::int32_t copies)
{
    std::memset(file, 0, sizeof *file);
    std::char_traits<char16_t>::copy(file->wszFile, path, std::char_traits<char16_t>::length(path));
    file->lMediaKind = kind;
    file->lSide = 2;
    file->lResult = DAERR_TIDEWELL_DEVICEINVALID;
    file->lCopies = copies;
}
} // namespace

HTidewell NTidewell_Create(const AlbumSyncInfo* info)
{
    if (info == nullptr || info->hDevice == nullptr || info->wszProfileID[0] == 0)
    {
        return nullptr;
    }
    return new Session;
}

std::int32_t NTidewell_SetCallback(HTidewell handle, AlbumSyncCallback callback,
                                   std::uintptr_t userData)
{
    auto* session = static_cast<Session*>(handle);
    session->callback = callback;
    session->user = userData;
    return 0;
}

std::int32_t NTidewell_SetProperty(HTidewell, std::int32_t, const void*)
{
    return 0;
}

std::int32_t NTidewell_GetProperty(HTidewell, std::int32_t id, std::int32_t* value, void* out)
{
    if (id == enumTidewellQuery_Report)
    {
        std::memset(out, 0, sizeof(AlbumSyncReport));
        return 0;
    }
    if (id == enumTidewellQuery_FailedCount)
    {
        *static_cast<std::int32_t*>(out) = Silent() ? 0 : 3;
        return 0;
    }
    if (id == enumTidewellQuery_FailedFile && value != nullptr)
    {
        auto* file = static_cast<AlbumSyncFailedFile*>(out);
        switch (*value)
        {
        case 0:
            Fill(file, u"/music/thrice.mp3", 1, 3);
            return 0;
        case 1:
            Fill(file, u"/photo/one.jpg", 0, 1);
            return 0;
        case 2:
            Fill(file, u"/music/once.mp3", 1, 0);
            return 0;
        default:
            return DAERR_TIDEWELL_FAILED;
        }
    }
    return DAERR_TIDEWELL_UNSUPPORTED;
}

std::int32_t NTidewell_Prepare(HTidewell handle)
{
    if (!Silent())
    {
        static_cast<Session*>(handle)->Later(DA_EVENT_TIDEWELL_PREPARECOMPLETED);
    }
    return 0;
}

std::int32_t NTidewell_Start(HTidewell handle)
{
    static_cast<Session*>(handle)->Later(DA_EVENT_TIDEWELL_COMPLETED);
    return 0;
}

std::int32_t NTidewell_Cancel(HTidewell handle)
{
    static_cast<Session*>(handle)->Later(DA_EVENT_TIDEWELL_CANCELCOMPLETED);
    return 0;
}

void NTidewell_Destroy(HTidewell handle)
{
    auto* session = static_cast<Session*>(handle);
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(session->lock);
        threads.swap(session->threads);
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    delete session;
}
