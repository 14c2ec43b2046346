/*
 * Finds registered devices in warranty that have new software and starts a second updater to show
 * their names. Check loads the device list, hands each record in warranty to BackgroundCheck and
 * builds the reminder from the names collected in m_todayRemind. BackgroundCheck gets a status
 * from CheckDevice, which talks to the local service, and stores the result through
 * UpdateRegRecord. ReadDeviceListFromFile has to run before the checks, because it empties both
 * remind lists and fills m_totalRemind with devices in warranty that the file already marks as
 * having new software.
 */
#include "helper/updater/TOV.h"

#include "helper/updater/InstallUpdate.h"
#include "helper/updater/LDVComm.h"
#include "helper/updater/Process.h"
#include "helper/updater/UpdaterLog.h"
#include "platform/config/registry.h"
#include "platform/fs/paths.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <strings.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kTries = 3;
constexpr auto kRetryPause = std::chrono::milliseconds(100);

// The pause follows each failed attempt, the last one included, so a complete failure sleeps about
// 300 ms in all. The attempt may run three times and must be repeatable.
template <class Attempt>
bool Retry(Attempt attempt)
{
    for (int i = 0; i < kTries; ++i)
    {
        if (attempt())
        {
            return true;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    return false;
}

bool SameText(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Gives the local date as year, month and day without separators. tm_year counts from 1900 and
// tm_mon from 0, so 124, 2 and 5 give "20240305".
std::string DateText(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char szText[48] = {};
    std::snprintf(szText, sizeof szText, "%d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return szText;
}

std::string Describe(const RegRecord& record)
{
    return "nick_name(" + record[RegRecord::nick_name] + ") serial_num(" +
           record[RegRecord::serial_num] + ") serial_type(" + record[RegRecord::serial_type] +
           ") model_name(" + record[RegRecord::model_name] + ") Warranty_status(" +
           record[RegRecord::Warranty_status] + ") Update_status(" +
           record[RegRecord::Update_status] + ") reg_date(" + record[RegRecord::reg_date] +
           ") lastpasscheck_date(" + record[RegRecord::lastpasscheck_date] + ") nextremind_date(" +
           record[RegRecord::nextremind_date] + ") remind_cnt(" +
           std::to_string(record.remind_cnt) + ")";
}

std::string UpdaterProgram()
{
    return (platform::fs::ProgramFolder() / "CorvaHelperUpdate").string();
}
} // namespace

bool CTOV::Check()
{
    const char* pszFunction = "CTOV::Check";
    m_devices.clear();
    if (!ReadDeviceListFromFile())
    {
        return false;
    }
    // This test comes after the device list, so the "-net" copy is not started when no device is
    // registered.
    if (!IsFrameworkInstalled())
    {
        (void)CProcess::StartElevatedProcess(UpdaterProgram(), {"-net"});
        return false;
    }
    bool bAny = false;
    for (RegRecord& record : m_devices)
    {
        LogInfo(pszFunction) << "Get device:" << Describe(record).c_str();
        if (!SameText(record[RegRecord::Warranty_status], "IN WARRANTY"))
        {
            LogInfo(pszFunction) << "The device is not in warranty, don't need to check again";
            continue;
        }
        // The call stands on the left of || so that it runs for every device in warranty; the
        // other way round, the first hit would skip the later devices.
        bAny = BackgroundCheck(record) || bAny;
    }
    if (!bAny)
    {
        return false;
    }
    std::string text = BuildReminderText();
    // BuildReminderText puts a line break before each name; the leading one is cut so that the
    // dialog text starts with a name.
    text.erase(0, text.find_first_not_of("\r\n"));
    return CProcess::StartElevatedProcess(UpdaterProgram(), {"-wpx", text});
}

bool CTOV::ReadDeviceListFromFile()
{
    const char* pszFunction = "CTOV::ReadDeviceListFromFile";
    CRegListFile file(true, kUpdaterTag);
    if (!Retry([&] { return file.ReadAllRecords(m_devices); }))
    {
        LogError(pszFunction) << "can not get record number from file";
        return false;
    }
    LogInfo(pszFunction) << static_cast<ULONGLONG>(m_devices.size()) << " device(s) registered";
    if (m_devices.empty())
    {
        LogError(pszFunction) << "There is no device registered";
        return false;
    }
    m_totalRemind.clear();
    m_todayRemind.clear();
    for (const RegRecord& record : m_devices)
    {
        if (SameText(record[RegRecord::Warranty_status], "IN WARRANTY") &&
            SameText(record[RegRecord::Update_status], "1"))
        {
            LogInfo(pszFunction) << "read the file " << record[RegRecord::nick_name].c_str()
                                 << " is in warranty, and have new software";
            m_totalRemind[record[RegRecord::serial_num]] = record;
        }
    }
    return true;
}

bool CTOV::CheckDevice(RegRecord& record, int& status, std::string& text, bool& bRecordChanged)
{
    CQTNLDVComm comm(platform::fs::ProgramFolder());
    NewSoftwareCheckReply reply;
    (void)comm.RunCommand(NewSoftwareCheckRequest::FromRecord(record), reply);
    // Only an empty model name is filled in, so a name already on record is kept.
    if (reply.modelNameValid && record[RegRecord::model_name].empty())
    {
        record[RegRecord::model_name] = reply.modelName;
        bRecordChanged = true;
    }
    const bool bNew = SameText(reply.updateAvailable, "TRUE");
    // A failed exchange needs no test of its own, because RunCommand reports it as code 1, which
    // becomes status 4. Code 0 gives status 0 with new software and 1 without, code 3 gives 2, and
    // other codes give 3. BackgroundCheck goes by this status and not by the return value.
    switch (reply.resultCode)
    {
    case 0:
        status = bNew ? 0 : 1;
        break;
    case 1:
        status = 4;
        break;
    case 3:
        status = 2;
        break;
    default:
        status = 3;
        break;
    }
    text = reply.message;
    return bNew;
}

bool CTOV::BackgroundCheck(RegRecord& record)
{
    const char* pszFunction = "CTOV::BackgroundCheck";
    const std::string& serial = record[RegRecord::serial_num];
    LogInfo(pszFunction) << "Check device: " << record[RegRecord::nick_name].c_str()
                         << " with serial number: " << serial.c_str();
    int status = 5;
    std::string text;
    (void)CheckDevice(record, status, text, m_bRecordChanged);
    if (status == 1)
    {
        LogInfo(pszFunction) << "The device has no new software";
        if (record[RegRecord::Update_status] == "1")
        {
            record[RegRecord::Update_status] = "0";
            m_bRecordChanged = true;
        }
        UpdateCheckRemindDate(&record, true, false);
        (void)UpdateRegRecord(record);
        if (m_bRecordChanged)
        {
            m_totalRemind.erase(serial);
            m_bRecordChanged = false;
        }
        return false;
    }
    if (status != 0)
    {
        // An error status writes nothing to the file, so the device keeps its stored dates and
        // update status.
        LogInfo(pszFunction) << "Error :" << text.c_str();
        return false;
    }
    LogInfo(pszFunction) << "The device has new software available";
    record[RegRecord::Update_status] = "1";
    UpdateCheckRemindDate(&record, true, true);
    LogInfo(pszFunction) << "Updating " << record[RegRecord::Update_status].c_str()
                         << record[RegRecord::lastpasscheck_date].c_str()
                         << record[RegRecord::nextremind_date].c_str() << " ... to the file";
    // A device is put on today's list only when its record was stored. A failure, for instance
    // because the record was deleted meanwhile, also takes it off the total list.
    if (!UpdateRegRecord(record))
    {
        LogInfo(pszFunction) << "Failed to update the record to the file";
        if (m_totalRemind.erase(serial) > 0)
        {
            LogInfo(pszFunction) << "Delete the device from the total remind list";
        }
        return false;
    }
    const std::string& name = record[RegRecord::nick_name];
    LogInfo(pszFunction) << "Add device(" << name.c_str() << ") to today remind list";
    // The copy is taken after UpdateRegRecord because that call rebuilds nick_name, which
    // BuildReminderText shows.
    m_todayRemind[serial] = record;
    if (m_totalRemind.count(serial) == 0)
    {
        LogInfo(pszFunction) << "Add device(" << name.c_str() << ") to total remind list";
        m_totalRemind[serial] = record;
    }
    else
    {
        LogInfo(pszFunction) << "Device already exists total remind list" << name.c_str();
    }
    m_bRecordChanged = false;
    return true;
}

// The remind date lies 7 * 24 * 3600 = 604800 seconds after now, so a check on 20240305 normally
// gives 20240312; without bSetNextRemind an earlier remind date is erased.
void CTOV::UpdateCheckRemindDate(RegRecord* pRecord, bool bSetLastCheck, bool bSetNextRemind)
{
    if (!pRecord)
    {
        LogInfo("CTOV::UpdateCheckRemindDate")
            << "CTovServiceDlg::UpdateCheckRemindDate: record is NULL, can't to update";
        return;
    }
    const std::time_t now = std::time(nullptr);
    if (bSetLastCheck)
    {
        (*pRecord)[RegRecord::lastpasscheck_date] = DateText(now);
    }
    (*pRecord)[RegRecord::nextremind_date] = bSetNextRemind ? DateText(now + 7 * 24 * 3600) : "";
}

bool CTOV::UpdateRegRecord(RegRecord& record)
{
    const char* pszFunction = "CTOV::UpdateRegRecord";
    CRegListFile file(true, kUpdaterTag);
    const std::string serial = record[RegRecord::serial_num];
    RegRecord stored;
    // Reading the stored record first means that a device deleted since the list was loaded is not
    // written back, and that fields not copied below keep the values now in the file.
    if (!Retry([&] { return file.GetRecord(serial, stored); }))
    {
        LogInfo(pszFunction) << "The device is not in file, may be deleted";
        return false;
    }
    // The nickname is derived: model X1 and serial 123 give "X1-123", which replaces the one in
    // the file.
    record[RegRecord::nick_name] = record[RegRecord::model_name] + "-" + serial;
    for (RegRecord::Field field :
         {RegRecord::model_name, RegRecord::nick_name, RegRecord::lastpasscheck_date,
          RegRecord::nextremind_date, RegRecord::Warranty_status, RegRecord::Update_status})
    {
        stored[field] = record[field];
    }
    if (!Retry([&] { return file.UpdateRecord(serial, stored); }))
    {
        LogError(pszFunction) << "Update the record fails, serial num:" << serial.c_str()
                              << ", name:" << record[RegRecord::nick_name].c_str();
        return false;
    }
    LogInfo(pszFunction) << "UpdateRegRecord():" << Describe(stored).c_str();
    return true;
}

// Names come in order of serial number, since the map sorts by key. A name that would bring the
// text to 250 characters or more is replaced by "..." and ends the list: at 240 characters, a name
// of 8 makes 240 + 8 + 2 = 250 and is left out. The result thus has at most 249 + 5 = 254
// characters.
std::string CTOV::BuildReminderText() const
{
    std::string text;
    for (const auto& [serial, record] : m_todayRemind)
    {
        const std::string& name = record[RegRecord::nick_name];
        if (text.size() + name.size() + 2 >= 250)
        {
            text += "\r\n...";
            break;
        }
        text += "\r\n" + name;
    }
    return text;
}

std::filesystem::path FindWpxProgram()
{
    namespace cfg = platform::config;
    const char* pszFunction = "CTOVDlg::IsWpxInstalled";
    LogInfo(pszFunction) << "Check WPX START..."
                         << "SOFTWARE\\Corvana\\WPX";
    std::filesystem::path program;
    HKEY key = nullptr;
    if (cfg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvana\\WPX", 0, KEY_READ, &key) ==
        ERROR_SUCCESS)
    {
        LogInfo(pszFunction) << "WPX Registry existed";
        char szFolder[MAX_PATH] = {};
        // Keeping back one byte of the zeroed buffer leaves a terminating null even when the
        // stored value has none.
        DWORD dwSize = sizeof szFolder - 1;
        DWORD dwType = 0;
        const bool bRead =
            cfg::RegQueryValueEx(key, "LogFilePath", nullptr, &dwType,
                                 reinterpret_cast<BYTE*>(szFolder), &dwSize) == ERROR_SUCCESS &&
            dwType == REG_SZ;
        cfg::RegCloseKey(key);
        // Only an absolute folder counts: a missing value never makes it
        // the current folder.
        if (bRead && szFolder[0] == '/')
        {
            LogInfo(pszFunction) << "WPX installed path is " << szFolder;
            const std::filesystem::path candidate = std::filesystem::path(szFolder) / "wpx";
            // The registry value can outlast the program, so the file must also exist and be
            // executable for this user.
            if (access(candidate.c_str(), X_OK) == 0)
            {
                LogInfo(pszFunction) << "WPX exe file exist, " << candidate.string().c_str();
                program = candidate;
            }
        }
    }
    LogInfo(pszFunction) << "Check WPX END...";
    return program;
}
