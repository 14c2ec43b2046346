/*
 * Turns the arrival of a phone's serial or ADB interface into a session. SerialArrivalHandler
 * picks a handler by interface class; each handler lets Preamble fill in the session info,
 * announces the preconnect, opens the interface on a new session and ends in Adopt, or in GiveUp,
 * which announces the predisconnect and returns 0. The ZV functions serve modems behind a
 * switching driver: GetSiblingServiceType rates an event, IsZVArrival narrows that rating, and
 * HandleZVDeviceArrival finds or makes the session at a location and may switch the phone's mode.
 */
#include "phonelink/core/SerialArrivals.h"

#include "phonelink/core/ADBSession.h"
#include "phonelink/core/DeviceChange.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/InterfaceRules.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/SessionNames.h"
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
constexpr const char kClassModem[] = "{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}";
constexpr const char kClassSibling[] = "{43102F77-BCF2-402F-BA62-C67A669656BC}";
constexpr DWORD kSwitchModeDiag = 0x10000002;
constexpr DWORD kSwitchModeDual = 0x10000004;

bool IniListHas(const char* section, const char* key, const CString& pid)
{
    std::string list;
    if (pid.IsEmpty() || ReadIniString(section, key, &list) != 0)
    {
        return false;
    }
    // The list is lower-cased and pid is searched as it stands, so pid has to come in lower case:
    // "640a" is found in "640A,6000". The match is by substring; entries are not split at the
    // commas.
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
    // A class that is not a modem, ADB or COM port class yields null, so the result has to be
    // tested before it is called.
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
    // The value has to be exactly 1: the fallback 0, or another number such as 2, means the
    // product is not a DIAG one.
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
    // A list that cannot be read gives false here as well, so the plain modem session is the
    // fallback. The Trevin branch replaces the interface name, whereas the plain branch fills it
    // in just when it is empty.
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
    // DIAG needs both the product's INI flag and this switch mode. It cannot coincide with the
    // dual-modem check below, since the modes differ: 0x10000002 here, 0x10000004 there.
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
        // ActiveDiagMode is tried just when the port is not in DIAG mode yet. The result of
        // AddInterface is not tested; these two calls decide whether the device is given up.
        if (!session->IsInDiagMode(info.strInterface) &&
            !session->ActiveDiagMode(info.strInterface))
        {
            return GiveUp(info.wDeviceId);
        }
        // Marking the interface as DIAG yields the handle the supervisor needs. Without a
        // supervisor the session is still adopted with kind DIAG.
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
        kind = session->AddInterfaceWithRetry(info, StopEvent());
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
        // The first try looks for a DIAG port. A port that does not turn out to be DIAG in DIAG
        // mode falls through to the second try below, which accepts an AT port alone. A port with
        // an AT name skips this first try.
        kind = session->AddInterfaceWithRetry(info, StopEvent());
        if (kind == VYX_INTF_DIAG && session->IsInDiagMode(kQCName))
        {
            if (CVYXDiagSupervisor* supervisor = CVYXDiagSupervisor::GetInstance())
            {
                supervisor->AddInterface(session.get(), session->FindHandleByName(kQCName));
            }
            return Adopt(session, info, multi, newMulti, kind);
        }
    }
    kind = session->AddInterfaceWithRetry(info, StopEvent());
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
    // ADB is tried once, without the retries and the stop event that the serial ports get.
    const int kind = session->AddInterface(event->strName, info.strInterface);
    if (kind == 0)
    {
        LogCoreMessage(0xFFFF, 2, 2, "|hADB| - Undefined interface");
        return GiveUp(info.wDeviceId);
    }
    return Adopt(session, info, multi, newMulti, kind);
}

int DeviceChange::GetSiblingServiceType(const VYXDeviceEvent* event)
{
    if (!event)
    {
        return 0;
    }
    if (event->strClass.CompareNoCase(kClassSibling) == 0)
    {
        return 1;
    }
    if (event->dwEvent != kDeviceArrival || event->strClass.CompareNoCase(kClassModem) != 0)
    {
        return 0;
    }
    std::string service;
    CString instance;
    if (ReadIniString("SOLVANE", "Service", &service) != 0 ||
        CVYXUSBUtilities::FindRelatedInstance(event->strName, &instance, CString(service), 0,
                                              nullptr) != VYX_OK)
    {
        return 0;
    }
    std::string sibling;
    // A SiblingService key that cannot be read gives 0, not 2: the ancestor's service alone does
    // not settle the type until the sibling service has been looked for.
    if (ReadIniString("SOLVANE", "SiblingService", &sibling) != 0)
    {
        return 0;
    }
    return CVYXUSBUtilities::FindRelatedInstance(event->strName, &instance, CString(sibling), 1,
                                                 nullptr) == VYX_OK
               ? 3
               : 2;
}

