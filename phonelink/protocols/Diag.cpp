/*
 * Sends DIAG commands to a device and returns the payload of the reply. The supervisor finds the
 * device's interface, whose Send holds the session's command lock while the handler builds a frame
 * with CRC and escapes, the transport writes it in pieces, and the reply is read and unpacked.
 * Command names, codes and time-outs come from one process-wide table that is counted by
 * reference: the first interface loads it and the last one clears it. An interface must therefore
 * take its table reference before its handler reads codes from the table.
 */
#include "phonelink/protocols/Diag.h"

#include "phonelink/protocols/BuiltInResources.h"
#include "phonelink/protocols/CoreLink.h"
#include "phonelink/protocols/WRBLauncher.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
constexpr int kDiagCategory = 6;
constexpr BYTE kFlag = 0x7E;
constexpr BYTE kDiagEscape = 0x7D;
constexpr UINT kPiece = 4096;
constexpr DWORD kDiagTimeoutMs = 8000;

// Guards both singleton pointers and is not recursive. Destroying an interface calls
// CVYXDiagCmdCfg::GetInstance, which takes it, so no interface may be destroyed while it is held.
std::mutex g_singletons;
std::unique_ptr<CVYXDiagSupervisor> g_supervisor;
std::unique_ptr<CVYXDiagCmdCfg> g_commands;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text)
{
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
    {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// An empty or unreadable field gives 0, and larger values are cut to 16 bits. Unlike a plain digit
// loop, strtoul accepts "0x" in base 16, so "4B" and "0x4B" both give 75.
WORD Number(const std::string& field, int base)
{
    return static_cast<WORD>(std::strtoul(field.c_str(), nullptr, base));
}

void Log(WORD deviceId, int level, const std::string& text)
{
    // Passed as an argument and not as the format, so a percent sign in the text is printed as it
    // is.
    LogCoreMessage(deviceId, level, kDiagCategory, "%s", text.c_str());
}
} // namespace

// Bitwise CRC-16 with the lowest bit first, a start value of 0xFFFF and an inverted result. When
// the CRC follows its data low byte first, a run over both gives 0x0F47, which ParseResponse
// relies on.
WORD DiagCrc(const BYTE* data, std::size_t length)
{
    WORD crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
        {
            crc = (crc & 1) ? static_cast<WORD>((crc >> 1) ^ 0x8408) : static_cast<WORD>(crc >> 1);
        }
    }
    return static_cast<WORD>(~crc);
}

CVYXDiagCmdCfg* CVYXDiagCmdCfg::GetInstance()
{
    std::lock_guard hold(g_singletons);
    if (!g_commands)
    {
        g_commands = std::make_unique<CVYXDiagCmdCfg>();
    }
    return g_commands.get();
}

void CVYXDiagCmdCfg::DeleteInstance()
{
    std::lock_guard hold(g_singletons);
    g_commands.reset();
}

// Names match without regard to case, since ParseSection stores them in lower case too. The row is
// used after the lock is gone, so the caller needs a table reference: the last Release removes the
// rows.
const tagDiagCmdInfo* CVYXDiagCmdCfg::FindCommand(int index, const std::string& name)
{
    if (index != 0 || name.empty())
    {
        return nullptr;
    }
    std::lock_guard hold(m_lock);
    auto found = m_commands.find(Lower(name));
    return found == m_commands.end() ? nullptr : &found->second;
}

// Reads only the first [legacy] section and stops at the next line that starts with a bracket. It
// takes no lock itself; AddRef holds m_lock around the whole load.
void CVYXDiagCmdCfg::ParseSection(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line))
    {
        line = Trim(line);
        if (!inSection)
        {
            inSection = Lower(line) == "[legacy]";
            continue;
        }
        if (!line.empty() && line[0] == '[')
        {
            break;
        }
        if (line.empty())
        {
            continue;
        }
        std::vector<std::string> fields;
        std::size_t start = 0;
        // A field counts only when a bar closes it, so text after the last bar is dropped.
        for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        {
            std::string field = line.substr(start, bar - start);
            field.erase(std::remove(field.begin(), field.end(), '"'), field.end());
            fields.push_back(field);
        }
        // Short rows are padded with empty fields, so the fixed indexes below stay in range:
        // abc|4B|05|0102|8| has five fields, and its three spare numbers read 0.
        fields.resize(std::max<std::size_t>(fields.size(), 8));
        tagDiagCmdInfo info;
        info.strName = Lower(fields[0]);
        info.wCommandCode = Number(fields[1], 16);
        info.wSubsystemId = Number(fields[2], 16);
        info.wSubsystemCommand = Number(fields[3], 16);
        // Decided by whether the field has text and not by its value, so a subsystem command of 0
        // still gets the longer header.
        info.bHasSubsystem = !fields[3].empty();
        info.wTimeoutSeconds = Number(fields[4], 10);
        for (int i = 0; i < 3; ++i)
        {
            info.wSpare[i] = Number(fields[5 + i], 10);
        }
        m_commands.emplace(info.strName, info);
    }
}

