/*
 * Connects callers that use result codes to bus calls that answer with a text, where an empty text
 * means success. InitializeDevices finds the session and, under its command lock, has
 * CreateWRBInterface choose a command table and start the bus interface; SendCommand and
 * SendRawCommand then run under that same lock. A failing command's text goes through
 * WRBCmdErrorStatus, which turns its leading number into a result. The no-device flag, the current
 * device and the command timeout belong to the launcher and are shared by all its sessions, so
 * they have locks or atomics of their own.
 */
#include "phonelink/protocols/WRBLauncher.h"

#include "phonelink/protocols/BusApplication.h"
#include "phonelink/protocols/CoreLink.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr int kLauncherCategory = 5;
constexpr int kInfo = 1;
constexpr int kError = 4;
constexpr WORD kNoDevice = 0xFFFF;

struct TableChoice
{
    int nProtocolId;
    const char* pszBuiltIn;
    const char* pszIniKey;
};

// Ids 0, 1 and 5 share one table. Id 7 has no row, so it gets no table name and CreateWRBInterface
// ends with 38.
const TableChoice kTables[] = {
    {0, "#2011", "WRBR4VCommandSets"},        {1, "#2011", "WRBR4VCommandSets"},
    {5, "#2011", "WRBR4VCommandSets"},        {2, "#2015", "WRBCDMALegacyCommandSets"},
    {3, "#2017", "WRBTDMALegacyCommandSets"}, {4, "#2013", "WRBVANTCommandSets"},
    {6, "#2025", "WRBETMCommandSets"},        {8, "#2019", "WRBR4V3GCommandSets"},
    {9, "#2021", "WRBJYCommandSets"},
};

const TableChoice* FindTable(int protocolId)
{
    for (const TableChoice& choice : kTables)
    {
        if (choice.nProtocolId == protocolId)
        {
            return &choice;
        }
    }
    return nullptr;
}

// Bus error codes and the phone link results they become; a null text logs
// the error text itself.
struct ErrorMapping
{
    // A code inside the range gives nFirstResult + nStep * (code - nFirstCode). Rows for a single
    // code use step 0; a step of -1 makes results fall as codes rise, so 14048 to 14050 become
    // 149, 148 and 147, and 14055 to 14063 become 146 down to 138.
    int nFirstCode;
    int nLastCode;
    int nFirstResult;
    int nStep;
    const char* pszText;
};

// The search takes the first row that fits, so a new range must not overlap an existing one.
const ErrorMapping kErrorMap[] = {
    {2, 2, 21, 0, "SCI Checksum Failure"},
    {3, 3, 22, 0, "SCI Byte received timed out"},
    {4, 4, 23, 0, "WRB communication receive Failure"},
    {8, 8, 24, 0, "SCI framing time out Failure"},
    {9, 9, 25, 0, "WRB Noise online error"},
    {10, 10, 26, 0, "over run Failure"},
    {3000, 3000, 27, 0, "Invalid data length for command Failure"},
    {3001, 3001, 28, 0, "inadequate security Failure"},
    {3002, 3002, 29, 0, "Parameter not supported by protocol Failure"},
    {3003, 3003, 30, 0, "Command not supported by radio mode Failure"},
    {3004, 3004, 31, 0, "Unsupported opcode Failure"},
    {3005, 3005, 32, 0, "Unsupported parameter for opcode Failure"},
    {3006, 3006, 33, 0, "Generic Response"},
    {3007, 3007, 34, 0, "Generic Failure"},
    {3010, 3010, 35, 0, "Memory allocation Failure"},
    {3011, 3011, 36, 0, "Internal Task Failure"},
    {3012, 3012, 37, 0, "Test command task time out Failure"},
    {3013, 3013, 38, 0, "Incorrect WRB mode Failure"},
    {3014, 3014, 39, 0, "Invalid test command header length Failure"},
    {3015, 3015, 40, 0, "WRB Phone lost Failure"},
    {3018, 3018, 41, 0, "WRB Error String Response is returned"},
    {6006, 6006, 42, 0, "Packet byte mismatch Failure"},
    {6014, 6014, 43, 0, "WRB Interface not initialized Failure"},
    {6015, 6015, 44, 0, "Queued data request failed"},
    {6016, 6016, 45, 0, "Poll device unsuccessful error"},
    {6021, 6021, 134, 0, "returned data exceed the capacity of response array"},
    {6022, 6022, 135, 0, "Poll device timeout error"},
    {6023, 6023, 136, 0, "returned error string data exceed the capacity of response array"},
    {7000, 7000, 46, 0, "WRB Technology selected communication failure"},
    {7001, 7001, 47, 0, "Selected protocol not found"},
    {7002, 7002, 48, 0, "Test command not found in the TC table"},
    {7003, 7003, 49, 0, "Too much support data sent"},
    {7004, 7004, 50, 0, "Not enough support data"},
    {13000, 13000, 51, 0, "WRB History buffer size exceeded"},
    {13001, 13001, 52, 0, "WRB Instance not found"},
    {13002, 13002, 53, 0, "WRB Maximum number of instances reached"},
    {14001, 14001, 137, 0, nullptr},
    {14048, 14050, 149, -1, nullptr},
    {14055, 14063, 146, -1, nullptr},
};
} // namespace

