/*
 * Sets up logging, then runs the update flow on the command-line arguments.
 */
#include "helper/updater/UpdateFlow.h"
#include "lib/helperbase/UtilityLog.h"

int main(int argc, char** argv)
{
    UtilityLog::SetProgramTag("CORVAHELPER");
    UtilityLog::Init();
    return RunUpdateFlow(std::vector<std::string>(argv + 1, argv + argc));
}
