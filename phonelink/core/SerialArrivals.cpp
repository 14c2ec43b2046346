#include "phonelink/core/SerialArrivals.h"

#include "phonelink/core/ADBSession.h"
#include "phonelink/core/DeviceChange.h"
#include "phonelink/core/InterfaceRules.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/USBUtilities.h"
#include "phonelink/protocols/Diag.h"
#include "platform/device/identity.h"

namespace
{
constexpr const char* kModemClasses[] = {
    "{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}", // the system's modem class
    "{0AC4E3E4-7555-4ACD-BDA0-AD5D4DBBEB88}", // the maker's modem classes
    "{633DF81D-808E-45DB-9D06-A9F4DDEB9A4E}",
};
constexpr const char kClassComPort[] = "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";
constexpr const char kQCName[] = "QC Interface";
constexpr DWORD kSwitchModeDiag = 0x10000002;
constexpr DWORD kSwitchModeDual = 0x10000004;

bool IniListHas(const char* section, const char* key, const CString& pid)
{
    std::string list;
    if (pid.IsEmpty() || ReadIniString(section, key, &list) != 0)
    {
        return false;
    }
    CString lower(list.c_str());
    lower.MakeLower();
    return lower.Find(pid) >= 0;
}

// Gives the device up after PRECONNECT: nothing of it stays.
int GiveUp(WORD deviceId)
{
    DeviceChange::Announce(enumVYXMessage_DevicePredisconnect, deviceId);
    return 0;
}
} // namespace

DeviceChange::ArrivalHandler DeviceChange::SerialArrivalHandler(const CString& interfaceClass)
{
    for (const char* modem : kModemClasses)
    {
        if (interfaceClass.CompareNoCase(modem) == 0)
        {
            return OnModemArrival;
        }
    }
    if (interfaceClass.CompareNoCase(std::string(platform::device::kClassAdb).c_str()) == 0)
    {
        return OnADBArrival;
    }
    return interfaceClass.CompareNoCase(kClassComPort) == 0 ? OnQCArrival : nullptr;
}

bool DeviceChange::IsDiagCommandPID(const CString& path)
{
    CString pid;
    if (path.IsEmpty() || CVYXUSBUtilities::GetPIDFromSymbolicName(path, &pid) != VYX_OK ||
        pid.IsEmpty())
    {
        return false;
    }
    const int off = 0;
    int value = 0;
    return ReadIniInt("DIAG_CMD", pid.GetString(), &off, &value) == 0 && value == 1;
}

std::shared_ptr<CVYXUSBMDMSession> DeviceChange::CreateModemSession(VYXDeviceSessionInfo& info)
{
    std::shared_ptr<CVYXUSBMDMSession> session;
    std::string trevin;
    if (ReadIniString("TREVIN_MODEM", "TREVIN_MODEM_PIDS", &trevin) != 0 || trevin.empty())
    {
        LogCoreMessage(0xFFFF, 2, 2, "|hMDM| - Non TREVIN");
    }
    if (IniListHas("TREVIN_MODEM", "TREVIN_MODEM_PIDS", info.strPID))
    {
        session = std::make_shared<CVYXUSBTrevinMDMSession>();
        info.strInterface = "TI Modem Interface";
    }
    else
    {
        session = std::make_shared<CVYXUSBMDMSession>();
        if (info.strInterface.IsEmpty())
        {
            info.strInterface = "Corvana Communication Interface";
        }
    }
    info.nSessionType = enumSessionType_Modem;
    return session;
}