// Expects the number first, optionally followed by a comma and a message: "3004,text" yields 31. A
// null, empty or non-numeric text parses as 0, which no row covers, so it ends in the default
// result 15.
int CVYXWRBLauncher::WRBCmdErrorStatus(const char* errorText)
{
    std::string text = errorText ? errorText : "";
    // Without a comma, find returns npos and substr keeps the whole text, so a bare number parses
    // too.
    int code = std::atoi(text.substr(0, text.find(',')).c_str());
    for (const ErrorMapping& mapping : kErrorMap)
    {
        if (code < mapping.nFirstCode || code > mapping.nLastCode)
        {
            continue;
        }
        std::string logged = mapping.pszText ? mapping.pszText : text;
        if (code == 14001)
        {
            // Its text without the code in front.
            std::size_t comma = text.find(',');
            logged = comma == std::string::npos ? text : text.substr(comma + 1);
        }
        LogCoreMessage(kNoDevice, kError, kLauncherCategory,
                       "CVYXWRBLauncher::WRBCmdErrorStatus() %s", logged.c_str());
        return mapping.nFirstResult + mapping.nStep * (code - mapping.nFirstCode);
    }
    LogCoreMessage(kNoDevice, kError, kLauncherCategory,
                   "CVYXWRBLauncher::WRBCmdErrorStatus() Default error case unknown error");
    return 15;
}

