#pragma once

// One OBEX operation of the client. It builds one request packet at a time,
// writes it to the phone's interface through VYXWriteData, reads the
// response through VYXReadData and interprets it. A response is read as its
// 3-byte head and then exactly the rest that head announces; a length
// shorter than the head or longer than the 4096-byte buffer is refused
// before anything further is read, and every field taken from a response is
// found by the bounded header walk. An operation object serves one call on
// one thread and does not serialise calls on an interface: two callers on
// one interface must take turns themselves. It costs two 4 KiB buffers and,
// while the phone stays silent, up to its read retries times (35 ms plus the
// read time-out) per response.

#include "phonelink/protocols/ObexHeader.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

enum OBEXState
{
    enumOBEXState_New = 0,
    enumOBEXState_Prepared = 10,
    enumOBEXState_HeadersGiven = 20,
    enumOBEXState_Ready = 30,
    enumOBEXState_RequestSent = 40,
    enumOBEXState_ResponseBufferReady = 50,
    enumOBEXState_ResponseRead = 60,
    enumOBEXState_Done = 80,
};

// The largest packet either side may send here.
constexpr int kOBEXMaxPacket = 4096;
// The smallest maximum packet length OBEX lets a peer announce.
constexpr int kOBEXMinPacket = 255;

// What a Get learns of the object; GetInit and GetDataBlock also take the data.
struct tagOBEXGetRecord
{
    bool bHasLength = false;
    DWORD dwLength = 0;
    std::string strType; // up to 255 bytes
    std::string strTime;
    std::vector<BYTE> body; // up to 4090 bytes: one response's data
};

// The caller's data of a block-wise Put.
struct tagOBEXPutRecord
{
    WORD wMaxPacketLength = kOBEXMaxPacket;
    const BYTE* pData = nullptr;
    DWORD dwLength = 0;
};

class CVYXOBEXOperation
{
public:
    // `keptHeaders`: the header ids this operation takes from the caller's
    // list; empty takes them all.
    explicit CVYXOBEXOperation(BYTE opcode, std::vector<int> keptHeaders = {});
    virtual ~CVYXOBEXOperation() = default;
    CVYXOBEXOperation(const CVYXOBEXOperation&) = delete;
    CVYXOBEXOperation& operator=(const CVYXOBEXOperation&) = delete;

    virtual int SetHeaders(const CVYXOBEXHeaderList& headers);
    virtual int Prepare(WORD deviceId, int interfaceHandle);
    virtual int Execute();
    // The phone answered success or "continue".
    virtual bool IsSuccess() const;
    virtual void SetVYXReadDataRetries(int retries);

    int GetState() const { return m_nState; }

protected:
    // User exits; each returns 0 or a result code that ends the round.
    virtual int SetFlagsInReqBuf() { return enumOBEXResult_Success; }
    virtual int ReqBufAfterSerial() { return enumOBEXResult_Success; }
    virtual int AfterRequest_PostProcessing() { return enumOBEXResult_Success; }
    virtual int AfterResponse_PostProcessing() { return enumOBEXResult_Success; }

    // Repeats the request and response while the phone answers "continue";
    // the caller's headers go into the first request only.
    int ExecuteWhileContinue();
    int AppendToRequest(const BYTE* data, int length);
    int AppendHeader(const CVYXOBEXHeader& header);
    // Room left for a header's value in a packet of `maxPacketLength`.
    int RoomForValue(int maxPacketLength) const;
    void SetOpcode(BYTE opcode);
    BYTE GetResponseCode() const { return m_nResponseLength > 0 ? m_response[0] : 0; }
    // A response header that may be absent (null, result 0).
    int FindResponseHeader(int kind, int hi, std::unique_ptr<CVYXOBEXHeader>* header) const;
    // The Body or End of Body of the response, null when it has neither.
    int FindResponseBody(std::unique_ptr<CVYXOBEXHeader>* body) const;
    // Length, Type and Time of the response, where present.
    int ReadObjectInfo(tagOBEXGetRecord* record) const;
    // Logs a response code other than "continue" and success; the result
    // stays the mapped code.
    int RefuseUnknownResponse(const char* className) const;

    BYTE m_byOpcode;
    WORD m_wDeviceId = 0xFFFF;
    int m_nInterfaceHandle = -1;
    std::vector<BYTE> m_request;
    int m_nRequestLength = 0;
    std::vector<BYTE> m_response;
    int m_nResponseLength = 0;
    int m_nState = enumOBEXState_New;
    CVYXOBEXHeaderList m_headers;
    bool m_bSendHeaders = true;
    int m_nReadRetries = 50;
    int m_nResult = enumOBEXResult_Success;
    // Bytes of the last request that the write sent.
    DWORD m_dwWritten = 0;

private:
    int RunSteps();
    int BeforeRequest();
    int SendRequest();
    int AfterRequest();
    int BeforeResponse();
    int RetrieveResponse();
    int AfterResponse();
    int ReadHead();

