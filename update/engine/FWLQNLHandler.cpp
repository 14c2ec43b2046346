/*
 * Sends one operation at a time to the update server and turns the reply into m_response, which
 * the matrix request and the log upload then judge. A send method clears m_response and m_reader,
 * and Exchange fills m_reader with the reply document and its attachments. GetAndVerifyResponse
 * then copies the first message of that document into m_response, and GetServerAlarm afterwards
 * overwrites it with the second. Whatever is needed from the first message or the attachments must
 * therefore be used before the alarm is read and the reader is dropped. Result codes from 500 up
 * describe the transport; the small codes of ECRequestForMatrix describe the matrix outcome.
 */
#include "update/engine/FWLQNLHandler.h"

#include "lib/helperbase/ScrambledXmlFile.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/guid.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/folder_tree.h"
#include "platform/sync/wait.h"
#include "update/engine/Dime.h"
#include "update/engine/EngineLog.h"
#include "update/engine/EngineSettings.h"
#include "update/engine/UtilityInetWeb.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace Firmlift
{
namespace
{
// Serves twice: as the XML namespace of the envelope and as the type of the first DIME record in a
// log upload.
constexpr const char* kEnvelopeUri = "http://schemas.xmlsoap.org/soap/envelope/";
// StoreMatrixFiles cuts this suffix off with a literal length of 4, so a suffix of another length
// needs a change there too.
constexpr const char* kMatrixSuffix = ".wpx";
// Ends differently from kMatrixSuffix on purpose of the cleanup in StoreMatrixFiles, which matches
// on the last four characters and so passes over staged files.
constexpr const char* kStagingSuffix = ".wpx.new";

// Copies in a single pass, so the ampersand that starts an escape is not escaped again. Bytes of
// multi-byte UTF-8 characters match none of the cases and go through unchanged.
std::string XmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Builds a request with exactly one parameter. The four arguments are escaped here, so callers
// pass plain text; text escaped beforehand would reach the server escaped twice.
std::string Envelope(const std::string& group, const std::string& opcode, const std::string& name,
                     const std::string& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" +
           std::string(kEnvelopeUri) + "\"><SOAP-ENV:Body><qnlmessage><qnloperation><fungrp>" +
           XmlEscape(group) + "</fungrp><opcode>" + XmlEscape(opcode) +
           "</opcode><parameterlist><parameter><name>" + XmlEscape(name) + "</name><value>" +
           XmlEscape(value) +
           "</value></parameter></parameterlist></qnloperation></qnlmessage></SOAP-ENV:Body>"
           "</SOAP-ENV:Envelope>";
}

bool Same(const std::string& a, const char* b)
{
    return platform::base::EqualsAsciiNoCase(a, b);
}

// Status codes are compared as text, not as numbers, so both spellings of zero are listed. An
// empty status, as left by a reply without that element, is not a success.
bool Succeeded(const std::string& status)
{
    return Same(status, "00") || Same(status, "0");
}

// Affects only the wording of the logged error; the retry loops treat this status like other
// refusals.
bool SessionFailure(const std::string& status)
{
    return Same(status, "01") || Same(status, "1");
}
} // namespace

CFWLQNLHandler::CFWLQNLHandler(UtilityInetWeb& web) : m_web(web), m_endpoint(GetEndPointURL()) {}

// The folder is the parent of both "Firmwares", where matrix files are stored, and "ServerLog",
// where logs are looked up. Readers copy the path under the same lock and then work without it, so
// a change applies from their next call.
void CFWLQNLHandler::SetDataFolder(const std::filesystem::path& folder)
{
    std::lock_guard guard(m_settingsLock);
    m_dataFolder = folder;
}

// ECRequestForMatrix copies the version once before its first attempt, so a change made during a
// request does not reach its retries.
void CFWLQNLHandler::SetVorlisVersion(const std::string& version)
{
    std::lock_guard guard(m_settingsLock);
    m_phoneVersion = version;
}

// The handle is only borrowed: nothing here closes it, so it must stay valid for as long as it is
// set. A null handle switches cancelling off.
void CFWLQNLHandler::SetCancelEvent(HANDLE event)
{
    std::lock_guard guard(m_settingsLock);
    m_hCancel = event;
}

// Forgets the last reply and the phone version but keeps the data folder and the cancel event.
// This is the one place that holds both locks, m_lock first; code that nests them the other way
// round could deadlock with it.
void CFWLQNLHandler::Reset()
{
    std::lock_guard guard(m_lock);
    ClearResponse();
    m_reader.reset();
    std::lock_guard settings(m_settingsLock);
    m_phoneVersion.clear();
}

// Polls the cancel event without blocking. Any wait result other than WAIT_TIMEOUT counts as a
// cancel, a failed wait included.
bool CFWLQNLHandler::IsWorkerThreadTerminated()
{
    HANDLE cancel = nullptr;
    {
        // The handle is copied out so that the wait does not hold the settings lock.
        std::lock_guard guard(m_settingsLock);
        cancel = m_hCancel;
    }
    if (cancel && platform::sync::WaitForSingleObject(cancel, 0) != WAIT_TIMEOUT)
    {
        FWL_LOG("CFWLQNLHandler::IsWorkerThreadTerminated")
            << "Worker thread shutdown is called in main thread.";
        return true;
    }
    return false;
}

// The table is indexed by code minus 500, so its order is fixed: 507 gives entry 7, "Server
// operation failed". The 18 entries cover 500 to 517, and a new code needs both a text at the end
// and a wider range check.
const char* CFWLQNLHandler::ResultText(int code)
{
    static const char* texts[] = {"Success",
                                  "Failed to download file from server",
                                  "No internet connection found",
                                  "Failed to initialize connector",
                                  "Failed to initialize serializer",
                                  "Failed to initialize composer",
                                  "Failed to initialize reader",
                                  "Server operation failed",
                                  "Invalid number of parameters for QNL operation",
                                  "Session time out",
                                  "Sending connection status to application",
                                  "PC Client download finished",
                                  "No matrix found on disk in specified directory",
                                  "Matrix is not latest",
                                  "Matrix information is not available on server",
                                  "Session opened on server",
                                  "Session closed on server",
                                  "Session cancelled by user"};
    return code >= 500 && code <= 517 ? texts[code - 500] : "Unknown QNL result";
}

void CFWLQNLHandler::ParseAndDisplayError(int code)
{
    FWL_ERROR("CFWLQNLHandler::ParseAndDisplayError") << ResultText(code) << " (" << code << ")";
}

void CFWLQNLHandler::DisplayServerError()
{
    const char* name = "CFWLQNLHandler::DisplayServerError";
    if (m_response.message.empty())
    {
        FWL_ERROR(name) << "Server Internal Error";
    }
    else
    {
        FWL_ERROR(name) << "Server error : " << m_response.message;
    }
}

// Holds what both kinds of request share; the caller adds the headers and the body. Connecting and
// idling are each limited to 30 seconds.
HttpRequest CFWLQNLHandler::SoapRequest()
{
    HttpRequest request;
    request.url = GetEndPointURL();
    request.method = "POST";
    request.connectTimeoutMs = 30000;
    request.idleTimeoutMs = 30000;
    m_web.UseAutoConfigProxy(request, "CFWLQNLHandler::SoapRequest");
    return request;
}

// Returns 507 when the call fails or the HTTP status lies outside 200 to 299, otherwise 500. A 500
// says only that the server answered: an undecodable DIME body or unreadable XML also gives 500,
// and the failure shows later as an empty operation status in GetAndVerifyResponse. Both callers
// hold m_lock and have already reset m_reader, so an early return leaves no reader from an earlier
// exchange.
int CFWLQNLHandler::Exchange(HttpRequest request)
{
    const char* name = "CFWLQNLHandler::Exchange";
    const HttpReply reply = m_call.Perform(request);
    if (!reply.ok)
    {
        FWL_ERROR(name) << "COM Error";
        FWL_ERROR(name) << reply.error;
        return 507;
    }
    if (reply.status < 200 || reply.status > 299)
    {
        FWL_ERROR(name) << "COM Error";
        FWL_ERROR(name) << "HTTP status " << reply.status;
        return 507;
    }
    // Built aside and moved into m_reader at the end, so a half-decoded reply is not seen there.
    auto reader = std::make_unique<QNLReader>();
    std::string soap = reply.body;
    std::string contentType;
    // The leading line break ties the match to the start of a header line. Both keys are 14
    // characters long counting that break, which is the offset used to cut out the value.
    for (const char* key : {"\nContent-Type:", "\ncontent-type:"})
    {
        const std::size_t at = reply.headers.find(key);
        if (at != std::string::npos)
        {
            contentType = reply.headers.substr(at + 14, reply.headers.find('\r', at) - at - 14);
        }
    }
    // A substring search, because the value still has the space after the colon and may carry
    // parameters.
    if (contentType.find("application/dime") != std::string::npos)
    {
        const auto records = DecodeDime(reply.body);
        if (!records)
        {
            FWL_ERROR(name) << "Fatal Error : Please contact your administrator";
            return 500;
        }
        // The envelope is taken out of the record list, so attachment 0 is record 1. A reply of
        // three records yields two attachments, enough for at most two matrix names.
        soap = records->front().data;
        reader->hasAttachments = true;
        for (std::size_t i = 1; i < records->size(); ++i)
        {
            reader->attachments.push_back((*records)[i].data);
        }
    }
    // A load failure is logged but the reader is kept; GetQNLResponse tests Loaded() before it
    // looks for parameters.
    if (!reader->document.LoadText(soap))
    {
        FWL_ERROR(name) << "Failed to read document from XML response";
    }
    m_reader = std::move(reader);
    return 500;
}

// Returns 502 without a connection, 517 on cancel, otherwise the result of Exchange. The first two
// checks come before the clearing, so when they fail the previous response is still in place and
// must not be read as the answer to this request.
int CFWLQNLHandler::SendQNLRequest(const std::string& group, const std::string& opcode,
                                   const std::string& name, const std::string& value)
{
    UtilityLog::Scope scope(1, kLogTag, "CFWLQNLHandler::SendQNLRequest");
    if (!m_web.IsInternetAvailable())
    {
        ParseAndDisplayError(502);
        return 502;
    }
    if (IsWorkerThreadTerminated())
    {
        return 517;
    }
    int result = 500;
    {
        // The block ends the lock before the second cancel check, so m_lock is not held while the
        // settings lock is taken.
        std::lock_guard guard(m_lock);
        ClearResponse();
        m_reader.reset();
        HttpRequest request = SoapRequest();
        request.headers = {"Content-Type: text/xml; charset=\"UTF-8\"", "SOAPAction: \"\""};
        request.body = Envelope(group, opcode, name, value);
        result = Exchange(std::move(request));
    }
    // A cancel signalled during the exchange overrides its result, even a 500, so the caller stops
    // instead of acting on the reply.
    if (IsWorkerThreadTerminated())
    {
        result = 517;
    }
    return result;
}

// Sends a file as the second DIME record, with the envelope as the first. The parameter value is
// the bare file name, which UploadLog expects the server to echo. Connection and cancel are not
// checked here; UploadLogs tests the connection before it starts.
int CFWLQNLHandler::SendQNLAttachment(const std::string& group, const std::string& opcode,
                                      const std::string& name, const std::filesystem::path& folder,
                                      const std::string& file)
{
    UtilityLog::Scope scope(1, kLogTag, "CFWLQNLHandler::SendQNLAttachment");
    std::lock_guard guard(m_lock);
    // Cleared before the file is read, so a read failure, which returns 507 like a failed
    // exchange, cannot leave an older reply to be taken for this one.
    ClearResponse();
    m_reader.reset();
    const auto content = platform::fs::ReadFileContent(folder / file);
    if (!content)
    {
        FWL_ERROR("CFWLQNLHandler::SendQNLAttachment") << "COM Error";
        FWL_ERROR("CFWLQNLHandler::SendQNLAttachment") << "The log file cannot be read: " << file;
        return 507;
    }
    // A new identifier is made for each send, retries of the same file included.
    const std::string id = "uuid:" + platform::base::GuidToUtf8(platform::base::CreateGuid());
    std::vector<DimeRecord> records = {
        DimeRecord{DimeRecord::kAbsoluteUri, "", kEnvelopeUri, Envelope(group, opcode, name, file)},
        DimeRecord{DimeRecord::kMediaType, id, "text/plain, charset=utf-8", *content},
    };
    HttpRequest request = SoapRequest();
    request.headers = {"Content-Type: application/dime", "SOAPAction: \"\""};
    request.body = EncodeDime(records);
    return Exchange(std::move(request));
}

// Copies the first message of the reply into m_response. Parameters are appended, so it relies on
// the send method having cleared the response and should run once per exchange.
void CFWLQNLHandler::GetQNLResponse()
{
    const char* name = "CFWLQNLHandler::GetQNLResponse";
    if (!m_reader)
    {
        FWL_ERROR(name) << "Reader is not initilaized";
        return;
    }
    CFWLXMLDocument& document = m_reader->document;
    // A missing element becomes an empty string, which for the operation status counts as a
    // failure.
    auto first = [&](const char* element)
    { return document.NodeText(std::string("/descendant::") + element, 0).value_or(""); };
    m_response.functionGroup = first("fungrp");
    m_response.opcode = first("opcode");
    m_response.message = first("message");
    m_response.operationStatus = first("operationstatus");
    FWL_LOG(name) << "INFO: QNL response with -- OperationStatus<" << m_response.operationStatus
                  << "> Message<" << m_response.message << "> FunctionGroup<"
                  << m_response.functionGroup << "> Opcode<" << m_response.opcode << ">";
    if (!document.Loaded())
    {
        FWL_ERROR(name) << "Failed to retrieve XML document";
        return;
    }
    if (document.SelectNodes("/descendant::parameterlist") <= 0)
    {
        FWL_ERROR(name) << "<parametelist> root not found";
        return;
    }
    // Only the first parameter list is read, which keeps the parameters of a following message out
    // of this one.
    const auto pairs = document.ChildPairs("(/descendant::parameterlist)[1]/*", "name", "value");
    for (const auto& [key, value] : pairs)
    {
        // Reading stops at the first incomplete pair. The pairs before it stay in m_response and
        // the status is untouched, so the operation can still verify as successful.
        if (!key || !value)
        {
            FWL_ERROR(name) << "COM Error";
            FWL_ERROR(name) << "A parameter without its name or value";
            return;
        }
        m_response.parameters.push_back(QNLParameter{*key, *value});
    }
}

// Judges the operation status alone. Callers also compare function group and opcode, since a
// successful status does not tell which operation the reply belongs to.
bool CFWLQNLHandler::GetAndVerifyResponse()
{
    GetQNLResponse();
    if (Succeeded(m_response.operationStatus))
    {
        return true;
    }
    FWL_ERROR("CFWLQNLHandler::GetAndVerifyResponse")
        << "QNL Operation failed with code" << m_response.operationStatus << " - "
        << m_response.message;
    return false;
}

// Looks for an alarm sent along with the reply, as the second occurrence of each element. It
// clears m_response first, so it must run after the first message has been used and before
// m_reader is reset. Without a reader, the clearing is its only effect.
void CFWLQNLHandler::GetServerAlarm()
{
    const char* name = "CFWLQNLHandler::GetServerAlarm";
    ClearResponse();
    if (!m_reader)
    {
        return;
    }
    auto second = [&](const char* element)
    { return m_reader->document.NodeText(std::string("/descendant::") + element, 1).value_or(""); };
    m_response.functionGroup = second("fungrp");
    m_response.opcode = second("opcode");
    m_response.message = second("message");
    m_response.operationStatus = second("operationstatus");
    // Group "09" with opcode "50" marks an alarm. Another second message is not logged, though its
    // fields stay in m_response.
    if (!Same(m_response.functionGroup, "09") || !Same(m_response.opcode, "50"))
    {
        return;
    }
    if (m_response.message.empty())
    {
        FWL_ERROR(name) << "Server Alarm message is empty.";
        return;
    }
    FWL_ERROR(name) << "INFO: QNL response with -- OperationStatus<" << m_response.operationStatus
                    << "> Message<" << m_response.message << "> FunctionGroup<"
                    << m_response.functionGroup << "> Opcode<" << m_response.opcode << ">";
}

// Compares names without regard to ASCII case, and the first match wins. A missing parameter and
// an empty value both give an empty string.
std::string CFWLQNLHandler::GetResponseParameter(const std::string& name) const
{
    for (const QNLParameter& parameter : m_response.parameters)
    {
        if (platform::base::EqualsAsciiNoCase(parameter.name, name))
        {
            return parameter.value;
        }
    }
    return {};
}

// The text after the last separator is added too, so "a;b" gives "a" and "b", and text without a
// separator gives one part. Empty text gives one empty part rather than an empty list.
std::vector<std::string> CFWLQNLHandler::SplitList(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string rest = text;
    std::size_t at = 0;
    while ((at = rest.find(separator)) != std::string::npos && at > 0)
    {
        parts.push_back(rest.substr(0, at));
        rest = rest.substr(at + 1);
    }
    parts.push_back(rest);
    return parts;
}

// Server-given names are joined to a folder path, so separators, the colon of a drive, ".."
// anywhere and an embedded null character are refused. Names with single dots, such as "a.b",
// pass.
bool CFWLQNLHandler::IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

// Works in stages: check every name, check the attachment count, write all files under staging
// names, remove old matrix files, then rename. Returns 2 when all files are in place, 10 when the
// reply is refused and 14 when a file cannot be written or renamed.
int CFWLQNLHandler::StoreMatrixFiles(const std::vector<std::string>& names)
{
    const char* name = "CFWLQNLHandler::ECRequestForMatrix";
    std::filesystem::path folder;
    {
        std::lock_guard guard(m_settingsLock);
        folder = m_dataFolder / "Firmwares";
    }
    // All names are checked before the first write, so one bad name refuses the whole reply
    // without touching the folder.
    for (const std::string& file : names)
    {
        if (!IsPlainFileName(file))
        {
            FWL_ERROR(name) << "Refused the matrix file name <" << file << ">";
            return 10;
        }
    }
    // Names and attachments are paired by position, so fewer attachments than names cannot be
    // matched. Surplus attachments are ignored.
    if (!m_reader || !m_reader->hasAttachments || m_reader->attachments.size() < names.size())
    {
        FWL_ERROR(name) << "The reply names " << static_cast<int>(names.size())
                        << " matrix files but carries "
                        << static_cast<int>(m_reader ? m_reader->attachments.size() : 0);
        return 10;
    }
    // Every new file first beside the old ones; the old ones go once all
    // are in.
    std::error_code error;
    platform::fs::EnsureFolderTree(folder);
    std::vector<std::filesystem::path> staged;
    // May also run after some renames: a file already renamed no longer exists under its staging
    // path, so only those still staged are removed.
    auto discard = [&]
    {
        for (const auto& path : staged)
        {
            std::filesystem::remove(path, error);
        }
    };
    for (std::size_t j = 0; j < names.size(); ++j)
    {
        FWL_LOG(name) << "INFO: Saving Matrix file " << names[j];
        const std::filesystem::path path = folder / (names[j] + kStagingSuffix);
        const std::string& content = m_reader->attachments[j];
        if (!ScrambledXmlFile::Write(
                path, {reinterpret_cast<const BYTE*>(content.data()), content.size()}))
        {
            FWL_ERROR("CFWLQNLHandler::EncryptXML") << "Not able to create the encrypted xml file.";
            discard();
            return 14;
        }
        staged.push_back(path);
    }
    // Holds names without suffix, hence the cut of four characters below. With "a" in the set,
    // "a.wpx" stays for the rename to replace, while "b.wpx" is removed.
    const std::set<std::string> keep(names.begin(), names.end());
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::string file = entry.path().filename().string();
        // The size test comes first because the subtraction below would wrap around for shorter
        // names.
        if (entry.is_regular_file(error) && file.size() > 4 &&
            file.compare(file.size() - 4, 4, kMatrixSuffix) == 0 &&
            !keep.count(file.substr(0, file.size() - 4)))
        {
            // A file that cannot be removed is only logged; the result code does not change.
            if (!std::filesystem::remove(entry.path(), error))
            {
                FWL_ERROR(name) << "File " << entry.path().string() << " cannot be removed";
            }
        }
    }
    for (std::size_t j = 0; j < names.size(); ++j)
    {
        std::filesystem::rename(staged[j], folder / (names[j] + kMatrixSuffix), error);
        if (error)
        {
            FWL_ERROR(name) << "File " << staged[j].string() << " cannot be renamed";
            discard();
            return 14;
        }
    }
    return 2;
}