int CVYXDiagCmdCfg::LoadFromResource()
{
    auto text = FindBuiltInResource("ID_DIAG_DB_TABLES", "#2055");
    if (!text)
    {
        Log(0xFFFF, 4, "Unable to load Resource Data ");
        return 121;
    }
    std::string content(*text);
    // Cuts the resource at its first null byte; without one, find returns npos and the whole text
    // is taken.
    ParseSection(content.substr(0, content.find('\0')));
    return 0;
}

int CVYXDiagCmdCfg::LoadFromFile()
{
    std::string path = GetModuleDirectory() + "DiagCmd.ddb";
    std::ifstream file(path);
    if (!file)
    {
        LogCoreMessage(0xFFFF, 4, kDiagCategory,
                       "Diag - GetDiagCmdSetCfg - FAILS to open confg file (%s).", path.c_str());
        return 121;
    }
    std::stringstream content;
    content << file.rdbuf();
    ParseSection(content.str());
    return 0;
}

int CVYXDiagCmdCfg::AddRef(int index)
{
    if (index != 0)
    {
        return 0;
    }
    std::lock_guard hold(m_lock);
    // Counted before loading, and the count stays when the load fails, so each AddRef is matched
    // by one Release. Later users get 0 without another attempt to load.
    if (m_nReferences++ > 0)
    {
        return 0;
    }
    IVYXCoreLink* link = GetCoreLink();
    CVYXWRBLauncher* launcher = link ? link->GetWRBLauncher() : nullptr;
    // The choice sits in the upper four bits: 0x40 gives 4 for the file, 0x20 gives 2 for the
    // built-in table. Without a launcher, 128 gives 8, which leaves the choice to the INI entry.
    int option = ((launcher ? launcher->GetTableOption() : 128) >> 4) & 0x0F;
    bool file = false;
    if (option == 4)
    {
        file = true;
    }
    else if (option == 8)
    {
        int external = 0;
        // A missing entry counts as 0 and selects the built-in table.
        file = ReadIniNumber("DIAG_CMD", "External", &external) == 0 && external != 0;
    }
    else if (option != 2)
    {
        // Only a warning: an unknown option goes on with the built-in table.
        LogCoreMessage(0xFFFF, 2, kDiagCategory, "DIAG - Unknown DIAG ddb option (%d)", option);
    }
    return file ? LoadFromFile() : LoadFromResource();
}

void CVYXDiagCmdCfg::Release(int index)
{
    if (index != 0)
    {
        return;
    }
    std::lock_guard hold(m_lock);
    if (m_nReferences > 0 && --m_nReferences == 0)
    {
        m_commands.clear();
    }
}

// Pairs a reply code with the result it causes. These codes are the defaults that
// RefreshSpecialCodes may replace; the results stay.
CVYXDiagPackageHandler::CVYXDiagPackageHandler()
    : m_rejections{{0x13, 167}, {0x14, 168}, {0x15, 169}, {0x18, 170}, {0x42, 171}}
{
}

void CVYXDiagPackageHandler::RefreshSpecialCodes()
{
    CVYXDiagCmdCfg* table = CVYXDiagCmdCfg::GetInstance();
    if (const tagDiagCmdInfo* row = table->FindCommand(0, "Subsystem Dispatch"))
    {
        m_bySubsystemDispatch = static_cast<BYTE>(row->wCommandCode);
    }
    // The order must match the pairs set in the constructor, because names and results are joined
    // by position alone. A name missing from the table keeps its default code.
    const char* names[] = {"Bad Command", "Bad Parameters", "Bad Length", "Bad Mode",
                           "Bad SPC Mode"};
    for (std::size_t i = 0; i < m_rejections.size(); ++i)
    {
        if (const tagDiagCmdInfo* row = table->FindCommand(0, names[i]))
        {
            m_rejections[i].first = static_cast<BYTE>(row->wCommandCode);
        }
    }
}

