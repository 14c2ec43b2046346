/*
 * Builds the record of an update session, keeps check dates for each phone and gathers the facts
 * about the PC that go into the record. FillLog puts its arguments into numbered members,
 * BuildLogLine joins these in a fixed column order, and WriteFileToLocal encrypts the line into a
 * file of its own. FillLog does not reset first, so members it leaves out keep what they held. The
 * date functions share one ini file with two sections, one for the last update stamp and one for
 * the last day a host asked.
 */
#include "update/engine/ServerLog.h"

#include "lib/helperbase/Crypt.h"
#include "platform/base/format.h"
#include "platform/base/guid.h"
#include "platform/base/time.h"
#include "platform/base/version.h"
#include "platform/config/profile.h"
#include "platform/config/registry.h"
#include "platform/fs/atomic_file.h"
#include "update/engine/EngineLog.h"
#include "update/engine/EngineSettings.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace Firmlift
{
namespace
{
// Held by the two functions that write the ini file.
std::mutex g_timeStampLock;

std::string NoCommas(std::string text)
{
    std::replace(text.begin(), text.end(), ',', ';');
    return text;
}

std::string Cut255(std::string text)
{
    if (text.size() >= 256)
    {
        text.resize(255);
    }
    return text;
}

// The local date as eight digits, year first. IsTimeToCheck takes the stamp apart by these
// positions.
std::string Today()
{
    const SYSTEMTIME now = platform::base::GetLocalTime();
    return platform::base::Format("%04d%02d%02d", now.wYear, now.wMonth, now.wDay);
}

std::string RegistryVersion(const char* key)
{
    HKEY handle = nullptr;
    if (platform::config::RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) !=
        ERROR_SUCCESS)
    {
        return {};
    }
    char value[260] = {};
    // Leaves the last byte of the zeroed buffer alone, so the text always ends.
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    const LONG read = platform::config::RegQueryValueEx(handle, "Version", nullptr, &type,
                                                        reinterpret_cast<BYTE*>(value), &size);
    platform::config::RegCloseKey(handle);
    return read == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}
} // namespace

// The column order of the log line, as indexes into the members: the first column is member 1 and
// the fifth is member 0. Member 37 has no column.
const std::array<int, 45> CServerLog::kLineOrder = {
    1,  2,  3,  9,  0,  6,  7,  8,  11, 4,  5,  10, 12, 13, 44, 43, 45, 38, 14, 15, 16, 17, 18,
    19, 20, 21, 39, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 40, 41, 42};

std::string NormalizeVersion(const std::string& version)
{
    return platform::base::PadVersionParts(version);
}

int CompareVersions(const std::string& a, const std::string& b)
{
    return *platform::base::CompareDottedVersions(a, b, platform::base::VersionText::LeadingDigits);
}

void CServerLog::Reset()
{
    for (std::size_t i = 0; i < kMembers; ++i)
    {
        // Member 37 and those from 43 on keep their values across a reset.
        if (i != 37 && i < 43)
        {
            m_members[i].clear();
        }
    }
}

bool CServerLog::GetDriverVersion(std::string* out)
{
    std::string installation = RegistryVersion("SOFTWARE\\Corvana\\Corvana Driver Installation");
    std::string msm = RegistryVersion("SOFTWARE\\Corvana\\Corvana Driver MSM");
    // The newer of the two registrations is reported. A missing one counts as 0.0.0 and so loses
    // to any higher version.
    installation = NormalizeVersion(installation.empty() ? "0.0.0" : installation);
    msm = NormalizeVersion(msm.empty() ? "0.0.0" : msm);
    *out = "DD" + (CompareVersions(installation, msm) >= 0 ? installation : msm);
    return true;
}

