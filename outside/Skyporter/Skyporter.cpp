// The web-access plug-in: one upload per job on the thread manager's worker.

#include "outside/Skyporter/Skyporter.h"

#include "outside/Skyporter/UploadProgress.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/handle_table.h"
#include "platform/base/text.h"
#include "platform/config/profile.h"
#include "platform/fs/paths.h"
#include "platform/logging/export_guard.h"
#include "platform/sync/thread_checker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace
{
using platform::logging::GuardExport;

// The thread manager runs a session's uploads one after the other on the
// session's worker; a cancel comes from any thread.
struct SkyporterSession
{
    // Both are set before the session enters the table and not changed afterwards, so the worker
    // reads them without a lock.
    SkyporterCallback callback = nullptr;
    std::uintptr_t userData = 0;
    // Set by a cancel, cleared when an upload ends: a cancel that comes
    // before an upload starts is meant for it.
    std::atomic<bool> cancelled{false};
    platform::sync::ThreadChecker worker;
};

// Built on first use and shared by the exports. Find hands out a shared_ptr, so a caller keeps its
// session alive even after DestroySession has taken the handle out.
platform::base::HandleTable<void*, SkyporterSession>& Sessions()
{
    static platform::base::HandleTable<void*, SkyporterSession> table(0x5C000);
    return table;
}

// Seconds without a byte moving either way (the body, or the answer to it)
// after which an upload fails: "DUdazoVodiv.ini" [WebAccess] "StallTimeout"
// in the program folder, read for each upload.
long StallTimeoutSeconds()
{
    const std::string file = (platform::fs::ProgramFolder() / "DUdazoVodiv.ini").string();
    const auto seconds = static_cast<long>(
        platform::config::GetPrivateProfileInt("WebAccess", "StallTimeout", 120, file.c_str()));
    // Zero would switch libcurl's stall check off altogether, so zero and negative settings fall
    // back to 120.
    return seconds > 0 ? seconds : 120;
}

// The position is the site number that GetSpeed takes: myhalden is 0 and flickr is 4.
constexpr const char16_t* kSites[] = {u"myhalden", u"myspace", u"youtube", u"facebook", u"flickr"};
// Written by the workers and read through GetSpeed from other threads, hence atomic. Being static,
// the entries start at 0.
std::atomic<ULONG> g_speed[std::size(kSites)];

// Compares without regard to case, so "Flickr" gives 4. A name that matches no entry gives 0, the
// number of the first site.
int SiteNumber(const WCHAR* name)
{
    // The search stops after the field's 64 units, so a name that fills it without a terminator is
    // still read within bounds.
    const std::u16string_view text(name, std::find(name, name + 64, u'\0') - name);
    for (std::size_t i = 0; i < std::size(kSites); ++i)
    {
        if (platform::base::EqualsAsciiNoCase(text, kSites[i]))
        {
            return static_cast<int>(i);
        }
    }
    return 0;
}

// Copies up to the first zero, or the whole field when it has none.
std::u16string Field(const WCHAR* text, std::size_t size)
{
    return std::u16string(text, std::find(text, text + size, u'\0'));
}

struct CloseFile
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The state of one upload, living on RunUpload's stack and passed to libcurl's callbacks as their
// user pointer. The record in it is the one whose address the session's callback gets, so that
// address is valid only while RunUpload runs.
struct Upload
{
    SkyporterSession* session;
    WebUploadProgress progress{};
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    // Borrowed: the unique_ptr in RunUpload closes it.
    std::FILE* file = nullptr;
    // What the callback threw inside libcurl's transfer, to go on once
    // libcurl is out of the way.
    std::exception_ptr thrown{};

    // Refreshes the record's counts from the 64-bit ones before each event. Progress events pass
    // the record's address as the value too; the others pass 0 there.
    std::int64_t Report(std::int32_t code)
    {
        PutUploadCounts(progress, done, total);
        return session->callback(
            session->userData, code,
            code == WEB_EVENT_PROGRESS ? reinterpret_cast<std::int64_t>(&progress) : 0,
            reinterpret_cast<std::int64_t>(&progress));
    }
};

// Stops the body as soon as a cancel is seen. Progress makes the same check for the times when no
// body is being read, such as the wait for the answer.
std::size_t ReadBody(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    if (upload->session->cancelled.load())
    {
        return CURL_READFUNC_ABORT;
    }
    return std::fread(buffer, size, count, upload->file);
}

// Claims the whole block as handled; a smaller number would make libcurl fail the transfer, and
// with no callback the answer would go to standard output.
std::size_t IgnoreBody(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

// No exception may cross libcurl: the transfer stops instead, and the
// exception goes on when curl_easy_perform has returned.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) noexcept
{
    auto* upload = static_cast<Upload*>(user);
    if (upload->session->cancelled.load())
    {
        return 1;
    }
    const auto done = static_cast<std::uint64_t>(std::max<curl_off_t>(sent, 0));
    // libcurl calls this again and again even when nothing moves, so only a changed count is
    // reported. A first call with 0 sent equals the initial count and stays silent.
    if (done != upload->done)
    {
        upload->done = done;
        try
        {
            upload->Report(WEB_EVENT_PROGRESS);
        }
        catch (...)
        {
            // Keeps the exception for Send to throw again; the nonzero return makes libcurl give
            // up the transfer.
            upload->thrown = std::current_exception();
            return 1;
        }
    }
    return 0;
}

// 0 uploaded, 1 failed, 2 cancelled.
[[nodiscard]] std::int32_t Send(Upload& upload, const std::string& url)
{
    // Catches a cancel made before the upload or from the started event, before any connection is
    // opened.
    if (upload.session->cancelled.load())
    {
        return 2;
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
    {
        return 1;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload.total));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &IgnoreBody);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &upload);
    // Uploads run on worker threads, where libcurl's signal-based time-outs must not be used.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops taking the body, or takes it and never answers,
    // would hold this upload and every one queued behind it.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with the limit above: less than 1 byte per second over this many seconds ends the
    // transfer with an error, which becomes result 1.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, StallTimeoutSeconds());
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Comes after the cleanup, so the curl handle is freed on this path as well.
    if (upload.thrown)
    {
        std::rethrow_exception(upload.thrown);
    }
    // Stays 0 when no answer came. It is stored ahead of the cancel check, so a cancelled upload
    // can still show a status.
    upload.progress.lHttpStatus = static_cast<std::int32_t>(status);
    // Tested before the curl code, because a cancel makes libcurl return an error that would
    // otherwise count as a failure. It also wins over a 2xx answer that came in just before.
    if (upload.session->cancelled.load())
    {
        return 2;
    }
    // libcurl treats an HTTP error answer as a completed transfer, so the status is tested too:
    // 201 gives 0, while 500 gives 1.
    return code == CURLE_OK && status >= 200 && status < 300 ? 0 : 1;
}

