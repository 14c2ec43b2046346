/*
 * Offers the OBEX operations through a single shared instance that is created by Initialize and
 * destroyed by Release. A call builds its operation object on the stack and hands it to Run, which
 * prepares it, gives it the headers and executes it, stopping at the first step that does not
 * succeed. Connect negotiates the packet length and connection id; nothing of them is kept here,
 * so the caller passes them on to later calls itself. The block-wise Put calls go through
 * RunPutBlock, which also reports how much was sent.
 */
#include "phonelink/protocols/Obex.h"

#include "phonelink/protocols/CoreLink.h"

#include <memory>
#include <mutex>
#include <new>

namespace
{
// SetPath flag: do not create the folder when it is missing.
constexpr BYTE kDoNotCreate = 0x02;

// Guards only the instance pointer inside the static functions. It is not held while an operation
// runs, so a pointer from GetInstance is valid only until Release.
std::mutex g_lock;
std::unique_ptr<CVYXObex> g_instance;

void LogError(WORD deviceId, const char* text)
{
    // The text goes in as an argument, not as the format, so a percent sign in it would be printed
    // as it is.
    LogCoreMessage(deviceId, 4, kOBEXLogCategory, "%s", text);
}
} // namespace

int CVYXObex::Initialize()
{
    std::lock_guard hold(g_lock);
    // A repeated call is logged but counts as success and keeps the existing instance, so pointers
    // already handed out stay valid.
    if (g_instance)
    {
        LogError(0xFFFF, "CVYXObex::Initialize(): Has already been initialized!");
        return enumOBEXResult_Success;
    }
    // The non-throwing form turns an allocation failure into a null pointer, and so into a result
    // code instead of an exception.
    g_instance.reset(new (std::nothrow) CVYXObex());
    return g_instance ? enumOBEXResult_Success : enumOBEXResult_Failure;
}

void CVYXObex::Release()
{
    std::lock_guard hold(g_lock);
    // Does nothing when there is no instance. Initialize can create a new one afterwards.
    g_instance.reset();
}

CVYXObex* CVYXObex::GetInstance()
{
    std::lock_guard hold(g_lock);
    if (!g_instance)
    {
        LogError(0xFFFF, "CVYXObex has not been initialized! Call CVYXObex::Initialize() first!");
    }
    return g_instance.get();
}

// Packs the headers one behind another. With position 3, headers of 5 and 2 bytes land at offsets
// 3 and 8 and the result is 7, the position not included. An empty list gives 0.
int CVYXObex::SerializeHeaders(const CVYXOBEXHeaderList& headers, BYTE* buffer, int capacity,
                               int position)
{
    if (!buffer || position < 0 || position > capacity)
    {
        return -1;
    }
    int written = 0;
    for (const CVYXOBEXHeader* header : headers)
    {
        // A null entry fails the whole call, as does a header that no longer fits. Headers written
        // before it remain in the buffer, so its contents must not be used after -1.
        int one =
            header ? header->Serialize(buffer + position + written, capacity - position - written)
                   : -1;
        if (one < 0)
        {
            return -1;
        }
        written += one;
    }
    return written;
}

// Returns the first match, skipping null entries. The result is the list's own pointer, not a
// copy, so the caller must not free it.
CVYXOBEXHeader* CVYXObex::FindHeader(const CVYXOBEXHeaderList& headers, int hi)
{
    for (CVYXOBEXHeader* header : headers)
    {
        if (header && header->GetHI() == hi)
        {
            return header;
        }
    }
    return nullptr;
}

// The code of the first failing step is returned unchanged, and later steps are not run. `failure`
// is the line logged for the operation as a whole.
int CVYXObex::Run(CVYXOBEXOperation& operation, WORD deviceId, int handle,
                  const CVYXOBEXHeaderList& headers, const char* failure)
{
    int result = operation.Prepare(deviceId, handle);
    if (result == enumOBEXResult_Success)
    {
        result = operation.SetHeaders(headers);
    }
    if (result == enumOBEXResult_Success)
    {
        result = operation.Execute();
    }
    // The steps above go on only after the exact Success code, while the decision to log is left
    // to IsOBEXSuccess.
    if (!IsOBEXSuccess(result))
    {
        LogError(deviceId, failure);
    }
    return result;
}

