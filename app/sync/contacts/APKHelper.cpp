/*
 * Builds the phone service's URL from the phone's IP address, caches it, and asks the service for
 * the app's version code. Everything lives in one State object behind a mutex. GetAPKVersion
 * obtains the URL through GetDeviceUrl and records the version, and the two IsValide queries only
 * read what those calls left behind. ResetState clears the URL, the flag and the version but keeps
 * the address source.
 */
#include "app/sync/contacts/APKHelper.h"

#include "app/settings/SyncMgtLogger.h"
#include "outside/Cirrowisp/Cirrowisp.h"

#include <cstdlib>
#include <mutex>

namespace
{
constexpr std::size_t kUrlLength = 128;

struct State
{
    std::mutex lock;
    std::u16string url;
    bool bFromAddress = false;
    std::optional<std::int32_t> versionCode; // the app record
    std::function<std::u16string()> source;
};

State& TheState()
{
    static State state;
    return state;
}

void ApkLog(const char16_t* format, const char16_t* text = u"")
{
    if (Ledgerline::ILogger* logger = GetSyncMgtLogger())
    {
        logger->Debug(format, text);
    }
}

void CopyOut(const std::u16string& text, char16_t* buffer)
{
    // At most 127 characters are copied, which leaves the last of the 128 for the terminator.
    const std::size_t length = std::min(text.size(), kUrlLength - 1);
    text.copy(buffer, length);
    buffer[length] = u'\0';
}
} // namespace

void CAPKHelper::SetIPAddressSource(std::function<std::u16string()> source)
{
    std::lock_guard guard(TheState().lock);
    TheState().source = std::move(source);
}

bool CAPKHelper::GetDeviceUrl(char16_t* buffer)
{
    State& state = TheState();
    ApkLog(u"CAPKHelper::GetDeviceUrl");
    std::unique_lock guard(state.lock);
    if (!state.url.empty())
    {
        CopyOut(state.url, buffer);
        const std::u16string url = state.url;
        guard.unlock();
        ApkLog(u"URL from Cache:%s", url.c_str());
        return true;
    }
    // The source is copied and then called with the lock released, because std::mutex is not
    // recursive and a source that came back into this class would deadlock.
    const std::function<std::u16string()> source = state.source;
    guard.unlock();
    ApkLog(u"GetIPAddress");
    std::u16string address = source ? source() : std::u16string();
    if (address.empty())
    {
        return false;
    }
    // The port is read only while a URL is being built, so a changed variable has no effect as
    // long as the cached URL is used.
    std::string port = "8088";
    if (const char* own = std::getenv("CORVANA_COMPANION_PORT"); own && *own)
    {
        port = own;
    }
    std::u16string url =
        u"http://" + address + u":" + std::u16string(port.begin(), port.end()) + u"/";
    if (url.size() > kUrlLength - 1)
    {
        url.resize(kUrlLength - 1);
    }
    guard.lock();
    state.url = url;
    state.bFromAddress = true;
    guard.unlock();
    CopyOut(url, buffer);
    ApkLog(u"URL from GetIPAddress:%s", url.c_str());
    return true;
}

bool CAPKHelper::GetAPKVersion(std::uint8_t* pbNoAddress)
{
    {
        // Dropping the old version first makes IsValideVersion false after any failed query. The
        // scope ends before GetDeviceUrl, which takes the same lock.
        std::lock_guard guard(TheState().lock);
        TheState().versionCode.reset();
    }
    if (pbNoAddress)
    {
        *pbNoAddress = 0;
    }
    char16_t url[kUrlLength] = {};
    if (!GetDeviceUrl(url))
    {
        ApkLog(u"GetDeviceUrl Failed");
        if (pbNoAddress)
        {
            *pbNoAddress = 1;
        }
        return false;
    }
    Cirrowisp::ServiceClient client;
    (void)client.Initialize(url, 180000);
    CSmartPtr<ws::CPSApkInfo> info = Cirrowisp::PlatformService::GetApkVersion(&client, nullptr);
    if (!info)
    {
        return false;
    }
    std::lock_guard guard(TheState().lock);
    // An answer without a version code is stored as 0, so the call succeeds while IsValideVersion
    // stays false.
    TheState().versionCode =
        info->IsValidAndroid_versionCode() ? info->GetAndroid_versionCode() : 0;
    return true;
}

bool CAPKHelper::IsValideVersion()
{
    std::lock_guard guard(TheState().lock);
    return TheState().versionCode && *TheState().versionCode > 17;
}

bool CAPKHelper::IsValideIPAddress()
{
    std::lock_guard guard(TheState().lock);
    return TheState().bFromAddress;
}

void CAPKHelper::ResetState()
{
    std::lock_guard guard(TheState().lock);
    TheState().versionCode.reset();
    TheState().url.clear();
    TheState().bFromAddress = false;
}