// The frame must end in its flag, the only byte left unescaped; otherwise the result is empty. In
// the body 7E becomes 7D 5E and 7D becomes 7D 5D, so the output can be nearly twice as long.
std::vector<BYTE> CVYXDiagPackageHandler::Escape(const BYTE* frame, UINT length)
{
    std::vector<BYTE> out;
    if (!frame || length == 0 || frame[length - 1] != kFlag)
    {
        return out;
    }
    for (UINT i = 0; i + 1 < length; ++i)
    {
        if (frame[i] == kFlag || frame[i] == kDiagEscape)
        {
            out.push_back(kDiagEscape);
            out.push_back(frame[i] ^ 0x20);
        }
        else
        {
            out.push_back(frame[i]);
        }
    }
    out.push_back(kFlag);
    return out;
}

std::vector<BYTE> CVYXDiagPackageHandler::Unescape(const BYTE* frame, UINT length, bool* ok)
{
    *ok = false;
    std::vector<BYTE> out;
    if (!frame || length == 0 || frame[length - 1] != kFlag)
    {
        return out;
    }
    for (UINT i = 0; i + 1 < length; ++i)
    {
        BYTE value = frame[i];
        if (value == kFlag)
        {
            // A flag before the last byte means that the buffer holds more than one frame, or a
            // damaged one.
            return {};
        }
        if (value == kDiagEscape)
        {
            // An escape must stand before a byte that is not the closing flag,
            // and must give back a flag or an escape.
            if (i + 2 >= length)
            {
                return {};
            }
            // Undoes the XOR of Escape: 0x5E gives back 0x7E and 0x5D gives 0x7D.
            value = frame[++i] ^ 0x20;
            if (value != kFlag && value != kDiagEscape)
            {
                return {};
            }
        }
        out.push_back(value);
    }
    out.push_back(kFlag);
    *ok = true;
    return out;
}

int CVYXDiagPackageHandler::CreatePackage(const std::string& command, const BYTE* data,
                                          UINT dataLength, BYTE* out, UINT capacity,
                                          UINT* outLength)
{
    if (!out || !outLength || (!data && dataLength > 0))
    {
        return 4;
    }
    const tagDiagCmdInfo* info = CVYXDiagCmdCfg::GetInstance()->FindCommand(0, command);
    if (!info)
    {
        LogCoreMessage(0xFFFF, 4, kDiagCategory,
                       "CVYXDiagPackageHandler::CreatePackage -- unsupported DIAG cmd : (%s)",
                       command.c_str());
        return 172;
    }
    // The header is the command code alone, or four bytes with the subsystem id and a two-byte
    // subsystem command. The 3 below stands for the CRC and the flag.
    UINT frameLength = dataLength + (info->bHasSubsystem ? 4 : 1);
    if (capacity < frameLength + 3)
    {
        return 4;
    }
    std::vector<BYTE> frame;
    frame.push_back(static_cast<BYTE>(info->wCommandCode));
    if (info->bHasSubsystem)
    {
        frame.push_back(static_cast<BYTE>(info->wSubsystemId));
        // Low byte first: 0x0102 goes out as 02 01.
        frame.push_back(static_cast<BYTE>(info->wSubsystemCommand));
        frame.push_back(static_cast<BYTE>(info->wSubsystemCommand >> 8));
    }
    if (dataLength > 0)
    {
        frame.insert(frame.end(), data, data + dataLength);
    }
    // Calculated before escaping, over header and data, as the receiving side checks the unescaped
    // bytes.
    WORD crc = DiagCrc(frame.data(), frame.size());
    frame.push_back(static_cast<BYTE>(crc));
    frame.push_back(static_cast<BYTE>(crc >> 8));
    frame.push_back(kFlag);
    std::vector<BYTE> escaped = Escape(frame.data(), static_cast<UINT>(frame.size()));
    // Checked again because escaping may have made the frame longer than the first test allowed
    // for.
    if (escaped.size() > capacity)
    {
        return 4;
    }
    std::memcpy(out, escaped.data(), escaped.size());
    *outLength = static_cast<UINT>(escaped.size());
    return 0;
}