// Asks for the matrix files of the phone version, in up to three attempts. Refusals, bad replies
// and storage failures are tried again; a cancel or a missing connection ends the loop. The code
// left for the caller is the last one set, 2 meaning stored. Afterwards m_response no longer holds
// the matrix reply if GetServerAlarm has run.
void CFWLQNLHandler::ECRequestForMatrix(int* code)
{
    const char* name = "CFWLQNLHandler::ECRequestForMatrix";
    UtilityLog::Scope scope(1, kLogTag, name);
    std::string version;
    {
        std::lock_guard guard(m_settingsLock);
        version = m_phoneVersion;
    }
    bool succeeded = false;
    for (int attempt = 0; attempt < 3 && !succeeded; ++attempt)
    {
        const int sent = SendQNLRequest("03", "09", "vorlisVersion", version);
        if (sent == 500)
        {
            FWL_LOG(name) << "STATUS: Version Verification has been requested.";
            const bool verified = GetAndVerifyResponse();
            // A matrix reply must carry group "30" and opcode "90" besides a good status;
            // otherwise it is handled as a refusal.
            const bool good =
                verified && Same(m_response.functionGroup, "30") && Same(m_response.opcode, "90");
            if (good && m_response.parameters.empty())
            {
                *code = 9;
                FWL_ERROR(name) << "No proper response for Matrix File Request";
            }
            else if (!good)
            {
                const std::string& status = m_response.operationStatus;
                FWL_ERROR(name) << platform::base::Format(
                    SessionFailure(status)
                        ? "QNL Operation failed with code <%s> <%s> - Session failure - FG<%s> "
                          "OC<%s>"
                        : "QNL Operation failed with code <%s> <%s> FG<%s> OC<%s>",
                    status.c_str(), m_response.message.c_str(), m_response.functionGroup.c_str(),
                    m_response.opcode.c_str());
                // Maps the server's status to the caller's code. Status "04" gives 6, while one
                // not in the table, such as "09", keeps the 8 set before the loop.
                static const std::pair<const char*, std::pair<int, const char*>> refusals[] = {
                    {"01", {3, "Cannot ID the phone as VORLIS version is blank."}},
                    {"02", {4, "No Phone is found with the given parameters."}},
                    {"03", {5, "Multiples phones found with the same configuration."}},
                    {"04", {6, "Phone not supported for Consumer upgrade."}},
                    {"05", {7, "No valid XML for this phone is available."}},
                };
                *code = 8;
                for (const auto& [key, refusal] : refusals)
                {
                    if (Same(status, key))
                    {
                        *code = refusal.first;
                        FWL_ERROR(name) << refusal.second;
                    }
                }
            }
            else
            {
                // If the reply has parameters but no Matrix_File, the empty text splits into one
                // empty name, which StoreMatrixFiles refuses with code 10.
                const std::string files = GetResponseParameter("Matrix_File");
                FWL_LOG(name) << "INFO: QNL Matrix response -- MatrixFiles<" << files << ">";
                *code = StoreMatrixFiles(SplitList(files, ';'));
                succeeded = *code == 2;
            }
        }
        else
        {
            // With the reader gone, the GetServerAlarm call below only clears the response, so no
            // alarm is read from a failed exchange.
            m_reader.reset();
            ParseAndDisplayError(sent);
            if (sent == 517)
            {
                *code = 13;
                break;
            }
            if (sent == 502)
            {
                *code = 12;
                break;
            }
            if (sent == 507)
            {
                *code = 11;
            }
        }
        // Comes after the files are stored because it overwrites the response, and before the
        // reset because it reads the same document.
        GetServerAlarm();
        m_reader.reset();
    }
}

