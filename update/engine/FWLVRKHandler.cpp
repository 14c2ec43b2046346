/*
 * Talks to a phone's agent over HTTP to read versions, battery and free memory, send a package,
 * start or cancel the update and fetch its result and log. Requests go through Exchange and the
 * one m_call, which is what CloseRequest aborts. Before its own request, an operation with an int
 * result pings the agent through IsVRKAvailable, so the address and a connected record must be set
 * first. Result numbers belong to one operation: 11 is success from GetVRKVersionFromVRK but a 400
 * reply from ApplyForUploadViaVRK. m_lock is not held during a request.
 */
#include "update/engine/FWLVRKHandler.h"

#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/percent_encoding.h"
#include "platform/fs/private_places.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"
#include "update/engine/EngineLog.h"
#include "update/engine/EngineSettings.h"

#include <cstdio>
#include <fcntl.h>
#include <json/json.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Firmlift
{
namespace
{
constexpr const char* kUpgradePath = "/vrk/upgrade";
constexpr const char* kBoundary = "SimpleBoundary";
constexpr std::size_t kUploadPiece = 1024;

bool ParseJson(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

// Gives an empty string when the value is no object, lacks the member or holds something other
// than text there. isObject comes first because jsoncpp's isMember raises an error on an array or
// a plain value.
std::string Member(const Json::Value& object, const char* name)
{
    if (!object.isObject() || !object.isMember(name))
    {
        return {};
    }
    const Json::Value& value = object[name];
    return value.isString() ? value.asString() : std::string();
}

// Lower case lets "Busy" and "BUSY" match the same word; a missing status becomes "" and falls to
// the callers' last result code.
std::string StatusOf(const Json::Value& reply)
{
    return platform::base::ToLowerAscii(Member(reply, "status"));
}

std::string MegabytesText(double bytes)
{
    return platform::base::Format("%.1f", bytes / 1048576.0);
}

// The upload's file name in its quoted form: quotes and backslashes
// escaped, line breaks (which would end the part's header) dropped.
std::string QuotedName(const std::string& name)
{
    std::string quoted;
    for (char c : name)
    {
        if (c == '"' || c == '\\')
        {
            quoted += '\\';
        }
        if (c == '\r' || c == '\n')
        {
            continue;
        }
        quoted += c;
    }
    return quoted;
}

// The codes of a POST's steps, in their order, and the lines of the
// sending and the reply's steps. A form POST's reply is its status query.
struct PostSteps
{
    // The tables below fill these fields by position, so a new order here would silently swap
    // result codes. The numbering differs by operation: a failed connect is 6 when applying, 5
    // when triggering, 4 when cancelling and 25 when uploading.
    int open;
    int connect;
    int request;
    int headers;
    int send;
    int reply;
    int status;
    const char* sendText;
    const char* replyText;
};

constexpr const char* kSendText = "HttpSendRequest failed! Error code = ";
constexpr const char* kQueryText = "HttpQueryInfo failed! Error code = ";
constexpr PostSteps kApplySteps{5, 6, 7, 8, 9, 10, 10, kSendText, kQueryText};
constexpr PostSteps kTriggerSteps{4, 5, 6, 7, 8, 9, 9, kSendText, kQueryText};
constexpr PostSteps kCancelSteps{3, 4, 5, 6, 7, 8, 8, kSendText, kQueryText};
// 29 and 30 are left out because UploadFileToVRK and FailedUploadStep return them directly, for a
// local file that cannot be opened and for a body that broke off.
constexpr PostSteps kUploadSteps{24,
                                 25,
                                 26,
                                 27,
                                 28,
                                 31,
                                 32,
                                 "HttpSendRequestEx failed! Error code = ",
                                 "HttpEndRequest failed! Error code = "};

// The code of the step at which a POST failed, with its line; nullopt
// when the reply's status came (a body that broke off after it included).
std::optional<int> FailedStep(const char* name, const HttpReply& reply, const PostSteps& steps)
{
    auto failed = [&](const char* text, int code)
    {
        FWL_ERROR(name) << text << reply.error;
        return code;
    };
    switch (reply.failedStep)
    {
    case HttpStep::None:
    case HttpStep::Body:
        return std::nullopt;
    case HttpStep::Open:
        return failed("InternetOpen failed, not using proxy! Error code = ", steps.open);
    case HttpStep::Connect:
        return failed("InternetConnect failed! Error code = ", steps.connect);
    case HttpStep::Request:
        return failed("HttpOpenRequest failed! Error code = ", steps.request);
    case HttpStep::Headers:
        return failed("HttpAddRequestHeaders add content type failed! Error code = ",
                      steps.headers);
    case HttpStep::Send:
        return failed(steps.sendText, steps.send);
    case HttpStep::Reply:
        return failed(steps.replyText, steps.reply);
    case HttpStep::Status:
        break;
    }
    return failed(kQueryText, steps.status);
}

// The upload's steps: once its headers went out, what broke off is the
// part of the body that was being written.
std::optional<int> FailedUploadStep(const char* name, const HttpReply& reply,
                                    std::int64_t preambleSize, std::int64_t fileSize)
{
    if (reply.failedStep != HttpStep::Send || !reply.headersSent)
    {
        return FailedStep(name, reply, kUploadSteps);
    }
    // With a preamble of 200 bytes and a file of 1000, a stop at 150 is "content", at 700 "TROX
    // file" and at 1200 "last line".
    const char* part = reply.bodySent < preambleSize              ? "content"
                       : reply.bodySent < preambleSize + fileSize ? "TROX file"
                                                                  : "last line";
    FWL_ERROR(name) << "InternetWriteFile failed while writing body " << part
                    << "! Error code = " << reply.error;
    return 30;
}
} // namespace

std::string FormEscape(const std::string& value)
{
    // The unreserved marks of an URL stay; every other byte is escaped.
    return platform::base::PercentEncode(value, "-._~");
}

void CFWLVRKHandler::SetDeviceAddress(const std::string& address)
{
    std::lock_guard guard(m_lock);
    m_address = address;
}

void CFWLVRKHandler::SetCancelEvent(HANDLE event)
{
    std::lock_guard guard(m_lock);
    m_hCancel = event;
}

void CFWLVRKHandler::SetProgressSink(ProgressSink sink)
{
    std::lock_guard guard(m_lock);
    m_progress = std::move(sink);
}

// The record is borrowed, and Connected reads it at any later time. Reset does not drop it, so
// pass null here before the record is destroyed.
void CFWLVRKHandler::SetDeviceRecord(const UpgradeDeviceInfo* record)
{
    std::lock_guard guard(m_lock);
    m_pRecord = record;
}

// Polls with a zero timeout, so it does not block. Any answer but WAIT_TIMEOUT counts as a
// shutdown, a failed wait included; with no event set the answer is false.
bool CFWLVRKHandler::IsWorkerThreadTerminated()
{
    HANDLE cancel = nullptr;
    {
        std::lock_guard guard(m_lock);
        cancel = m_hCancel;
    }
    if (cancel && platform::sync::WaitForSingleObject(cancel, 0) != WAIT_TIMEOUT)
    {
        FWL_LOG("CFWLVRKHandler::IsWorkerThreadTerminated")
            << "Worker thread shutdown is called in main thread.";
        return true;
    }
    return false;
}

// Takes no m_lock and reaches whichever request m_call is performing, a ping as well as an upload.
void CFWLVRKHandler::CloseRequest()
{
    m_call.Abort();
}

// Forgets only the address and the event; the sink, the record and the retry pause stay. With the
// address empty, IsVRKAvailable answers false without sending anything.
void CFWLVRKHandler::Reset()
{
    std::lock_guard guard(m_lock);
    m_address.clear();
    m_hCancel = nullptr;
}

std::string CFWLVRKHandler::Address()
{
    std::lock_guard guard(m_lock);
    return m_address;
}

// Locks through Address, so it must not be called with m_lock held: std::mutex is not recursive.
std::string CFWLVRKHandler::BaseUrl()
{
    return "http://" + Address() + ":" + std::to_string(AgentPort());
}

bool CFWLVRKHandler::Connected()
{
    std::lock_guard guard(m_lock);
    return m_pRecord && m_pRecord->IsConnected();
}

// Takes the request by value to force HTTP/1.0 and a direct connection on its own copy, for pings,
// forms, the upload and the log download alike.
HttpReply CFWLVRKHandler::Exchange(HttpRequest request)
{
    request.http10 = true;
    request.proxy = ProxyChoice::Direct;
    return m_call.Perform(request);
}

// retries counts the pings after the first: with 4 and a pause of 2000 ms, a silent agent gets 5
// pings and 4 pauses, 8 seconds plus the requests themselves. The URL is built once, so an address
// set meanwhile does not affect a running loop.
bool CFWLVRKHandler::IsVRKAvailable(int retries)
{
    const char* name = "CFWLVRKHandler::IsVRKAvailable";
    if (Address().empty() || !Connected())
    {
        return false;
    }
    const std::string url = BaseUrl() + "/vrk/meta";
    for (int attempt = 0;; ++attempt)
    {
        if (SendGetReq2VRK(url, nullptr, false, false))
        {
            FWL_LOG(name) << "VRK available";
            return true;
        }
        // The flag is read again after each failed ping, so a disconnected phone ends the loop
        // without the remaining pauses.
        if (attempt >= retries || !Connected())
        {
            FWL_LOG(name) << "VRK is not available...";
            return false;
        }
        FWL_LOG(name) << "Pinging VRK failed, retrying...";
        platform::sync::Sleep(m_dwRetryPauseMs);
    }
}

// Only status 200 is success. out is written on success alone and may be null, as in a ping;
// wantBody wins when both flags are set, and with neither flag out stays as it was.
bool CFWLVRKHandler::SendGetReq2VRK(const std::string& url, std::string* out, bool wantBody,
                                    bool wantHeaders)
{
    const char* name = "CFWLVRKHandler::SendGetReq2VRK";
    FWL_LOG(name) << url;
    HttpRequest request;
    request.url = url;
    request.userAgent = "FWL";
    const HttpReply reply = Exchange(request);
    if (!reply.ok)
    {
        FWL_ERROR(name) << "call InternetOpenUrl error: " << reply.error;
        return false;
    }
    FWL_LOG(name) << "HttpQueryInfo: returned status= [" << reply.status << "]";
    const bool success = reply.status == 200;
    if (success && out)
    {
        if (wantBody)
        {
            *out = reply.body;
        }
        else if (wantHeaders)
        {
            *out = reply.headers;
        }
    }
    return success;
}

// Answers 11 on success; 18 means the shutdown event was set, 12 no agent, 13 a failed GET and 14
// no version in the headers. The record is changed only on 11.
int CFWLVRKHandler::GetVRKVersionFromVRK(UpgradeDeviceInfo& record)
{
    const char* name = "CFWLVRKHandler::GetVRKVersionFromVRK";
    if (IsWorkerThreadTerminated())
    {
        return 18;
    }
    if (!IsVRKAvailable(4))
    {
        return 12;
    }
    std::string headers;
    if (!SendGetReq2VRK(BaseUrl() + "/vrk/meta", &headers, false, true))
    {
        FWL_ERROR(name) << "Failed to retrieve VRK version";
        return 13;
    }
    const std::size_t at = headers.find("VRK-API/");
    if (at == std::string::npos)
    {
        FWL_ERROR(name) << "Can't find VRK version in response header";
        return 14;
    }
    // 8 is the length of "VRK-API/". From "VRK-API/1.4 Linux\r\n" the cut at the line end leaves
    // "1.4 Linux" and the cut at the space "1.4". When a separator is absent, find gives npos and
    // substr keeps the rest.
    std::string version = headers.substr(at + 8);
    version = version.substr(0, version.find("\r\n"));
    version = version.substr(0, version.find(' '));
    record.SetVRKVersion(version);
    return 11;
}

int CFWLVRKHandler::GetDevVersionFromVRK(UpgradeDeviceInfo& record)
{
    const char* name = "CFWLVRKHandler::GetDevVersionFromVRK";
    if (IsWorkerThreadTerminated())
    {
        return 18;
    }
    if (!IsVRKAvailable(4))
    {
        return 12;
    }
    std::string body;
    if (!SendGetReq2VRK(BaseUrl() + "/vrk/devstatus?c=1", &body, true, false))
    {
        FWL_ERROR(name) << "Failed to retrieve device info from VRK";
        return 15;
    }
    Json::Value reply;
    if (!ParseJson(body, reply))
    {
        FWL_ERROR(name) << "JSON failed to parse device info response";
        return 16;
    }
    // isObject guards against a root such as [], on which the member lookup would raise an error.
    // The conditional yields a temporary, which the const reference keeps alive to the end of the
    // function.
    const Json::Value& version = reply.isObject() && reply.isMember("DeviceVersion")
                                     ? reply["DeviceVersion"]
                                     : Json::Value();
    const std::string vorlis = Member(version, "Vorlis Version");
    // Vorlis Version is the one required field. The test comes before the setters, so a refused
    // reply leaves the record as it was; other missing fields are stored as empty strings.
    if (vorlis.empty())
    {
        FWL_ERROR(name) << "Device info retrieved not correct";
        return 17;
    }
    const std::string deviceId = Member(version, "Device ID");
    record.SetMediaVersion(Member(version, "Media Version"));
    record.SetBuildID(Member(version, "Build ID"));
    record.SetAppsVersion(Member(version, "Apps Version"));
    record.SetBootloader(Member(version, "Bootloader"));
    record.SetFingerPrint(Member(version, "FingerPrint"));
    record.SetVorlisVersion(vorlis);
    record.SetDeviceID(deviceId);
    record.SetDeviceIDType(DeviceIdType(deviceId.size()));
    record.SetModel(Member(version, "Model"));
    return 11;
}

std::string CFWLVRKHandler::DeviceIdType(std::size_t length)
{
    switch (length)
    {
    case 8:
        return "ESN";
    case 10:
        return "MSN";
    case 14:
        return "MEID";
    case 15:
        return "IMEI";
    default:
        return "Length error: " + std::to_string(length);
    }
}

// Both halves use 11 for success and share 12 and 18, so either result can be returned unchanged.
// If the second half fails, the record already holds the new agent version.
int CFWLVRKHandler::GetDeviceInfo(UpgradeDeviceInfo& record)
{
    const int version = GetVRKVersionFromVRK(record);
    return version == 11 ? GetDevVersionFromVRK(record) : version;
}

int CFWLVRKHandler::GetDeviceBatteryFromVRK(int* level)
{
    if (IsWorkerThreadTerminated())
    {
        return 5;
    }
    if (!IsVRKAvailable(4))
    {
        return 4;
    }
    std::string body;
    if (!SendGetReq2VRK(BaseUrl() + "/vrk/devstatus?c=2", &body, true, false))
    {
        return 6;
    }
    Json::Value reply;
    if (!ParseJson(body, reply))
    {
        FWL_ERROR("CFWLVRKHandler::GetDeviceBatteryFromVRK")
            << "JSON Failed to parse device info response";
        return 7;
    }
    // A missing or non-numeric BatteryLevel, the text "85" included, counts as 0 and gives code 2.
    // A level outside 0 to 100 is still written to the caller's variable, with code 8.
    const Json::Value battery =
        reply.isObject() && reply.isMember("BatteryLevel") ? reply["BatteryLevel"] : Json::Value(0);
    *level = battery.isNumeric() ? battery.asInt() : 0;
    return *level < 0 || *level > 100 ? 8 : 2;
}

int CFWLVRKHandler::GetDeviceMemoryFromVRK(std::int64_t* freeMb)
{
    if (IsWorkerThreadTerminated())
    {
        return 14;
    }
    if (!IsVRKAvailable(4))
    {
        return 13;
    }
    std::string body;
    if (!SendGetReq2VRK(BaseUrl() + "/vrk/devstatus?c=4&p=/data", &body, true, false))
    {
        return 17;
    }
    const std::size_t at = body.find("used, ");
    if (at == std::string::npos)
    {
        return 15;
    }
    // 6 is the length of "used, ". strtoll stops at the first character that is no digit, and the
    // division rounds down: "used, 1572864" gives 1 MB. Without digits there the result is 0,
    // still with code 11.
    const std::int64_t bytes = std::strtoll(body.c_str() + at + 6, nullptr, 10);
    *freeMb = bytes / 1048576;
    return 11;
}

int CFWLVRKHandler::GetQEVStatus()
{
    const char* name = "CFWLVRKHandler::GetQEVStatus";
    if (IsWorkerThreadTerminated())
    {
        return 8;
    }
    if (!IsVRKAvailable(4))
    {
        return 2;
    }
    std::string body;
    if (!SendGetReq2VRK(BaseUrl() + "/vrk/upgrade?c=1&to=5000", &body, true, false))
    {
        FWL_ERROR(name) << "Failed to retrieve QEV status from VRK";
        return 3;
    }
    FWL_LOG(name) << body;
    Json::Value reply;
    if (!ParseJson(body, reply))
    {
        FWL_ERROR(name) << "JSON failed to parse QEV status response";
        return 4;
    }
    const std::string status = StatusOf(reply);
    return status == "busy" ? 5 : status == "free" ? 6 : 7;
}

// Returns the reply whether or not the request got through; a failure shows in its failedStep,
// which callers pass to FailedStep for their own code.
HttpReply CFWLVRKHandler::PostForm(const std::string& body, long idleTimeoutMs)
{
    HttpRequest request;
    request.url = BaseUrl() + kUpgradePath;
    request.method = "POST";
    request.headers = {"Content-Type:application/x-www-form-urlencoded; charset=UTF-8"};
    request.body = body;
    request.idleTimeoutMs = idleTimeoutMs;
    return Exchange(request);
}

int CFWLVRKHandler::ApplyForUploadViaVRK(std::int64_t size, const std::string& target)
{
    const char* name = "CFWLVRKHandler::ApplyForUploadViaVRK";
    if (!IsVRKAvailable(4))
    {
        return 3;
    }
    const HttpReply reply =
        PostForm(platform::base::Format("c=3&size=%lld&dstver=%s&to=5000",
                                        static_cast<long long>(size), FormEscape(target).c_str()),
                 0);
    if (const std::optional<int> failed = FailedStep(name, reply, kApplySteps))
    {
        return *failed;
    }
    FWL_LOG(name) << "HttpQueryInfo=> status: " << reply.status;
    // Only a 200 body is parsed; its codes 15 to 19 do not overlap those used here, so one number
    // tells which stage decided.
    switch (reply.status)
    {
    case 200:
        return ParseApplyForUploadStatus(reply.body);
    case 400:
        return 11;
    case 406:
        return 13;
    case 500:
        return 12;
    default:
        return 14;
    }
}

int CFWLVRKHandler::ParseApplyForUploadStatus(const std::string& text)
{
    const char* name = "CFWLVRKHandler::ParseApplyForUploadStatus";
    FWL_LOG(name) << text;
    Json::Value reply;
    if (!ParseJson(text, reply))
    {
        FWL_ERROR(name) << "JSON failed to parse Apply Upload Permission response";
        return 15;
    }
    const std::string status = StatusOf(reply);
    return status == "busy" ? 16 : status == "low_space" ? 17 : status == "ok" ? 18 : 19;
}

int CFWLVRKHandler::UploadFileToVRK(const std::string& remoteFolder, const std::string& localPath,
                                    const std::string& remoteName)
{
    const char* name = "CFWLVRKHandler::UploadFileToVRK";
    if (!IsVRKAvailable(4))
    {
        return 22;
    }
    const int file = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (file < 0 || ::fstat(file, &info) != 0)
    {
        FWL_ERROR(name) << "Fail to open TROX file, error code = " << errno;
        if (file >= 0)
        {
            ::close(file);
        }
        return 29;
    }
    // The size is fixed here and used for the s field, the announced length and the end of
    // reading. A file that grows meanwhile is cut at this size; one that shrinks makes read return
    // 0, which counts as a read failure.
    const std::int64_t size = info.st_size;
    const std::string preamble = platform::base::Format(
        "--%s\r\nContent-Disposition: form-data; name=\"FILE\"; filename=\"%s/%s\"; o=\"t\"; "
        "v=\"t\"; s=\"%lld\"; r=\"t\"\r\nContent-Type: application/octet-stream\r\n\r\n",
        kBoundary, QuotedName(remoteFolder).c_str(), QuotedName(remoteName).c_str(),
        static_cast<long long>(size));
    const std::string trailer = platform::base::Format("\r\n--%s--\r\n", kBoundary);
    ProgressSink progress;
    {
        // Copied under the lock and called without it, so the sink may use this object's setters
        // without a deadlock. A sink set during an upload applies from the next one.
        std::lock_guard guard(m_lock);
        progress = m_progress;
    }
    const std::string total = MegabytesText(static_cast<double>(size));
    if (progress)
    {
        progress(0, total, "0", 0);
    }

    // The body: the preamble, the file in pieces, the trailer.
    std::int64_t sent = 0;
    // The last percentage reported, so that a piece reaches the sink only when the whole
    // percentage rises.
    int highest = 0;
    std::size_t stage = 0; // 0 preamble, 1 file, 2 trailer, 3 done
    std::size_t offset = 0;
    bool readFailed = false;
    HttpRequest request;
    request.url = BaseUrl() + kUpgradePath;
    request.method = "POST";
    request.headers = {
        platform::base::Format("Content-Type: multipart/form-data; boundary=%s", kBoundary)};
    // Must equal the bytes the source hands out. The trailer is 22 bytes long, so a preamble of
    // 200 and a file of 1000 make 1222.
    request.sourceSize = static_cast<std::int64_t>(preamble.size() + trailer.size()) + size;
    // Fills at most room bytes and returns their number, 0 at the end of the body or -1 when the
    // file cannot be read. stage and offset carry the position between calls, and offset starts
    // again at 0 with each text.
    request.source = [&](char* buffer, std::size_t room) -> long
    {
        while (stage < 3)
        {
            if (stage == 1)
            {
                if (sent >= size)
                {
                    stage = 2;
                    offset = 0;
                    continue;
                }
                // With enough room, a file of 2500 bytes is read as 1024, 1024 and 452; the last
                // limit keeps the body at the announced length.
                const std::size_t want = std::min<std::size_t>(
                    {room, kUploadPiece, static_cast<std::size_t>(size - sent)});
                const ssize_t got = ::read(file, buffer, want);
                if (got <= 0)
                {
                    readFailed = true;
                    return -1;
                }
                sent += got;
                // Multiplying first keeps the progress visible: 1024 of 2500 gives 40, 2048 gives
                // 81 and 2500 gives 100. Dividing first would give 0 until the last piece.
                const int percent = size > 0 ? static_cast<int>(sent * 100 / size) : 100;
                if (progress && percent > highest)
                {
                    highest = percent;
                    // Below 1048576 bytes the amount is in KB, so 512000 is reported as "500" with
                    // 0; from there on it is in MB, starting at "1.0" with 1.
                    if (sent > 1048575)
                    {
                        progress(percent, total, MegabytesText(static_cast<double>(sent)), 1);
                    }
                    else
                    {
                        progress(percent, total,
                                 platform::base::Format("%.0f", static_cast<double>(sent) / 1024.0),
                                 0);
                    }
                }
                return static_cast<long>(got);
            }
            const std::string& text = stage == 0 ? preamble : trailer;
            if (offset >= text.size())
            {
                ++stage;
                offset = 0;
                continue;
            }
            const std::size_t n = std::min(room, text.size() - offset);
            std::copy_n(text.data() + offset, n, buffer);
            offset += n;
            return static_cast<long>(n);
        }
        return 0;
    };
    // The source uses locals of this function and the open descriptor, so the file may be closed
    // only after Exchange has returned.
    const HttpReply reply = Exchange(request);
    ::close(file);
    if (readFailed)
    {
        FWL_ERROR(name) << "InternetWriteFile failed while writing body TROX file! Error code = "
                        << errno;
        return 30;
    }
    if (const std::optional<int> failed =
            FailedUploadStep(name, reply, static_cast<std::int64_t>(preamble.size()), size))
    {
        return *failed;
    }
    FWL_LOG(name) << "HttpQueryInfo=> status: " << reply.status;
    switch (reply.status)
    {
    case 200:
        FWL_LOG(name) << "Send TROX package via VRK successfully";
        return 21;
    case 400:
        return 33;
    case 409:
        return 34;
    case 500:
        return 35;
    default:
        return 36;
    }
}

// retry selects another form and, for some refusals, other codes: a 400 is 11 instead of 10. The
// idle timeout of 900000 ms, 15 minutes, matches the to value in the form.
int CFWLVRKHandler::TriggerUpdateViaVRK(bool retry)
{
    const char* name = "CFWLVRKHandler::TriggerUpdateViaVRK";
    if (!IsVRKAvailable(4))
    {
        return 2;
    }
    const HttpReply reply = PostForm(retry ? "c=5&op=retry&to=900000" : "c=4&to=900000", 900000);
    if (const std::optional<int> failed = FailedStep(name, reply, kTriggerSteps))
    {
        return *failed;
    }
    FWL_LOG(name) << "HttpQueryInfo=> status: " << reply.status;
    switch (reply.status)
    {
    case 400:
        return retry ? 11 : 10;
    case 406:
        return ParseTriggerUpdateStatus(reply.body, retry);
    case 500:
        return 12;
    default:
        return 13;
    }
}

// Compares the whole body, as plain text and apart from case, so "LOW_BATTERY" matches, but a
// reason followed by a line break does not and ends in 20.
int CFWLVRKHandler::ParseTriggerUpdateStatus(const std::string& text, bool retry)
{
    FWL_LOG("CFWLVRKHandler::ParseTriggerUpdateStatus") << text;
    const std::string reason = platform::base::ToLowerAscii(text);
    if (reason == "low_battery")
    {
        return 14;
    }
    if (reason == "in_call")
    {
        return 15;
    }
    if (reason == "emergency_callback")
    {
        return 16;
    }
    if (reason == "bad_package")
    {
        return 17;
    }
    if (reason == "not_found")
    {
        return 18;
    }
    if (reason == "invalid_version")
    {
        return retry ? 20 : 19;
    }
    return 20;
}

// Success is 0 here, and only for a 200 reply; 1 is no agent, 3 to 8 a failed step and 9 any other
// status.
int CFWLVRKHandler::CancelUpdateViaVRK()
{
    const char* name = "CFWLVRKHandler::CancelUpdateViaVRK";
    if (!IsVRKAvailable(4))
    {
        return 1;
    }
    const HttpReply reply = PostForm("c=5&op=cancel&to=5000", 0);
    if (const std::optional<int> failed = FailedStep(name, reply, kCancelSteps))
    {
        return *failed;
    }
    FWL_LOG(name) << "HttpQueryInfo=> status: " << reply.status;
    if (reply.status == 200)
    {
        FWL_LOG(name) << "Cancel TROX update via VRK successfully";
        return 0;
    }
    return 9;
}

int CFWLVRKHandler::GetTROXUpdateResult()
{
    const char* name = "CFWLVRKHandler::GetTROXUpdateResult";
    if (!IsVRKAvailable(4))
    {
        return 2;
    }
    std::string body;
    if (!SendGetReq2VRK(BaseUrl() + "/vrk/upgrade?c=2", &body, true, false))
    {
        FWL_ERROR(name) << "Failed to retrieve update result from VRK";
        return 3;
    }
    FWL_LOG(name) << body;
    Json::Value reply;
    if (!ParseJson(body, reply))
    {
        FWL_ERROR(name) << "JSON failed to parse query result response";
        return 4;
    }
    const std::string status = StatusOf(reply);
    // A failed update is 5, while 3 and 4 mean that its result could not be learned; an unknown or
    // missing status is 8.
    return status == "fail" ? 5 : status == "success" ? 6 : status == "none" ? 7 : 8;
}

bool CFWLVRKHandler::GetTROXLogFromVRK(const std::string& localPath)
{
    const char* name = "CFWLVRKHandler::GetTROXLogFromVRK";
    const std::string url = BaseUrl() + "/vrk/upgrade?c=6";
    FWL_LOG(name) << url;
    // Stays -1 until a 200 reply has come and the file is open, so a refused request neither
    // creates nor truncates localPath.
    int file = -1;
    bool writeFailed = false;
    HttpRequest request;
    request.url = url;
    request.userAgent = "FWL";
    request.onHeaders = [&](long status, std::int64_t)
    {
        FWL_LOG(name) << "HttpQueryInfo: returned status= [" << status << "]";
        if (status != 200)
        {
            return false;
        }
        file = platform::fs::OpenFileForWriting(localPath, O_WRONLY | O_CREAT | O_TRUNC);
        if (file < 0)
        {
            FWL_ERROR(name) << "CreateFile [" << localPath << "] error=" << errno;
            return false;
        }
        return true;
    };
    request.sink = [&](const char* data, std::size_t size)
    {
        // write may take less than asked: if 1000 of 4096 bytes go out, the loop goes on with the
        // other 3096.
        while (size > 0)
        {
            const ssize_t n = ::write(file, data, size);
            if (n <= 0)
            {
                writeFailed = true;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
    const HttpReply reply = Exchange(request);
    // Some write errors show up only at close, so its result counts towards success; a file that
    // was not opened has nothing to close.
    const bool closed = file < 0 || ::close(file) == 0;
    if (!reply.ok || writeFailed || !closed)
    {
        if (!reply.ok && reply.status == 0)
        {
            FWL_ERROR(name) << "call InternetOpenUrl error: " << reply.error;
        }
        // The descriptor is closed by now and its number only tells that the file was opened; the
        // incomplete log is removed so that it is not taken for a whole one.
        if (file >= 0)
        {
            std::remove(localPath.c_str());
        }
        return false;
    }
    return true;
}
} // namespace Firmlift
