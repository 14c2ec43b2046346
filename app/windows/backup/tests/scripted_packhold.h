#pragma once

// A Packhold for the backup windows' tests: it answers the disk-space
// question as the test scripted it, knows the last backup it is given
// (none unless scripted), and keeps which
// backup folder each space check and each run was made on. Init refuses
// when the script says so; Apply reports a start, the scripted end of an
// interrupted restore, the scripted file results and the scripted finish
// record, and changes no file. The test keeps the library
// loaded while it looks, so the script outlives the windows' sessions.

#include "outside/Packhold/PackholdRecords.h"

#include <string>
#include <utility>
#include <vector>

struct ScriptedPackhold
{
    DiskSpaceInfo space{};
    LastBackupInfo last{};
    std::vector<std::u16string> spaceChecks;
    std::vector<std::u16string> runs;
    bool refuseInit = false;
    // How the run ends: status, error, percent and files of the finish record.
    std::int32_t status = enumBRRunStatus_Done;
    std::int32_t error = 0;
    float percent = 100;
    std::uint32_t filesDone = 0;
    std::uint32_t filesTotal = 0;
    // A restore's file results: the phone's name, restored or kept.
    std::vector<std::pair<std::u16string, bool>> results;
    // A restore a kill interrupted, ended at the start of the run: how
    // (Done: finished) and its file results; none without results.
    std::int32_t interruptedStatus = enumBRRunStatus_Done;
    std::vector<std::pair<std::u16string, bool>> interruptedResults;
};

// The export the test binds by name to reach the script.
using PFN_ScriptedPackhold_Script = ScriptedPackhold* (*)();