// Works in place: the payload ends up at the start of the buffer that held the reply. An empty
// reply is a success without payload.
int CVYXDiagPackageHandler::ParseResponse(BYTE* buffer, UINT length, UINT* outLength)
{
    *outLength = 0;
    if (length == 0)
    {
        return 0;
    }
    // Compared with the first raw byte, so a rejection is reported before escapes and CRC are
    // looked at.
    for (const auto& [code, result] : m_rejections)
    {
        if (buffer[0] == code)
        {
            Log(0xFFFF, 4, "DIAG -- response msg indicates that the request msg is incorrect.");
            return result;
        }
    }
    bool ok = false;
    std::vector<BYTE> frame = Unescape(buffer, length, &ok);
    if (!ok)
    {
        return 4;
    }
    // Reading the first byte is possible because a successful Unescape returns at least the
    // closing flag. A subsystem reply repeats the four-byte header, another reply only the command
    // code.
    std::size_t header = frame[0] == m_bySubsystemDispatch ? 4 : 1;
    // Header, CRC and the closing flag at the least.
    if (frame.size() < header + 3)
    {
        return 4;
    }
    if (DiagCrc(frame.data(), frame.size() - 1) != 0x0F47)
    {
        Log(0xFFFF, 4, "DIAG, CRC ERROR when parsing the response msg!");
        return 91;
    }
    // Takes off the flag, the two CRC bytes and the header: 12 bytes of a subsystem reply leave 5.
    // Unescaping never lengthens a frame, so the payload fits into the buffer.
    std::size_t payload = frame.size() - 1 - 2 - header;
    std::memcpy(buffer, frame.data() + header, payload);
    *outLength = static_cast<UINT>(payload);
    return 0;
}

// Empties the buffers before a request, so bytes left from an earlier exchange are not taken for
// its reply. Handles of other interfaces are left alone.
void CVYXDiagTransport::PurgePort(CVYXSession* session, int handle)
{
    if (session && session->FindInterfaceHandleByName("Corvana Communication Interface") == handle)
    {
        session->PurgeInterface(handle);
    }
}

int CVYXDiagTransport::SendPackage(WORD deviceId, int handle, int pipe, const BYTE* frame,
                                   UINT length)
{
    std::shared_ptr<CVYXSession> session = LinkGetSession(deviceId);
    if (!session)
    {
        return 7;
    }
    PurgePort(session.get(), handle);
    UINT sent = 0;
    // Strictly greater, so the last write below is never empty after a full piece: 10000 bytes go
    // as 4096, 4096 and 1808, and 8192 as two full pieces.
    while (length - sent > kPiece)
    {
        DWORD piece = kPiece;
        if (!session->WriteInterface(handle, pipe, frame + sent, &piece, kDiagTimeoutMs))
        {
            Log(deviceId, 4, "CVYXDiagTransport::SendPackage -- failed to send package.");
            return 9;
        }
        sent += kPiece;
    }
    DWORD rest = length - sent;
    if (!session->WriteInterface(handle, pipe, frame + sent, &rest, kDiagTimeoutMs))
    {
        Log(deviceId, 4, "CVYXDiagTransport::SendPackage - failed to send package");
        return 9;
    }
    return 0;
}

CVYXDiagInterface::~CVYXDiagInterface()
{
    // Returns the reference under the index it was taken with, so m_nProtocol must not change
    // after TakeTableReference.
    if (m_bReferenced)
    {
        CVYXDiagCmdCfg::GetInstance()->Release(m_nProtocol);
    }
}

int CVYXDiagInterface::SetProtocol(CVYXSession* session, int handle)
{
    if (!session || handle == -1 || session->GetProductIdText().empty())
    {
        return 4;
    }
    int defaultIndex = 0;
    // The INI key is the product id of the device; without an entry the protocol is 0.
    ReadIniInt("DIAG_PROTOCOL", session->GetProductIdText(), &defaultIndex, &m_nProtocol);
    return 0;
}

void CVYXDiagInterface::TakeTableReference()
{
    CVYXDiagCmdCfg::GetInstance()->AddRef(m_nProtocol);
    // Set whatever AddRef returns, as the reference is counted even when loading fails.
    m_bReferenced = true;
}

// Only protocol 0 has a handler. For another number the pointer stays null and Send answers 4.
int CVYXDiagInterface::CreatePackageHandler()
{
    m_pHandler.reset();
    if (m_nProtocol != 0)
    {
        return 4;
    }
    m_pHandler = std::make_unique<CVYXDiagPackageHandler>();
    m_pHandler->RefreshSpecialCodes();
    return 0;
}

int CVYXDiagInterface::CreateTransport()
{
    m_pTransport.reset();
    if (m_nProtocol != 0)
    {
        return 4;
    }
    m_pTransport = std::make_unique<CVYXDiagTransport>();
    return 0;
}

