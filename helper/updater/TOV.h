#pragma once

// The update reminders: for every registered phone under warranty, the
// maker's local web service is asked whether new phone software exists;
// the answer is written back into the device list, and when a phone has
// new software a copy of the updater is started in the session with
// "-wpx" and the phones' names, which shows the reminder dialog. Without
// the framework the phone software updates need, the copy is started with
// "-net" instead and no phone is checked.

#include "lib/helperbase/RegListFile.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

class CTOV
{
public:
    // The whole check; false when nothing was found or it could not run.
    bool Check();

    bool ReadDeviceListFromFile();
    bool BackgroundCheck(RegRecord& record);
    // One exchange with the local web service; true when it has new software.
    bool CheckDevice(RegRecord& record, int& status, std::string& text, bool& bRecordChanged);
    bool UpdateRegRecord(RegRecord& record);
    static void UpdateCheckRemindDate(RegRecord* pRecord, bool bSetLastCheck, bool bSetNextRemind);
    std::string BuildReminderText() const;

    const std::vector<RegRecord>& Devices() const { return m_devices; }

private:
    std::vector<RegRecord> m_devices;
    std::map<std::string, RegRecord> m_totalRemind;
    std::map<std::string, RegRecord> m_todayRemind;
    bool m_bRecordChanged = false;
};

// The phone software updater WPX: the path of "wpx" in the folder that
// the registry value "LogFilePath" of "SOFTWARE\Corvana\WPX" names; empty
// when the key, the value or the program is missing.
std::filesystem::path FindWpxProgram();
