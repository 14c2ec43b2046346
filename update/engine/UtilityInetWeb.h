#pragma once

// The engine's web client: the package download with HTTP Basic
// authentication and progress, the test whether the Internet answers, the
// proxy an automatic configuration names, and the cancel of a running
// transfer (CloseHandles, from any thread).
//
// Only a 2xx answer is saved as the package; every write is checked; the
// counter is 64-bit and may be read while the transfer runs.

#include "update/engine/EngineHttp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Firmlift
{
class UtilityInetWeb
{
public:
    using ProgressSink =
        std::function<void(int percent, const std::string& total, const std::string& done, int mb)>;

    void SetProgressSink(ProgressSink sink) { m_progress = std::move(sink); }

    void Clear();
    // 0 when the whole file arrived and was written, else a download code
    // (3, 4, 5, 6, 7, 10; 7 also when writing the file fails).
    [[nodiscard]] int DownloadBinaryFile(const std::string& url, const std::string& localPath,
                                         std::atomic<std::int64_t>* counter, int reserved = 0);
    [[nodiscard]] bool SendPostMessage(const std::string& url);
    [[nodiscard]] bool IsInternetAvailable();
    [[nodiscard]] bool IsInternetConnected() { return IsInternetAvailable(); }
    // True with the script's answer ("PROXY h:p; DIRECT") when the user's
    // settings name an automatic configuration script and it answered.
    [[nodiscard]] bool IsProxyAutoConfigUsed(const std::string& url, std::string* proxy);
    // The answer of the script at scriptUrl for url.
    [[nodiscard]] static bool GetProxyForUrl(const std::string& url, std::string* proxy,
                                             const std::string& scriptUrl);
    // The request takes the way the user's script names for its URL (the
    // first entry of the answer it can use), else the system's settings;
    // "Proxy server: " and the answer are logged under `caller`.
    void UseAutoConfigProxy(HttpRequest& request, const char* caller);
    [[nodiscard]] static bool ProcessHTTPQueryStatus(long status);
    void CloseHandles();
    static std::string Base64Encode(const std::string& text);

private:
    HttpRequest Opened(const std::string& url);

    CHttpCall m_call;
    ProgressSink m_progress;
};
} // namespace Firmlift