int CVYXDiagInterface::GetTimeout(const std::string& command)
{
    const tagDiagCmdInfo* info = CVYXDiagCmdCfg::GetInstance()->FindCommand(m_nProtocol, command);
    // In milliseconds: a row with 30 seconds gives 30000, and a command without a row gets 8000.
    return info ? info->wTimeoutSeconds * 1000 : 8000;
}

int CVYXDiagInterface::Send(WORD deviceId, int handle, const char* command, const BYTE* data,
                            UINT dataLength, BYTE* response, UINT* responseLength, bool raw)
{
    std::string name = command ? command : "";
    // Held to the end of the call, so the session outlives the exchange even if the core drops it
    // meanwhile.
    std::shared_ptr<CVYXSession> session = LinkGetSession(deviceId);
    if (!m_pHandler || !m_pTransport)
    {
        LogCoreMessage(deviceId, 4, kDiagCategory, "DIAG -- NULL pointer met for command : %s",
                       name.c_str());
        return 4;
    }
    if (!session || !responseLength)
    {
        return 4;
    }
    // Covers the write and the read, so another thread's command cannot slip in between and
    // receive this reply.
    std::lock_guard hold(session->GetCommandLock());
    // Room for the worst case, in which every byte before the flag is escaped: header 4, data and
    // CRC 2 doubled, plus 1 for the flag, makes twice the data length plus 13.
    std::vector<BYTE> package;
    if (raw)
    {
        // A raw request is a whole unescaped frame that already carries its CRC and flag, hence at
        // least 4 bytes; only the escaping is added here.
        if (!data || dataLength <= 3 || data[dataLength - 1] != kFlag)
        {
            LogCoreMessage(deviceId, 4, kDiagCategory,
                           "DIAG -- fails to create package for command : %s", name.c_str());
            return 4;
        }
        package = CVYXDiagPackageHandler::Escape(data, dataLength);
    }
    else
    {
        package.resize(static_cast<std::size_t>(dataLength) * 2 + 13);
        UINT length = 0;
        int result = m_pHandler->CreatePackage(name, data, dataLength, package.data(),
                                               static_cast<UINT>(package.size()), &length);
        if (result != 0 || length < 4)
        {
            LogCoreMessage(deviceId, 4, kDiagCategory,
                           "DIAG -- fails to create package for command : %s", name.c_str());
            return result != 0 ? result : 4;
        }
        package.resize(length);
    }
    int sent = m_pTransport->SendPackage(deviceId, handle, 2, package.data(),
                                         static_cast<UINT>(package.size()));
    if (sent != 0)
    {
        LogCoreMessage(deviceId, 4, kDiagCategory,
                       "DIAG -- fails to send package to the device for command : %s",
                       name.c_str());
        return sent;
    }
    // Sized like the request, for a fully escaped reply: a caller's buffer of 10 bytes needs 33
    // here.
    std::vector<BYTE> reply(static_cast<std::size_t>(*responseLength) * 2 + 13);
    DWORD got = static_cast<DWORD>(reply.size());
    int read =
        session->ReadInterface(handle, 2, reply.data(), &got,
                               raw ? kDiagTimeoutMs : static_cast<DWORD>(GetTimeout(name)), 16);
    if (read != 0)
    {
        LogCoreMessage(deviceId, 4, kDiagCategory, "DIAG -- fails to poll request for command : %s",
                       name.c_str());
        return read;
    }
    UINT payload = 0;
    int parsed = m_pHandler->ParseResponse(
        reply.data(), std::min<UINT>(got, static_cast<UINT>(reply.size())), &payload);
    if (parsed != 0)
    {
        LogCoreMessage(deviceId, 4, kDiagCategory,
                       "DIAG -- fails to parse the response message for command : %s",
                       name.c_str());
        *responseLength = payload;
        return parsed;
    }
    // Nothing is copied when the payload does not fit; the caller gets the size it needs in
    // responseLength.
    if (payload > *responseLength)
    {
        LogCoreMessage(deviceId, 4, kDiagCategory,
                       "DIAG -- return buffer is too small for command : %s.", name.c_str());
        *responseLength = payload;
        return 4;
    }
    // A null response is allowed and yields just the length.
    if (payload > 0 && response)
    {
        std::memcpy(response, reply.data(), payload);
    }
    *responseLength = payload;
    return 0;
}

CVYXDiagSupervisor* CVYXDiagSupervisor::GetInstance()
{
    std::lock_guard hold(g_singletons);
    if (!g_supervisor)
    {
        g_supervisor = std::make_unique<CVYXDiagSupervisor>();
    }
    return g_supervisor.get();
}