// On entry *replyLength is the capacity of reply, and the bus call receives the same pointer for
// its answer. Returns 0 on success, 7 for an unknown device, otherwise the mapped bus error. The
// report argument affects only one log line, not the result.
int CVYXWRBLauncher::SendCommand(WORD deviceId, int handle, const char* commandName,
                                 const BYTE* supportData, int supportDataLength, BYTE* reply,
                                 int* replyLength, int timeoutSeconds, BOOL report)
{
    std::string name = commandName ? commandName : "";
    LogCoreMessage(deviceId, kInfo, kLauncherCategory,
                   "CVYXWRBLauncher::SendCommand - Cmd = (%s), Timeout = (%#x)", name.c_str(),
                   static_cast<unsigned>(timeoutSeconds));
    std::shared_ptr<CVYXSession> session = LinkGetSession(deviceId);
    if (!session)
    {
        LogCoreMessage(deviceId, kInfo, kLauncherCategory,
                       "CVYXWRBLauncher::SendRawCommand - Device not found");
        return 7;
    }
    // Declared after the shared pointer, so the lock is released before the session reference is
    // dropped; the mutex therefore outlives its guard.
    std::lock_guard hold(session->GetCommandLock());
    // Kept because the first attempt may overwrite the length, and a retry has to start from the
    // full capacity again.
    int capacity = replyLength ? *replyLength : 0;
    BYTE interfaceNumber = session->GetTestInterfaceNumber();
    std::string text =
        WRBSendCommandEx(deviceId, handle, name, supportData, supportDataLength, reply, replyLength,
                         interfaceNumber, static_cast<DWORD>(timeoutSeconds));
    if (text.empty())
    {
        LogCoreMessage(deviceId, kInfo, kLauncherCategory, "CVYXWRBLauncher::SendCommand() - OK");
        session->SetTestCommandSucceeded(1);
        return 0;
    }
    // The fallback is open only until a first attempt has succeeded on this session. After that
    // the interface number is known to work, and a failure is taken as the command's own. With
    // number 8 already in use, a retry would merely repeat the same call.
    if (!session->GetTestCommandSucceeded() && interfaceNumber != 8)
    {
        if (replyLength)
        {
            *replyLength = capacity;
        }
        std::string retry =
            WRBSendCommandEx(deviceId, handle, name, supportData, supportDataLength, reply,
                             replyLength, 8, static_cast<DWORD>(timeoutSeconds));
        if (retry.empty())
        {
            LogCoreMessage(deviceId, kInfo, kLauncherCategory,
                           "CVYXWRBLauncher::SendCommand() - OK");
            // Later commands start directly with 8, which also rules out another retry for this
            // session.
            session->SetTestInterfaceNumber(8);
            return 0;
        }
    }
    // Maps the first attempt's text even when a retry was made; the retry's own error text is
    // dropped.
    int result = WRBCmdErrorStatus(text.c_str());
    LogCoreMessage(deviceId, kError, kLauncherCategory,
                   "CVYXWRBLauncher::SendCommand - Dump Command Support Data");
    // A null buffer is dumped with length 0, whatever length the caller passed.
    session->DumpPacket(supportData, supportData ? supportDataLength : 0);
    // Result 135 comes from bus code 6022, a poll timeout. For RESTART on a session of type 4 it
    // counts as success: the socket is closed and 0 returned, so callers must not expect reply
    // data or a usable handle afterwards.
    if (result == 135 && name == "RESTART" && session->GetSessionType() == 4)
    {
        LogCoreMessage(deviceId, kInfo, kLauncherCategory,
                       "CVYXWRBLauncher::SendCommand() - Poll request from WENK device timeout, "
                       "socket closed");
        if (IVYXCoreLink* link = GetCoreLink())
        {
            link->CloseSocket(handle);
        }
        LogCoreMessage(deviceId, kInfo, kLauncherCategory, "CVYXWRBLauncher::SendCommand() - OK");
        return 0;
    }
    // The length test comes before the two bytes are read, so a shorter buffer is never indexed. A
    // match only silences the log line below; the error result is still returned.
    bool quiet = name == "RDELEM" && supportData && supportDataLength >= 2 &&
                 supportData[0] == 0x02 && supportData[1] == 0x95;
    if (report && !quiet)
    {
        LogCoreMessage(deviceId, kInfo, kLauncherCategory,
                       "CVYXWRBLauncher::SendCommand - Send error to application");
    }
    return result;
}

// Sends once on the session's current interface number, with no retry on 8 and no change to the
// success flag. The unnamed last argument is ignored.
int CVYXWRBLauncher::SendRawCommand(WORD deviceId, int handle, const BYTE* request,
                                    int requestLength, BYTE* reply, int* replyLength, int timeoutMs,
                                    int)
{
    std::shared_ptr<CVYXSession> session = LinkGetSession(deviceId);
    if (!session)
    {
        LogCoreMessage(deviceId, kError, kLauncherCategory,
                       "CVYXWRBLauncher::SendRawCommand - Device not found");
        return 7;
    }
    std::lock_guard hold(session->GetCommandLock());
    std::string text =
        WRBSendRawCommandEx(deviceId, handle, request, requestLength, reply, replyLength,
                            session->GetTestInterfaceNumber(), static_cast<DWORD>(timeoutMs));
    if (text.empty())
    {
        LogCoreMessage(deviceId, kInfo, kLauncherCategory, "CVYXWRBLauncher::SendRawCommand - OK");
        return 0;
    }
    return WRBCmdErrorStatus(text.c_str());
}

