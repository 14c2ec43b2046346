/*
 * Asks a configured server over HTTP for its newest version and hands the caller a heap-built
 * result, with one entry when that version is above the installed one. The exports look a manager
 * up in a shared handle table; Query then reads the settings, runs the request, parses the JSON
 * and records the result in g_infos, where NReleaseUpdateIfo must find it before freeing. A
 * manager's cancelled flag links the threads: NCancelUpdate sets it, and the transfer polls it
 * through Progress.
 */
#include "outside/Renewgate/Renewgate.h"

#include "platform/base/format.h"
#include "platform/base/handle_table.h"
#include "platform/base/text.h"
#include "platform/config/profile.h"
#include "platform/fs/paths.h"
#include "platform/logging/export_guard.h"
#include "platform/net/capped_body.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <curl/curl.h>
#include <filesystem>
#include <json/json.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using platform::logging::GuardExport;

namespace
{
struct Manager
{
    void* context = nullptr;
    // Atomic because one thread sets it while another thread's transfer reads it.
    std::atomic<bool> cancelled{false};
};

// The table is built at the first call, so it does not depend on the order in which static objects
// are initialised.
platform::base::HandleTable<void*, Manager>& Managers()
{
    static platform::base::HandleTable<void*, Manager> table;
    return table;
}

// The update information handed out and not yet given back.
std::mutex g_infoLock;
// A pointer not in this set is ignored on release, so a null, a foreign pointer or a second
// release of the same result frees nothing.
std::set<RenewgateUpdateInfo*> g_infos;

struct Settings
{
    std::string url;
    long timeoutMs = 30000;
    std::string version;
};

Settings ReadSettings()
{
    const std::filesystem::path file = platform::fs::ProgramFolder() / "Renewgate.ini";
    auto read = [&](const char* key, const char* fallback)
    {
        char value[1024] = {};
        platform::config::GetPrivateProfileString("Server", key, fallback, value, sizeof value,
                                                  file.string().c_str());
        return std::string(value);
    };
    Settings settings;
    settings.url = read("URL", "");
    while (!settings.url.empty() && settings.url.back() == '/')
    {
        settings.url.pop_back();
    }
    // libcurl takes a time-out of 0 as no limit at all. Zero, a negative value or text without a
    // number therefore becomes 1 ms.
    settings.timeoutMs = std::max(1L, std::atol(read("Timeout", "30000").c_str()));
    settings.version = read("Version", "1.0.0");
    return settings;
}

// Versions compare number by number ("3.10" is newer than "3.9"); each part
// counts by its leading digits. False when a part's number is beyond a
// long (it then counts as the largest).
bool VersionNumbers(const std::string& version, std::vector<long>* numbers)
{
    bool inRange = true;
    std::istringstream parts(version);
    std::string part;
    while (std::getline(parts, part, '.'))
    {
        // from_chars does not skip blanks itself. For a part that is empty or all blanks the
        // search gives npos, which min turns into the part's end, so the number stays 0.
        const std::size_t digits = std::min(part.find_first_not_of(" \t"), part.size());
        long number = 0;
        // Text after the digits is ignored, so "10-beta" gives 10; a part without leading digits,
        // such as "beta", leaves the 0 in place.
        if (std::from_chars(part.data() + digits, part.data() + part.size(), number).ec ==
            std::errc::result_out_of_range)
        {
            inRange = false;
            number = std::numeric_limits<long>::max();
        }
        numbers->push_back(number);
    }
    // A longer vector compares greater than its own prefix, so without this "4.0" would count as
    // newer than "4". Both become {4}.
    while (!numbers->empty() && numbers->back() == 0)
    {
        numbers->pop_back();
    }
    return inRange;
}

// A number of the answer for a whole-number field: absent or not a number
// reads as 0; a fraction or a value beyond the field is not the service's.
std::optional<std::int32_t> WholeNumber(const Json::Value& value)
{
    if (!value.isNumeric())
    {
        return 0;
    }
    // The range is tested on the double because converting one outside the field's range is
    // undefined. A double holds each 32-bit integer exactly, so 2147483647 passes and 2147483648
    // does not.
    const double number = value.asDouble();
    if (!std::isfinite(number) || std::trunc(number) != number ||
        number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max())
    {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

// An answer is a small object; a longer one is not the service's.
constexpr std::size_t kMaxAnswer = 64 * 1024;

// A result of 1 makes libcurl abort the transfer. libcurl also calls this while no data arrives,
// so a cancel is noticed during a wait. The connection check passes a null manager and cannot be
// cancelled.
int Progress(void* manager, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return manager && static_cast<Manager*>(manager)->cancelled ? 1 : 0;
}

// One GET; the status, or 0 when nothing came back.
long Get(const std::string& url, long timeoutMs, Manager* manager, std::string* body,
         bool connectOnly)
{
    CURL* curl = curl_easy_init();
    if (!curl)
    {
        return 0;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Keeps libcurl from using signals for time-outs, which would affect the whole process when
    // several threads run requests.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, connectOnly ? 1L : 0L);
    platform::net::CCappedBody answer(kMaxAnswer);
    answer.Attach(curl);
    // libcurl calls the progress function only with this option at 0; without it a cancel would
    // not stop the transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, manager);
    long status = 0;
    if (answer.Result(curl_easy_perform(curl)) == CURLE_OK)
    {
        *body = std::move(answer.Text());
        // A connect-only run sends no request and so has no HTTP status; 200 stands for success.
        status = connectOnly ? 200 : 0;
        if (!connectOnly)
        {
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        }
    }
    curl_easy_cleanup(curl);
    return status;
}

// False when the answer's text does not fit its field whole.
template <std::size_t N>
[[nodiscard]] bool PutText(char16_t (&field)[N], const Json::Value& text)
{
    // The limit counts UTF-16 units after conversion, so a character outside the basic plane takes
    // two. The converted string is a temporary that lives until the call ends, which keeps the
    // view valid.
    return platform::base::CopyWhole(
        field, std::u16string_view(platform::base::Utf8ToUtf16(text.asString())));
}

// Mirrors the allocation in Query: each entry from new, the array from new[]. Without entries the
// array is null and its delete does nothing. The info must already be out of g_infos.
void FreeInfo(RenewgateUpdateInfo* info)
{
    for (std::uint32_t i = 0; i < info->count; ++i)
    {
        delete info->entries[i];
    }
    delete[] info->entries;
    delete info;
}

// Writes `*out` only as its last step, so on each earlier return the caller keeps the null that
// NGetUpdateInfo stored.
int Query(Manager& manager, RenewgateUpdateInfo** out)
{
    const Settings settings = ReadSettings();
    if (settings.url.empty())
    {
        return enumRenewgate_NoAnswer;
    }
    std::string body;
    const long status = Get(settings.url + "/suite/latest?version=" + settings.version,
                            settings.timeoutMs, &manager, &body, false);
    // Tested before the status, because an aborted transfer also leaves status 0 and would
    // otherwise be reported as no answer.
    if (manager.cancelled)
    {
        return enumRenewgate_Cancelled;
    }
    if (status != 200)
    {
        return enumRenewgate_NoAnswer;
    }
    Json::Value answer;
    Json::CharReaderBuilder builder;
    std::string problem;
    std::istringstream stream(body);
    // The object test must come before the lookup, since jsoncpp throws when an array or a plain
    // value is indexed by name. A missing "version" reads as null and is refused as not a string.
    if (!Json::parseFromStream(builder, stream, &answer, &problem) || !answer.isObject() ||
        !answer["version"].isString())
    {
        return enumRenewgate_BadAnswer;
    }
    auto info = std::make_unique<RenewgateUpdateInfo>();
    info->count = 0;
    info->entries = nullptr;
    std::vector<long> offered;
    std::vector<long> installed;
    if (!VersionNumbers(answer["version"].asString(), &offered))
    {
        return enumRenewgate_BadAnswer;
    }
    (void)VersionNumbers(settings.version, &installed);
    // Vectors compare part by part from the left: {3, 10} is above {3, 9}, and {3, 2, 1, 1} above
    // {3, 2, 1}. An equal or older version leaves count 0 and still succeeds.
    if (offered > installed)
    {
        auto entry = std::make_unique<RenewgateEntry>();
        // A text cut to its field is no longer what the service said.
        if (!PutText(entry->name, answer.get("name", "")) ||
            !PutText(entry->text, answer.get("text", "")) ||
            !PutText(entry->version, answer["version"]))
        {
            return enumRenewgate_BadAnswer;
        }
        const double size = answer["size_mb"].isNumeric() ? answer["size_mb"].asDouble() : 0.0;
        const std::optional<std::int32_t> kind = WholeNumber(answer["kind"]);
        const std::optional<std::int32_t> priority = WholeNumber(answer["priority"]);
        // Absent numbers have become 0 by now and are accepted; a present one that is out of
        // range, or a negative size, refuses the answer.
        if (!std::isfinite(size) || size < 0 || !kind || !priority)
        {
            return enumRenewgate_BadAnswer;
        }
        entry->value = size;
        entry->kind = *kind;
        entry->value2 = *priority;
        info->entries = new RenewgateEntry* [1] { entry.release() };
        info->count = 1;
    }
    // Recorded before the pointer is handed out, so that a later release finds it.
    std::lock_guard guard(g_infoLock);
    g_infos.insert(info.get());
    *out = info.release();
    return enumRenewgate_Ok;
}
} // namespace

int NCreateUpdateMgtEx(void** manager, int, void* context, int)
{
    return GuardExport("NCreateUpdateMgtEx", int(enumRenewgate_BadArgument),
                       [&]
                       {
                           if (!manager)
                           {
                               return int(enumRenewgate_BadArgument);
                           }
                           auto object = std::make_shared<Manager>();
                           object->context = context;
                           *manager = Managers().Add(object);
                           return *manager ? int(enumRenewgate_Ok) : int(enumRenewgate_BadArgument);
                       });
}

void NDestoryUpdateMgt(void* manager)
{
    // Does not set the cancelled flag, so a query already under way runs on to its answer or
    // time-out.
    GuardExport("NDestoryUpdateMgt", [&] { Managers().Take(manager); });
}

int CheckNetworkConnection()
{
    return GuardExport("CheckNetworkConnection", int(enumRenewgateConnection_Unreachable),
                       []
                       {
                           // Only the connection is tried, so a server that would answer requests
                           // with an error still counts as reachable.
                           const Settings settings = ReadSettings();
                           if (settings.url.empty())
                           {
                               return int(enumRenewgateConnection_NoServerSet);
                           }
                           std::string body;
                           return Get(settings.url + "/", settings.timeoutMs, nullptr, &body,
                                      true) == 200
                                      ? int(enumRenewgateConnection_Reachable)
                                      : int(enumRenewgateConnection_Unreachable);
                       });
}

int NGetUpdateInfo(void* manager, RenewgateUpdateInfo** info, int)
{
    return GuardExport("NGetUpdateInfo", int(enumRenewgate_BadArgument),
                       [&]
                       {
                           // This shared pointer keeps the manager alive for the whole query, even
                           // if its handle is destroyed on another thread meanwhile.
                           std::shared_ptr<Manager> object = Managers().Find(manager);
                           if (!object || !info)
                           {
                               return int(enumRenewgate_BadArgument);
                           }
                           *info = nullptr;
                           // A cancel stays: it may come just before the query.
                           return Query(*object, info);
                       });
}

void NReleaseUpdateIfo(RenewgateUpdateInfo* info)
{
    GuardExport("NReleaseUpdateIfo",
                [&]
                {
                    {
                        // The lock covers only the erase. Of two threads releasing the same
                        // pointer one erases it and the other returns, so the freeing itself needs
                        // no lock.
                        std::lock_guard guard(g_infoLock);
                        if (!g_infos.erase(info))
                        {
                            return;
                        }
                    }
                    FreeInfo(info);
                });
}

void NCancelUpdate(void* manager)
{
    GuardExport("NCancelUpdate",
                [&]
                {
                    if (std::shared_ptr<Manager> object = Managers().Find(manager))
                    {
                        // Only raises the flag; the waiting thread stops at its next Progress call
                        // and reports the cancel itself.
                        object->cancelled = true;
                    }
                });
}
