// CorvaHelperAgent, the tray agent.

#include "helper/agent/AgentProgram.h"

int main(int argc, char** argv)
{
    return AgentMain(std::vector<std::string>(argv + 1, argv + argc));
}
