#pragma once

// The switch of a phone to another USB configuration, on a client's
// request: through the interface of a kind (or each interface in turn) the
// phone is asked to change with the request its interface understands (a
// vendor request on the maker's USB interfaces, AT+MODE on a modem port),
// and the request's own answer decides the result. With [Configuration]
// ModeSwitchTimeOut the switch then waits for the old device to leave. A
// switch runs on its caller's thread and blocks it up to the request's
// time-out and that wait; one device switches once at a time.

#include "phonelink/core/CoreEvent.h"
#include "phonelink/core/DeviceSession.h"

#include <map>
#include <memory>
#include <mutex>

struct VYXSwitchRequest
{
    int nTarget = 0;
    CString strName; // the interface's link
    int nKind = 0;
    int hDevice = -1; // the interface's open handle, -1 when none
};

class CVYXUSBConfigMgr
{
public:
    static CVYXUSBConfigMgr* GetInstance();

    // 0 switched, 173 failed, 178 the device did not leave in time, 179 a
    // switch of the device is running; target 0 is the flash mode.
    int SwitchUSBConfig(int target, CVYXDeviceSession* session, int switchKind);
    int SwitchConfiguration(CVYXDeviceSession* session, const VYXSwitchRequest& request);
    // The removal of an interface wakes a switch that waits for it.
    std::shared_ptr<CVYXEvent> RegisterSwitchEvent(const CString& link);
    void SignalSwitchEvent(const CString& link);

private:
    std::mutex m_lock;
    std::map<std::string, std::shared_ptr<CVYXEvent>> m_events; // by lower-cased link
};
