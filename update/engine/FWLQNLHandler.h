#pragma once

// The client of the update server: QNL requests in SOAP envelopes over
// HTTP, replies as DIME messages whose first record is the SOAP reply and
// whose others are attachments. The matrix request stores the matrix files
// it receives as scrambled files in the package folder; the log upload
// sends the session and failure logs of the server-log folder and deletes
// each one the server confirmed.
//
// Matrix file names are plain names (no separator, no ".."); a reply with
// fewer attachments than names stores nothing, and the matrix files of
// the last check are replaced only once every new one is written.

#include "platform/base/wintypes.h"
#include "update/engine/EngineHttp.h"
#include "update/engine/FWLXMLDocument.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Firmlift
{
class UtilityInetWeb;

struct QNLParameter
{
    std::string name;
    std::string value;
};

struct QNLResponse
{
    std::string functionGroup;
    std::string opcode;
    std::string operationStatus;
    std::string message;
    std::vector<QNLParameter> parameters;
};

// The reply of the last exchange: its document and its attachments.
struct QNLReader
{
    CFWLXMLDocument document;
    std::vector<std::string> attachments;
    bool hasAttachments = false;
};

class CFWLQNLHandler
{
public:
    explicit CFWLQNLHandler(UtilityInetWeb& web);

    void SetDataFolder(const std::filesystem::path& folder);
    void SetVorlisVersion(const std::string& version);
    void SetCancelEvent(HANDLE event);
    void Reset();

    [[nodiscard]] bool IsWorkerThreadTerminated();
    [[nodiscard]] int SendQNLRequest(const std::string& group, const std::string& opcode,
                                     const std::string& name, const std::string& value);
    [[nodiscard]] int SendQNLAttachment(const std::string& group, const std::string& opcode,
                                        const std::string& name,
                                        const std::filesystem::path& folder,
                                        const std::string& file);
    // The matrix request; `code` keeps the caller's value for failures that
    // have no code of their own.
    void ECRequestForMatrix(int* code);
    void UploadAllLogs();
    void UploadLogs(int kind);
    [[nodiscard]] bool UploadLog(const std::filesystem::path& folder, const std::string& file,
                                 int kind);

    [[nodiscard]] bool GetAndVerifyResponse();
    void GetQNLResponse();
    void GetServerAlarm();
    void ParseAndDisplayError(int code);
    void DisplayServerError();
    std::string GetResponseParameter(const std::string& name) const;
    const QNLResponse& Response() const { return m_response; }
    void ClearResponse() { m_response = QNLResponse{}; }

    static std::vector<std::string> SplitList(const std::string& text, char separator);
    static const char* ResultText(int code);
    // A name the server may give a matrix file, and a matrix its package.
    static bool IsPlainFileName(const std::string& name);

private:
    std::string EndPoint() const { return m_endpoint; }
    HttpRequest SoapRequest();
    int Exchange(HttpRequest request);
    // Stores the named attachments; the matrix code (2, 10, 14).
    int StoreMatrixFiles(const std::vector<std::string>& names);

    std::mutex m_lock;         // one exchange at a time
    std::mutex m_settingsLock; // the folder, the version, the cancel event
    UtilityInetWeb& m_web;
    std::string m_endpoint;
    std::filesystem::path m_dataFolder;
    std::string m_phoneVersion;
    HANDLE m_hCancel = nullptr;
    QNLResponse m_response;
    std::unique_ptr<QNLReader> m_reader;
    CHttpCall m_call;
};
} // namespace Firmlift
