#pragma once

// What the device-change thread does with each event: the dispatch of an
// arrival to the handler of its interface class, the arrival handlers that
// build sessions, and the removal that takes an interface (and with its
// last one the session) away. Runs only on the device-change thread.

#include "phonelink/core/DeviceEvent.h"
#include "phonelink/core/DeviceSession.h"
#include "phonelink/core/Messages.h"

#include <memory>

namespace DeviceChange
{
int HandleDeviceNotification(VYXDeviceEvent* event);
// The arrival information of the event's interface (product,
// configuration and interface strings read from the device).
VYXDeviceSessionInfo GetDeviceSessionInfo(const VYXDeviceEvent& event);
int OnGenericArrival(const CString& text, VYXDeviceEvent* event);
int OnR4VArrival(const CString& text, VYXDeviceEvent* event);
int OnFlashArrival(const CString& text, VYXDeviceEvent* event, VYXDeviceSessionInfo& info);
bool DeviceRemoval(const CString& path);
// The event that ends the device-change thread, for the handlers' waits to
// give way to; null off that thread.
CVYXEvent* StopEvent();

// The steps every arrival handler shares. Announce posts the message with
// the device id; Preamble fills the arrival information and a device id
// (false when none could be had); Adopt hands the session to the manager
// and reports the interface, 0 (after PREDISCONNECT) when it was refused.
void Announce(VYXMessage message, WORD deviceId);
bool Preamble(const char* tag, const CString& text, VYXDeviceEvent* event,
              VYXDeviceSessionInfo& info, std::shared_ptr<CVYXDeviceSession>& multi, int& newMulti);
int Adopt(std::shared_ptr<CVYXDeviceSession> session, VYXDeviceSessionInfo& info,
          std::shared_ptr<CVYXDeviceSession> multi, int newMulti, int kind);
// Interface kind and session type of the generic classes; 0 and 0 otherwise.
void GetKindForClass(const CString& interfaceClass, int* kind, int* sessionType);
} // namespace DeviceChange