bool CServerLog::FillLog(bool accepted, const std::string& summary, const UpgradeDeviceInfo* device,
                         const UpgradeInfo* upgrade, const std::string& failureLogUrl, bool success,
                         const UpgradeDeviceInfo* after)
{
    auto& m = m_members;
    // Acceptance goes before the outcome: without it the column is NULL even if success is true.
    m[4] = !accepted ? "NULL" : success ? "PASS" : "FAIL";
    m[12] = "R";
    m[41] = "Manual";
    const SYSTEMTIME now = platform::base::GetLocalTime();
    m[2] = platform::base::Format("%02d/%02d/%04d", now.wMonth, now.wDay, now.wYear);
    m[3] = platform::base::Format("%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
    m[18] = GetPCInfoString();
    m[17] = Cut255(GetOSInfoString());
    m[34] = failureLogUrl;
    m[5] = Cut255(NoCommas(summary));
    if (device && upgrade)
    {
        m[0] = !upgrade->modelName.empty() ? upgrade->modelName : device->GetModel();
        m[1] = device->GetDeviceID() + " / " + device->GetWorkDeviceId();
        m[6] = device->GetVorlisVersion();
        m[9] = upgrade->technology;
        m[19] = upgrade->currentConfigText;
        m[20] = upgrade->latestConfigText;
        m[10] = upgrade->carrierKey;
        m[13] = upgrade->carrierCode;
        std::string driver;
        (void)GetDriverVersion(&driver);
        m[16] = "FWL:" + GetFWLVersion() + ";VRK:" + device->GetVRKVersion() + ";" + driver;
    }
    // Without a second record the column for the version after the update is not touched.
    if (after)
    {
        m[7] = after->GetVorlisVersion();
    }
    return WriteFileToLocal();
}

std::string CServerLog::BuildLogLine() const
{
    std::string line;
    for (std::size_t i = 0; i < kLineOrder.size(); ++i)
    {
        if (i > 0)
        {
            line += ", ";
        }
        // No field brings a separator of its own.
        line += NoCommas(m_members[static_cast<std::size_t>(kLineOrder[i])]);
    }
    return line;
}

bool CServerLog::WriteFileToLocal()
{
    // A new GUID in each name keeps the logs apart, so one still waiting to be sent is not
    // overwritten.
    const GUID guid = platform::base::CreateGuid();
    const std::string name =
        platform::base::Format("FWL_%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X.txt",
                               static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3,
                               guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                               guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    // The line end is added after encryption, so it stays plain in the file.
    const std::string content = CCrypt::Encrypt(std::string_view(BuildLogLine())) + "\r\n";
    if (!platform::fs::WriteFileAtomically(m_folder / name, content))
    {
        FWL_ERROR("CServerLog::WriteFileToLocal")
            << "Unable to create/open the log file, error info: " << (m_folder / name).string();
        return false;
    }
    return true;
}

std::filesystem::path GetTimeStampFilePath()
{
    return DataFolder() / "DeviceTimeStamp.ini";
}

bool IsTimeToCheck(const std::string& deviceId)
{
    if (deviceId.empty())
    {
        return false;
    }
    char stamp[260] = {};
    const std::string file = GetTimeStampFilePath().string();
    platform::config::GetPrivateProfileString("LastCheckTimeStamp", deviceId.c_str(), "", stamp,
                                              sizeof stamp, file.c_str());
    const std::string text = stamp;
    // A phone without a stamp has no wait to sit out and is due at once.
    if (text.empty())
    {
        return true;
    }
    const long cycle = GetDefaultCheckCycle();
    if (cycle <= 0)
    {
        return true;
    }
    std::tm day{};
    // The stamp is split by position: four characters for the year, two for the month and the last
    // two for the day. The tm structure counts years from 1900 and months from 0, hence the
    // subtractions.
    day.tm_year = static_cast<int>(std::strtol(text.substr(0, 4).c_str(), nullptr, 10)) - 1900;
    day.tm_mon = static_cast<int>(std::strtol(text.substr(4, 2).c_str(), nullptr, 10)) - 1;
    day.tm_mday = static_cast<int>(
        std::strtol(text.size() >= 2 ? text.substr(text.size() - 2).c_str() : "0", nullptr, 10));
    // Lets mktime work out whether daylight saving time applied on that day.
    day.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&day);
    // The wait runs from local midnight of the stamped day, not from the hour of the update. A
    // cycle of 7 adds 604800 seconds.
    return std::time(nullptr) >= midnight + static_cast<std::time_t>(cycle) * 86400;
}

bool WriteCheckTimeStamp(const std::string& deviceId)
{
    if (deviceId.empty())
    {
        return false;
    }
    std::lock_guard guard(g_timeStampLock);
    const std::string file = GetTimeStampFilePath().string();
    return platform::config::WritePrivateProfileString("LastCheckTimeStamp", deviceId.c_str(),
                                                       Today().c_str(), file.c_str()) != FALSE;
}

bool IsAPICalledToday(const std::string& deviceId)
{
    if (deviceId.empty())
    {
        // No date can be kept without an id, and true makes FWLIsDeviceTimeToCheck answer false.
        return true;
    }
    const std::string today = Today();
    char stamp[260] = {};
    const std::string file = GetTimeStampFilePath().string();
    // Held over the read and the write, so of two threads asking for the same phone at once only
    // the first finds the old date.
    std::lock_guard guard(g_timeStampLock);
    platform::config::GetPrivateProfileString("APICallingDate", deviceId.c_str(), "", stamp,
                                              sizeof stamp, file.c_str());
    if (today == stamp)
    {
        return true;
    }
    (void)platform::config::WritePrivateProfileString("APICallingDate", deviceId.c_str(),
                                                      today.c_str(), file.c_str());
    // The result of the write is not looked at; if it failed, the next call today gets false
    // again.
    return false;
}

std::string GetOSInfoString()
{
    utsname system{};
    // A part that cannot be found becomes a single space, so the semicolons stay in place.
    std::string name = " ;";
    if (uname(&system) == 0)
    {
        name = std::string(system.sysname) + " " + system.release + " " + system.machine + ";";
    }
    const char* language = std::getenv("LANG");
    return name + " ;" + (language && *language ? language : " ");
}

std::string GetPCInfoString()
{
    std::string text = " ;";
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);)
    {
        // The loop stops at the first such line, so one core speaks for all. A value of 2400.000
        // becomes "2.40G;", and without the line the field stays blank.
        if (line.rfind("cpu MHz", 0) == 0)
        {
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos)
            {
                text = platform::base::Format(
                    "%.2fG;", std::strtod(line.c_str() + colon + 1, nullptr) / 1000.0);
            }
            break;
        }
    }
    struct statvfs disk
    {
    };
    // Free and total space of the volume with the data folder, in units of 1048576 bytes: 262144
    // blocks of 4096 bytes give 1024M.
    if (statvfs(DataFolder().c_str(), &disk) == 0)
    {
        text += platform::base::Format(
            "%lluM/%lluM;",
            static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize / 1048576ULL,
            static_cast<unsigned long long>(disk.f_blocks) * disk.f_frsize / 1048576ULL);
    }
    else
    {
        text += " ;";
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long available = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Multiplication binds tighter than the shift, so pages become bytes first and megabytes
    // after: 262144 pages of 4096 bytes give 1024M. Available memory comes before the total, as
    // with the disk.
    text +=
        platform::base::Format("%lldM/%lldM", static_cast<long long>(available) * pageSize >> 20,
                               static_cast<long long>(pages) * pageSize >> 20);
    return text;
}
} // namespace Firmlift
