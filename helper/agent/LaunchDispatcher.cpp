/*
 * Acts on the phone's saved launch choice by starting the main program, opening the portal or
 * offering the installer in the option picker. Run copies the address that SetPhoneAddress stored
 * and passes it to LaunchStateMachine, which decides under m_Lock. For choice 1 the offer runs on
 * the calling thread with m_Lock still held; for 0 and 4 it runs on m_OfferThread, one offer at a
 * time.
 */
#include "helper/agent/LaunchDispatcher.h"

#include "helper/agent/Agent.h"
#include "helper/agent/AgentLog.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/UtilityInetWeb.h"

CLaunchCorvana::CLaunchCorvana(CCorvaConnectAgent* pAgent) : m_pAgent(pAgent) {}

CLaunchCorvana::~CLaunchCorvana()
{
    // The offer's lambda uses this, and destroying a joinable std::thread ends the process, so the
    // thread has to finish first.
    JoinOffer();
}

void CLaunchCorvana::JoinOffer()
{
    if (m_OfferThread.joinable())
    {
        m_OfferThread.join();
    }
}

void CLaunchCorvana::SetPhoneAddress(const std::string& address)
{
    std::lock_guard hold(m_AddressLock);
    m_PhoneAddress = address;
}

void CLaunchCorvana::Run()
{
    // Copied so that m_AddressLock is not held through the launch, which can last as long as the
    // picker is open.
    std::string address;
    {
        std::lock_guard hold(m_AddressLock);
        address = m_PhoneAddress;
    }
    LaunchStateMachine(address);
}

std::string CLaunchCorvana::GetInstallLanguage()
{
    std::string language = GetUserLanguageName();
    if (language.empty())
    {
        language = "en";
    }
    return language + "_" + GetUserCountryName();
}

void CLaunchCorvana::LaunchStateMachine(const std::string& address)
{
    const char* pszFunction = "CLaunchCorvana::LaunchStateMachine";
    std::lock_guard hold(m_Lock);
    ILaunchers& launchers = m_pAgent->Launchers();
    std::string path;
    const bool bInstalled = launchers.IsTSYInstalled(&path);
    const int nChoice = m_pAgent->GetLaunchApp();
    m_pAgent->SetLaunchSelection(nChoice);
    switch (nChoice)
    {
    case 1:
        if (bInstalled)
        {
            if (!m_pAgent->m_bTSYLaunched)
            {
                m_pAgent->m_bTSYLaunched = true;
                launchers.RunTSY();
            }
        }
        else if (launchers.IsInstallerRunning())
        {
            LogInfo(pszFunction) << "TSY installer is running, do not show welcome screen";
        }
        else
        {
            InstallTSYFromDVK(address);
        }
        break;
    case 2:
        launchers.RunDVK(address);
        break;
    case 3:
        m_pAgent->RecordLaunch(3);
        break;
    case 0:
    case 4:
        // Unlike choice 1, the offer here also needs portalSupported; without it a missing program
        // still goes to RunTSY, which finds nothing to start.
        if (!bInstalled && m_pAgent->portalSupported)
        {
            if (launchers.IsInstallerRunning())
            {
                LogInfo(pszFunction) << "TSY installer is running, do not show welcome screen";
            }
            else
            {
                CreateInstallTSYFromDVKThread();
            }
        }
        else if (!m_pAgent->m_bTSYLaunched)
        {
            m_pAgent->m_bTSYLaunched = true;
            launchers.RunTSY();
        }
        break;
    default:
        break;
    }
}

void CLaunchCorvana::InstallTSYFromDVK(const std::string& address)
{
    const char* pszFunction = "CLaunchCorvana::InstallTSYFromDVK";
    LogInfo(pszFunction) << "Start";
    ILaunchers& launchers = m_pAgent->Launchers();
    if (GetTSYDoNotAskAgain())
    {
        LogInfo(pszFunction) << "\"Do not ask\" was checked";
        launchers.RunDVK(address);
        return;
    }
    LogInfo(pszFunction) << "\"Do not ask\" was NOT checked";
    if (!launchers.IsDVKSupported(address))
    {
        return;
    }
    const std::string url =
        PortalUrl(address, "/personalportal/tsyinstall?c=0&l=" + GetInstallLanguage());
    if (!UtilityInetWeb::SendPost2DVK(url))
    {
        launchers.RunDVK(address);
        return;
    }
    m_bOptionPickerOpen = true;
    const int nResult = m_pAgent->Shell().RunOptionPicker(url, &m_bDontAsk);
    m_bOptionPickerOpen = false;
    LogInfo(pszFunction) << "option picker result " << nResult;
    // 4 is PICKER_PORTAL and 5 is PICKER_NO_INTERNET. The 0 is recorded after RunDVK, so it
    // follows the 2 that a completed portal launch records.
    if (nResult == 4)
    {
        launchers.RunDVK(address);
        m_pAgent->RecordLaunch(0);
    }
    else if (nResult == 5)
    {
        m_pAgent->Shell().ShowError404();
    }
    // Reached only once the picker has run: the early returns above leave the saved answer as it
    // was.
    SetTSYDoNotAskAgain(m_bDontAsk);
}

void CLaunchCorvana::CreateInstallTSYFromDVKThread()
{
    // One offer at a time: a finished one is joined, a running one kept.
    if (m_bOfferRunning)
    {
        return;
    }
    // Assigning a new thread to a std::thread that is still joinable would call std::terminate.
    JoinOffer();
    std::string address;
    {
        std::lock_guard hold(m_AddressLock);
        address = m_PhoneAddress;
    }
    try
    {
        // Set before the thread exists: the lambda clears it at its end, and a quick thread could
        // otherwise clear it first and leave it true for good, which would block later offers.
        m_bOfferRunning = true;
        m_OfferThread = std::thread(
            [this, address]
            {
                InstallTSYFromDVK(address);
                m_bOfferRunning = false;
            });
    }
    catch (const std::system_error&)
    {
        m_bOfferRunning = false;
        LogError("CLaunchCorvana::CreateInstallTSYFromDVKThread") << "Error Creating Thread";
    }
}
