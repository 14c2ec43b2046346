/*
 * Sends commands to a device's agent through Hostchat and keeps what it answers: networks in
 * range, known devices and the device's state. GetDeviceState builds the client the other commands
 * use, so it has to run first; each command takes a shared reference, and a replaced client lives
 * until its last exchange ends. Requests are JSON templates, completed where needed by a parameter
 * record, and replies are read through helpers that turn absent values into nullopt. Cached
 * results sit behind m_lock, which is not held during an exchange. Fitness commands that can be
 * stopped run on threads of their own, joined later.
 */
#include "app/shell/fitness/QuillonWrapper.h"

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/ProfileMgt.h"
#include "lib/agentclients/hostagent/Hostchat.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/logging/ledgerline_client.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <optional>

namespace
{
constexpr std::uint32_t kAgentPort = 21931;
constexpr std::uint32_t kCommandTimeoutMs = 60000;
// WifiScan passes this with its own request; it is twice the timeout GetDeviceState sets on the
// client.
constexpr std::uint32_t kScanTimeoutMs = 120000;
// The agent's answer for a request it carried out.
constexpr std::int32_t kAgentDone = 10;

// Account creation and login share one URI and differ in the form field c. The login and password
// fields are not in the template: Account adds them to the FORM map of the parameter record.
constexpr const char16_t* kAccountCreate =
    u"{\"CMD\":\"AccountCreate\",\"METHOD\":\"POST\",\"URI\":\"/vrk/account\",\"REQUEST\":\"FORM\","
    u"\"FORM\":{\"c\":\"3\"},\"RESPONSE\":\"JSON\"}";
constexpr const char16_t* kAccountLogin =
    u"{\"CMD\":\"AccountLogin\",\"METHOD\":\"POST\",\"URI\":\"/vrk/account\",\"REQUEST\":\"FORM\","
    u"\"FORM\":{\"c\":\"4\"},\"RESPONSE\":\"JSON\"}";
constexpr const char16_t* kSyncStart =
    u"{\"CMD\":\"SyncStart\",\"METHOD\":\"POST\",\"URI\":\"/vrk/sync\",\"REQUEST\":\"FORM\"}";
constexpr const char16_t* kSyncCheck =
    u"{\"CMD\":\"SyncCheck\",\"METHOD\":\"GET\",\"URI\":\"/vrk/sync\",\"RESPONSE\":\"JSON\"}";
constexpr const char16_t* kWifiConnect = u"{\"CMD\":\"WifiConnect\",\"METHOD\":\"POST\",\"URI\":\"/"
                                         u"vrk/wificonnect\",\"REQUEST\":\"FORM\"}";
constexpr const char16_t* kWifiScan =
    u"{\"CMD\":\"WifiScan\",\"METHOD\":\"GET\",\"URI\":\"/vrk/wifiscan\",\"RESPONSE\":\"JSON\"}";
constexpr const char16_t* kWifiDelete = u"{\"CMD\":\"WifiDelete\",\"METHOD\":\"POST\",\"URI\":\"/"
                                        u"vrk/wifidelete\",\"REQUEST\":\"FORM\"}";
constexpr const char16_t* kMusicSync =
    u"{\"CMD\":\"MusicSync\",\"METHOD\":\"POST\",\"URI\":\"/vrk/musicsync\",\"REQUEST\":\"FORM\"}";
constexpr const char16_t* kDeviceList = u"{\"CMD\":\"DeviceList\",\"METHOD\":\"GET\",\"URI\":\"/"
                                        u"vrk/devicelist\",\"RESPONSE\":\"JSON\"}";
constexpr const char16_t* kReplaceDevice =
    u"{\"CMD\":\"ReplaceDevice\",\"METHOD\":\"POST\",\"URI\":\"/vrk/replacedevice\","
    u"\"REQUEST\":\"FORM\"}";
constexpr const char16_t* kAddDevice =
    u"{\"CMD\":\"AddDevice\",\"METHOD\":\"POST\",\"URI\":\"/vrk/adddevice\",\"REQUEST\":\"FORM\","
    u"\"RESPONSE\":\"JSON\"}";
constexpr const char16_t* kStateRead =
    u"{\"CMD\":\"StateRead\",\"METHOD\":\"GET\",\"URI\":\"/vrk/devicestate?c=2\","
    u"\"RESPONSE\":\"JSON\"}";

// Guards g_ipSource. GetDeviceState calls the source while holding this lock, so a source must not
// call SetIPAddressSource or GetDeviceState itself: the mutex is not recursive and the thread
// would wait for itself.
std::mutex g_sourceLock;
std::function<std::u16string()> g_ipSource;

Ledgerline::ILogger* Logger()
{
    static Ledgerline::ILogger* logger = Ledgerline::OpenLogger(u"QuillonMgt");
    return logger;
}

// The arguments go to the logger unchecked against the format, so callers cast enum results to int
// to match %d. Without a logger the message is dropped.
template <class... Args>
void Log(const char16_t* format, Args... args)
{
    if (Ledgerline::ILogger* logger = Logger())
    {
        logger->Debug(format, args...);
    }
}

// A record made or received here, destroyed when it goes.
class Record
{
public:
    Record() = default;
    explicit Record(INDimRecord* record) : m_record(record) {}
    ~Record()
    {
        if (m_record)
        {
            VRKRecordDestroy(m_record, 0);
        }
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    INDimRecord* Get() const { return m_record; }
    // Gives the raw slot for a call that stores a new record in it. Nothing already held is
    // destroyed, so pass it only for an empty Record, or to swap two owners as SendUnlessStopped
    // does.
    INDimRecord** Receive() { return &m_record; }

    // The two keys name a map and an entry in it: SetText(u"FORM", u"login", x) sets the form
    // field login. The integer setters differ only in the variant type they send.
    void SetText(const char16_t* key1, const char16_t* key2, const std::u16string& text)
    {
        platform::com::Variant value;
        value.Get()->vt = VT_BSTR;
        value.Get()->bstrVal = platform::com::AllocBstr(text);
        (void)VRKTwoDimMapRecordModify(m_record, value.Get(), key1, key2, 0);
    }
    void SetInteger(const char16_t* key1, const char16_t* key2, std::int32_t number)
    {
        platform::com::Variant value;
        value.Get()->vt = VT_I4;
        value.Get()->lVal = number;
        (void)VRKTwoDimMapRecordModify(m_record, value.Get(), key1, key2, 0);
    }
    void SetUnsigned(const char16_t* key1, const char16_t* key2, std::uint32_t number)
    {
        platform::com::Variant value;
        value.Get()->vt = VT_UI4;
        value.Get()->ulVal = number;
        (void)VRKTwoDimMapRecordModify(m_record, value.Get(), key1, key2, 0);
    }

private:
    INDimRecord* m_record = nullptr;
};

// A command goes only with its parameter record: without it the agent would
// be asked for something else (no account, no network, no status).
bool Unmade(const Record& parameters, const char16_t* command)
{
    if (parameters.Get())
    {
        return false;
    }
    Log(u"%s not sent: no parameter record", command);
    return true;
}

// Widens the integer variants to one signed type, so a VT_UI4 of 4294967295 keeps its value and
// does not turn into -1. Other types, among them an empty variant and a string, give nullopt; a
// number sent as text therefore counts as absent here.
std::optional<std::int64_t> AsInteger(const VARIANT* v)
{
    switch (v->vt)
    {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
        return v->vt == VT_I1 ? v->cVal : v->vt == VT_I2 ? v->iVal : v->lVal;
    case VT_UI1:
        return v->bVal;
    case VT_UI2:
        return v->uiVal;
    case VT_UI4:
    case VT_UINT:
        return v->ulVal;
    case VT_I8:
        return v->llVal;
    case VT_UI8:
        return static_cast<std::int64_t>(v->ullVal);
    default:
        return std::nullopt;
    }
}

// A null record, a missing entry and a value that is no integer all give nullopt. Comparing that
// with 200u is unequal, so callers treat a reply without a status as a failed one.
std::optional<std::uint32_t> HttpStatus(INDimRecord* result)
{
    platform::com::Variant v;
    if (!result || VRKTwoDimMapRecordQuery(result, v.Get(), u"vrk:result",
                                           u"vrk:result:http_status_code", 0) != VRK_OK)
    {
        return std::nullopt;
    }
    const auto value = AsInteger(v.Get());
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

std::optional<std::int64_t> TopInteger(INDimRecord* result, const char16_t* key)
{
    platform::com::Variant v;
    if (!result || VRKOneDimMapRecordQuery(result, v.Get(), key, 0) != VRK_OK)
    {
        return std::nullopt;
    }
    return AsInteger(v.Get());
}

// The text is copied out because the variant that holds it ends with this function. A value of
// another type is treated like a missing key.
std::optional<std::u16string> TopText(INDimRecord* result, const char16_t* key)
{
    platform::com::Variant v;
    if (!result || VRKOneDimMapRecordQuery(result, v.Get(), key, 0) != VRK_OK || v->vt != VT_BSTR)
    {
        return std::nullopt;
    }
    return std::u16string(platform::com::BstrView(v->bstrVal));
}

// A null result or a missing array counts as 0, so the callers' loops simply do not run.
std::uint32_t ArrayCount(INDimRecord* result, const char16_t* name)
{
    const NDimSubscript path[] = {NDimName(name)};
    std::uint32_t count = 0;
    return result && NDimRecordCount(result, &count, 1, path) ? count : 0;
}

// The member of the array element; empty VARIANT when absent.
void ElementMember(INDimRecord* result, const char16_t* array, std::uint32_t index,
                   const char16_t* member, platform::com::Variant& out)
{
    // Three steps into the reply: array, element, member. For the first scanned network this is
    // WifiScan, 0, SSID.
    const NDimSubscript path[] = {NDimName(array), NDimIndex(index), NDimName(member)};
    (void)NDimRecordQuery(result, out.Get(), 3, path);
}

std::optional<std::u16string> ElementText(INDimRecord* result, const char16_t* array,
                                          std::uint32_t index, const char16_t* member)
{
    platform::com::Variant v;
    ElementMember(result, array, index, member, v);
    if (v->vt != VT_BSTR)
    {
        return std::nullopt;
    }
    return std::u16string(platform::com::BstrView(v->bstrVal));
}

std::optional<std::int64_t> ElementInteger(INDimRecord* result, const char16_t* array,
                                           std::uint32_t index, const char16_t* member)
{
    platform::com::Variant v;
    ElementMember(result, array, index, member, v);
    return AsInteger(v.Get());
}

// Removes one surrounding pair only: "Home" in quotes becomes Home, while a lone quote or an
// unmatched one stays. Saved network names pass through here so that they compare equal to the
// scanned names, which are used as they come.
std::u16string Unquoted(std::u16string text)
{
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
    {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

std::u16string Trimmed(const std::u16string& text)
{
    const auto first = text.find_first_not_of(u" \t\r\n");
    if (first == std::u16string::npos)
    {
        return {};
    }
    const auto last = text.find_last_not_of(u" \t\r\n");
    return text.substr(first, last - first + 1);
}

// An unset or empty variable gives the default port. Other text is read as a decimal number, and
// strtoul turns text without leading digits into 0.
std::uint32_t AgentPort()
{
    if (const char* own = std::getenv("CORVANA_AGENT_PORT"); own && *own)
    {
        return static_cast<std::uint32_t>(std::strtoul(own, nullptr, 10));
    }
    return kAgentPort;
}
} // namespace

// Owns the Hostchat handle. It is held by shared_ptr, so VRKDestroy runs only when neither the
// wrapper nor a running command still uses it; copying is off because two owners would destroy the
// handle twice.
struct CQuillonWrapper::Client
{
    explicit Client(VRKHANDLE handle) : handle(handle) {}
    ~Client() { VRKDestroy(handle, 0); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // One exchange; the result record is the caller's.
    VrkResult Send(const char16_t* command, INDimRecord* parameters, Record& result) const
    {
        return VRKSendCommand(handle, command, parameters, result.Receive(), 0);
    }

    VRKHANDLE handle;
};

// The instance is not deleted, so its destructor, which waits for running exchanges, does not run
// at program exit.
CQuillonWrapper* CQuillonWrapper::GetInstance()
{
    static CQuillonWrapper* instance = new CQuillonWrapper();
    return instance;
}

void CQuillonWrapper::SetIPAddressSource(std::function<std::u16string()> source)
{
    std::lock_guard guard(g_sourceLock);
    g_ipSource = std::move(source);
}

// Shared by a waiting caller and the thread that sends. The lock covers the other fields, and
// bFinished is set last, together with the result. Both sides hold a shared_ptr, so either may
// finish first.
struct CQuillonWrapper::Exchange
{
    std::mutex lock;
    std::condition_variable done;
    bool bFinished = false;
    VrkResult sent = VRK_E_TIMEOUT;
    Record result;
};

CQuillonWrapper::CQuillonWrapper() = default;

// Waits for every exchange still running, including those whose caller was stopped, since a
// joinable std::thread must not be destroyed.
CQuillonWrapper::~CQuillonWrapper()
{
    std::lock_guard guard(m_exchangeLock);
    for (auto& [thread, exchange] : m_exchanges)
    {
        thread.join();
    }
}

// Returns a copy of the pointer so that the caller can send without holding m_lock. GetDeviceState
// may swap the client meanwhile without pulling it away from a running command.
std::shared_ptr<CQuillonWrapper::Client> CQuillonWrapper::CurrentClient() const
{
    std::lock_guard guard(m_lock);
    return m_client;
}

namespace
{
// Before the first GetDeviceState there is no client: the command fails as
// Hostchat fails it for a null handle.
template <class ClientPtr>
VrkResult SendWith(const ClientPtr& client, const char16_t* command, INDimRecord* parameters,
                   Record& result)
{
    return client ? client->Send(command, parameters, result)
                  : VRKSendCommand(nullptr, command, parameters, result.Receive(), 0);
}
} // namespace

// Returns 0 only when the agent answers with kAgentDone, otherwise 1. When given, *error becomes 1
// if the command could not be sent, or the agent's own code if it refused: an answer of 7 returns
// 1 with *error 7. It is left untouched on success and when the reply lacks a status or error
// entry, so the caller should set it beforehand.
std::int32_t CQuillonWrapper::Account(const char16_t* command,
                                      const AccountCredentials& credentials, std::int32_t* error)
{
    Record parameters(VRKRecordCreate(0));
    if (Unmade(parameters, u"Account"))
    {
        if (error)
        {
            *error = 1;
        }
        return 1;
    }
    parameters.SetText(u"FORM", u"login", credentials.login);
    parameters.SetText(u"FORM", u"password", credentials.password);
    Record result;
    const VrkResult sent = SendWith(CurrentClient(), command, parameters.Get(), result);
    Log(u"Account command, send command return code: %d", static_cast<int>(sent));
    if (sent != VRK_OK)
    {
        if (error)
        {
            *error = 1;
        }
        return 1;
    }
    const auto status = HttpStatus(result.Get());
    const auto agentError = TopInteger(result.Get(), u"error");
    // The status only has to be present; its value is not compared. The agent's error entry
    // decides the outcome.
    if (!status || !agentError)
    {
        return 1;
    }
    if (*agentError == kAgentDone)
    {
        return 0;
    }
    if (error)
    {
        *error = static_cast<std::int32_t>(*agentError);
    }
    return 1;
}

std::int32_t CQuillonWrapper::AccountCreate(const AccountCredentials& credentials,
                                            std::int32_t* error)
{
    return Account(kAccountCreate, credentials, error);
}

std::int32_t CQuillonWrapper::AccountLogin(const AccountCredentials& credentials,
                                           std::int32_t* error)
{
    return Account(kAccountLogin, credentials, error);
}

// Without a stop flag the command runs on the caller's thread and the result is ready on return.
// With one it runs on a new thread, and null means the caller was stopped. The exchange itself
// goes on after a stop, so the command may still take effect on the device.
std::shared_ptr<CQuillonWrapper::Exchange>
CQuillonWrapper::SendUnlessStopped(const char16_t* command, const std::atomic<bool>* stop)
{
    auto exchange = std::make_shared<Exchange>();
    std::shared_ptr<Client> client = CurrentClient();
    if (!stop)
    {
        exchange->sent = SendWith(client, command, nullptr, exchange->result);
        return exchange;
    }
    {
        // Hostchat cannot break off an exchange, so the caller waits for it
        // here, where a stop ends the wait; the thread keeps the client.
        std::lock_guard guard(m_exchangeLock);
        // Finished threads from earlier calls are joined here, so the list does not grow with each
        // command. Such a thread has nothing left to do but return, which keeps the join short.
        for (auto it = m_exchanges.begin(); it != m_exchanges.end();)
        {
            bool finished = false;
            {
                // The inner scope releases this lock before erase, which may drop the last
                // reference to the exchange and its mutex.
                std::lock_guard done(it->second->lock);
                finished = it->second->bFinished;
            }
            if (!finished)
            {
                ++it;
                continue;
            }
            it->first.join();
            it = m_exchanges.erase(it);
        }
        std::thread thread(
            [exchange, client, command]
            {
                // The exchange fills a local record without holding the lock, so the waiting
                // caller can keep checking its stop flag. The lock is taken only to publish the
                // outcome.
                Record result;
                const VrkResult sent = SendWith(client, command, nullptr, result);
                std::lock_guard done(exchange->lock);
                exchange->sent = sent;
                // Swapping the raw pointers moves ownership: the local record is left with the
                // null pointer and destroys nothing.
                std::swap(*exchange->result.Receive(), *result.Receive());
                exchange->bFinished = true;
                exchange->done.notify_all();
            });
        m_exchanges.emplace_back(std::move(thread), exchange);
    }
    std::unique_lock lock(exchange->lock);
    // A finished exchange is returned even if stop is set by then. A flag that was already set
    // before the call still starts the command and then gives up without waiting.
    while (!exchange->bFinished)
    {
        if (stop->load())
        {
            Log(u"Fitness command given up: stopped");
            return nullptr;
        }
        // Setting the stop flag does not signal the condition, so the wait is cut into 50 ms steps
        // to notice it. The lock is released while waiting, which lets the sending thread publish.
        exchange->done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return exchange;
}

// Reports only how the sending went. A stopped call returns VRK_E_TIMEOUT, so the caller cannot
// tell it from a real timeout by the result.
std::uint32_t CQuillonWrapper::StartFitnessSync(const std::atomic<bool>* stop)
{
    Log(u"Begin: start fitness sync");
    const std::shared_ptr<Exchange> exchange = SendUnlessStopped(kSyncStart, stop);
    const VrkResult sent = exchange ? exchange->sent : VRK_E_TIMEOUT;
    Log(u"End: start fitness sync, send command return code: %d", static_cast<int>(sent));
    return sent;
}

std::int32_t CQuillonWrapper::GetFitnessSyncStatus(const std::atomic<bool>* stop)
{
    Log(u"Begin: get fitness sync status");
    const std::shared_ptr<Exchange> exchange = SendUnlessStopped(kSyncCheck, stop);
    const VrkResult sent = exchange ? exchange->sent : VRK_E_TIMEOUT;
    Log(u"End: get fitness sync status, send command return code: %d", static_cast<int>(sent));
    // A null exchange has been turned into VRK_E_TIMEOUT above, so the pointer is read only when
    // it exists. Status 0 stands for a failed send, a stop and a missing entry as well as for a 0
    // from the agent.
    const std::int32_t status =
        sent == VRK_OK
            ? static_cast<std::int32_t>(TopInteger(exchange->result.Get(), u"status").value_or(0))
            : 0;
    Log(u"Fitness Sync Status code: %d", status);
    return status;
}

// The index refers to the list of the last WifiScan, and the key must have been stored with
// SetWifiKey. Returns -1 for an index out of range, 2 when the command could not be sent, 1 for an
// HTTP status other than 200 and 0 on success.
std::int32_t CQuillonWrapper::WifiConnect(std::size_t index)
{
    WifiNetworkInfo network;
    {
        std::lock_guard guard(m_lock);
        if (index >= m_wifi.size())
        {
            return -1;
        }
        // Copied, so a scan that replaces the list during the exchange does not affect this
        // request.
        network = m_wifi[index];
    }
    Record parameters(VRKRecordCreate(0));
    if (Unmade(parameters, u"WifiConnect"))
    {
        return 2;
    }
    parameters.SetText(u"FORM", u"ssid", network.ssid);
    if (network.bSecured && !network.tokens.empty())
    {
        // The first token alone decides which key field is sent: WPA2-PSK-CCMP contains WPA and
        // puts the key in shared_key. A token with neither WEP nor WPA goes out without a key.
        const std::u16string& first = network.tokens.front();
        parameters.SetText(u"FORM", u"capability", first);
        if (first.find(u"WEP") != std::u16string::npos)
        {
            parameters.SetText(u"FORM", u"wep_key", network.key);
            parameters.SetInteger(u"FORM", u"wep_key_idx", 0);
        }
        else if (first.find(u"WPA") != std::u16string::npos)
        {
            parameters.SetText(u"FORM", u"shared_key", network.key);
        }
    }
    else if (!network.bSecured)
    {
        parameters.SetText(u"FORM", u"capability", u"None");
    }
    Record result;
    const VrkResult sent = SendWith(CurrentClient(), kWifiConnect, parameters.Get(), result);
    Log(u"WifiConnect, send command return code: %d", static_cast<int>(sent));
    if (sent != VRK_OK)
    {
        return 2;
    }
    if (HttpStatus(result.Get()) != 200u)
    {
        return 1;
    }
    std::lock_guard guard(m_lock);
    m_bNetworkInRange = true;
    m_bWifiConfigured = true;
    return 0;
}

// Splits a bracketed list: "[WPA2-PSK-CCMP][WPS]" loses its outer brackets and is cut at "][" into
// WPA2-PSK-CCMP and WPS. Blank parts are left out, and empty text gives no tokens, which WifiScan
// takes as an unsecured network.
std::vector<std::u16string> CQuillonWrapper::CapabilityTokens(const std::u16string& capability)
{
    std::u16string text = capability;
    while (!text.empty() && text.back() == u']')
    {
        text.pop_back();
    }
    const auto start = text.find_first_not_of(u'[');
    text = start == std::u16string::npos ? std::u16string() : text.substr(start);
    std::vector<std::u16string> tokens;
    std::size_t from = 0;
    // The start may equal the length when the text ends in "]["; substr still accepts that and
    // gives an empty part.
    while (from <= text.size())
    {
        const auto at = text.find(u"][", from);
        const std::u16string token = Trimmed(
            text.substr(from, at == std::u16string::npos ? std::u16string::npos : at - from));
        if (!token.empty())
        {
            tokens.push_back(token);
        }
        if (at == std::u16string::npos)
        {
            break;
        }
        from = at + 2;
    }
    return tokens;
}

// Both ends of each band belong to it, so -77 gives 1 and -78 gives 2.
std::int32_t CQuillonWrapper::SignalClass(std::int32_t level)
{
    if (level >= -65 && level <= -55)
    {
        return 0;
    }
    if (level >= -77 && level <= -66)
    {
        return 1;
    }
    if (level >= -88 && level <= -78)
    {
        return 2;
    }
    return 3;
}

// m_scanLock lets one scan run at a time. The list is emptied first, so after a failed scan it
// stays empty and earlier indexes are refused, while the in-range flag keeps its last value. The
// new list is built locally and published in one step at the end.
void CQuillonWrapper::WifiScan()
{
    std::lock_guard scan(m_scanLock);
    ClearWifiList();
    Record parameters(VRKRecordCreate(0));
    if (Unmade(parameters, u"WifiScan"))
    {
        return;
    }
    parameters.SetUnsigned(u"vrk:option", u"vrk:option:timeout", kScanTimeoutMs);
    Record result;
    const VrkResult sent = SendWith(CurrentClient(), kWifiScan, parameters.Get(), result);
    Log(u"WifiScan, send command return code: %d", static_cast<int>(sent));
    if (sent != VRK_OK)
    {
        return;
    }
    std::vector<WifiNetworkInfo> networks;
    const std::uint32_t count = ArrayCount(result.Get(), u"WifiScan");
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto ssid = ElementText(result.Get(), u"WifiScan", i, u"SSID");
        const auto capability = ElementText(result.Get(), u"WifiScan", i, u"capability");
        const auto level = ElementInteger(result.Get(), u"WifiScan", i, u"level");
        // An entry without a name, a capability text or a numeric level is left out; the others
        // are still used.
        if (!ssid || !capability || !level)
        {
            continue;
        }
        WifiNetworkInfo network;
        network.ssid = *ssid;
        network.capability = *capability;
        network.tokens = CapabilityTokens(*capability);
        // Decided before the WPS tokens are removed below, so a network that offers WPS beside
        // another token still counts as secured.
        network.bSecured = !network.tokens.empty();
        network.signalClass = SignalClass(static_cast<std::int32_t>(*level));
        networks.push_back(std::move(network));
    }
    for (WifiNetworkInfo& network : networks)
    {
        const std::size_t before = network.tokens.size();
        std::erase_if(network.tokens, [](const std::u16string& token)
                      { return token == u"WPS" || token == u"wps"; });
        // Drops a network that had nothing but WPS: "[WPS]" goes from one token to none. A network
        // without any tokens goes from none to none and stays.
        network.bDrop = network.tokens.size() != before && network.tokens.empty();
    }
    // One entry per network: of two with the same name and capabilities the
    // stronger signal (the lower class) stays, the earlier one when equal.
    for (std::size_t i = 0; i < networks.size(); ++i)
    {
        for (std::size_t j = i + 1; j < networks.size(); ++j)
        {
            if (networks[i].ssid != networks[j].ssid ||
                networks[i].capability != networks[j].capability)
            {
                continue;
            }
            // Entries are only marked here, so the indexes stay valid during the comparison. With
            // classes 2, 1, 1 the first is marked by the second, then the third by the second, and
            // the second remains.
            if (networks[j].signalClass < networks[i].signalClass)
            {
                networks[i].bDrop = true;
            }
            else
            {
                networks[j].bDrop = true;
            }
        }
    }
    std::erase_if(networks, [](const WifiNetworkInfo& network) { return network.bDrop; });
    std::vector<std::u16string> saved;
    const std::uint32_t conf = ArrayCount(result.Get(), u"WifiConf");
    for (std::uint32_t i = 0; i < conf; ++i)
    {
        if (const auto ssid = ElementText(result.Get(), u"WifiConf", i, u"SSID"))
        {
            saved.push_back(Unquoted(*ssid));
        }
    }
    bool inRange = false;
    for (WifiNetworkInfo& network : networks)
    {
        // Only the name is compared, so entries with the same name and different capabilities are
        // all marked as saved.
        if (std::find(saved.begin(), saved.end(), network.ssid) != saved.end())
        {
            network.bSaved = true;
            inRange = true;
        }
    }
    std::lock_guard guard(m_lock);
    m_wifi = std::move(networks);
    m_bNetworkInRange = inRange;
}

// Removes the saved configurations that carry the name of the listed network. Returns -1 for an
// index out of range, 2 when something could not be sent and 0 otherwise, also when no saved
// network has that name. The cached list is not changed; a new scan is needed to see the effect.
std::int32_t CQuillonWrapper::WifiDelete(std::size_t index)
{
    std::u16string ssid;
    {
        std::lock_guard guard(m_lock);
        if (index >= m_wifi.size())
        {
            return -1;
        }
        ssid = m_wifi[index].ssid;
    }
    // One record serves every delete: each sets its network id anew.
    Record parameters(VRKRecordCreate(0));
    if (Unmade(parameters, u"WifiDelete"))
    {
        return 2;
    }
    // One client serves the lookup and the deletes. The network ids belong to the device that
    // reported them, so a client swapped in by GetDeviceState must not receive them.
    const std::shared_ptr<Client> client = CurrentClient();
    std::vector<std::int64_t> ids;
    {
        Record result;
        // The cached list holds no network ids, so the saved networks are asked for again. One
        // name may have several ids, and all of them are collected.
        if (SendWith(client, kWifiScan, nullptr, result) != VRK_OK)
        {
            // The saved networks are unknown: nothing was deleted.
            return 2;
        }
        const std::uint32_t conf = ArrayCount(result.Get(), u"WifiConf");
        for (std::uint32_t i = 0; i < conf; ++i)
        {
            const auto name = ElementText(result.Get(), u"WifiConf", i, u"SSID");
            const auto id = ElementInteger(result.Get(), u"WifiConf", i, u"NID");
            if (name && id && Unquoted(*name) == ssid)
            {
                ids.push_back(*id);
            }
        }
    }
    std::int32_t outcome = 0;
    // A failed delete does not end the loop. The remaining ids are still tried, and one failure is
    // enough for the result 2.
    for (std::int64_t id : ids)
    {
        parameters.SetInteger(u"FORM", u"network_id", static_cast<std::int32_t>(id));
        Record result;
        const VrkResult sent = SendWith(client, kWifiDelete, parameters.Get(), result);
        Log(u"WifiDelete, send command return code: %d", static_cast<int>(sent));
        if (sent != VRK_OK)
        {
            outcome = 2;
        }
    }
    return outcome;
}

// True means only that the exchange succeeded; neither the HTTP status nor the reply is examined.
// The sync begins with status 1 and ends with 2.
bool CQuillonWrapper::MusicSync(std::int32_t status)
{
    Record parameters(VRKRecordCreate(0));
    if (Unmade(parameters, u"MusicSync"))
    {
        return false;
    }
    parameters.SetInteger(u"FORM", u"status", status);
    Record result;
    return SendWith(CurrentClient(), kMusicSync, parameters.Get(), result) == VRK_OK;
}

bool CQuillonWrapper::BeginMusicSync()
{
    return MusicSync(1);
}

bool CQuillonWrapper::EndMusicSync()
{
    return MusicSync(2);
}

// The old list is emptied before asking, so a failure leaves no outdated devices behind. False
// stands for a failed request and for a reply without a complete entry.
bool CQuillonWrapper::GetDeviceList()
{
    {
        std::lock_guard guard(m_lock);
        m_devices.clear();
        m_serials.clear();
    }
    Record parameters(VRKRecordCreate(0));
    if (Unmade(parameters, u"DeviceList"))
    {
        return false;
    }
    Record result;
    if (SendWith(CurrentClient(), kDeviceList, parameters.Get(), result) != VRK_OK)
    {
        return false;
    }
    std::vector<DeviceListEntry> devices;
    std::u16string serials;
    const std::uint32_t count = ArrayCount(result.Get(), u"device_list");
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto email = ElementText(result.Get(), u"device_list", i, u"vorpen_email");
        const auto serial = ElementText(result.Get(), u"device_list", i, u"serial_no");
        const auto imei = ElementText(result.Get(), u"device_list", i, u"imei");
        if (email && serial && imei)
        {
            devices.push_back({*imei, *serial, *email});
            // The separator precedes each serial, so A1 and B2 give ", A1, B2".
            serials += u", " + *serial;
        }
    }
    std::lock_guard guard(m_lock);
    m_devices = std::move(devices);
    m_serials = std::move(serials);
    // Reads the member, because the local list has been moved from.
    return !m_devices.empty();
}

// The index refers to the list of the last GetDeviceList; that device's owner email is sent as the
// login. An index out of range, a failed send and a status other than 200 all return 1.
std::int32_t CQuillonWrapper::ReplaceDevice(std::size_t index)
{
    std::u16string owner;
    {
        std::lock_guard guard(m_lock);
        if (index >= m_devices.size())
        {
            return 1;
        }
        owner = m_devices[index].ownerEmail;
    }
    Record parameters(VRKRecordCreate(0));
    if (Unmade(parameters, u"ReplaceDevice"))
    {
        return 1;
    }
    parameters.SetText(u"FORM", u"login", owner);
    Record result;
    if (SendWith(CurrentClient(), kReplaceDevice, parameters.Get(), result) != VRK_OK)
    {
        return 1;
    }
    return HttpStatus(result.Get()) == 200u ? 0 : 1;
}

// Judged by the agent's error entry and not by the HTTP status. A missing entry compares unequal
// to kAgentDone and gives 1.
std::int32_t CQuillonWrapper::AddDevice()
{
    Record result;
    if (SendWith(CurrentClient(), kAddDevice, nullptr, result) != VRK_OK)
    {
        return 1;
    }
    return TopInteger(result.Get(), u"error") == kAgentDone ? 0 : 1;
}

// Builds a fresh client for the address the source gives now, and only then asks for the state. If
// no client can be made, the old one stays in use; if the state request fails, the new client
// stays and the last known state is kept.
void CQuillonWrapper::GetDeviceState()
{
    std::u16string address;
    {
        std::lock_guard guard(g_sourceLock);
        if (g_ipSource)
        {
            address = g_ipSource();
        }
    }
    VRKHANDLE handle = VRKCreate(address.c_str(), AgentPort(), 0);
    if (!handle)
    {
        return;
    }
    auto client = std::make_shared<Client>(handle);
    // The timeout is set before the client is published, so no other thread sends through it
    // without one.
    platform::com::Variant timeout;
    timeout.Get()->vt = VT_UI4;
    timeout.Get()->ulVal = kCommandTimeoutMs;
    (void)VRKSetOption(handle, u"vrk:option:timeout", timeout.Get(), 0);
    {
        // The old client goes once the last command that took it is done.
        std::lock_guard guard(m_lock);
        m_client = client;
    }
    Record result;
    const VrkResult sent = client->Send(kStateRead, nullptr, result);
    Log(u"StateRead, send command return code: %d", static_cast<int>(sent));
    if (sent != VRK_OK || HttpStatus(result.Get()) != 200u)
    {
        return;
    }
    const auto state = TopText(result.Get(), u"state");
    if (!state)
    {
        return;
    }
    std::lock_guard guard(m_lock);
    // The state arrives as text and is renumbered: "3" becomes 2, while "0" and "1" keep their
    // numbers. Other text leaves the last state in place.
    if (*state == u"0")
    {
        m_deviceState = 0;
    }
    else if (*state == u"1")
    {
        m_deviceState = 1;
    }
    else if (*state == u"3")
    {
        m_deviceState = 2;
    }
}

void CQuillonWrapper::ClearWifiList()
{
    std::lock_guard guard(m_lock);
    m_wifi.clear();
}

// Returns a copy. Its indexes suit WifiConnect, WifiDelete and the setters below only until the
// next scan or ClearWifiList.
std::vector<WifiNetworkInfo> CQuillonWrapper::WifiNetworks() const
{
    std::lock_guard guard(m_lock);
    return m_wifi;
}

// Keeps the key in the cached entry for a later WifiConnect; nothing is sent. A new scan rebuilds
// the entries and the key is gone.
bool CQuillonWrapper::SetWifiKey(std::size_t index, const std::u16string& key)
{
    std::lock_guard guard(m_lock);
    if (index >= m_wifi.size())
    {
        return false;
    }
    m_wifi[index].key = key;
    return true;
}

// Changes the saved mark of the cached entry only; the device is not told, and the next scan sets
// the mark anew.
bool CQuillonWrapper::SetWifiConnected(std::size_t index, bool connected)
{
    std::lock_guard guard(m_lock);
    if (index >= m_wifi.size())
    {
        return false;
    }
    m_wifi[index].bSaved = connected;
    return true;
}

std::vector<DeviceListEntry> CQuillonWrapper::DeviceList() const
{
    std::lock_guard guard(m_lock);
    return m_devices;
}

std::u16string CQuillonWrapper::DeviceSerials() const
{
    std::lock_guard guard(m_lock);
    return m_serials;
}

bool CQuillonWrapper::IsNetworkInRange() const
{
    std::lock_guard guard(m_lock);
    return m_bNetworkInRange;
}

// Becomes true with the first successful WifiConnect, and no method here sets it back, WifiDelete
// included.
bool CQuillonWrapper::IsWifiConfigured() const
{
    std::lock_guard guard(m_lock);
    return m_bWifiConfigured;
}

std::int32_t CQuillonWrapper::DeviceState() const
{
    std::lock_guard guard(m_lock);
    return m_deviceState;
}

// Returns the opposite of the stored flag: true while OpenStridexFlag reads false. If the profiles
// or the value cannot be read the answer is false, the same as when the flag is set. The profile
// lock is held from fetching the provider until its value has been read.
bool CQuillonWrapper::GetOpenActiveFlag()
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (!profiles)
    {
        return false;
    }
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* settings = profiles->GetCConfigurationProvider(1);
    bool opened = false;
    if (!settings || !settings->GetValue(u"OpenStridexFlag", &opened))
    {
        return false;
    }
    return !opened;
}

void CQuillonWrapper::SetOpenActiveFlag()
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (!profiles)
    {
        return;
    }
    std::lock_guard guard(profiles->GetLock());
    if (CConfigurationProvider* settings = profiles->GetCConfigurationProvider(1))
    {
        // Saved only when the value was accepted; the result of saving is not passed on.
        if (settings->SetValue(u"OpenStridexFlag", true))
        {
            (void)settings->Save();
        }
    }
}

bool CQuillonWrapper::IsValidEmailAddress(const std::u16string& text)
{
    auto letterOrDigit = [](char16_t c)
    { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); };
    if (text.size() <= 4 || !letterOrDigit(text.front()) || text.back() == u'.')
    {
        return false;
    }
    for (std::size_t i = 1; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        if (!letterOrDigit(c) && c != u'_' && c != u'-' && c != u'.' && c != u'@')
        {
            return false;
        }
    }
    if (std::count(text.begin(), text.end(), u'@') != 1 ||
        text.find(u"@.") != std::u16string::npos || text.find(u".@") != std::u16string::npos)
    {
        return false;
    }
    const auto dots =
        std::count(text.begin() + static_cast<std::ptrdiff_t>(text.find(u'@')), text.end(), u'.');
    return dots >= 1 && dots <= 3;
}
