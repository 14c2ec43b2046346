// The OBEX operations: what each adds to the request and takes from the
// response.

#include "phonelink/protocols/CoreLink.h"
#include "phonelink/protocols/Obex.h"
#include "phonelink/protocols/ObexOperation.h"
#include "platform/base/text.h"

#include <algorithm>
#include <system_error>

namespace
{
// In OBEX the top bit of an opcode is the final bit: 0x02 and 0x03 announce that more request
// packets follow, 0x82 and 0x83 mark the request as complete. Response codes carry the same bit,
// so the two codes below are compared with the whole response byte.
constexpr BYTE kGet = 0x03;
constexpr BYTE kGetFinal = 0x83;
constexpr BYTE kPut = 0x02;
constexpr BYTE kPutFinal = 0x82;
constexpr BYTE kContinue = 0x90;
constexpr BYTE kSuccess = 0xA0;

// Both codes may come with object data, so the Get and Dir operations read the response headers
// after either one and hand every other code to RefuseUnknownResponse.
bool Answered(BYTE code)
{
    return code == kContinue || code == kSuccess;
}

// The file a Name header names, empty when there is no usable name.
std::filesystem::path NamedFile(const CVYXOBEXHeaderList& headers)
{
    const CVYXOBEXHeader* name = CVYXObex::FindHeader(headers, enumOBEXHeaderId_Name);
    if (!name)
    {
        return {};
    }
    // The header text is UTF-16, while fopen and the log calls below take the path as narrow
    // characters, hence the conversion.
    return std::filesystem::path(platform::base::Utf16ToUtf8(name->GetText()));
}
} // namespace

CVYXOBEXConnOperation::CVYXOBEXConnOperation(WORD maxPacketLength)
    : CVYXOBEXOperation(0x80, {enumOBEXHeaderId_Target}),
      m_wMaxPacketLength(std::min<WORD>(maxPacketLength, kOBEXMaxPacket))
{
}

int CVYXOBEXConnOperation::SetFlagsInReqBuf()
{
    // The packet length goes out high byte first: 1024 is sent as 0x04, 0x00.
    const BYTE fields[] = {0x12, 0x00, static_cast<BYTE>(m_wMaxPacketLength >> 8),
                           static_cast<BYTE>(m_wMaxPacketLength)};
    return AppendToRequest(fields, sizeof fields);
}

int CVYXOBEXConnOperation::AfterResponse_PostProcessing()
{
    // A refusal by the phone is not a processing error. The result is Success and the response
    // code is left to tell the caller that no connection was made.
    if (!IsSuccess())
    {
        return enumOBEXResult_Success;
    }
    // Code, length, version, flags and the phone's maximum packet length.
    if (m_nResponseLength < 7)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXConnOperation::AfterResponse_PostProcessing: Connect "
                       "response is shorter than its fields");
        return enumOBEXResult_Failure;
    }
    // Code (1), length (2), version (1) and flags (1) fill bytes 0 to 4, so the length sits in
    // bytes 5 and 6; 0x02, 0x00 reads as 512.
    WORD phoneLength = static_cast<WORD>((m_response[5] << 8) | m_response[6]);
    if (phoneLength < kOBEXMaxPacket)
    {
        m_wMaxPacketLength = phoneLength;
    }
    // A header that the response lacks leaves its pointer null with a Success result, so absence
    // has to be tested apart from the result.
    std::unique_ptr<CVYXOBEXHeader> who;
    std::unique_ptr<CVYXOBEXHeader> connection;
    int result = FindResponseHeader(enumOBEXPacketKind_Connect, enumOBEXHeaderId_Who, &who);
    if (result == enumOBEXResult_Success)
    {
        result = FindResponseHeader(enumOBEXPacketKind_Connect, enumOBEXHeaderId_ConnectionId,
                                    &connection);
    }
    if (result != enumOBEXResult_Success)
    {
        return result;
    }
    // The id is optional at this point; it becomes mandatory only if the request carried a Target,
    // which is checked below.
    if (connection)
    {
        m_llConnectionId = connection->GetNumber();
    }
    const CVYXOBEXHeader* target = CVYXObex::FindHeader(m_headers, enumOBEXHeaderId_Target);
    if (!target)
    {
        return enumOBEXResult_Success;
    }
    const char* failure = nullptr;
    // A directed connection counts only if the phone echoes the Target value in Who and assigns a
    // Connection Id. The lengths are compared first, which keeps std::equal from reading past the
    // end of a shorter Who value.
    if (!who)
    {
        failure = "Sent target header but did not receive Who header";
    }
    else if (who->GetLength() != target->GetLength() ||
             !std::equal(target->GetValue(), target->GetValue() + target->GetLength(),
                         who->GetValue()))
    {
        failure = "Target HV differs from Who HV";
    }
    else if (!connection)
    {
        failure = "Sent target header but did not receive Connection Id";
    }
    if (failure)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXConnOperation::AfterResponse_PostProcessing: %s", failure);
        return enumOBEXResult_Failure;
    }
    return enumOBEXResult_Success;
}

