#pragma once

// A Packhold for the backup windows' tests: it answers the disk-space
// question as the test scripted it, knows no last backup, and keeps which
// backup folder each space check and each run was made on. Apply reports
// a start and a finish and changes no file. The test keeps the library
// loaded while it looks, so the script outlives the windows' sessions.

#include "outside/Packhold/PackholdRecords.h"

#include <string>
#include <vector>

struct ScriptedPackhold
{
    DiskSpaceInfo space{};
    std::vector<std::u16string> spaceChecks;
    std::vector<std::u16string> runs;
};

// The export the test binds by name to reach the script.
using PFN_ScriptedPackhold_Script = ScriptedPackhold* (*)();