bool DeviceChange::IsZVArrival(const CString& path, int& type)
{
    if (type == 1)
    {
        // The product of the link's USB device (a modem's link may name
        // only its port).
        CString pid;
        const bool named = CVYXUSBUtilities::GetPIDFromSymbolicName(path, &pid) == VYX_OK;
        pid.MakeLower();
        CString description;
        CString friendlyName;
        // The tests run in this order so that ValidateForHCModems is asked just for product 640a.
        // A failure of one of them clears type to 0, so the caller no longer sees a 1.
        if (!named || pid.Find("pid_640a") < 0 ||
            CVYXUSBUtilities::ValidateForHCModems(path, &description, &friendlyName) != VYX_OK)
        {
            type = 0;
            return false;
        }
        return true;
    }
    // Types 0 and 3 are refused with type left unchanged; 2 passes without a look at the product.
    return type == 2;
}

std::shared_ptr<CVYXUSBZVMDMSession> DeviceChange::CreateNewZVSession(const CString& text,
                                                                      VYXDeviceEvent* event)
{
    CVYXDeviceIdMgr* ids = CVYXDeviceIdMgr::GetInstance();
    const WORD deviceId = ids ? ids->AllocUSBDeviceID(event) : 0xFFFF;
    // 0xFFFF stands for no id: it is used when there is no manager and compared with what the
    // manager returns.
    if (deviceId == 0xFFFF)
    {
        return nullptr;
    }
    std::shared_ptr<CVYXUSBZVMDMSession> session;
    try
    {
        session = std::make_shared<CVYXUSBZVMDMSession>();
    }
    catch (const std::bad_alloc&)
    {
        LogCoreMessage(deviceId, 4, 2, "CVYXSession::CreateNewZVSession - Failed");
        return nullptr;
    }
    session->SetSymbolicName(text);
    session->SetDeviceId(deviceId);
    return session;
}

int DeviceChange::HandleZVDeviceArrival(const CString& text, VYXDeviceEvent* event)
{
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    CVYXSessionList::CIterator at(manager->GetSessionList());
    at.MoveFirst();
    std::shared_ptr<CVYXDeviceSession> session;
    if (at.FindByLocation(text, true))
    {
        session = at.GetSession();
        const int state = session ? session->GetState() : -1;
        // A session in state 1 or 11 is kept. In another state it is deleted and replaced, but if
        // DeleteSession fails the old session stays in use, because `session` is reset just after
        // a deletion that succeeded.
        if (state != 1 && state != 11 && manager->DeleteSession(&at) == VYX_OK)
        {
            session.reset();
        }
    }
    if (!session)
    {
        session = CreateNewZVSession(text, event);
        if (!session)
        {
            LogCoreMessage(0xFFFF, 1, 2,
                           "CVYXSession::HandleZVDeviceArrival - CreateNewZVSession failed");
            return 0;
        }
        manager->GetSessionList().InsertAfter(at, session);
    }
    // The session's own id, also for a session made here: the arrival and
    // the switch mode are those of a device the clients can address.
    const WORD deviceId = session->GetDeviceId();
    // For a kind other than modem the function ends with 0, and the session stays in the list.
    if (session->AddInterface(event->strName, text) != VYX_INTF_MODEM)
    {
        return 0;
    }
    const DWORD mode = manager->GetSwitchMode(deviceId);
    // In a mode that asks for no switch the arrival is announced and 0 returned; 1 is kept for a
    // switch that worked.
    if (mode != kSwitchModeConfig8 && mode != kSwitchModeDual)
    {
        PostNotification(WM_VYX_DEVICE_ARRIVAL, deviceId, VYX_INTF_MODEM, 0);
        return 0;
    }
    int tries = 0;
    if (ReadIniNumber("SOLVANE", "SwitchRetryCount_1_8", &tries) != 0)
    {
        return 0;
    }
    bool switched = false;
    // Stops at the first success: with a count of 3 and success on the second try, SwitchMode runs
    // twice. A count of 0 runs no try, and the session is still deleted below.
    for (int i = 0; i < tries && !switched; ++i)
    {
        switched = session->SwitchMode(static_cast<int>(mode), event->strName);
    }
    // The phone comes back in its other configuration as a new device.
    at.MoveFirst();
    // The session leaves the list whether or not the switch worked; `session` keeps the object
    // alive until this function returns.
    if (at.FindByLocation(text, true) && manager->DeleteSession(&at) != VYX_OK)
    {
        return 0;
    }
    return switched ? 1 : 0;
}