    std::vector<int> m_keptHeaders;
};

class CVYXOBEXConnOperation : public CVYXOBEXOperation
{
public:
    explicit CVYXOBEXConnOperation(WORD maxPacketLength);
    // The phone's connection id, -1 when it gave none.
    long long GetConnectionId() const { return m_llConnectionId; }
    // The requested length, or the phone's when that is smaller.
    WORD GetMaxPacketLength() const { return m_wMaxPacketLength; }

protected:
    int SetFlagsInReqBuf() override;
    int AfterResponse_PostProcessing() override;

private:
    WORD m_wMaxPacketLength;
    long long m_llConnectionId = -1;
};

class CVYXOBEXDiscOperation : public CVYXOBEXOperation
{
public:
    CVYXOBEXDiscOperation();
};

class CVYXOBEXAborOperation : public CVYXOBEXOperation
{
public:
    CVYXOBEXAborOperation();
};

class CVYXOBEXPathOperation : public CVYXOBEXOperation
{
public:
    explicit CVYXOBEXPathOperation(BYTE flags);

protected:
    int SetFlagsInReqBuf() override;

private:
    BYTE m_byFlags;
};

// A whole object into a file named by the Name header, in the current
// folder: written to a temporary file first and renamed over the target
// only when the phone sent the last part, so a failed Get keeps what was
// there.
class CVYXOBEXGetOperation : public CVYXOBEXOperation
{
public:
    explicit CVYXOBEXGetOperation(tagOBEXGetRecord* record);
    ~CVYXOBEXGetOperation() override;
    int Execute() override;

protected:
    int AfterResponse_PostProcessing() override;

private:
    void Discard();

    tagOBEXGetRecord* m_pRecord;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::FILE* m_pFile = nullptr;
};

class CVYXOBEXGetInitOperation : public CVYXOBEXOperation
{
public:
    explicit CVYXOBEXGetInitOperation(tagOBEXGetRecord* record);

protected:
    int AfterResponse_PostProcessing() override;

private:
    tagOBEXGetRecord* m_pRecord;
};

class CVYXOBEXGetDataOperation : public CVYXOBEXOperation
{
public:
    explicit CVYXOBEXGetDataOperation(tagOBEXGetRecord* record);

protected:
    int AfterResponse_PostProcessing() override;

private:
    tagOBEXGetRecord* m_pRecord;
};

// A whole file, named by the Name header in the current folder, as
// packets of at most the maximum packet length.
class CVYXOBEXPutOperation : public CVYXOBEXOperation
{
public:
    explicit CVYXOBEXPutOperation(WORD maxPacketLength);
    ~CVYXOBEXPutOperation() override;
    int Execute() override;

protected:
    int ReqBufAfterSerial() override;
    int AfterResponse_PostProcessing() override;

private:
    WORD m_wMaxPacketLength;
    std::FILE* m_pFile = nullptr;
    bool m_bLastSent = false;
};

// One block of the caller's data as Body, or as End of Body when it is the
// last; the sent count says how much of the block the phone got.
class CVYXOBEXPutBlockOperation : public CVYXOBEXOperation
{
public:
    enum Mode
    {
        enumMode_Init,
        enumMode_Data,
        enumMode_Finish,
    };

    CVYXOBEXPutBlockOperation(BYTE opcode, tagOBEXPutRecord* record, Mode mode);
    DWORD GetSentCount() const;

protected:
    int ReqBufAfterSerial() override;

private:
    tagOBEXPutRecord* m_pRecord;
    Mode m_nMode;
    DWORD m_dwDataBytes = 0;
};

class CVYXOBEXPutInitOperation : public CVYXOBEXPutBlockOperation
{
public:
    explicit CVYXOBEXPutInitOperation(tagOBEXPutRecord* record)
        : CVYXOBEXPutBlockOperation(0x02, record, enumMode_Init)
    {
    }
};

class CVYXOBEXPutDataOperation : public CVYXOBEXPutBlockOperation
{
public:
    explicit CVYXOBEXPutDataOperation(tagOBEXPutRecord* record)
        : CVYXOBEXPutBlockOperation(0x02, record, enumMode_Data)
    {
    }
};

class CVYXOBEXPutFinOperation : public CVYXOBEXPutBlockOperation
{
public:
    explicit CVYXOBEXPutFinOperation(tagOBEXPutRecord* record)
        : CVYXOBEXPutBlockOperation(0x82, record, enumMode_Finish)
    {
    }
};

class CVYXOBEXDelOperation : public CVYXOBEXOperation
{
public:
    CVYXOBEXDelOperation();
};

class CVYXOBEXDirOperation : public CVYXOBEXOperation
{
public:
    explicit CVYXOBEXDirOperation(std::vector<std::string>* lines);
    int Execute() override;

protected:
    int AfterResponse_PostProcessing() override;

private:
    std::vector<std::string>* m_pLines;
};
