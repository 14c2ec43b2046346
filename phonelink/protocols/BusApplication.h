#pragma once

// The process-wide front of the test-command bus: one bus interface per
// device id (at most 20), initialised, used and released through the calls
// below. Every call reports its outcome as its own error text ("code,
// message,third"; empty for success). The device map is locked, and a call
// keeps the device's bus interface alive until it returns, so a release or
// a re-initialisation from another thread never frees one in use. Failed
// named commands are appended to the error logs the registry names.

#include "platform/base/wintypes.h"

#include <string>
#include <vector>

class CError;
class CVYXSession;

std::string WRBInitEx(CVYXSession* session, const std::string& tableName, bool external);
std::string WRBSendCommandEx(WORD deviceId, int handle, const std::string& commandName,
                             const BYTE* supportData, int supportDataLength, BYTE* reply,
                             int* replyLength, WORD interfaceNumber, DWORD timeoutSeconds);
std::string WRBSendRawCommandEx(WORD deviceId, int handle, const BYTE* request, int requestLength,
                                BYTE* reply, int* replyLength, WORD interfaceNumber,
                                DWORD timeoutMs);
std::string WRBGetTableName(WORD deviceId, char* buffer, int capacity);
std::string WRBGetCmdHistory(WORD deviceId, char* buffer, int capacity);
bool ReleaseBusInterface(WORD deviceId);
std::string WRBGetVersion();

// Appends a failed command's record to the error log named under
// HKLM "software\corvana\vyx\ut_tc" value "Filename".
void WriteErrorLog(const CError& error);

// Shut-down of the library: every bus interface and the table store go.
void ShutdownBusApplication();