// `maxPacketLength` works both ways: it carries the size to propose and, only when the whole call
// succeeds, receives the negotiated one. `connectionId` is set to -1 before anything is sent, so a
// failed exchange does not leave an old id behind.
int CVYXObex::Connect(WORD deviceId, int handle, WORD* maxPacketLength,
                      const CVYXOBEXHeaderList& headers, long long* connectionId)
{
    if (!maxPacketLength || !connectionId)
    {
        return enumOBEXResult_InvalidParameter;
    }
    *connectionId = -1;
    CVYXOBEXConnOperation operation(*maxPacketLength);
    int result = Run(operation, deviceId, handle, headers,
                     "ERROR - CVYXObex::Connect: Could not create OBEX connection to the phone");
    if (!IsOBEXSuccess(result))
    {
        return result;
    }
    *connectionId = operation.GetConnectionId();
    // A missing connection id is logged but does not fail the call, so callers must be ready for
    // -1 together with success.
    if (*connectionId == -1)
    {
        LogError(deviceId, "ERROR - CVYXObex::Connect: Could not get connection id from "
                           "CVYXOBEXConnOperation object");
    }
    // Below the least OBEX allows, not a packet would carry data.
    if (operation.GetMaxPacketLength() < kOBEXMinPacket)
    {
        // The caller's packet length is left untouched on this path.
        LogError(deviceId, "ERROR - CVYXObex::Connect: Could not get MTU from phone");
        return enumOBEXResult_Failure;
    }
    *maxPacketLength = operation.GetMaxPacketLength();
    return result;
}

int CVYXObex::Disconnect(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers)
{
    CVYXOBEXDiscOperation operation;
    return Run(operation, deviceId, handle, headers,
               "ERROR - CVYXObex::Disconnect: Could not disconnect from phone");
}

int CVYXObex::Abort(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers)
{
    CVYXOBEXAborOperation operation;
    return Run(operation, deviceId, handle, headers,
               "ERROR - CVYXObex::Abort: Could not abort operation");
}

// The folder's name is not a parameter; it travels as a Name header in the list, as DirList shows.
int CVYXObex::SetPath(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers, BYTE flags)
{
    CVYXOBEXPathOperation operation(flags);
    return Run(operation, deviceId, handle, headers,
               "ERROR - CVYXObex::SetPath: Could not perform SetPath");
}

int CVYXObex::Get(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers,
                  tagOBEXGetRecord* record)
{
    // Checked before the operation is built, since the operation works on the caller's record.
    if (!record)
    {
        return enumOBEXResult_InvalidParameter;
    }
    CVYXOBEXGetOperation operation(record);
    return Run(operation, deviceId, handle, headers,
               "ERROR - CVYXObex::Get: Could not perform blocking Get");
}

// The packet length has to come from the caller, normally the value Connect returned, because the
// facade does not remember it.
int CVYXObex::Put(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers,
                  WORD maxPacketLength)
{
    CVYXOBEXPutOperation operation(maxPacketLength);
    return Run(operation, deviceId, handle, headers,
               "ERROR - CVYXObex::Put: Could not perform blocking Put");
}

int CVYXObex::DelFile(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers)
{
    CVYXOBEXDelOperation operation;
    return Run(operation, deviceId, handle, headers,
               "ERROR - CVYXObex::DelFile: Could not perform DelFile");
}