void CVYXDiagSupervisor::DeleteInstance()
{
    // The supervisor is moved out under the mutex but destroyed after it is released, because its
    // interfaces lock the same mutex when they return their table references.
    std::unique_ptr<CVYXDiagSupervisor> gone;
    {
        std::lock_guard hold(g_singletons);
        gone = std::move(g_supervisor);
    }
    if (gone)
    {
        std::lock_guard hold(gone->m_lock);
        // Drops the interfaces before the command table is deleted below. The guard ends with this
        // block, as the mutex belongs to the object that is reset next.
        gone->m_interfaces.clear();
    }
    gone.reset();
    CVYXDiagCmdCfg::DeleteInstance();
}

// Returns a shared owner, so a command in progress keeps its interface when RemoveInterface takes
// it out of the map.
std::shared_ptr<CVYXDiagInterface> CVYXDiagSupervisor::Find(WORD deviceId)
{
    std::lock_guard hold(m_lock);
    auto found = m_interfaces.find(deviceId);
    return found == m_interfaces.end() ? nullptr : found->second;
}

int CVYXDiagSupervisor::AddInterface(CVYXSession* session, int handle)
{
    if (!session || session->GetDeviceId() == 0xFFFF)
    {
        return 4;
    }
    WORD deviceId = session->GetDeviceId();
    auto fresh = std::make_shared<CVYXDiagInterface>();
    if (fresh->SetProtocol(session, handle) != 0)
    {
        LogCoreMessage(deviceId, 2, kDiagCategory,
                       "DIAG - no product id or handle (%i), the default protocol is used", handle);
    }
    LogCoreMessage(deviceId, 1, kDiagCategory, "DIAG--using protocol %i", fresh->GetProtocol());
    // Must come before CreatePackageHandler, which reads its special codes from the loaded table.
    // When a device on protocol 0 is added again, the table also stays loaded, since the old
    // interface lets go only afterwards.
    fresh->TakeTableReference();
    // Not fatal: the interface is still registered, and its commands then fail with 4 instead of
    // the 7 for an unknown device.
    if (fresh->CreatePackageHandler() != 0 || fresh->CreateTransport() != 0)
    {
        LogCoreMessage(deviceId, 2, kDiagCategory,
                       "DIAG - protocol %i has no packages: commands to the device fail",
                       fresh->GetProtocol());
    }
    std::lock_guard hold(m_lock);
    // A device added again gets a fresh interface; commands holding the old one finish on it.
    m_interfaces[deviceId] = fresh;
    return 0;
}

int CVYXDiagSupervisor::RemoveInterface(WORD deviceId)
{
    if (deviceId == 0xFFFF)
    {
        return 4;
    }
    // Declared outside the locked block, so the interface is destroyed after m_lock is free. A
    // device that was never added counts as removed.
    std::shared_ptr<CVYXDiagInterface> gone;
    {
        std::lock_guard hold(m_lock);
        auto found = m_interfaces.find(deviceId);
        if (found == m_interfaces.end())
        {
            return 0;
        }
        gone = std::move(found->second);
        m_interfaces.erase(found);
    }
    return 0;
}

int CVYXDiagSupervisor::SendCommand(WORD deviceId, int handle, const char* command,
                                    const BYTE* data, UINT dataLength, BYTE* response,
                                    UINT* responseLength)
{
    LogCoreMessage(deviceId, 1, kDiagCategory, "CVYXDiagSupervisor::SendCommand - Cmd = (%s)",
                   command ? command : "");
    if (!command || handle == -1)
    {
        return 4;
    }
    std::shared_ptr<CVYXDiagInterface> diag = Find(deviceId);
    if (!diag)
    {
        return 7;
    }
    return diag->Send(deviceId, handle, command, data, dataLength, response, responseLength, false);
}

int CVYXDiagSupervisor::SendRawCommand(WORD deviceId, int handle, const BYTE* request,
                                       UINT requestLength, BYTE* response, UINT* responseLength)
{
    if (handle == -1)
    {
        return 4;
    }
    std::shared_ptr<CVYXDiagInterface> diag = Find(deviceId);
    if (!diag)
    {
        return 7;
    }
    // The empty name appears only in log lines; with raw set, neither the table nor its time-out
    // is consulted.
    return diag->Send(deviceId, handle, "", request, requestLength, response, responseLength, true);
}
