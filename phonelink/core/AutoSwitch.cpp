// The automatic configuration switch: what [AUTO_SWITCH] of "VYX.ini" says
// for an arriving interface, and carrying it out.

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/USBConfigMgr.h"

#include <cstdlib>

namespace
{
constexpr DWORD kSwitchOff = 0;
constexpr DWORD kNoModemSwitch = 0x10000001;
constexpr DWORD kNoDiagModemSwitch = 0x10000002;
constexpr int kEndOfTargets = 255;
constexpr int kMostNumbers = 18;

const char* InterfaceKindName(int kind)
{
    switch (kind)
    {
    case VYX_INTF_MODEM:
        return "MDM";
    case VYX_INTF_MSD:
        return "MSD";
    case VYX_INTF_MTP:
        return "MTP";
    case VYX_INTF_PTP:
        return "PTP";
    default:
        return "";
    }
}

// The entry under "pid.product", else "pid", else the kind's name.
std::string ReadEntry(int kind, CVYXDeviceSession* session)
{
    const std::string pid = session->GetProductIdText();
    const std::string product = session->GetProductString().Str();
    std::string entry;
    // For pid "1234", product "ABC" and an MTP interface the keys are "1234.ABC", "1234" and
    // "MTP". An empty value counts as absent and the search goes on; a kind without a name drops
    // the last key.
    for (const std::string& key : {pid + "." + product, pid, std::string(InterfaceKindName(kind))})
    {
        if (!key.empty() && ReadIniString("AUTO_SWITCH", key, &entry) == 0 && !entry.empty())
        {
            return entry;
        }
    }
    return std::string();
}

// The device's switch mode keeps it from switching by itself.
bool ModeVetoes(DWORD mode, CVYXDeviceSession* session)
{
    if (mode == kSwitchOff)
    {
        return true;
    }
    // Apart from kSwitchOff, the modes restrict modem sessions alone.
    if (session->GetSessionType() != enumSessionType_Modem)
    {
        return false;
    }
    const int family = session->GetModemPlatform();
    // Platforms 1 and 2 are held back in every mode, the others according to the mode.
    if (family == 1 || family == 2 || mode == kNoModemSwitch)
    {
        return true;
    }
    // Without an entry for this product the value is 0, which does not veto under
    // kNoDiagModemSwitch.
    const int none = 0;
    int diag = 0;
    ReadIniInt("DIAG_CMD", session->GetProductIdText(), &none, &diag);
    return mode == kNoDiagModemSwitch && diag != 0;
}
} // namespace

// Turns an entry into a mode, a switch kind and a target list: "1,3,5,7,255,9" gives mode 1, kind
// 3 and targets 5 and 7. A veto leaves nMode at its default but still fills in the rest.
void CVYXUSBConfigMgr::BuildSwitchParams(int kind, CVYXDeviceSession* session,
                                         VYXSwitchParams* params)
{
    *params = VYXSwitchParams();
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    // 0xFFFF equals none of the special modes, so without a manager just the modem platform can
    // veto.
    const DWORD mode = manager ? manager->GetSwitchMode(session->GetDeviceId()) : 0xFFFF;
    const bool veto = ModeVetoes(mode, session);
    const std::string entry = ReadEntry(kind, session);
    if (entry.empty())
    {
        return;
    }
    LogCoreMessage(0xFFFF, 4, 2, "|SWITCH| - sop = (%s)", entry.c_str());
    std::vector<int> numbers;
    // Running up to and including the end makes a trailing comma yield one more number: "1,2,"
    // gives 1, 2, 0. The cap of 18 leaves room for at most 16 targets.
    for (std::size_t at = 0; at <= entry.size() && numbers.size() < kMostNumbers;)
    {
        const std::size_t comma = std::min(entry.find(',', at), entry.size());
        numbers.push_back(std::atoi(entry.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    if (!veto)
    {
        params->nMode = numbers[0];
    }
    if (numbers.size() >= 2)
    {
        params->nSwitchKind = numbers[1];
        for (std::size_t i = 2; i < numbers.size() && numbers[i] != kEndOfTargets; ++i)
        {
            params->arrTargets.push_back(numbers[i]);
        }
    }
}

// Acts on what BuildSwitchParams filled in: mode 1 tries the targets, 0 and 2 return without
// touching the device, and other values count as failure.
int CVYXUSBConfigMgr::RunAutoSwitch(CVYXDeviceSession* session, const VYXSwitchParams* params)
{
    switch (params->nMode)
    {
    case 0:
        return VYX_AUTO_SWITCH_NONE;
    case 2:
        return VYX_AUTO_SWITCH_HELD_BACK;
    case 1:
        break;
    default:
        return VYX_SWITCH_FAILED;
    }
    // This result stands when the target list is empty. Otherwise targets are tried in order up to
    // the first success, and if none succeeds the last one's code is returned.
    int result = VYX_SWITCH_FAILED;
    for (int target : params->arrTargets)
    {
        result = SwitchUSBConfig(target, session, params->nSwitchKind, false);
        if (result == VYX_OK)
        {
            break;
        }
    }
    return result;
}
