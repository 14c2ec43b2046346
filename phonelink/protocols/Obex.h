#pragma once

// The OBEX client's facade: one call per operation on a phone's OBEX
// interface, each building its operation object, running it through
// VYXWriteData / VYXReadData and logging a failure. It keeps no state
// between calls and does not serialise them: one caller per interface at a
// time. Release must not race with a running call.

#include "phonelink/protocols/ObexHeader.h"
#include "phonelink/protocols/ObexOperation.h"

#include <string>
#include <vector>

class CVYXObex
{
public:
    // 0, or 106 when the client cannot be made.
    [[nodiscard]] static int Initialize();
    static void Release();
    // Null (logged) before Initialize.
    static CVYXObex* GetInstance();

    [[nodiscard]] int Connect(WORD deviceId, int handle, WORD* maxPacketLength,
                              const CVYXOBEXHeaderList& headers, long long* connectionId);
    [[nodiscard]] int Disconnect(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers);
    [[nodiscard]] int Abort(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers);
    [[nodiscard]] int SetPath(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers,
                              BYTE flags);
    // The object named by the Name header into that file in the current folder.
    [[nodiscard]] int Get(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers,
                          tagOBEXGetRecord* record);
    // The file named by the Name header in the current folder.
    [[nodiscard]] int Put(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers,
                          WORD maxPacketLength);
    [[nodiscard]] int DelFile(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers);
    // The listing of `path` (the current folder when empty), one line per
    // part the phone sent.
    [[nodiscard]] int DirList(WORD deviceId, int handle, const std::u16string& path,
                              const CVYXOBEXHeaderList& headers, std::vector<std::string>* lines);
    [[nodiscard]] int GetInit(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers,
                              tagOBEXGetRecord* record);
    [[nodiscard]] int GetDataBlock(WORD deviceId, int handle, const CVYXOBEXHeaderList& headers,
                                   tagOBEXGetRecord* record);
    [[nodiscard]] int PutInit(WORD deviceId, int handle, tagOBEXPutRecord* record,
                              const CVYXOBEXHeaderList& headers, DWORD* sentCount);
    [[nodiscard]] int PutDataBlock(WORD deviceId, int handle, tagOBEXPutRecord* record,
                                   const CVYXOBEXHeaderList& headers, DWORD* sentCount);
    [[nodiscard]] int PutFinish(WORD deviceId, int handle, tagOBEXPutRecord* record,
                                const CVYXOBEXHeaderList& headers, DWORD* sentCount);

    // Writes the headers from `position` on; bytes written or -1.
    static int SerializeHeaders(const CVYXOBEXHeaderList& headers, BYTE* buffer, int capacity,
                                int position);
    static CVYXOBEXHeader* FindHeader(const CVYXOBEXHeaderList& headers, int hi);

private:
    [[nodiscard]] int Run(CVYXOBEXOperation& operation, WORD deviceId, int handle,
                          const CVYXOBEXHeaderList& headers, const char* failure);
    [[nodiscard]] int RunPutBlock(CVYXOBEXPutBlockOperation& operation, WORD deviceId, int handle,
                                  const CVYXOBEXHeaderList& headers, DWORD* sentCount,
                                  const char* failure);
};