CVYXOBEXDiscOperation::CVYXOBEXDiscOperation()
    : CVYXOBEXOperation(0x81, {enumOBEXHeaderId_ConnectionId})
{
}

CVYXOBEXAborOperation::CVYXOBEXAborOperation()
    : CVYXOBEXOperation(0xFF, {enumOBEXHeaderId_ConnectionId})
{
}

CVYXOBEXPathOperation::CVYXOBEXPathOperation(BYTE flags)
    : CVYXOBEXOperation(0x85, {enumOBEXHeaderId_Name, enumOBEXHeaderId_ConnectionId}),
      m_byFlags(flags)
{
}

// SetPath has two bytes of its own ahead of its headers: the flags given to the constructor and a
// constants byte, which is zero.
int CVYXOBEXPathOperation::SetFlagsInReqBuf()
{
    const BYTE fields[] = {m_byFlags, 0x00};
    return AppendToRequest(fields, sizeof fields);
}

// In OBEX a final Put that names an object but carries no body header deletes it, so no body may
// be added to this request.
CVYXOBEXDelOperation::CVYXOBEXDelOperation() : CVYXOBEXOperation(kPutFinal) {}

CVYXOBEXGetOperation::CVYXOBEXGetOperation(tagOBEXGetRecord* record)
    : CVYXOBEXOperation(kGet), m_pRecord(record)
{
}

CVYXOBEXGetOperation::~CVYXOBEXGetOperation()
{
    Discard();
}

// An open m_pFile marks an unfinished temporary file. Closing it, clearing the pointer and
// removing the file makes a second call harmless, so Execute and the destructor can both call
// this. The error_code overload keeps a failed removal from throwing out of the destructor.
void CVYXOBEXGetOperation::Discard()
{
    if (m_pFile)
    {
        std::fclose(m_pFile);
        m_pFile = nullptr;
        std::error_code ignored;
        std::filesystem::remove(m_temporary, ignored);
    }
}

int CVYXOBEXGetOperation::Execute()
{
    // The Name header serves as the local path to write. A path that ends in a separator has no
    // file name and is refused before anything is sent.
    m_target = NamedFile(m_headers);
    if (m_target.empty() || !m_target.has_filename())
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXGetOperation::Execute: Get needs a Name header");
        return enumOBEXResult_InvalidParameter;
    }
    // Device 1 with interface handle 5 gives "001_00000005_", so transfers of the same file name
    // over different devices do not share a temporary file.
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%03hi_%08hi_", static_cast<short>(m_wDeviceId),
                  static_cast<short>(m_nInterfaceHandle));
    // The temporary file lies in the target's own folder, so the later rename does not have to
    // cross file systems.
    m_temporary = m_target.parent_path() / (prefix + m_target.filename().string());
    int result = ExecuteWhileContinue();
    // After a complete transfer m_pFile is already null and this does nothing; after a failed one
    // it removes the partial file, leaving an existing target as it was.
    Discard();
    return result;
}

