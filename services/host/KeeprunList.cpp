/*
 * Keeps a configured list of libraries and programs going. ReadConfig settles the timings and the
 * entries, then Run walks the entries in cycles until RequestStop: a .dll path is loaded and its
 * run function called through CallModule, an .exe path is started as a child process and reaped
 * later. Each entry's library, handle and thread carry its state from one cycle to the next.
 * ReadConfig and Run use m_modules without a lock, so they belong on one thread; RequestStop
 * touches just the stop flag and its condition variable.
 */
#include "services/host/KeeprunList.h"

#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/config/profile.h"
#include "platform/config/registry.h"
#include "platform/fs/paths.h"
#include "platform/fs/user_files.h"
#include "services/host/HostLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Keeprun
{
namespace
{
namespace cfg = platform::config;
using platform::base::Utf8ToUtf16;

constexpr char16_t kConfigSection[] = u"Services Config";
constexpr char16_t kListSection[] = u"Services List";
constexpr char16_t kDefaultKey[] = u"Software\\CORVA\\YDR\\Service";
constexpr char16_t kDefaultKeyName[] = u"YDRServiceStart";

bool EndsWithNoCase(std::u16string_view text, std::u16string_view end)
{
    // The length test comes first: for a text shorter than the ending the subtraction would wrap
    // and substr would throw.
    return text.size() >= end.size() &&
           platform::base::EqualsNoCase(text.substr(text.size() - end.size()), end);
}

constexpr unsigned kMaxMilliseconds = 24u * 60u * 60u * 1000u; // a day

// A time in milliseconds of [Services Config]: decimal digits only, at most
// a day. Anything else (a text, a sign, a larger number) would spin the
// host or put it to sleep for weeks: it is logged and the default used.
unsigned ReadMilliseconds(const std::u16string& ini, const char16_t* key, unsigned fallback)
{
    char16_t buffer[64] = {};
    cfg::GetPrivateProfileString(kConfigSection, key, u"", buffer, 64, ini.c_str());
    const std::u16string_view text(buffer);
    // A missing or empty value takes the default without a log line.
    if (text.empty())
    {
        return fallback;
    }
    unsigned long long value = 0;
    // Ten digits at most keep value below 10,000,000,000, far from overflow, so the range test
    // sees the true number: "4294967297" is compared as such and refused.
    bool valid = text.size() <= 10;
    for (char16_t ch : text)
    {
        valid = valid && ch >= u'0' && ch <= u'9';
        value = valid ? value * 10 + static_cast<unsigned>(ch - u'0') : value;
    }
    if (!valid || value > kMaxMilliseconds)
    {
        HostLog(u"CKeeprunList::ReadConfig--" + std::u16string(key) + u" out of range --" +
                std::u16string(text) + u", the default " + Utf8ToUtf16(std::to_string(fallback)) +
                u" ms is used");
        return fallback;
    }
    return static_cast<unsigned>(value);
}

bool IsIniFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::u16string ProfileString(const char16_t* section, const char16_t* key,
                             const char16_t* defaultValue, const std::filesystem::path& file)
{
    char16_t buffer[260] = {};
    const std::u16string wideFile = platform::fs::WideFromPath(file);
    cfg::GetPrivateProfileString(section, key, defaultValue, buffer, 260, wideFile.c_str());
    return buffer;
}

// A listed program as this system names it: the path itself, else without
// ".exe", else a file of the folder whose name differs only in case.
std::filesystem::path ProgramFile(const std::filesystem::path& listed)
{
    std::error_code error;
    // ParseServicesList lower-cases the values, so on a case-sensitive file system a file "Tool"
    // listed as "Tool.exe" is tried as "tool.exe", then "tool", and found by the folder scan
    // below.
    std::vector<std::filesystem::path> candidates{listed};
    if (EndsWithNoCase(platform::fs::WideFromPath(listed), u".exe"))
    {
        candidates.push_back(std::filesystem::path(listed).replace_extension());
    }
    for (const std::filesystem::path& candidate : candidates)
    {
        if (std::filesystem::is_regular_file(candidate, error))
        {
            return candidate;
        }
    }
    for (const auto& item : std::filesystem::directory_iterator(listed.parent_path(), error))
    {
        for (const std::filesystem::path& candidate : candidates)
        {
            if (platform::base::EqualsNoCase(platform::fs::WideFromPath(item.path().filename()),
                                             platform::fs::WideFromPath(candidate.filename())) &&
                item.is_regular_file(error))
            {
                return item.path();
            }
        }
    }
    // Nothing matched: the listed path goes back, so that the spawn fails and LaunchApp logs it.
    return listed;
}
} // namespace

std::vector<std::u16string> ParseServicesList(const std::u16string& section)
{
    std::vector<std::u16string> values;
    std::size_t start = 0;
    while (start < section.size() && values.size() < static_cast<std::size_t>(kMaxModules))
    {
        std::size_t end = section.find(u'\0', start);
        if (end == std::u16string::npos)
        {
            end = section.size();
        }
        // An empty string marks the end of the section.
        if (end == start)
        {
            break;
        }
        const std::u16string line = platform::base::ToLower(section.substr(start, end - start));
        start = end + 1;
        // The number awaited next. Lines are read once, front to back, so the order 1, 3, 2 gives
        // entries 1 and 2: 3 came too early and is not looked at again.
        const std::u16string key = u"service " + Utf8ToUtf16(std::to_string(values.size() + 1));
        if (line.compare(0, key.size(), key) != 0)
        {
            continue;
        }
        std::size_t at = key.size();
        while (at < line.size() && line[at] == u' ')
        {
            ++at;
        }
        // Needed beside the prefix test: while 1 is awaited, "service 10=x.dll" also starts with
        // "service 1", but the next character is "0" and not "=".
        if (at >= line.size() || line[at] != u'=')
        {
            continue;
        }
        ++at;
        while (at < line.size() && line[at] == u' ')
        {
            ++at;
        }
        // A line without a value does not use up its number: a later "service 1=z.exe" still
        // counts.
        if (at >= line.size())
        {
            continue;
        }
        values.push_back(line.substr(at));
    }
    return values;
}

CKeeprunList::CKeeprunList(std::u16string serviceName)
    : m_iniPath(platform::fs::ProgramFolder() / platform::fs::PathFromWide(serviceName + u".ini"))
{
}

CKeeprunList::~CKeeprunList()
{
    UnloadModules();
}

std::filesystem::path CKeeprunList::IniPath() const
{
    return platform::fs::CUserCopy(m_iniPath).ReadPath();
}

void CKeeprunList::ReadConfig()
{
    const std::u16string installed = platform::fs::WideFromPath(IniPath());
    // 99 is what the query hands back for an absent key, so it marks an interval that still has to
    // be written.
    if (!IsIniFile(IniPath()) ||
        cfg::GetPrivateProfileInt(kConfigSection, u"Interval Time", 99, installed.c_str()) == 99)
    {
        // The installed file stays as it is; the default goes to the user's copy.
        const auto copy = platform::fs::CUserCopy(m_iniPath).WritePath();
        if (!copy || !cfg::WritePrivateProfileString(kConfigSection, u"Interval Time", u"3000",
                                                     platform::fs::WideFromPath(*copy).c_str()))
        {
            HostLog(u"CKeeprunList::ReadConfig--cannot write " + installed);
        }
    }
    // Asked again after the write: the file in use may now be the user's copy instead of the
    // installed one.
    const std::filesystem::path file = IniPath();
    const std::u16string ini = platform::fs::WideFromPath(file);
    // An interval of 0 runs the cycles one after another.
    m_nInterval = ReadMilliseconds(ini, u"Interval Time", kDefaultIntervalMs);
    m_timeLimit =
        std::chrono::milliseconds(ReadMilliseconds(ini, u"Module Time Limit", kDefaultTimeLimitMs));
    // Drops the entries without calling into their modules, so ReadConfig belongs before Run.
    m_modules.clear();
    if (!IsIniFile(file))
    {
        return;
    }
    std::u16string buffer(kListBufferChars, u'\0');
    const DWORD used =
        cfg::GetPrivateProfileSection(kListSection, buffer.data(), kListBufferChars, ini.c_str());
    buffer.resize(std::min<std::size_t>(used, kListBufferChars));
    for (const std::u16string& value : ParseServicesList(buffer))
    {
        ServiceModuleEntry entry;
        entry.path = platform::fs::ProgramFolder() / platform::fs::PathFromWide(value);
        if (platform::fs::WideFromPath(entry.path).size() >= 260)
        {
            HostLog(u"CKeeprunList::ReadConfig--path too long --" +
                    platform::fs::WideFromPath(entry.path));
            continue;
        }
        m_modules.push_back(std::move(entry));
    }
}

// Blocks only on a value that was read and is 0; a missing key or a failed read means go. Run asks
// before each cycle, and modules stay loaded while the switch is off.
bool CKeeprunList::SwitchAllowsRunning() const
{
    std::u16string key = kDefaultKey;
    std::u16string name = kDefaultKeyName;
    const std::filesystem::path file = IniPath();
    if (IsIniFile(file))
    {
        key = ProfileString(kConfigSection, u"Key", kDefaultKey, file);
        name = ProfileString(kConfigSection, u"Key Name", kDefaultKeyName, file);
    }
    HKEY opened = nullptr;
    if (cfg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
    {
        return true;
    }
    BYTE value[4] = {};
    DWORD size = sizeof(value);
    const LONG read = cfg::RegQueryValueEx(opened, name.c_str(), nullptr, nullptr, value, &size);
    cfg::RegCloseKey(opened);
    if (read != ERROR_SUCCESS)
    {
        return true;
    }
    DWORD number = 0;
    std::memcpy(&number, value, sizeof(number));
    return number != 0;
}

void CKeeprunList::Run()
{
    while (!m_bStop.load())
    {
        if (SwitchAllowsRunning())
        {
            for (ServiceModuleEntry& entry : m_modules)
            {
                // Tested before each entry, so a stop waits for the current entry at most and no
                // further one is begun.
                if (m_bStop.load())
                {
                    break;
                }
                RunEntry(entry);
            }
        }
        // Done with the switch off too, so that programs started earlier are still collected.
        ReapPrograms();
        std::unique_lock guard(m_sleepLock);
        // The predicate ends the wait at once if the stop came before it, and sends a spurious
        // wake-up back to sleep.
        m_sleep.wait_for(guard, std::chrono::milliseconds(m_nInterval),
                         [&] { return m_bStop.load(); });
    }
    UnloadModules();
}

void CKeeprunList::RequestStop()
{
    // Setting the flag under the lock keeps it from falling between Run's test of the predicate
    // and its sleep, where the notification would be lost and the stop delayed by a whole
    // interval.
    std::lock_guard guard(m_sleepLock);
    m_bStop.store(true);
    m_sleep.notify_all();
}

// True means that the call has ended and the thread is free, not that it succeeded: a call that
// threw also gives true, and LoadModule notices that by the handle still being 0. hungLogged, set
// on a timeout, silences the Busy reports of later cycles.
bool CKeeprunList::CallModule(ServiceModuleEntry& entry, const char* name,
                              std::function<void()> call)
{
    const std::u16string path = platform::fs::WideFromPath(entry.path);
    switch (entry.thread->Call(std::move(call), m_timeLimit))
    {
    case CallOutcome::Returned:
        entry.hungLogged = false;
        return true;
    case CallOutcome::Threw:
        HostLog(u"CKeeprunList::RunService--" + Utf8ToUtf16(name) + u" failed --" + path);
        return true;
    case CallOutcome::TimedOut:
        HostLog(u"CKeeprunList::RunService--" + Utf8ToUtf16(name) + u" did not return within " +
                Utf8ToUtf16(std::to_string(m_timeLimit.count())) + u" ms --" + path);
        entry.hungLogged = true;
        return false;
    case CallOutcome::Busy:
        if (!entry.hungLogged)
        {
            HostLog(u"CKeeprunList::RunService--still inside an earlier call --" + path);
            entry.hungLogged = true;
        }
        return false;
    }
    return false;
}

// Leaves the entry in one of three states: library and handle set on success; library null after a
// failure, so that RunEntry tries again next cycle; or library set and handle 0 when Load outlasts
// the bound.
void CKeeprunList::LoadModule(ServiceModuleEntry& entry)
{
    const std::u16string path = platform::fs::WideFromPath(entry.path);
    entry.library = platform::module::LoadLibrary(path);
    if (!entry.library)
    {
        HostLog(u"CKeeprunList::RunService--Load library failed --" + path + u" (" +
                Utf8ToUtf16(platform::module::GetLastLoadError()) + u")");
        return;
    }
    const auto load =
        platform::module::GetProc<PFN_KeeprunModule_Load>(entry.library, "KeeprunModule_Load");
    if (!load)
    {
        HostLog(u"CKeeprunList::RunService--GetProcAddress failed");
        platform::module::FreeLibrary(entry.library);
        entry.library = nullptr;
        return;
    }
    if (!entry.thread)
    {
        entry.thread = std::make_unique<ModuleThread>();
    }
    ServiceModuleHandle handle = 0;
    const std::u16string ini = platform::fs::WideFromPath(IniPath());
    // Shared with the call, which also holds copies of path and ini: a Load that outlasts the
    // bound still uses them after this function has returned.
    auto result = std::make_shared<ServiceModuleHandle>(0);
    if (!CallModule(entry, "pfnLoad",
                    [load, path, ini, result] { *result = load(path.c_str(), ini.c_str()); }))
    {
        // Still inside its Load: the library stays, nothing more is called.
        return;
    }
    handle = *result;
    if (handle == 0)
    {
        HostLog(u"CKeeprunList::RunService--pfnLoad failed");
        platform::module::FreeLibrary(entry.library);
        entry.library = nullptr;
        return;
    }
    entry.handle = handle;
}

void CKeeprunList::RunEntry(ServiceModuleEntry& entry)
{
    // UnloadModules empties the path to retire an entry.
    if (entry.path.empty())
    {
        return;
    }
    const std::u16string path = platform::fs::WideFromPath(entry.path);
    if (EndsWithNoCase(path, u".dll"))
    {
        if (entry.thread && entry.thread->Busy())
        {
            // Goes through CallModule for its Busy branch, which logs a hang at most once. Should
            // the thread come free in between, the empty call does nothing.
            CallModule(entry, "pfnRun", [] {});
            return;
        }
        if (!entry.library)
        {
            LoadModule(entry);
            // Still 0 after a failed Load and after one that timed out; on success the first run
            // follows in the same cycle.
            if (entry.handle == 0)
            {
                return;
            }
        }
        const auto run =
            platform::module::GetProc<PFN_KeeprunModule_Run>(entry.library, "KeeprunModule_Run");
        if (run)
        {
            const ServiceModuleHandle handle = entry.handle;
            CallModule(entry, "pfnRun", [run, handle] { (void)run(handle); });
        }
    }
    else if (EndsWithNoCase(path, u".exe"))
    {
        LaunchApp(entry);
    }
}

void CKeeprunList::LaunchApp(const ServiceModuleEntry& entry)
{
    const std::filesystem::path program = ProgramFile(entry.path);
    const std::string file = program.string();
    char* argv[] = {const_cast<char*>(file.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Gives the child the program's own folder as working directory without moving the host's.
    posix_spawn_file_actions_addchdir_np(&actions, program.parent_path().c_str());
    pid_t child = 0;
    const int error = posix_spawn(&child, file.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (error != 0)
    {
        HostLog(u"CNDeviceMonitor::LaunchApp:failed = " + platform::fs::WideFromPath(entry.path) +
                u" (" + Utf8ToUtf16(std::strerror(error)) + u")");
        return;
    }
    m_started.push_back(child);
}

void CKeeprunList::ReapPrograms()
{
    // With WNOHANG, waitpid gives the pid for a child that has ended and 0 for one still running.
    // Ended children leave the list and do not linger as zombies; the others stay for the next
    // cycle.
    std::erase_if(m_started, [](pid_t child) { return waitpid(child, nullptr, WNOHANG) == child; });
}

void CKeeprunList::UnloadModules()
{
    for (ServiceModuleEntry& entry : m_modules)
    {
        if (!entry.library)
        {
            continue;
        }
        if (entry.thread && entry.thread->Busy())
        {
            // Inside a call that never returned: freeing it would pull its
            // code from under that thread.
            HostLog(u"CKeeprunList::UnloadModules--left loaded, still inside a call --" +
                    platform::fs::WideFromPath(entry.path));
            entry.path.clear();
            continue;
        }
        const auto unload = platform::module::GetProc<PFN_KeeprunModule_Unload>(
            entry.library, "KeeprunModule_Unload");
        // Stays true when there is no handle or no unload function: the library is then freed
        // without a call.
        bool returned = true;
        if (entry.handle != 0 && unload)
        {
            const ServiceModuleHandle handle = entry.handle;
            returned = CallModule(entry, "pfnUnload", [unload, handle] { (void)unload(handle); });
            entry.handle = 0;
        }
        // The order matters: the reset joins the idle thread, so it is out of the module's code
        // before the library is freed. After a timeout both are kept, and main can still see the
        // thread as busy.
        if (returned)
        {
            entry.thread.reset();
            platform::module::FreeLibrary(entry.library);
        }
        // A null library makes a second pass, such as the destructor's after Run, skip this entry.
        entry.library = nullptr;
        entry.path.clear();
    }
}
} // namespace Keeprun
