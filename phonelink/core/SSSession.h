#pragma once

// The session of the maker's selective-suspend interface. The core only
// keeps the interface open: while it is held the interface is claimed and
// the phone's USB device may be suspended by the kernel when it is idle
// (its runtime power control is "auto"); closing it puts back the power
// control the device had. Setting the power control needs a udev rule or
// root; without it the interface is still held and the failure is logged.
// No notification is posted when the interface closes (the removal
// reports it). Interface changes take the interface lock.

#include "phonelink/core/DeviceEvent.h"
#include "phonelink/core/DeviceSession.h"

#include <map>
#include <string>

class VYXSSSession : public CVYXDeviceSession
{
public:
    VYXSSSession();
    ~VYXSSSession() override;

    int Initialize(const VYXDeviceSessionInfo& info) override;
    int AddInterface(const char* path, const CString& name) override;
    int CloseInterfaceByName(const CString& name) override;
    bool CloseAllInterfaces() override;
    void CloseInterfaceHandles() override;
    int RemoveInterface(const CString& path, int* kind) override;

private:
    // Under the interface lock: closes the interface's handle and gives
    // its device back the power control it had.
    void Release(CInterface& record);

    // The power control each held interface's device had, by path.
    std::map<std::string, std::string> m_previousPowerControl;
};

namespace DeviceChange
{
int OnSelectiveSuspendArrival(const CString& text, VYXDeviceEvent* event);
} // namespace DeviceChange
