#pragma once

// The switch of a phone to another USB configuration, on a client's
// request: through the interface of a kind (or each interface in turn) the
// phone is asked to change with the request its interface understands (a
// vendor request on the maker's USB interfaces, AT+MODE on a modem port,
// the maker's vendor SCSI command on a mass-storage disk),
// and the request's own answer decides the result. With [Configuration]
// ModeSwitchTimeOut the switch then waits for the old device to leave. A
// switch runs on its caller's thread and blocks it up to the request's
// time-out and that wait; one device switches once at a time.

#include "phonelink/core/CoreEvent.h"
#include "phonelink/core/DeviceSession.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct VYXSwitchRequest
{
    int nTarget = 0;
    CString strName; // the interface's link
    int nKind = 0;
    int hDevice = -1; // the interface's open handle, -1 when none
};

// What "VYX.ini" [AUTO_SWITCH] says about a device: mode 0 no switch, 1
// switch, 2 no switch and report the arrival held back (kind 27); the kind
// of the interface to send the switch through (0: each in turn) and the
// configurations to try, in order.
struct VYXSwitchParams
{
    int nMode = 0;
    int nSwitchKind = 0;
    std::vector<int> arrTargets;
};

class CVYXUSBConfigMgr
{
public:
    static CVYXUSBConfigMgr* GetInstance();

    // The automatic switch of a device on the arrival of an interface of
    // `kind`: the device's switch mode (CRVAUTOSWITCHMODE) may veto it.
    void BuildSwitchParams(int kind, CVYXDeviceSession* session, VYXSwitchParams* params);
    // 176 mode 0, 174 mode 2, 173 any other mode or no target; otherwise
    // each target in turn until one switches. An automatic switch runs on
    // the device-change thread, which is the thread that would see the old
    // device leave, so it never waits for that (ModeSwitchTimeOut).
    [[nodiscard]] int RunAutoSwitch(CVYXDeviceSession* session, const VYXSwitchParams* params);

    // 0 switched, 173 failed, 178 the device did not leave in time, 179 a
    // switch of the device is running; target 0 is the flash mode.
    [[nodiscard]] int SwitchUSBConfig(int target, CVYXDeviceSession* session, int switchKind,
                                      bool waitForLeave = true);
    [[nodiscard]] int SwitchConfiguration(CVYXDeviceSession* session,
                                          const VYXSwitchRequest& request,
                                          bool waitForLeave = true);
    // The removal of an interface wakes a switch that waits for it.
    std::shared_ptr<CVYXEvent> RegisterSwitchEvent(const CString& link);
    void SignalSwitchEvent(const CString& link);

private:
    std::mutex m_lock;
    std::map<std::string, std::shared_ptr<CVYXEvent>> m_events; // by lower-cased link
};