// Runs for each response of the transfer. The first one opens the temporary file, each adds its
// body, and the one with kSuccess moves the file to the target.
int CVYXOBEXGetOperation::AfterResponse_PostProcessing()
{
    BYTE code = GetResponseCode();
    if (!Answered(code))
    {
        return RefuseUnknownResponse("CVYXOBEXGetOperation");
    }
    // The first request goes out as kGet; from the first accepted response on, the requests carry
    // the final bit.
    SetOpcode(kGetFinal);
    std::unique_ptr<CVYXOBEXHeader> body;
    int result = ReadObjectInfo(m_pRecord);
    if (result == enumOBEXResult_Success)
    {
        result = FindResponseBody(&body);
    }
    if (result != enumOBEXResult_Success)
    {
        return result;
    }
    // Opened once and kept open, so later bodies follow the earlier ones. It is opened even
    // without a body, which lets an empty object produce an empty target file.
    if (!m_pFile && !(m_pFile = std::fopen(m_temporary.c_str(), "w+b")))
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXGetOperation::AfterResponse_PostProcessing: Cannot "
                       "create %s",
                       m_temporary.c_str());
        return enumOBEXResult_Failure;
    }
    // A missing or empty body is allowed. A short write, as on a full disk, fails the operation,
    // and Execute then discards the file.
    if (body && body->GetLength() &&
        std::fwrite(body->GetValue(), 1, body->GetLength(), m_pFile) != body->GetLength())
    {
        return enumOBEXResult_Failure;
    }
    if (code != kSuccess)
    {
        return enumOBEXResult_Success;
    }
    // The whole object is there: it replaces the target in one step.
    bool closed = std::fclose(m_pFile) == 0;
    // Cleared whether or not the close worked, so that Discard does not close the stream a second
    // time.
    m_pFile = nullptr;
    std::error_code error;
    // fclose writes out buffered data, so a failed close can mean a truncated file, which must not
    // replace the target.
    if (closed)
    {
        std::filesystem::rename(m_temporary, m_target, error);
    }
    // With m_pFile null Discard no longer cleans up, so the temporary file is removed here.
    if (!closed || error)
    {
        std::filesystem::remove(m_temporary, error);
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXGetOperation::AfterResponse_PostProcessing: Cannot "
                       "store %s",
                       m_target.c_str());
        return enumOBEXResult_Failure;
    }
    return enumOBEXResult_Success;
}

CVYXOBEXGetInitOperation::CVYXOBEXGetInitOperation(tagOBEXGetRecord* record)
    : CVYXOBEXOperation(kGet), m_pRecord(record)
{
}

// Keeps the object information and the first piece of data in the caller's record. Both accepted
// codes return Success, so the response code has to show whether more data follows.
int CVYXOBEXGetInitOperation::AfterResponse_PostProcessing()
{
    // An object small enough for one response ends at once, its data with it.
    if (!Answered(GetResponseCode()))
    {
        return RefuseUnknownResponse("CVYXOBEXGetInitOperation");
    }
    std::unique_ptr<CVYXOBEXHeader> body;
    int result = ReadObjectInfo(m_pRecord);
    if (result == enumOBEXResult_Success)
    {
        result = FindResponseBody(&body);
    }
    if (result != enumOBEXResult_Success)
    {
        return result;
    }
    // Cleared first, so a response without a body does not leave data of an earlier object in the
    // record. A failure above returns before this and leaves the old body in place.
    m_pRecord->body.clear();
    if (body)
    {
        m_pRecord->body.assign(body->GetValue(), body->GetValue() + body->GetLength());
    }
    return enumOBEXResult_Success;
}

CVYXOBEXGetDataOperation::CVYXOBEXGetDataOperation(tagOBEXGetRecord* record)
    : CVYXOBEXOperation(kGetFinal), m_pRecord(record)
{
}