int DeviceChange::OnModemArrival(const CString& text, VYXDeviceEvent* event)
{
    VYXDeviceSessionInfo info;
    std::shared_ptr<CVYXDeviceSession> multi;
    int newMulti = 0;
    if (!Preamble("|hMDM|", text, event, info, multi, newMulti))
    {
        return 0;
    }
    if (info.strInterface.Find("Corvana Communications") >= 0)
    {
        info.strInterface = "Corvana Communication Interface";
    }
    Announce(enumVYXMessage_DevicePreconnect, info.wDeviceId);
    std::shared_ptr<CVYXUSBMDMSession> session = CreateModemSession(info);
    session->Initialize(info);
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    const DWORD mode = manager->GetSwitchMode(info.wDeviceId);
    const bool diag = IsDiagCommandPID(event->strName) && mode == kSwitchModeDiag;
    if (!diag && mode == kSwitchModeDual && CheckingDualModem(info))
    {
        LogCoreMessage(0xFFFF, 1, 2, "|hMDM| - (%s) Negelected.", event->strName.GetString());
        return GiveUp(info.wDeviceId);
    }
    if (IniListHas("NEGLECT_MODEM", "MODEM_MODE_PIDS", session->GetPID()))
    {
        LogCoreMessage(0xFFFF, 1, 2, "|hMDM| - (%s) Neglected.", event->strName.GetString());
        return GiveUp(info.wDeviceId);
    }
    int kind = 0;
    if (diag)
    {
        session->AddInterface(event->strName, info.strInterface);
        if (!session->IsInDiagMode(info.strInterface) &&
            !session->ActiveDiagMode(info.strInterface))
        {
            return GiveUp(info.wDeviceId);
        }
        const int handle = session->SetKindByName(info.strInterface, VYX_INTF_DIAG);
        session->SetSessionType(enumSessionType_DiagModem);
        if (CVYXDiagSupervisor* supervisor = CVYXDiagSupervisor::GetInstance())
        {
            supervisor->AddInterface(session.get(), handle);
        }
        kind = VYX_INTF_DIAG;
    }
    else
    {
        kind = session->AddInterfaceWithRetry(info);
        if (kind == 0)
        {
            return GiveUp(info.wDeviceId);
        }
    }
    return Adopt(session, info, multi, newMulti, kind);
}

int DeviceChange::OnQCArrival(const CString& text, VYXDeviceEvent* event)
{
    VYXDeviceSessionInfo info;
    std::shared_ptr<CVYXDeviceSession> multi;
    int newMulti = 0;
    if (!Preamble("|hQC|", text, event, info, multi, newMulti))
    {
        return 0;
    }
    Announce(enumVYXMessage_DevicePreconnect, info.wDeviceId);
    auto session = std::make_shared<CVYXUSBMDMSession>();
    int kind = 0;
    if (IsATInterfaceName(info.strInterface))
    {
        info.nSessionType = enumSessionType_QCModem;
        session->Initialize(info);
    }
    else
    {
        info.nSessionType = enumSessionType_DiagModem;
        session->Initialize(info);
        kind = session->AddInterfaceWithRetry(info);
        if (kind == VYX_INTF_DIAG && session->IsInDiagMode(kQCName))
        {
            if (CVYXDiagSupervisor* supervisor = CVYXDiagSupervisor::GetInstance())
            {
                supervisor->AddInterface(session.get(), session->FindHandleByName(kQCName));
            }
            return Adopt(session, info, multi, newMulti, kind);
        }
    }
    kind = session->AddInterfaceWithRetry(info);
    if (kind != VYX_INTF_AT)
    {
        LogCoreMessage(0xFFFF, 4, 2, "|hQC| - Discarded undefined interface");
        return GiveUp(info.wDeviceId);
    }
    LogCoreMessage(0xFFFF, 1, 2, "|hQC| - AT interface");
    return Adopt(session, info, multi, newMulti, kind);
}

int DeviceChange::OnADBArrival(const CString& text, VYXDeviceEvent* event)
{
    VYXDeviceSessionInfo info;
    std::shared_ptr<CVYXDeviceSession> multi;
    int newMulti = 0;
    if (!Preamble("|hADB|", text, event, info, multi, newMulti))
    {
        return 0;
    }
    Announce(enumVYXMessage_DevicePreconnect, info.wDeviceId);
    auto session = std::make_shared<CVYXADBUSBSession>();
    info.nSessionType = enumSessionType_Adb;
    session->Initialize(info);
    const int kind = session->AddInterface(event->strName, info.strInterface);
    if (kind == 0)
    {
        LogCoreMessage(0xFFFF, 2, 2, "|hADB| - Undefined interface");
        return GiveUp(info.wDeviceId);
    }
    return Adopt(session, info, multi, newMulti, kind);
}