void CFWLQNLHandler::UploadAllLogs()
{
    UploadLogs(0);
    UploadLogs(1);
}

// Kind 0 uploads session logs and kind 1 failure logs, told apart by file name prefix. A log is
// deleted only once UploadLog has confirmed it, so a failed one stays in the folder for a later
// call.
void CFWLQNLHandler::UploadLogs(int kind)
{
    const char* name = "CFWLQNLHandler::UploadLogs";
    if (!m_web.IsInternetAvailable())
    {
        FWL_ERROR(name) << "Failed to upload the log file because internet is not available!";
        return;
    }
    std::filesystem::path folder;
    {
        std::lock_guard guard(m_settingsLock);
        folder = m_dataFolder / "ServerLog";
    }
    if (kind != 0 && kind != 1)
    {
        FWL_ERROR(name) << "Invalid log type";
        return;
    }
    const std::string prefix = kind == 0 ? "FWL_" : "TROXFAILURELOG_";
    // The names are gathered first because the upload loop deletes files from the folder being
    // listed. If the folder cannot be opened, the list stays empty and only the warning below is
    // logged.
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::string file = entry.path().filename().string();
        // Takes names that start with the prefix and end in ".txt", leaving out those containing
        // "NC.txt" or "SF.txt": "FWL_7.txt" is uploaded, "FWL_7NC.txt" is not.
        if (file.rfind(prefix, 0) == 0 && file.size() >= 4 &&
            file.compare(file.size() - 4, 4, ".txt") == 0 &&
            file.find("NC.txt") == std::string::npos && file.find("SF.txt") == std::string::npos)
        {
            files.push_back(file);
        }
    }
    if (files.empty())
    {
        FWL_LOG(name) << "Warning: There is no phone log file found for upload. Dir: "
                      << (folder / "").string();
        return;
    }
    for (const std::string& file : files)
    {
        if (UploadLog(folder, file, kind))
        {
            if (std::filesystem::remove(folder / file, error))
            {
                FWL_LOG(name) << file << " has been uploaded";
            }
            else
            {
                FWL_ERROR(name) << "Failed to delete phone log file " << file;
            }
        }
        else
        {
            FWL_ERROR(name) << "Failed to upload phone log file " << file;
        }
    }
}

