#pragma once

// The session of a phone in detection mode 2: it records which interfaces
// the phone has (path, kind and interface descriptor; nothing is opened)
// and tells the detection callbacks of each arrival and removal, which
// decide for the client what happens to the phone.

#include "phonelink/core/DeviceEvent.h"
#include "phonelink/core/DeviceSession.h"

class CVYXDetectionSession : public CVYXDeviceSession
{
public:
    CVYXDetectionSession();

    // Takes the interface out without a message; 255 when it was held.
    int RemoveInterface(const CString& path, int* kind) override;

    using CVYXDeviceSession::AddInterface;
    // The kind recorded, 0 when the path is held already.
    int AddInterface(VYXDeviceEvent* event);
    // What the detection callbacks answered for the event's record.
    bool NotifyDetectionCallbacks(VYXDeviceEvent* event);
    CString GetProductDescriptor(VYXDeviceEvent* event);
};

// 0 the serial, ADB and maker's driver classes, 1 the network adapter, -1
// any other class.
int GetInterfaceClassCode(const GUID* interfaceClass);

namespace DeviceChange
{
// The device-change thread's handling of an event in detection mode 2.
int HandleDetectionNotification(VYXDeviceEvent* event);
} // namespace DeviceChange