// The caller must hold the session's command lock, since it is not taken here. Returns 0 on
// success, 38 when no table can be chosen, and 43 for a null session or a failed bus start.
int CVYXWRBLauncher::CreateWRBInterface(CVYXSession* session)
{
    if (!session)
    {
        return 43;
    }
    int timeout = 0;
    // ReadIniNumber signals success with 0. The value is stored for the whole launcher, so the
    // latest call decides it for every device.
    if (ReadIniNumber("TEST COMMAND", "WRBCommandTimeout", &timeout) == 0)
    {
        m_nCommandTimeout = timeout;
    }
    else
    {
        m_nCommandTimeout = 8000;
        LogCoreMessage(kNoDevice, kInfo, kLauncherCategory,
                       "CVYXWRBLauncher::CreateWRBInterface - Unable to read WRBCommandTimeout "
                       "from INI file, use default (%d)",
                       m_nCommandTimeout.load());
    }
    WORD deviceId = session->GetDeviceId();
    int protocolId = session->GetWRBProtocol();
    BOOL external = FALSE;
    // Only the low four bits count here: an option of 0x28 is treated as 8.
    int option = m_nTableOption & 0x0F;
    switch (option)
    {
    case 2:
        external = FALSE;
        break;
    case 4:
        external = TRUE;
        break;
    case 8:
    {
        int value = 1;
        // External tables are the default: a failed read or any non-zero value selects them, and
        // only an explicit 0 selects the built-in one.
        external = ReadIniNumber("TEST COMMAND", "WRBExternal", &value) != 0 || value != 0;
        break;
    }
    default:
        LogCoreMessage(deviceId, kError, kLauncherCategory,
                       "CVYXWRBLauncher::CreateWRBInterface - Unknown TCMD option (%d)", option);
        return 38;
    }
    std::string tableName = GetTableNameForProtocol(protocolId, &external);
    // Empty for an unknown protocol id, or when external tables are wanted but the INI gives no
    // name. The second case does not fall back to the built-in table; only a missing file does,
    // further down.
    if (tableName.empty())
    {
        return 38;
    }
    if (external)
    {
        std::string path;
        if (FindValidTDBFile(tableName, &path))
        {
            tableName = path;
        }
        else
        {
            LogCoreMessage(deviceId, kInfo, kLauncherCategory,
                           "CVYXWRBLauncher::CreateWRBInterface - Use internal Database(%s)",
                           tableName.c_str());
            external = FALSE;
            // With external now FALSE the lookup returns the built-in name, "#2013" for protocol
            // 4. It cannot be empty here, because the same id was already found above.
            tableName = GetTableNameForProtocol(protocolId, &external);
        }
    }
    if (WRBInitEx(session, tableName, external != FALSE).empty())
    {
        LogCoreMessage(deviceId, kInfo, kLauncherCategory,
                       "CVYXWRBLauncher::CreateWRBInterface - WRBInitEx OK");
        return 0;
    }
    LogCoreMessage(deviceId, kError, kLauncherCategory,
                   "CVYXWRBLauncher::CreateWRBInterface - WRBInitEx failed");
    return 43;
}

// A null external pointer counts as FALSE and gives the built-in name. The flag is only read,
// never changed, so the caller has to clear it before asking for the fallback.
std::string CVYXWRBLauncher::GetTableNameForProtocol(int protocolId, BOOL* external)
{
    const TableChoice* choice = FindTable(protocolId);
    if (!choice)
    {
        return std::string();
    }
    if (!external || !*external)
    {
        return choice->pszBuiltIn;
    }
    std::string name;
    if (ReadIniString("TEST COMMAND", choice->pszIniKey, &name) != 0)
    {
        name.clear();
    }
    return name;
}

// Looks in the module directory first, then in the INI's TestCmdPath, so a file beside the module
// wins over a configured one. The path handed back lacks the ".tdb" ending, and it is written only
// when TRUE is returned.
BOOL CVYXWRBLauncher::FindValidTDBFile(const std::string& tableName, std::string* path)
{
    std::string directory = GetModuleDirectory();
    if (!directory.empty())
    {
        LogCoreMessage(kNoDevice, kInfo, kLauncherCategory,
                       "CVYXWRBLauncher::FindValidTDBFile - Dir = (%s) ", directory.c_str());
        // Joined without a separator, so this directory has to end in one already; the INI folder
        // below gets its slash added if it lacks one.
        std::string candidate = directory + tableName;
        if (FileExistsOnPath(candidate + ".tdb"))
        {
            LogCoreMessage(kNoDevice, kInfo, kLauncherCategory,
                           "CVYXWRBLauncher::FindValidTDBFile - %s.tdb exists", tableName.c_str());
            *path = candidate;
            return TRUE;
        }
        LogCoreMessage(kNoDevice, kInfo, kLauncherCategory,
                       "CVYXWRBLauncher::FindValidTDBFile - (%s) does NOT exist",
                       candidate.c_str());
    }
    LogCoreMessage(kNoDevice, kInfo, kLauncherCategory,
                   "CVYXWRBLauncher::FindValidTDBFile - Unable to find tdb file");
    std::string folder;
    if (ReadIniString("TEST COMMAND", "TestCmdPath", &folder) != 0 || folder.empty())
    {
        return FALSE;
    }
    if (folder.back() != '/')
    {
        folder += '/';
    }
    std::string candidate = folder + tableName;
    if (FileExistsOnPath(candidate + ".tdb"))
    {
        LogCoreMessage(kNoDevice, kInfo, kLauncherCategory,
                       "CVYXWRBLauncher::FindValidTDBFile - Find tdb, Path = (%s) ",
                       candidate.c_str());
        *path = candidate;
        return TRUE;
    }
    LogCoreMessage(kNoDevice, kInfo, kLauncherCategory,
                   "CVYXWRBLauncher::FindValidTDBFile - (%s) does NOT exist", candidate.c_str());
    return FALSE;
}

