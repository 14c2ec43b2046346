#pragma once

// The helper updater's scheduled tasks, as systemd user timers that start
// "CorvaHelperUpdate" beside the service with the task's arguments, every
// cycle days (the cycle from the configuration document; "0" schedules
// nothing). Operation codes: 0/1 create/delete "CorvaHelper TOV", 3/5
// create/delete "CorvaHelper Routing", 6/8 create/delete "CorvaHelper
// Update"; 2, 4, 7 do nothing.

#include "platform/service/user_units.h"

#include <optional>
#include <string>

class TaskScheduleUtil
{
public:
    static void CreateTS(int nCode);
    // The timer a create code makes with this cycle; nullopt for other codes.
    static std::optional<platform::service::TimerUnit> BuildTimer(int nCode,
                                                                  const std::string& cycle);
    static std::string UpdaterPath();
};

class UtilityWeb
{
public:
    // The proxy name of the service's own settings; nothing is taken from
    // files that other users can write.
    static std::string PopulateProgFileIniProxyInfo();
};