// Replaces the record's body with this response's piece instead of appending, so the caller must
// use each piece before asking for the next. The object information is not read again.
int CVYXOBEXGetDataOperation::AfterResponse_PostProcessing()
{
    if (!Answered(GetResponseCode()))
    {
        return RefuseUnknownResponse("CVYXOBEXGetDataOperation");
    }
    std::unique_ptr<CVYXOBEXHeader> body;
    int result = FindResponseBody(&body);
    if (result != enumOBEXResult_Success)
    {
        return result;
    }
    // Unlike the first response of a Get, a data response has to carry a body.
    if (!body)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXGetDataOperation::AfterResponse_PostProcessing: No body "
                       "in the response");
        return enumOBEXResult_Failure;
    }
    m_pRecord->body.assign(body->GetValue(), body->GetValue() + body->GetLength());
    return enumOBEXResult_Success;
}

CVYXOBEXPutOperation::CVYXOBEXPutOperation(WORD maxPacketLength)
    : CVYXOBEXOperation(kPut, {enumOBEXHeaderId_Name, enumOBEXHeaderId_ConnectionId,
                               enumOBEXHeaderId_Length, enumOBEXHeaderId_Type}),
      m_wMaxPacketLength(maxPacketLength)
{
}

// Execute closes the file itself; this covers an operation destroyed while the file is still open.
CVYXOBEXPutOperation::~CVYXOBEXPutOperation()
{
    if (m_pFile)
    {
        std::fclose(m_pFile);
    }
}

int CVYXOBEXPutOperation::Execute()
{
    std::filesystem::path source = NamedFile(m_headers);
    // Checked before the file is opened, since every packet is sized from this length.
    if (source.empty() || m_wMaxPacketLength < kOBEXMinPacket)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXPutOperation::Execute: Put needs a Name header and a "
                       "maximum packet length of at least %d",
                       kOBEXMinPacket);
        return enumOBEXResult_InvalidParameter;
    }
    m_pFile = std::fopen(source.c_str(), "rb");
    if (!m_pFile)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXPutOperation::Execute: Cannot open %s", source.c_str());
        return enumOBEXResult_Failure;
    }
    // ReqBufAfterSerial reads from m_pFile for each packet, so the file stays open for the whole
    // exchange.
    int result = ExecuteWhileContinue();
    std::fclose(m_pFile);
    m_pFile = nullptr;
    return result;
}

// Fills the rest of the packet with the next piece of the file. With room for 1000 bytes, a
// 2500-byte file goes out as 1000, 1000 and 500, the last as End-of-Body under the final opcode.
// An empty file still sends an empty End-of-Body, since a Put without a body would mean deletion.
int CVYXOBEXPutOperation::ReqBufAfterSerial()
{
    // Asked anew for each packet, because the space left depends on the headers already in the
    // request.
    int room = RoomForValue(m_wMaxPacketLength);
    if (room < 1)
    {
        return enumOBEXResult_Failure;
    }
    std::vector<BYTE> chunk(static_cast<std::size_t>(room));
    std::size_t read = std::fread(chunk.data(), 1, chunk.size(), m_pFile);
    if (std::ferror(m_pFile))
    {
        return enumOBEXResult_Failure;
    }
    // A full chunk does not show whether the file goes on, so one byte is read ahead and put back.
    // A 2000-byte file read in pieces of 1000 is thus seen to end with its second piece.
    int next = read < chunk.size() ? EOF : std::fgetc(m_pFile);
    if (next != EOF)
    {
        std::ungetc(next, m_pFile);
    }
    m_bLastSent = next == EOF;
    CVYXOBEXHeader body;
    const int stored =
        body.CopyDataByte(m_bLastSent ? enumOBEXHeaderId_EndOfBody : enumOBEXHeaderId_Body,
                          static_cast<WORD>(read), chunk.data(), false);
    if (stored != enumOBEXResult_Success)
    {
        return stored;
    }
    // The opcode has to change together with the End-of-Body header; both tell the phone that the
    // object is complete.
    if (m_bLastSent)
    {
        SetOpcode(kPutFinal);
    }
    return AppendHeader(body);
}