// May take two exchanges: a SetPath to the folder, then the listing itself. No SetPath leads back,
// so after a non-empty path the phone's current folder stays changed.
int CVYXObex::DirList(WORD deviceId, int handle, const std::u16string& path,
                      const CVYXOBEXHeaderList& headers, std::vector<std::string>* lines)
{
    if (!lines)
    {
        return enumOBEXResult_InvalidParameter;
    }
    if (!path.empty())
    {
        // The list below holds plain pointers, so this header has to outlive the SetPath call.
        CVYXOBEXHeader name;
        if (name.SetText(enumOBEXHeaderId_Name, path) != enumOBEXResult_Success)
        {
            return enumOBEXResult_InvalidParameter;
        }
        CVYXOBEXHeaderList pathHeaders{&name};
        // Of the caller's headers only the connection id is passed to SetPath, so that it
        // addresses the same connection; the others are meant for the listing.
        if (CVYXOBEXHeader* connection = FindHeader(headers, enumOBEXHeaderId_ConnectionId))
        {
            pathHeaders.push_back(connection);
        }
        int result = SetPath(deviceId, handle, pathHeaders, kDoNotCreate);
        // If the folder cannot be entered, no listing is requested, as it would show the wrong
        // folder.
        if (result != enumOBEXResult_Success)
        {
            return result;
        }
    }
    CVYXOBEXDirOperation operation(lines);
    return Run(operation, deviceId, handle, headers,
               "ERROR - CVYXObex::DirList: Could not perform DirList");
}

int CVYXObex::GetInit(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers,
                      tagOBEXGetRecord* record)
{
    if (!record)
    {
        return enumOBEXResult_InvalidParameter;
    }
    CVYXOBEXGetInitOperation operation(record);
    return Run(operation, deviceId, handle, headers,
               "ERROR - CVYXObex::GetInit: Could not perform GetInit");
}

// The operation object ends with each call, so the caller has to pass its record again for each
// block.
int CVYXObex::GetDataBlock(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers,
                           tagOBEXGetRecord* record)
{
    if (!record)
    {
        return enumOBEXResult_InvalidParameter;
    }
    CVYXOBEXGetDataOperation operation(record);
    return Run(operation, deviceId, handle, headers,
               "ERROR - CVYXObex::GetDataBlock: Could not perform GetDataBlock");
}

int CVYXObex::RunPutBlock(CVYXOBEXPutBlockOperation& operation, WORD deviceId, int handle,
                          const CVYXOBEXHeaderList& headers, DWORD* sentCount, const char* failure)
{
    // Refused before anything is sent, so a block cannot go out without its count being reported.
    if (!sentCount)
    {
        return enumOBEXResult_InvalidParameter;
    }
    // The count is stored whatever the result, so after a failure the caller still learns what the
    // operation had counted as sent.
    int result = Run(operation, deviceId, handle, headers, failure);
    *sentCount = operation.GetSentCount();
    return result;
}

int CVYXObex::PutInit(WORD deviceId, int handle, tagOBEXPutRecord* record,
                      const CVYXOBEXHeaderList& headers, DWORD* sentCount)
{
    // The three block-wise calls differ only in their operation class; the shared base supplies
    // GetSentCount to RunPutBlock.
    CVYXOBEXPutInitOperation operation(record);
    return RunPutBlock(operation, deviceId, handle, headers, sentCount,
                       "ERROR - CVYXObex::PutInit: Could not perform PutInit");
}

int CVYXObex::PutDataBlock(WORD deviceId, int handle, tagOBEXPutRecord* record,
                           const CVYXOBEXHeaderList& headers, DWORD* sentCount)
{
    CVYXOBEXPutDataOperation operation(record);
    return RunPutBlock(operation, deviceId, handle, headers, sentCount,
                       "ERROR - CVYXObex::PutDataBlock: Could not perform PutDataBlock");
}

int CVYXObex::PutFinish(WORD deviceId, int handle, tagOBEXPutRecord* record,
                        const CVYXOBEXHeaderList& headers, DWORD* sentCount)
{
    CVYXOBEXPutFinOperation operation(record);
    return RunPutBlock(operation, deviceId, handle, headers, sentCount,
                       "ERROR - CVYXObex::PutFinish: Could not perform PutFinish");
}