// Tries one file up to three times and returns true as soon as the server confirms it. The caller
// deletes the file on true, so this result must stay strict.
bool CFWLQNLHandler::UploadLog(const std::filesystem::path& folder, const std::string& file,
                               int kind)
{
    const char* name = "CFWLQNLHandler::UploadLog";
    if (kind != 0 && kind != 1)
    {
        FWL_ERROR(name) << "Invalid log type";
        return false;
    }
    const char* opcode = kind == 0 ? "04" : "07";
    const char* parameter = kind == 0 ? "Logfile" : "Failure log file";
    const char* group = kind == 0 ? "04" : "20";
    // The request goes out under group "02" for both kinds; the reply's group and opcode depend on
    // the kind, and a reply with other values counts as a failed attempt.
    const char* replyOpcode = kind == 0 ? "54" : "70";
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        bool accepted = false;
        const int sent = SendQNLAttachment("02", opcode, parameter, folder, file);
        if (sent == 500)
        {
            FWL_LOG(name) << "STATUS: Log Upload has been requested.";
            if (GetAndVerifyResponse() && Same(m_response.functionGroup, group) &&
                Same(m_response.opcode, replyOpcode))
            {
                const std::string received = GetResponseParameter("logfile");
                // The server must name the same file, ignoring ASCII case. A different or missing
                // name counts as not received, and the file is sent again if attempts remain.
                accepted = platform::base::EqualsAsciiNoCase(received, file);
                if (!accepted)
                {
                    FWL_ERROR(name) << platform::base::Format(
                        "QNL Operation warning: Client uploaded log file <%s> but server received "
                        "log file <%s>",
                        file.c_str(), received.c_str());
                }
            }
            else
            {
                const std::string& status = m_response.operationStatus;
                FWL_ERROR(name) << platform::base::Format(
                    SessionFailure(status)
                        ? "QNL Operation failed with code (%s) (%s) - Session failure - FG(%s) "
                          "OC(%s)"
                        : "QNL Operation failed with code (%s) (%s) FG(%s) OC(%s)",
                    status.c_str(), m_response.message.c_str(), m_response.functionGroup.c_str(),
                    m_response.opcode.c_str());
                DisplayServerError();
            }
        }
        else
        {
            ParseAndDisplayError(sent);
        }
        // Runs after failed attempts as well, so each attempt ends with its alarm logged and its
        // reader released before the result is returned.
        GetServerAlarm();
        m_reader.reset();
        if (accepted)
        {
            return true;
        }
    }
    return false;
}
} // namespace Firmlift
