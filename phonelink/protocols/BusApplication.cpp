/*
 * Keeps one CBusInterface per device id in a locked map and wraps the operations on it as free
 * functions that return error text. WRBInitEx must come first for a device; until then the calls
 * that need an instance answer 13001. A call takes its own reference and leaves the map lock
 * before it talks to the device, so devices do not wait for each other. Failed named commands also
 * go through WriteErrorLog.
 */
#include "phonelink/protocols/BusApplication.h"

#include "phonelink/protocols/BusInterface.h"
#include "phonelink/protocols/CoreLink.h"
#include "platform/config/registry.h"
#include "platform/fs/private_places.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace
{
constexpr std::size_t kMaxInstances = 20;
constexpr std::uintmax_t kMaxLogSize = 2000000;
constexpr const char* kFileVersion = "2.4.0.0";

std::mutex g_mapLock;
std::map<WORD, std::shared_ptr<CBusInterface>> g_instances;

std::shared_ptr<CBusInterface> FindInstance(WORD deviceId)
{
    std::lock_guard hold(g_mapLock);
    auto found = g_instances.find(deviceId);
    return found == g_instances.end() ? nullptr : found->second;
}

std::string Text(const CError& error)
{
    return error.IsSuccess() ? std::string() : error.Format();
}

std::string FailureText(int code, const char* message)
{
    CError error;
    error.SetError(code, message);
    return error.Format();
}

// The buffer must hold the text and its terminator: a text of 10 characters needs a capacity of
// 11. With 10, or with a null buffer, nothing is written and error 13000 comes back.
std::string CopyOut(const std::string& text, char* buffer, int capacity)
{
    if (!buffer || capacity <= 0 || text.size() + 1 > static_cast<std::size_t>(capacity))
    {
        return FailureText(13000, "Cmd History Buffer Size Exceeded");
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return std::string();
}

// Runs an operation; an exception inside it becomes error 10000.
template <typename Operation>
std::string Guarded(Operation operation)
{
    // Only exceptions derived from std::exception are caught; others pass on to the caller.
    try
    {
        return operation();
    }
    catch (const std::exception& e)
    {
        CError error;
        error.FromException(e);
        return error.Format();
    }
}
} // namespace

std::string WRBInitEx(CVYXSession* session, const std::string& tableName, bool external)
{
    return Guarded(
        [&]
        {
            if (!session)
            {
                return std::string("Invalid session pointer");
            }
            WORD deviceId = session->GetDeviceId();
            std::shared_ptr<CBusInterface> instance;
            {
                std::lock_guard hold(g_mapLock);
                if (g_instances.size() >= kMaxInstances)
                {
                    return FailureText(13002, "The max number of WRB instances has been reached");
                }
                auto& slot = g_instances[deviceId];
                // A device initialised again keeps its CBusInterface, and Init resets the state
                // inside it. A failed Init leaves the entry in the map, so later commands find it
                // and get 6014 from the interface rather than 13001.
                if (!slot)
                {
                    slot = std::make_shared<CBusInterface>();
                }
                instance = slot;
            }
            return Text(instance->Init(session, tableName, external));
        });
}

std::string WRBSendCommandEx(WORD deviceId, int handle, const std::string& commandName,
                             const BYTE* supportData, int supportDataLength, BYTE* reply,
                             int* replyLength, WORD interfaceNumber, DWORD timeoutSeconds)
{
    return Guarded(
        [&]
        {
            std::shared_ptr<CBusInterface> instance = FindInstance(deviceId);
            if (!instance)
            {
                return FailureText(13001, "WRB instance not found");
            }
            if (handle == 0 || handle == -1)
            {
                return FailureText(13005, "Phone interface handle not found");
            }
            CStringArray strings;
            CError record =
                instance->SendCommand(deviceId, handle, commandName, supportData, supportDataLength,
                                      strings, interfaceNumber, timeoutSeconds);
            std::string code = record.GetCode();
            // Decided before ClampReply, which can replace code 3018 with 6023 or turn a success
            // into 6021. Codes 3006 and 3018 still hand their bytes to the caller; a success that
            // carries message text does not.
            bool deliver = (record.IsSuccess() && record.GetMessageText().empty()) ||
                           code == "3006" || code == "3018";
            if (deliver && !strings.empty())
            {
                // The first string is not part of the reply bytes: with three strings the count is
                // 2, and the second and third land in reply[0] and reply[1].
                int count = static_cast<int>(strings.size()) - 1;
                if (replyLength)
                {
                    CBusInterface::ClampReply(replyLength, &count, record);
                }
                for (int i = 0; reply && i < count; ++i)
                {
                    CTranslator::HexPairToByte(strings[i + 1], &reply[i]);
                }
                // The caller learns the full count, not the clamped one: 6 strings against a
                // capacity of 3 fill 3 bytes, report 5 and turn a success into 6021.
                if (replyLength)
                {
                    *replyLength = static_cast<int>(strings.size()) - 1;
                }
            }
            // A reply cut short by ClampReply is logged here too; the 13001 and 13005 returns
            // above are not.
            if (!record.IsSuccess())
            {
                WriteErrorLog(record);
            }
            return Text(record);
        });
}

std::string WRBSendRawCommandEx(WORD deviceId, int handle, const BYTE* request, int requestLength,
                                BYTE* reply, int* replyLength, WORD interfaceNumber,
                                DWORD timeoutMs)
{
    return Guarded(
        [&]
        {
            std::shared_ptr<CBusInterface> instance = FindInstance(deviceId);
            if (!instance)
            {
                return FailureText(13001, "WRB instance not found");
            }
            return Text(instance->SendRawCommand(deviceId, handle, request, requestLength, reply,
                                                 replyLength, interfaceNumber, timeoutMs));
        });
}

std::string WRBGetTableName(WORD deviceId, char* buffer, int capacity)
{
    return Guarded(
        [&]
        {
            std::shared_ptr<CBusInterface> instance = FindInstance(deviceId);
            if (!instance)
            {
                return FailureText(13001, "WRB instance not found");
            }
            return CopyOut(instance->GetTableName(), buffer, capacity);
        });
}

std::string WRBGetCmdHistory(WORD deviceId, char* buffer, int capacity)
{
    return Guarded(
        [&]
        {
            std::shared_ptr<CBusInterface> instance = FindInstance(deviceId);
            if (!instance)
            {
                return FailureText(13001, "WRB instance not found");
            }
            std::string text;
            for (const std::string& line : instance->GetCommandHistory())
            {
                text += line;
            }
            return CopyOut(text, buffer, capacity);
        });
}

bool ReleaseBusInterface(WORD deviceId)
{
    // Declared outside the lock's block so that the interface, if this was its last reference, is
    // destroyed after the map is unlocked.
    std::shared_ptr<CBusInterface> released;
    {
        std::lock_guard hold(g_mapLock);
        auto found = g_instances.find(deviceId);
        if (found == g_instances.end())
        {
            return false;
        }
        released = std::move(found->second);
        g_instances.erase(found);
    }
    // Deleted here, or by the last command still running on it.
    return true;
}

std::string WRBGetVersion()
{
    return kFileVersion;
}

void ShutdownBusApplication()
{
    try
    {
        // The swap empties the map in one step, and the interfaces are then destroyed without
        // holding the lock. They go before the table store; one still in use lives until its call
        // returns.
        std::map<WORD, std::shared_ptr<CBusInterface>> gone;
        {
            std::lock_guard hold(g_mapLock);
            gone.swap(g_instances);
        }
        gone.clear();
        C_TC_DB::DestroyInstance();
    }
    catch (...)
    {
        // Shut-down goes on whatever fails.
    }
}

void WriteErrorLog(const CError& error)
{
    using namespace platform::config;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\corvana\\vyx\\ut_tc", 0, KEY_READ, &key) != 0)
    {
        return;
    }
    char value[128] = {};
    // The size leaves out the last byte of the zeroed array, so the value ends in a zero even if
    // the registry data has no terminator.
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    LONG read =
        RegQueryValueEx(key, "Filename", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    std::string name(value, strnlen(value, sizeof value));
    // The value names a file; the logs go beside it. Without ten characters
    // to cut there is no folder to write to.
    if (read != 0 || name.size() < 10)
    {
        return;
    }
    // With "/var/log/ut_tc1.log" the cut leaves "/var/log/", and the first log becomes
    // "/var/log/WRBError0000.log".
    std::string prefix = name.substr(0, name.size() - 10);

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[128];
    std::strftime(when, sizeof when, "<< %H:%M:%S,  %B %d, %Y >>\r\n", &local);
    std::string code = error.GetCode() + ", ";
    std::string message = error.GetMessageText() + "\r\n";
    std::string stars(51, '*');
    std::string entry = "\r\n" + stars + "\r\n" + when + code + message + stars + "\r\n";
    // The 108 is the fixed part of the entry: two star lines of 51 and three line ends of 2, so
    // 102 + 6.
    std::uintmax_t added = std::strlen(when) + code.size() + message.size() + 108;

    // Takes the lowest-numbered log that still has room. At 1,999,900 bytes an entry of 200 would
    // pass the limit of 2,000,000, so the next number is tried; if none of the 10,000 names has
    // room, the entry is dropped.
    for (int n = 0; n < 10000; ++n)
    {
        char file[64];
        std::snprintf(file, sizeof file, "WRBError%04d.log", n);
        std::filesystem::path path = prefix + file;
        std::error_code ignored;
        if (!std::filesystem::exists(path, ignored))
        {
            // A new log is created through the platform helper and closed at once, so the stream
            // below opens an existing file. Failure to create one ends the search instead of
            // trying the next number.
            const int created = platform::fs::OpenFileForWriting(path, O_WRONLY | O_CREAT);
            if (created < 0)
            {
                return;
            }
            close(created);
        }
        std::uintmax_t current = std::filesystem::file_size(path, ignored);
        if (ignored || current > 0xFFFFFFFFu || current + added > kMaxLogSize)
        {
            continue;
        }
        std::ofstream out(path, std::ios::binary | std::ios::app);
        if (out)
        {
            out << entry;
        }
        return;
    }
}
