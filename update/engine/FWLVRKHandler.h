#pragma once

// The client of the phone's device agent (VRK): plain HTTP/1.0 on the
// phone's network address, port 21931, paths below "/vrk/", JSON or text
// replies. Each operation answers the calling state's result code. The
// running state's worker calls it; another thread ends a blocked request
// with CloseRequest (the user's cancel, the phone's removal).
//
// Reply bodies are read whole; sizes and counters are 64-bit; form values
// are percent-encoded and the upload's file name is quoted and escaped, so
// a version or a name with "&", "=" or a quote cannot change the request.

#include "platform/base/wintypes.h"
#include "update/engine/EngineHttp.h"
#include "update/engine/UpgradeDeviceInfo.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace Firmlift
{
class CFWLVRKHandler
{
public:
    // Reports of the package upload: percent, total MB ("%.1f"), amount
    // sent and whether that amount is in MB (else KB).
    using ProgressSink =
        std::function<void(int percent, const std::string& total, const std::string& done, int mb)>;

    void SetDeviceAddress(const std::string& address);
    void SetCancelEvent(HANDLE event);
    void SetProgressSink(ProgressSink sink);
    // The session record whose Connected flag the availability test reads.
    void SetDeviceRecord(const UpgradeDeviceInfo* record);
    bool IsWorkerThreadTerminated();
    void CloseRequest();
    void Reset();

    // Pause between two pings of the agent (2000 ms; tests shorten it).
    void SetRetryPauseMs(DWORD ms) { m_dwRetryPauseMs = ms; }

    [[nodiscard]] bool IsVRKAvailable(int retries);
    [[nodiscard]] bool SendGetReq2VRK(const std::string& url, std::string* out, bool wantBody,
                                      bool wantHeaders);
    [[nodiscard]] int GetVRKVersionFromVRK(UpgradeDeviceInfo& record);
    [[nodiscard]] int GetDevVersionFromVRK(UpgradeDeviceInfo& record);
    [[nodiscard]] int GetDeviceInfo(UpgradeDeviceInfo& record);
    [[nodiscard]] int GetDeviceBatteryFromVRK(int* level);
    [[nodiscard]] int GetDeviceMemoryFromVRK(std::int64_t* freeMb);
    [[nodiscard]] int GetQEVStatus();
    [[nodiscard]] int ApplyForUploadViaVRK(std::int64_t size, const std::string& target);
    [[nodiscard]] static int ParseApplyForUploadStatus(const std::string& reply);
    [[nodiscard]] int UploadFileToVRK(const std::string& remoteFolder, const std::string& localPath,
                                      const std::string& remoteName);
    [[nodiscard]] int TriggerUpdateViaVRK(bool retry);
    [[nodiscard]] static int ParseTriggerUpdateStatus(const std::string& reply, bool retry);
    [[nodiscard]] int CancelUpdateViaVRK();
    [[nodiscard]] int GetTROXUpdateResult();
    [[nodiscard]] bool GetTROXLogFromVRK(const std::string& localPath);

    // The device id type by the id's length.
    static std::string DeviceIdType(std::size_t length);

private:
    std::string Address();
    std::string BaseUrl();
    bool Connected();
    HttpReply Exchange(HttpRequest request);
    // A form POST to "/vrk/upgrade"; the reply, or nullopt when it failed.
    HttpReply PostForm(const std::string& body, long idleTimeoutMs);

    std::mutex m_lock; // the address, the cancel event, the record, the sink
    std::string m_address;
    HANDLE m_hCancel = nullptr;
    const UpgradeDeviceInfo* m_pRecord = nullptr;
    ProgressSink m_progress;
    DWORD m_dwRetryPauseMs = 2000;
    CHttpCall m_call;
};

// A form value, percent-encoded (RFC 3986 unreserved characters stay).
std::string FormEscape(const std::string& value);
} // namespace Firmlift