// Reports started, opens the file, sends it, stores the speed, then clears the cancel and reports
// ended. Started comes before the file is looked at, so a missing file still gives both events,
// and the started record shows 0 of 0 bytes.
[[nodiscard]] std::int32_t RunUpload(SkyporterSession* session, const WebUploadRequest& request)
{
    Upload upload{session};
    const std::u16string local = Field(request.szLocal, std::size(request.szLocal));
    // A path too long for the record is left out of it, not cut.
    static_cast<void>(
        platform::base::CopyWhole(upload.progress.szLocal, std::u16string_view(local)));
    upload.Report(WEB_EVENT_STARTED);
    const std::string url =
        platform::base::Utf16ToUtf8(Field(request.szUrl, std::size(request.szUrl)));
    const std::filesystem::path path = platform::fs::PathFromWide(local);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // An error from file_size skips the open; the null file then leaves the result at 1 without
    // calling Send.
    const std::unique_ptr<std::FILE, CloseFile> file(ec ? nullptr : std::fopen(path.c_str(), "rb"));
    upload.file = file.get();
    std::int32_t result = 1;
    const auto started = std::chrono::steady_clock::now();
    if (upload.file != nullptr)
    {
        upload.total = static_cast<std::uint64_t>(size);
        result = Send(upload, url);
    }
    if (result == 0)
    {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // An empty file or an unmeasurable time leaves the site's previous speed in place.
        if (seconds > 0 && upload.total > 0)
        {
            // Bytes per second: 300,000 bytes in half a second store 600,000. The cap comes before
            // the cast because converting a double that is out of range is undefined.
            g_speed[SiteNumber(request.szSiteId)] = static_cast<ULONG>(
                std::min(static_cast<double>(upload.total) / seconds, 4294967295.0));
        }
    }
    upload.progress.lResult = result;
    // Cleared before the ended event, so a cancel made from that event's handler or later counts
    // for the next upload.
    session->cancelled = false;
    upload.Report(WEB_EVENT_ENDED);
    return result;
}
} // namespace

CORVANA_EXPORT void* CreateSession(const void*, SkyporterCallback callback, std::uintptr_t userData)
{
    return GuardExport("CreateSession", static_cast<void*>(nullptr),
                       [&]() -> void*
                       {
                           if (callback == nullptr)
                           {
                               return nullptr;
                           }
                           // A static local, so concurrent first calls initialise libcurl just
                           // once. The result is kept: after a failure every later call returns
                           // null too.
                           static const CURLcode initialised =
                               curl_global_init(CURL_GLOBAL_DEFAULT);
                           if (initialised != CURLE_OK)
                           {
                               return nullptr;
                           }
                           auto session = std::make_shared<SkyporterSession>();
                           session->callback = callback;
                           session->userData = userData;
                           return Sessions().Add(std::move(session));
                       });
}

CORVANA_EXPORT std::int32_t RunThread(void* handle, const WebUploadRequest* request)
{
    return GuardExport("RunThread", FALSE,
                       [&]() -> std::int32_t
                       {
                           // This shared_ptr holds the session for the whole upload, even if the
                           // callback destroys the handle meanwhile.
                           const std::shared_ptr<SkyporterSession> session =
                               Sessions().Find(handle);
                           if (session == nullptr || request == nullptr)
                           {
                               return FALSE;
                           }
                           CORVANA_CHECK_THREAD(session->worker);
                           return RunUpload(session.get(), *request) == 0 ? TRUE : FALSE;
                       });
}

CORVANA_EXPORT std::int32_t CancelSession(void* handle)
{
    return GuardExport("CancelSession", FALSE,
                       [&]() -> std::int32_t
                       {
                           const std::shared_ptr<SkyporterSession> session =
                               Sessions().Find(handle);
                           if (session == nullptr)
                           {
                               return FALSE;
                           }
                           // Only sets the flag; the worker notices it in Send or in one of the
                           // libcurl callbacks, so this can return before the upload has stopped.
                           session->cancelled = true;
                           return TRUE;
                       });
}

CORVANA_EXPORT void DestroySession(void* handle)
{
    GuardExport("DestroySession", [&] { Sessions().Take(handle); });
}

CORVANA_EXPORT ULONG GetSpeed(std::int32_t site, const void*)
{
    return GuardExport("GetSpeed", ULONG{0},
                       [&]
                       {
                           // The range is checked before the array is indexed, so a negative
                           // number or one past the last site gives 0.
                           return site >= 0 && site < static_cast<std::int32_t>(std::size(kSites))
                                      ? g_speed[site].load()
                                      : ULONG{0};
                       });
}
