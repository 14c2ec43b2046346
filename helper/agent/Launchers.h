#pragma once

// The launchers of the programs the agent starts: the main program (found
// through the registry entries its install step writes), the phone's
// portal in the default browser, the carrier's media manager and its PC
// dialer. Each reports its launch in a tray balloon and records its launch
// choice. They start programs through the ProgramStarter they are given.

#include "helper/agent/AgentSeams.h"
#include "helper/agent/ProgramStarter.h"

#include <string>

class CCorvaConnectAgent;

class CLaunchTSY
{
public:
    CLaunchTSY(CCorvaConnectAgent& agent, ProgramStarter& starter)
        : m_Agent(agent), m_Starter(starter)
    {
    }
    // The program the install step recorded ("App Name" in "TargetDir"):
    // the current edition. Sets the installed flag and the edition flag.
    bool GetTSY15Path(std::string* pPath);
    // "TSY.exe" in "TargetDir": the older edition.
    bool GetOldTSYPath(std::string* pPath);
    bool IsTSYInstalled(std::string* pPath);
    void Run();

private:
    CCorvaConnectAgent& m_Agent;
    ProgramStarter& m_Starter;
};

class CLaunchDVK
{
public:
    CLaunchDVK(CCorvaConnectAgent& agent, ProgramStarter& starter, std::string address)
        : m_Agent(agent), m_Starter(starter), m_Address(std::move(address))
    {
    }
    static bool IsDVKSupported(CCorvaConnectAgent& agent, const std::string& address);
    void Run();

private:
    CCorvaConnectAgent& m_Agent;
    ProgramStarter& m_Starter;
    std::string m_Address;
};

class CLaunchKRV
{
public:
    CLaunchKRV(CCorvaConnectAgent& agent, ProgramStarter& starter)
        : m_Agent(agent), m_Starter(starter)
    {
    }
    static bool IsKRVInstalled(std::string* pPath);
    void LaunchKRVWebsite();
    void Run();

private:
    CCorvaConnectAgent& m_Agent;
    ProgramStarter& m_Starter;
};

class CLaunchQKPCDialer
{
public:
    CLaunchQKPCDialer(CCorvaConnectAgent& agent, ProgramStarter& starter)
        : m_Agent(agent), m_Starter(starter)
    {
    }
    static bool IsQKPCDialerInstalled(std::string* pPath);
    void InstallQKPCDialer();
    void Run();

private:
    CCorvaConnectAgent& m_Agent;
    ProgramStarter& m_Starter;
};

// The program's launchers over the classes above.
class ProductLaunchers : public ILaunchers
{
public:
    explicit ProductLaunchers(ProgramStarter& starter) : m_Starter(starter) {}
    void SetAgent(CCorvaConnectAgent* pAgent) { m_pAgent = pAgent; }

    bool IsTSYInstalled(std::string* pPath) override;
    void RunTSY() override;
    void RunDVK(const std::string& address) override;
    void RunKRV() override;
    void RunQKPCDialer() override;
    bool IsDVKSupported(const std::string& address) override;
    bool IsInstallerRunning() override;

private:
    ProgramStarter& m_Starter;
    CCorvaConnectAgent* m_pAgent = nullptr;
};