// Clears the name and returns 15 on failure, so a caller never keeps an old name.
int CVYXWRBLauncher::GetWRBTableName(WORD deviceId, std::string* name)
{
    std::lock_guard hold(m_launcherLock);
    // The vector starts zero-filled, so the buffer reads as an empty string until something is
    // written to it.
    std::vector<char> buffer(1024);
    if (WRBGetTableName(deviceId, buffer.data(), static_cast<int>(buffer.size())).empty())
    {
        *name = buffer.data();
        return 0;
    }
    name->clear();
    return 15;
}

// Mode 7 goes through the core link, checks that a device and its test interface exist, and
// records the device as current. Other modes reset the current device to 0xFFFF before looking up
// the session, so it stays reset even if the lookup fails with 7.
int CVYXWRBLauncher::InitializeDevices(WORD deviceId, int mode, const std::string* tableName)
{
    // Once the flag is set, each later call returns 0 without touching any device, until
    // SetNoDeviceFlag stores zero.
    if (GetNoDeviceFlag())
    {
        return 0;
    }
    IVYXCoreLink* link = GetCoreLink();
    std::shared_ptr<CVYXSession> session;
    BYTE set = 1;
    if (mode == 7)
    {
        if (!link || !link->HasSessionManager())
        {
            return 115;
        }
        // No devices at all is not an error: the flag is set and start-up goes on with 0.
        if (link->GetDeviceList().empty())
        {
            SetNoDeviceFlag(&set);
            return 0;
        }
        session = link->GetSession(deviceId);
        if (!session)
        {
            return 7;
        }
        if (session->FindInterfaceHandleByName("Corvana Test Command") == -1)
        {
            SetNoDeviceFlag(&set);
            return 43;
        }
        SetCurrentDevice(&deviceId);
    }
    else
    {
        WORD none = kNoDevice;
        SetCurrentDevice(&none);
        session = LinkGetSession(deviceId);
        if (!session)
        {
            return 7;
        }
    }
    // Lock order is the session's command lock first, then the launcher lock. The inner block
    // frees the launcher lock before the bus starts, so GetWRBTableName need not wait for that.
    std::lock_guard hold(session->GetCommandLock());
    {
        std::lock_guard name(m_launcherLock);
        m_strTableName = tableName ? *tableName : std::string();
    }
    return CreateWRBInterface(session.get());
}

int CVYXWRBLauncher::GetWRBVersion(std::string* out)
{
    *out = WRBGetVersion();
    return 0;
}

// The pointer is read unchecked and must not be null; 0xFFFF stands for no current device.
void CVYXWRBLauncher::SetCurrentDevice(const WORD* deviceId)
{
    std::lock_guard hold(m_currentDeviceLock);
    m_wCurrentDevice = *deviceId;
}

WORD CVYXWRBLauncher::GetCurrentDevice()
{
    std::lock_guard hold(m_currentDeviceLock);
    return m_wCurrentDevice;
}

void CVYXWRBLauncher::SetNoDeviceFlag(const BYTE* value)
{
    std::lock_guard hold(m_noDeviceLock);
    m_byNoDevice = *value;
}

BYTE CVYXWRBLauncher::GetNoDeviceFlag()
{
    std::lock_guard hold(m_noDeviceLock);
    return m_byNoDevice;
}

// The output is written only when 0 is returned; on 115 or 7 it keeps its old value.
int GetDeviceWRBProtocol(WORD deviceId, int* protocolId)
{
    IVYXCoreLink* link = GetCoreLink();
    if (!link || !link->HasSessionManager())
    {
        return 115;
    }
    std::shared_ptr<CVYXSession> session = link->GetSession(deviceId);
    if (!session)
    {
        return 7;
    }
    *protocolId = session->GetWRBProtocol();
    return 0;
}
