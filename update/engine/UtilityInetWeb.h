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
// What a proxy auto-configuration answers for a URL: "PROXY h:p; SOCKS
// h:p; DIRECT" lists the ways to try in order. The first entry the
// transfer can use decides.
struct PacChoice
{
    bool valid = false;
    ProxyChoice proxy = ProxyChoice::Direct;
    std::string address; // curl's form of the proxy
};
PacChoice ParsePacAnswer(const std::string& answer);

class UtilityInetWeb
{
public:
    using ProgressSink =
        std::function<void(int percent, const std::string& total, const std::string& done, int mb)>;

    void SetProgressSink(ProgressSink sink) { m_progress = std::move(sink); }
    // The answer of the user's automatic proxy configuration for the
    // engine's requests ("PROXY h:p; DIRECT"); empty when none is used.
    void SetPacAnswer(const std::string& answer) { m_pacAnswer = answer; }

    void Clear();
    // 0 when the whole file arrived and was written, else a download code
    // (3, 4, 5, 6, 7, 10; 7 also when writing the file fails).
    [[nodiscard]] int DownloadBinaryFile(const std::string& url, const std::string& localPath,
                                         std::atomic<std::int64_t>* counter, int reserved = 0);
    [[nodiscard]] bool SendPostMessage(const std::string& url);
    [[nodiscard]] bool IsInternetAvailable();
    [[nodiscard]] bool IsInternetConnected() { return IsInternetAvailable(); }
    // True with the proxy text when an automatic configuration is used.
    [[nodiscard]] bool IsProxyAutoConfigUsed(const std::string& url, std::string* proxy);
    [[nodiscard]] static bool ProcessHTTPQueryStatus(long status);
    void CloseHandles();
    static std::string Base64Encode(const std::string& text);

private:
    HttpRequest Opened(const std::string& url);

    CHttpCall m_call;
    ProgressSink m_progress;
    std::string m_pacAnswer;
};
} // namespace Firmlift