int CVYXOBEXPutOperation::AfterResponse_PostProcessing()
{
    // After the last packet there is nothing left to continue with.
    if (GetResponseCode() == kContinue && m_bLastSent)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXPutOperation::AfterResponse_PostProcessing: Phone asks "
                       "for more after the last packet");
        return enumOBEXResult_Failure;
    }
    return enumOBEXResult_Success;
}

CVYXOBEXPutBlockOperation::CVYXOBEXPutBlockOperation(BYTE opcode, tagOBEXPutRecord* record,
                                                     Mode mode)
    : CVYXOBEXOperation(opcode), m_pRecord(record), m_nMode(mode)
{
}

// Sends one block from the caller's memory. Finish mode ends the object, Init mode ends it only if
// the whole block fits, and otherwise the block goes out as an ordinary Body with more to follow.
int CVYXOBEXPutBlockOperation::ReqBufAfterSerial()
{
    // A null data pointer is accepted only together with a zero length.
    if (!m_pRecord || (!m_pRecord->pData && m_pRecord->dwLength) ||
        m_pRecord->wMaxPacketLength < kOBEXMinPacket)
    {
        return enumOBEXResult_InvalidParameter;
    }
    int room = RoomForValue(m_pRecord->wMaxPacketLength);
    // No room at all is acceptable for an empty block, which needs just the header.
    if (room < 0 || (room == 0 && m_pRecord->dwLength > 0))
    {
        return enumOBEXResult_Failure;
    }
    bool fits = m_pRecord->dwLength <= static_cast<DWORD>(room);
    // A last block that does not fit would end the object without its tail.
    if (m_nMode == enumMode_Finish && !fits)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXPutFinOperation::ReqBufAfterSerial: Last block of %u "
                       "bytes does not fit one packet",
                       m_pRecord->dwLength);
        return enumOBEXResult_InvalidParameter;
    }
    bool last = m_nMode == enumMode_Finish || (m_nMode == enumMode_Init && fits);
    // With room for 500 bytes, an Init block of 800 sends 500 and leaves 300 to the caller; one of
    // 300 goes out whole as End-of-Body.
    m_dwDataBytes = std::min(m_pRecord->dwLength, static_cast<DWORD>(room));
    CVYXOBEXHeader body;
    const int stored = body.CopyDataByte(last ? enumOBEXHeaderId_EndOfBody : enumOBEXHeaderId_Body,
                                         static_cast<WORD>(m_dwDataBytes), m_pRecord->pData, false);
    if (stored != enumOBEXResult_Success)
    {
        return stored;
    }
    if (last)
    {
        SetOpcode(kPutFinal);
    }
    return AppendHeader(body);
}

DWORD CVYXOBEXPutBlockOperation::GetSentCount() const
{
    // Body data is taken to be the tail of the request, so unwritten bytes count against it first.
    // For a 1000-byte request with 900 data bytes, 950 written leaves 50 unsent and gives 850; 50
    // written gives 0, as only headers went out. The std::min keeps the subtraction from wrapping.
    DWORD unsent =
        static_cast<DWORD>(m_nRequestLength) - std::min<DWORD>(m_dwWritten, m_nRequestLength);
    return m_dwDataBytes > unsent ? m_dwDataBytes - unsent : 0;
}

CVYXOBEXDirOperation::CVYXOBEXDirOperation(std::vector<std::string>* lines)
    : CVYXOBEXOperation(kGetFinal), m_pLines(lines)
{
}

int CVYXOBEXDirOperation::Execute()
{
    return ExecuteWhileContinue();
}

int CVYXOBEXDirOperation::AfterResponse_PostProcessing()
{
    if (!Answered(GetResponseCode()))
    {
        return RefuseUnknownResponse("CVYXOBEXDirOperation");
    }
    std::unique_ptr<CVYXOBEXHeader> body;
    int result = FindResponseBody(&body);
    if (result == enumOBEXResult_Success && body)
    {
        // Each response body becomes one string, not split at line ends, so a listing sent in
        // three responses adds three entries. Entries already added stay if a later response
        // fails.
        m_pLines->emplace_back(body->GetValue(), body->GetValue() + body->GetLength());
    }
    return result;
}
