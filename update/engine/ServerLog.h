#pragma once

// The session's record for the update server: one line of 45 fields
// joined by ", ", scrambled with CCrypt and written as a new file
// "FWL_<GUID>.txt" in the server-log folder, which the log upload sends
// later. No field keeps a comma of its own (each becomes ";"), so a model
// or id with ", " never moves the fields after it.
//
// The check stamps, "DeviceTimeStamp.ini" in the data folder: per work
// device id the day of the last completed check and the day the caller
// last asked whether to check.

#include "update/engine/UpgradeDeviceInfo.h"
#include "update/engine/UpgradeInfo.h"

#include <array>
#include <filesystem>
#include <string>

namespace Firmlift
{
class CServerLog
{
public:
    static constexpr std::size_t kMembers = 46;
    // The members in the order of the line (member 37 is not in it).
    static const std::array<int, 45> kLineOrder;

    void SetFolder(const std::filesystem::path& serverLogFolder) { m_folder = serverLogFolder; }
    void Reset();
    [[nodiscard]] bool FillLog(bool accepted, const std::string& summary,
                               const UpgradeDeviceInfo* device, const UpgradeInfo* upgrade,
                               const std::string& failureLogUrl, bool success,
                               const UpgradeDeviceInfo* after);
    std::string BuildLogLine() const;
    [[nodiscard]] bool WriteFileToLocal();
    const std::string& Member(std::size_t index) const { return m_members[index]; }
    static bool GetDriverVersion(std::string* out);

private:
    std::array<std::string, kMembers> m_members;
    std::filesystem::path m_folder;
};

// "1.2.10" -> "01.02.10": every part of one character gets a leading "0".
std::string NormalizeVersion(const std::string& version);
// <0, 0, >0 comparing two dotted versions part by part as numbers (a part
// without digits counts as 0, a missing part as 0).
int CompareVersions(const std::string& a, const std::string& b);

std::filesystem::path GetTimeStampFilePath();
[[nodiscard]] bool IsTimeToCheck(const std::string& deviceId);
[[nodiscard]] bool WriteCheckTimeStamp(const std::string& deviceId);
[[nodiscard]] bool IsAPICalledToday(const std::string& deviceId);

// The descriptions of the system and of the PC for the log.
std::string GetOSInfoString();
std::string GetPCInfoString();
} // namespace Firmlift
