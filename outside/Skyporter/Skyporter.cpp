// The web-access plug-in: one upload per job on the thread manager's worker.

#include "outside/Skyporter/Skyporter.h"

#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <new>
#include <string>

namespace
{
struct SkyporterSession
{
    SkyporterCallback callback = nullptr;
    std::uintptr_t userData = 0;
    std::atomic<bool> cancelled{false};
};

constexpr const char16_t* kSites[] = {u"myhalden", u"myspace", u"youtube", u"facebook", u"flickr"};
std::atomic<ULONG> g_speed[std::size(kSites)];

int SiteNumber(const WCHAR* name)
{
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

std::u16string Field(const WCHAR* text, std::size_t size)
{
    return std::u16string(text, std::find(text, text + size, u'\0'));
}

struct Upload
{
    SkyporterSession* session;
    WebUploadProgress progress{};
    std::FILE* file = nullptr;

    std::int64_t Report(std::int32_t code)
    {
        return session->callback(
            session->userData, code,
            code == WEB_EVENT_PROGRESS ? reinterpret_cast<std::int64_t>(&progress) : 0,
            reinterpret_cast<std::int64_t>(&progress));
    }
};

std::size_t ReadBody(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    if (upload->session->cancelled.load())
    {
        return CURL_READFUNC_ABORT;
    }
    return std::fread(buffer, size, count, upload->file);
}

std::size_t IgnoreBody(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
{
    auto* upload = static_cast<Upload*>(user);
    if (upload->session->cancelled.load())
    {
        return 1;
    }
    const auto done = static_cast<std::uint32_t>(sent);
    if (done != upload->progress.ulDone)
    {
        upload->progress.ulDone = done;
        upload->Report(WEB_EVENT_PROGRESS);
    }
    return 0;
}
} // namespace

CORVANA_EXPORT void* CreateSession(const void*, SkyporterCallback callback, std::uintptr_t userData)
{
    if (callback == nullptr)
    {
        return nullptr;
    }
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK)
    {
        return nullptr;
    }
    auto* session = new (std::nothrow) SkyporterSession;
    if (session != nullptr)
    {
        session->callback = callback;
        session->userData = userData;
    }
    return session;
}

CORVANA_EXPORT std::int32_t RunThread(void* handle, const WebUploadRequest* request)
{
    auto* session = static_cast<SkyporterSession*>(handle);
    if (session == nullptr || request == nullptr)
    {
        return FALSE;
    }
    session->cancelled = false;
    Upload upload{session};
    const std::u16string local = Field(request->szLocal, std::size(request->szLocal));
    std::copy_n(local.begin(), std::min<std::size_t>(local.size(), 209), upload.progress.szLocal);
    upload.Report(WEB_EVENT_STARTED);
    const std::string url =
        platform::base::Utf16ToUtf8(Field(request->szUrl, std::size(request->szUrl)));
    upload.file = std::fopen(platform::fs::PathFromWide(local).c_str(), "rb");
    CURL* curl = upload.file != nullptr ? curl_easy_init() : nullptr;
    std::int32_t result = 1;
    const auto started = std::chrono::steady_clock::now();
    if (curl != nullptr)
    {
        std::fseek(upload.file, 0, SEEK_END);
        const long size = std::ftell(upload.file);
        std::fseek(upload.file, 0, SEEK_SET);
        upload.progress.ulTotal = static_cast<std::uint32_t>(std::max(size, 0L));
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &IgnoreBody);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &upload);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        upload.progress.lHttpStatus = static_cast<std::int32_t>(status);
        if (session->cancelled.load())
        {
            result = 2;
        }
        else if (code == CURLE_OK && status >= 200 && status < 300)
        {
            result = 0;
        }
        curl_easy_cleanup(curl);
    }
    if (upload.file != nullptr)
    {
        std::fclose(upload.file);
    }
    if (result == 0)
    {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (seconds > 0 && upload.progress.ulTotal > 0)
        {
            g_speed[SiteNumber(request->szSiteId)] =
                static_cast<ULONG>(std::min(upload.progress.ulTotal / seconds, 4294967295.0));
        }
    }
    upload.progress.lResult = result;
    session->cancelled = false;
    upload.Report(WEB_EVENT_ENDED);
    return result == 0 ? TRUE : FALSE;
}

CORVANA_EXPORT std::int32_t CancelSession(void* handle)
{
    auto* session = static_cast<SkyporterSession*>(handle);
    if (session == nullptr)
    {
        return FALSE;
    }
    session->cancelled = true;
    return TRUE;
}

CORVANA_EXPORT void DestroySession(void* handle)
{
    delete static_cast<SkyporterSession*>(handle);
}

CORVANA_EXPORT ULONG GetSpeed(std::int32_t site, const void*)
{
    return site >= 0 && site < static_cast<std::int32_t>(std::size(kSites)) ? g_speed[site].load()
                                                                            : 0;
}
