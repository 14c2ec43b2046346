// The library's exported interface: every export logs its entry and exit,
// answers 124 before start-up, and hands the call to the session manager,
// the supervisor, the dispatcher or the logger.

#include "phonelink/core/VYX.h"

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DetectionMgr.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/MessageLogger.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/Supervisor.h"
#include "phonelink/core/USBConfigMgr.h"
#include "phonelink/core/WenkSocketSession.h"
#include "phonelink/protocols/BusApplication.h"
#include "phonelink/protocols/Diag.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "platform/logging/export_guard.h"
#include "platform/sync/thread.h"

#include <cstring>

namespace
{
// Handed to platform::sync::Sleep at the end of start-up, on success as well as on failure, so a
// start-up call with valid parameters does not return before this pause is over.
constexpr int kStartupPause = 1000;

// The frame of an export: entry line, the state test, exit line. No
// exception leaves it: one becomes the export's failure and a log line.
template <class Body>
int Frame(const char* name, WORD deviceId, Body body, int failure = VYX_FAILED)
{
    // The log lines and the manager lookup run inside the guard too, so an exception from them
    // also becomes `failure`. When the body throws, the exit line below is skipped, and the log
    // shows "(<-)" for this call without a matching "(->)".
    return platform::logging::GuardExport(
        name, failure,
        [&]
        {
            LogCoreMessage(deviceId, VYX_LOG_NORMAL, 0, "%s (<-)", name);
            CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
            // Without a session manager the body does not run. Argument checks placed in a body
            // therefore come second: a null pointer passed before start-up is answered with
            // VYX_NOT_INITIALIZED, not VYX_INVALID_ARGUMENT.
            const int result = manager ? body(*manager) : VYX_NOT_INITIALIZED;
            LogCoreMessage(deviceId, VYX_LOG_NORMAL, 0, "%s (->), %d", name, result);
            return result;
        });
}

// The shorter start-up exports begin with these member defaults and overwrite just the fields they
// have parameters for. A field added to VYXInitParams thus reaches them with its default and needs
// no change there.
VYXInitParams DefaultParams()
{
    VYXInitParams params;
    return params;
}

// The arguments of one send export, gathered so that the command exports can share one frame. The
// pointers are borrowed from the caller and must stay valid until the send returns. The exports
// fill it by position, so reordering the fields means reordering their braces too, and neighbours
// of the same type would swap without a compile error.
struct CommandCall
{
    WORD deviceId;
    int handle;
    // Null for the raw exports, whose request bytes travel in `data` instead; SendRawCall does not
    // read it.
    const char* name;
    const BYTE* data;
    int length;
    BYTE* response;
    int* responseLength;
    DWORD timeout;
    // The exports without the Ex suffix pass 1, their Ex twins 0. It is the one argument in which
    // the two differ, and it goes to the supervisor unchanged.
    int routing;
};

// Sends a named command through the supervisor. Frame has tested the session manager by then, but
// the supervisor is a separate instance and is tested on its own; without one the answer is
// VYX_UNKNOWN_DEVICE, whereas SendRawCall gives VYX_NO_LAUNCHER.
int SendCommandCall(const char* exportName, const CommandCall& call)
{
    return Frame(exportName, call.deviceId,
                 [&](CVYXSessionMgr&)
                 {
                     CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
                     return supervisor ? supervisor->SendCommand(call.deviceId, call.handle,
                                                                 call.name, call.data, call.length,
                                                                 call.response, call.responseLength,
                                                                 call.timeout, call.routing)
                                       : static_cast<int>(VYX_UNKNOWN_DEVICE);
                 });
}

// The counterpart of SendCommandCall for requests the caller has already built: no command name is
// passed on, just the bytes and their length.
int SendRawCall(const char* exportName, const CommandCall& call)
{
    return Frame(exportName, call.deviceId,
                 [&](CVYXSessionMgr&)
                 {
                     CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
                     return supervisor
                                ? supervisor->SendRawCommand(call.deviceId, call.handle, call.data,
                                                             call.length, call.response,
                                                             call.responseLength, call.timeout,
                                                             call.routing)
                                : static_cast<int>(VYX_NO_LAUNCHER);
                 });
}

// Opcode commands use the same named path as the others, under a made-up name of the prefix and
// the decimal opcode: opcode 41 becomes the prefix followed by "41". The supervisor has to
// recognise the same prefix, so it is shared as kVYXOpcodePrefix.
std::string OpcodeName(int opcode)
{
    return kVYXOpcodePrefix + std::to_string(opcode);
}
} // namespace

// Start-up and shut-down.

namespace
{
// Brings the parts up one after another, with `result` carried through. A step runs only while the
// earlier ones gave VYX_OK, so the first failure skips the rest, falls through to the undoing at
// the end and is returned.
int StartUp(const VYXInitParams* params)
{
    LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 0, "VYXInitializeAndRegisterEx (<-)");
    // Returns before anything is set up, so this path has nothing to undo and skips the pause.
    if (!params)
    {
        LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 0, "VYXInitializeAndRegisterEx (->), %d",
                       VYX_INVALID_ARGUMENT);
        return VYX_INVALID_ARGUMENT;
    }
    // Done before the managers are created, so that ini values they read while starting come from
    // the caller's directory. The parameter block holds UTF-16, while CString is filled with UTF-8
    // here.
    SetConfigDirectory(CString(platform::base::Utf16ToUtf8(params->configDir)));
    int result = VYX_OK;
    // Mode 2 is the one that needs a callback from the start. Context and callback must both be
    // non-zero, so a caller with no context of its own still has to pass some value.
    // DetectionInitialize reports success as 1, unlike the VYX_OK convention of the other steps.
    if (params->detectionMode == 2)
    {
        const CallbackParam first{params->detectionContext, params->detectionCallback};
        if (!params->detectionContext || !params->detectionCallback ||
            CDetectionMgr::DetectionInitialize(first) != 1)
        {
            result = VYX_DETECTION_SETUP_FAILED;
        }
    }
    if (result == VYX_OK)
    {
        // Set only after the detection step has passed, because the two callback exports compare
        // it with 2. When a mode 2 set-up fails, the global keeps its former value.
        g_dwDetectionMode = params->detectionMode;
        // `&` binds tighter than `?:`, so the flag alone decides: without
        // VYX_REGISTER_NOTIFY_WINDOW the dispatcher gets a null window, even if hNotifyWnd is
        // filled in.
        result = CVYXMsgDispatcher::Initialize(
            params->registerFlags & VYX_REGISTER_NOTIFY_WINDOW ? params->hNotifyWnd : nullptr);
    }
    if (result == VYX_OK)
    {
        // The logger instance is made before the supervisor and the session manager, so it is
        // there while those two start.
        CVYXMessageLogger::CreateInstance(nullptr);
        result = CVYXSupervisor::CreateInstance();
    }
    if (result == VYX_OK)
    {
        result = CVYXSessionMgr::Initialize(params->scanFlags, params->defaultSwitchMode,
                                            params->deviceIdMode, params->enableBlankFlashTIROM);
    }
    if (result == VYX_OK)
    {
        // The supervisor made above is looked up again to receive the whole parameter block. This
        // comes last, when the session manager has already been initialised.
        CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
        result = supervisor ? supervisor->VYXConfigure(params) : VYX_NO_LAUNCHER;
    }
    if (result == VYX_OK)
    {
        // The caller gets its answer after the pause, and the exit line is written after it too,
        // so the time between the two log lines includes it.
        platform::sync::Sleep(kStartupPause);
        LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 0, "VYXInitializeAndRegisterEx (->), %d", result);
        return VYX_OK;
    }
    // Written before the undoing, because VYXUninitialize logs an entry and exit of its own and
    // may delete the logger instance as its last step.
    LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 0, "VYXInitializeAndRegisterEx (->), %d", result);
    platform::sync::Sleep(kStartupPause);
    // Also when the supervisor never came up: the next start-up registers
    // its detection callback afresh.
    CDetectionMgr::DeleteInstance();
    // The start-up's own failure is the answer; undoing what it set up
    // cannot make it better.
    static_cast<void>(VYXUninitialize());
    // For example, when CreateInstance of the supervisor fails, VYXUninitialize finds no
    // supervisor and answers VYX_NOT_RUNNING. That code is dropped, and the caller sees the one
    // from CreateInstance.
    return result;
}
} // namespace

// Uses the guard directly instead of Frame: the session manager does not exist yet, and Frame
// would answer VYX_NOT_INITIALIZED without running StartUp. The other three start-up exports end
// here, so they share its guard and log under its name.
VYX_API int VYXInitializeAndRegisterEx(const VYXInitParams* params)
{
    return platform::logging::GuardExport("VYXInitializeAndRegisterEx",
                                          static_cast<int>(VYX_FAILED),
                                          [&] { return StartUp(params); });
}

VYX_API int VYXInitialize()
{
    // Apart from the scan flags everything stays at its default, the configuration directory and
    // the detection mode included.
    VYXInitParams params = DefaultParams();
    params.scanFlags = 0x0F;
    return VYXInitializeAndRegisterEx(&params);
}

// The second parameter is unnamed and has no effect; it is there for the signature alone.
VYX_API int VYXInitializeEx(DWORD scanFlags, DWORD, DWORD switchMode)
{
    VYXInitParams params = DefaultParams();
    params.scanFlags = scanFlags;
    params.defaultSwitchMode = switchMode;
    return VYXInitializeAndRegisterEx(&params);
}

// notifyWnd takes effect only together with VYX_REGISTER_NOTIFY_WINDOW in registerFlags, which
// StartUp tests before it hands the window to the dispatcher.
VYX_API int VYXInitializeAndRegister(DWORD scanFlags, HWND notifyWnd, DWORD registerFlags,
                                     DWORD switchMode)
{
    VYXInitParams params = DefaultParams();
    params.scanFlags = scanFlags;
    params.hNotifyWnd = notifyWnd;
    params.registerFlags = registerFlags;
    params.defaultSwitchMode = switchMode;
    return VYXInitializeAndRegisterEx(&params);
}

namespace
{
// Takes the parts down in a fixed order, users before what they use. It serves both
// VYXUninitialize and the failure path of StartUp, so it has to cope with a start-up that stopped
// halfway.
int ShutDown()
{
    LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 0, "VYXUninitialize (<-)");
    CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
    // The supervisor stands for "running": without it the call ends here with VYX_NOT_RUNNING.
    // This early return is the reason StartUp deletes the detection manager itself.
    if (!supervisor)
    {
        LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2,
                       "CVYXSupervisor::RequestVYXThreadTerminate - Failed");
        LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 0, "VYXUninitialize (->), %d", VYX_NOT_RUNNING);
        return VYX_NOT_RUNNING;
    }
    // The supervisor is asked to end its thread before the sessions go. The instance itself stays
    // until the protocol interfaces have been shut down below.
    supervisor->RequestVYXThreadTerminate();
    CVYXSessionMgr::UnInitialize();
    // The phones' protocol interfaces and command tables end here, while
    // what they use still exists, never in the library's static destructors.
    ShutdownBusApplication();
    CVYXSupervisor::UnInitialize();
    CVYXMsgDispatcher::DeleteInstance();
    CVYXDiagSupervisor::DeleteInstance();
    CDetectionMgr::DeleteInstance();
    CVYXDeviceIdMgr::DeleteInstance();
    // The exit line comes before the logger's deletion, so the logger goes last and the shut-down
    // is logged from beginning to end.
    LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 0, "VYXUninitialize (->), %d", VYX_OK);
    CVYXMessageLogger::DeleteInstance();
    return VYX_OK;
}
} // namespace

// Guarded directly, not through Frame, so it also runs after a start-up that failed before there
// was a session manager. ShutDown then decides by the supervisor.
VYX_API int VYXUninitialize()
{
    return platform::logging::GuardExport("VYXUninitialize", static_cast<int>(VYX_FAILED),
                                          ShutDown);
}

// Stores one ini value and needs no start-up, since it touches no manager. An exception is
// reported as VYX_WRITE_INI_FAILED, so it looks to the caller like a failed write.
VYX_API int VYXInitSetupParams(const CString& section, const CString& key, const CString& value,
                               const CString& configDir)
{
    return platform::logging::GuardExport(
        "VYXInitSetupParams", static_cast<int>(VYX_WRITE_INI_FAILED),
        [&]
        {
            SetConfigDirectory(configDir);
            CString current;
            // The file is left alone when it already holds the value, ignoring case: with "True"
            // stored, a call with "true" answers VYX_OK and the file keeps "True". A value that
            // cannot be read counts as different and is written.
            if (ReadIniValue(section, key, &current) == VYX_OK && current.CompareNoCase(value) == 0)
            {
                return static_cast<int>(VYX_OK);
            }
            return WriteIniString(section, key, value);
        });
}

// Notifications and logging.

namespace
{
// The dispatcher's client windows, which work before start-up too.
int ClientWindowCall(const char* name, HWND window, bool add)
{
    // Goes round Frame on purpose, because Frame's session manager test would refuse the call
    // before start-up. The entry and exit lines are therefore written by hand here, in the same
    // form.
    return platform::logging::GuardExport(
        name, static_cast<int>(VYX_FAILED),
        [&]
        {
            LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 0, "%s (<-)", name);
            CVYXMsgDispatcher* dispatcher = CVYXMsgDispatcher::GetInstance();
            const int result =
                add ? dispatcher->AddWindow(window, CVYXMsgDispatcher::enumWindowSet_Client)
                    : dispatcher->RemoveWindow(window, CVYXMsgDispatcher::enumWindowSet_Client);
            LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 0, "%s (->), %d", name, result);
            return result;
        });
}
} // namespace

VYX_API int VYXRegisterForNotifications(HWND window)
{
    return ClientWindowCall("VYXRegisterForNotifications", window, true);
}

VYX_API int VYXUnregisterForNotifications(HWND window)
{
    return ClientWindowCall("VYXUnregisterForNotifications", window, false);
}

VYX_API int VYXNotifyOnDeviceChange(VYXDeviceNotification* notification)
{
    return Frame("VYXNotifyOnDeviceChange", 0xFFFF,
                 [&](CVYXSessionMgr& manager)
                 {
                     // The notification is dereferenced right below for its wait flag and timeout,
                     // so null has to be turned away first.
                     if (!notification)
                     {
                         return static_cast<int>(VYX_INVALID_ARGUMENT);
                     }
                     // The manager answers with a yes or no, which becomes VYX_OK or VYX_FAILED;
                     // the caller learns no closer reason from the code.
                     return manager.ProcessDeviceNotification(notification, notification->wait,
                                                              notification->timeoutMs)
                                ? static_cast<int>(VYX_OK)
                                : static_cast<int>(VYX_FAILED);
                 });
}

VYX_API int VYXSetLoggerHandle(HWND window)
{
    // Works before start-up, as the window registration does, so a logger window can already
    // receive messages while the library starts. Changing the core logging settings below, in
    // contrast, goes through Frame and needs the session manager.
    return platform::logging::GuardExport("VYXSetLoggerHandle", static_cast<int>(VYX_FAILED),
                                          [&]
                                          {
                                              CVYXMessageLogger::GetInstance()->SetLoggerHandle(
                                                  window);
                                              return static_cast<int>(VYX_OK);
                                          });
}

VYX_API int VYXSetCoreLogging(const VYXCoreLoggingSettings* settings)
{
    return Frame("VYXSetCoreLogging", 0xFFFF,
                 [&](CVYXSessionMgr&)
                 {
                     CVYXMessageLogger::GetInstance()->SetCoreLogging(settings);
                     return static_cast<int>(VYX_OK);
                 });
}

VYX_API int VYXDetectionRegisterCallback(ULONG_PTR context, void* callback)
{
    return Frame("VYXDetectionRegisterCallback", 0xFFFF,
                 [&](CVYXSessionMgr&)
                 {
                     // The pair lives on this call's stack and is passed by address, so that
                     // address is valid only until the call returns.
                     const CallbackParam param{context, callback};
                     CDetectionMgr* manager = CDetectionMgr::GetInstance();
                     // Both tests are needed: the mode is a plain global set by start-up, while
                     // the manager is an instance that shut-down deletes. If either is missing,
                     // the answer is VYX_NO_DETECTION_MODE.
                     if (g_dwDetectionMode != 2 || !manager)
                     {
                         return static_cast<int>(VYX_NO_DETECTION_MODE);
                     }
                     return manager->DetectionRegisterCallback(&param);
                 });
}

VYX_API int VYXDetectionUnRegisterCallback(ULONG_PTR context, void* callback)
{
    return Frame("VYXDetectionUnRegisterCallback", 0xFFFF,
                 [&](CVYXSessionMgr&)
                 {
                     // The caller passes context and callback again as one pair, as it did when
                     // registering, and the same mode and manager conditions apply.
                     const CallbackParam param{context, callback};
                     CDetectionMgr* manager = CDetectionMgr::GetInstance();
                     if (g_dwDetectionMode != 2 || !manager)
                     {
                         return static_cast<int>(VYX_NO_DETECTION_MODE);
                     }
                     return manager->DetectionUnRegisterCallback(&param);
                 });
}

// Devices and interfaces.

VYX_API int VYXGetDeviceList(CArray<WORD, WORD>* devices)
{
    return Frame("VYXGetDeviceList", 0xFFFF,
                 [&](CVYXSessionMgr& m) {
                     return devices ? m.GetDeviceList(devices)
                                    : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

VYX_API int VYXOpenDevice(WORD deviceId)
{
    return Frame("VYXOpenDevice", deviceId,
                 [&](CVYXSessionMgr& m) { return m.OpenDevice(deviceId); });
}

VYX_API int VYXReleaseDevice(WORD deviceId)
{
    return Frame("VYXReleaseDevice", deviceId,
                 [&](CVYXSessionMgr& m) { return m.ReleaseDevice(deviceId); });
}

VYX_API int VYXWaitforDevice(WORD deviceId, int first, int second)
{
    return Frame("VYXWaitforDevice", deviceId,
                 [&](CVYXSessionMgr& m) { return m.WaitforDevice(deviceId, first, second); });
}

VYX_API int VYXSuspendScanningDevice(WORD deviceId)
{
    return Frame("VYXSuspendScanningDevice", deviceId,
                 [&](CVYXSessionMgr& m) { return m.SuspendScanning(deviceId); });
}

VYX_API int VYXResumeScanningDevice(WORD deviceId, int first, int second)
{
    return Frame("VYXResumeScanningDevice", deviceId,
                 [&](CVYXSessionMgr& m) { return m.ResumeScanning(deviceId, first, second); });
}

VYX_API int VYXProcessDevice(WORD deviceId, VYXDeviceNotification* notification, DWORD timeoutMs)
{
    // An exception is answered with VYX_NOT_HANDLED here instead of Frame's usual VYX_FAILED, so
    // the caller learns that the notification was not dealt with. A call before start-up still
    // gets VYX_NOT_INITIALIZED.
    return Frame(
        "VYXProcessDevice", deviceId,
        [&](CVYXSessionMgr& m) { return m.ProcessDevice(deviceId, notification, timeoutMs); },
        VYX_NOT_HANDLED);
}

VYX_API int VYXIgnoreDevice(WORD deviceId, VYXDeviceNotification* notification, DWORD timeoutMs)
{
    // Takes the same failure code as VYXProcessDevice, so a caller can treat the answers of the
    // two alike.
    return Frame(
        "VYXIgnoreDevice", deviceId,
        [&](CVYXSessionMgr& m) { return m.IgnoreDevice(deviceId, notification, timeoutMs); },
        VYX_NOT_HANDLED);
}

VYX_API int VYXRefreshConnections()
{
    // The work belongs to the supervisor, yet Frame tests the session manager first. A missing
    // supervisor is given the same code, so the caller cannot tell which of the two was absent.
    return Frame("VYXRefreshConnections", 0xFFFF,
                 [](CVYXSessionMgr&)
                 {
                     CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
                     return supervisor ? supervisor->RefreshConnections()
                                       : static_cast<int>(VYX_NOT_INITIALIZED);
                 });
}

VYX_API int VYXGetInterfaceHandle(WORD deviceId, CString name, int* handle)
{
    return Frame("VYXGetInterfaceHandle", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     return handle ? m.GetInterfaceHandle(deviceId, name, handle)
                                   : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

VYX_API int VYXFindInterfaceHandle(WORD deviceId, CString name, int* handle)
{
    return Frame("VYXFindInterfaceHandle", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     return handle ? m.FindInterfaceHandle(deviceId, name, handle)
                                   : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

VYX_API int VYXReleaseInterfaceHandle(WORD deviceId, const CString& name)
{
    return Frame("VYXReleaseInterfaceHandle", deviceId,
                 [&](CVYXSessionMgr& m) { return m.ReleaseInterfaceHandle(deviceId, name); });
}

// Does nothing and succeeds in every state, even before start-up, and writes no log line. The call
// that reaches the session manager to give a handle back is VYXReleaseInterfaceHandle.
VYX_API int VYXCloseInterfaceHandle()
{
    return VYX_OK;
}

VYX_API int VYXGetFlashInterface(WORD deviceId, int* handles, CString* names, int* count)
{
    // The three output pointers are forwarded as they came. Unlike the exports that return a
    // single value, this one and the two after it have no null test of their own.
    return Frame("VYXGetFlashInterface", deviceId,
                 [&](CVYXSessionMgr& m)
                 { return m.GetFlashInterface(deviceId, handles, names, count); });
}

VYX_API int VYXFindFlashInterface(WORD deviceId, int* handles, CString* names, int* count)
{
    return Frame("VYXFindFlashInterface", deviceId,
                 [&](CVYXSessionMgr& m)
                 { return m.FindFlashInterface(deviceId, handles, names, count); });
}

VYX_API int VYXGetAllInterface(WORD deviceId, int* handles, CString* names, int* count)
{
    return Frame("VYXGetAllInterface", deviceId,
                 [&](CVYXSessionMgr& m)
                 { return m.GetAllInterfaces(deviceId, handles, names, count); });
}

VYX_API int VYXGetNumberofEndpoints(WORD deviceId, CString name, int* count)
{
    return Frame("VYXGetNumberofEndpoints", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     return count ? m.GetNumberOfEndpoints(deviceId, name, count)
                                  : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

VYX_API int VYXGetInterfaceNumber(WORD deviceId, CString name, int* number)
{
    return Frame("VYXGetInterfaceNumber", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     return number ? m.GetInterfaceNumber(deviceId, name, number)
                                   : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

VYX_API int VYXGetInterfaceMapping(VYXInterfaceMapping* mapping, BOOL enumToString, WORD deviceId)
{
    // The entry and exit lines are logged under 0xFFFF; deviceId goes to the manager only.
    // Filtering a log by device will not show this call.
    return Frame("VYXGetInterfaceMapping", 0xFFFF,
                 [&](CVYXSessionMgr& m)
                 {
                     return mapping ? m.GetInterfaceMapping(mapping, enumToString, deviceId)
                                    : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

VYX_API int VYXGetUSBDeviceDescriptor(WORD deviceId, VYXUSBDescriptorRecord* record)
{
    return Frame("VYXGetUSBDeviceDescriptor", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     return record ? m.GetUSBDeviceDescriptor(deviceId, record)
                                   : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

VYX_API int VYXGetInterfaceDescriptorValue(WORD deviceId, int handle, int field, BYTE* value)
{
    return Frame("VYXGetInterfaceDescriptorValue", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     return value ? m.GetInterfaceDescriptorValue(deviceId, handle, field, value)
                                  : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

// The unnamed second parameter is ignored: the string is chosen by the device, its kind and the
// index.
VYX_API int VYXGetStringDescriptor(WORD deviceId, int, int kind, BYTE index, CString* text)
{
    return Frame("VYXGetStringDescriptor", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     return text ? m.GetStringDescriptor(deviceId, kind, index, text)
                                 : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

VYX_API int VYXGetUSBProductID(WORD deviceId, WORD* productId)
{
    return Frame("VYXGetUSBProductID", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     return productId ? m.GetUSBProductID(deviceId, productId)
                                      : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

VYX_API int VYXGetProductStringDescriptor(WORD deviceId, CString* product)
{
    return Frame("VYXGetProductStringDescriptor", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     return product ? m.GetProductString(deviceId, product)
                                    : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

VYX_API int VYXGetProductStringDescriptorChar(WORD deviceId, char* buffer, int* length)
{
    return Frame("VYXGetProductStringDescriptorChar", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     // The length pointer is required even when the caller only wants to know the
                     // size, because the size is returned through it.
                     if (!length)
                     {
                         return static_cast<int>(VYX_INVALID_ARGUMENT);
                     }
                     CString product;
                     const int result = m.GetProductString(deviceId, &product);
                     // When the string cannot be obtained, the manager's code is passed on and
                     // *length keeps the caller's value, so that value means something new only
                     // after VYX_OK or VYX_BUFFER_TOO_SMALL.
                     if (result != VYX_OK)
                     {
                         return result;
                     }
                     const int needed = product.GetLength();
                     if (!buffer || *length < needed)
                     {
                         *length = needed;
                         return static_cast<int>(VYX_BUFFER_TOO_SMALL);
                     }
                     std::memcpy(buffer, product.GetString(), static_cast<std::size_t>(needed) + 1);
                     *length = needed;
                     return static_cast<int>(VYX_OK);
                 });
}

VYX_API int VYXGetComPortName(WORD deviceId, CString* portName, CString interfaceName)
{
    return Frame("VYXGetComPortName", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     return portName ? m.GetComPortName(deviceId, portName, interfaceName)
                                     : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

VYX_API int VYXGetDevConnectivityInfo(WORD* deviceId, int* info)
{
    // The id is a pointer here and Frame needs a number before the body can check anything, so a
    // null pointer is logged as 0xFFFF. The body then refuses it with VYX_INVALID_ARGUMENT.
    return Frame("VYXGetDevConnectivityInfo", deviceId ? *deviceId : 0xFFFF,
                 [&](CVYXSessionMgr& m)
                 {
                     return deviceId && info ? m.GetDevConnectivityInfo(deviceId, info)
                                             : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

// Finds the device on a given port of a hub in three steps: hub name to a present hub link, that
// link to its TID key, and key plus port to the session at that location. A lookup that finds
// nothing still returns VYX_OK with *deviceId at 0xFFFF, so callers must test the id and not just
// the result.
VYX_API int VYXGetDeviceIDFromHubandPort(CString hubName, BYTE port, WORD* deviceId)
{
    return Frame(
        "VYXGetDeviceIDFromHubandPort", 0xFFFF,
        [&](CVYXSessionMgr& m)
        {
            if (!deviceId)
            {
                return static_cast<int>(VYX_INVALID_ARGUMENT);
            }
            *deviceId = 0xFFFF;
            // Both sides are lowered before the comparison, so the caller's spelling of the hub
            // name does not matter.
            hubName.MakeLower();
            CString hub;
            for (const std::string& link :
                 platform::device::PresentInterfaces(platform::device::kClassUsbHub))
            {
                CString lower(link);
                lower.MakeLower();
                // The name may be just a part of the link, and the first hub that contains it
                // wins; a short fragment shared by several hubs depends on the order of the list.
                // An empty name is shut out explicitly, so it ends as an invalid hub and selects
                // none.
                if (!hubName.IsEmpty() && lower.Find(hubName) >= 0)
                {
                    hub = lower;
                    break;
                }
            }
            CString location;
            if (hub.IsEmpty())
            {
                LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2,
                               "VYXGetDeviceIDFromHubandPort - Invalid HubName (%s)",
                               hubName.GetString());
            }
            else
            {
                LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2,
                               "VYXGetDeviceIDFromHubandPort - HubName = (%s)", hub.GetString());
                CVYXDeviceIdMgr* ids = CVYXDeviceIdMgr::GetInstance();
                CString tid;
                // A hub without a key is no error: `location` stays empty and the id stays 0xFFFF.
                if (ids && ids->GetTIDKey(hub, &tid))
                {
                    // The location is the hub's key, a dot and the port in decimal: key "A" and
                    // port 3 give "A.3". It has to match the form under which the sessions keep
                    // their location, or the search finds none.
                    location.Format("%s.%d", tid.GetString(), port);
                    if (auto session = m.FindSessionByLocation(location))
                    {
                        *deviceId = session->GetDeviceId();
                    }
                }
            }
            // Written for hits and misses alike. After a miss the id is printed as 65535, and an
            // empty location tells that the hub or its key was the part not found.
            LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2, "VYXGetDeviceIDFromHubandPort - (%s, %d)",
                           location.GetString(), *deviceId);
            return static_cast<int>(VYX_OK);
        });
}

// Switches the device's USB configuration and, when a target interface is named, blocks until that
// interface turns up or the timeout runs out. Without a target name it returns as soon as the
// switch itself is done.
VYX_API int VYXSwitchUSBConfig(WORD deviceId, int target, CString switchInterface,
                               CString targetInterface)
{
    return Frame(
        "VYXSwitchUSBConfig", deviceId,
        [&](CVYXSessionMgr& m)
        {
            // The shared pointer keeps the session alive for the whole call, which matters because
            // SwitchUSBConfig below is given just the raw pointer.
            std::shared_ptr<CVYXDeviceSession> session = m.GetSession(deviceId);
            if (!session)
            {
                return static_cast<int>(VYX_UNKNOWN_DEVICE);
            }
            // A missing or unknown switch interface is not an error: a negative lookup result is
            // raised to 0, the same value an empty name gives. The target interface below is
            // stricter, and a kind of 0 or less ends the call before anything is switched.
            const int switchKind = switchInterface.IsEmpty()
                                       ? 0
                                       : std::max(0, GetInterfaceKindByName(switchInterface.Str()));
            LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2,
                           "VYXSwitchUSBConfig - Target Conf = (%d), Switch Intf = (%s), Target "
                           "Intf = (%s)",
                           target, switchInterface.GetString(), targetInterface.GetString());
            std::shared_ptr<CVYXEvent> arrived;
            int timeout = 90000;
            if (!targetInterface.IsEmpty())
            {
                const int kind = GetInterfaceKindByName(targetInterface.Str());
                if (kind <= 0)
                {
                    LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2,
                                   "VYXSwitchUSBConfig - Invalid target interface");
                    return static_cast<int>(VYX_INVALID_ARGUMENT);
                }
                const int fallback = 90000;
                // The wait can be tuned in the ini file, with 90000 as the fallback. It is read
                // only when a target was named, since otherwise nothing waits.
                ReadIniInt("Configuration", "InterfaceTimeout", &fallback, &timeout);
                // The event is registered before the switch starts. Registered afterwards, it
                // could miss an interface that appears while SwitchUSBConfig is still running, and
                // the wait would then run to its timeout.
                arrived = m.RegisterInterfaceForEvent(deviceId, kind);
            }
            int result =
                CVYXUSBConfigMgr::GetInstance()->SwitchUSBConfig(target, session.get(), switchKind);
            // Waits only if a target was named and the switch succeeded; a failed switch is
            // reported at once with its own code.
            if (arrived && result == VYX_OK)
            {
                int handle = -1;
                // The event alone is not taken as success: the interface must also be found by
                // name, and the result of that search becomes the answer. The handle is dropped,
                // so a caller who needs it has to ask for it again. A timeout gives
                // VYX_INTERFACE_DID_NOT_APPEAR.
                result = arrived->Wait(static_cast<DWORD>(timeout))
                             ? m.FindInterfaceHandle(deviceId, targetInterface, &handle)
                             : static_cast<int>(VYX_INTERFACE_DID_NOT_APPEAR);
            }
            LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2, "VYXSwitchUSBConfig - VYX error = (%d)",
                           result);
            return result;
        });
}

VYX_API int VYXSwitchToRecoveryMode()
{
    return Frame("VYXSwitchToRecoveryMode", 0xFFFF,
                 [](CVYXSessionMgr&)
                 {
                     // The recovery sequence goes through the maker's own
                     // PC-card host controller, which no system here has.
                     LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2,
                                    "CVYXSessionMgr::VYXSwitchToRecoveryMode - Failed HCD "
                                    "Detection");
                     // The fixed answer once the library runs. Before start-up Frame replies
                     // first, with VYX_NOT_INITIALIZED.
                     return static_cast<int>(VYX_NO_HCD);
                 });
}

VYX_API int VYXSetSwitchMode(CRVAUTOSWITCHMODE mode, WORD deviceId)
{
    return Frame("VYXSetSwitchMode", deviceId,
                 [&](CVYXSessionMgr& m) { return m.SetSwitchMode(mode, deviceId); });
}

VYX_API int VYXEnableBlankFlashTIROM(BOOL enable)
{
    return Frame("VYXEnableBlankFlashTIROM", 0xFFFF,
                 [&](CVYXSessionMgr& m)
                 {
                     // The manager takes a pointer to bool, so the BOOL is first reduced to one: 0
                     // is off and any other number, such as 2, is on.
                     const bool on = enable != 0;
                     return m.EnableBlankFlashTIROM(&on);
                 });
}

// Data.

VYX_API int VYXReadData(WORD deviceId, int handle, int pipe, void* buffer, DWORD* length,
                        DWORD timeoutMs)
{
    // The plain read is the Ex read with the option fixed at 16. It needs no guard or state test
    // of its own, as VYXReadDataEx has both, and a failure is logged under the Ex name.
    return VYXReadDataEx(deviceId, handle, pipe, buffer, length, timeoutMs, 16);
}

VYX_API int VYXReadDataEx(WORD deviceId, int handle, int pipe, void* buffer, DWORD* length,
                          DWORD timeoutMs, int readOption)
{
    // Reads and writes skip Frame, so a transfer adds no entry and exit lines to the log. The two
    // things Frame would otherwise do, the guard and the session manager test, are repeated here
    // by hand.
    return platform::logging::GuardExport(
        "VYXReadDataEx", static_cast<int>(VYX_READ_FAILED),
        [&]
        {
            CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
            return manager ? manager->ReadData(deviceId, handle, pipe, buffer, length, timeoutMs,
                                               readOption)
                           : static_cast<int>(VYX_NOT_INITIALIZED);
        });
}

VYX_API int VYXWriteData(WORD deviceId, int handle, int pipe, const void* buffer, DWORD* length,
                         DWORD timeoutMs)
{
    // Built like the read, but with VYX_WRITE_FAILED for an exception, so the caller can tell the
    // direction from the code. The length is a pointer here too and is passed on as it came.
    return platform::logging::GuardExport(
        "VYXWriteData", static_cast<int>(VYX_WRITE_FAILED),
        [&]
        {
            CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
            return manager ? manager->WriteData(deviceId, handle, pipe, buffer, length, timeoutMs)
                           : static_cast<int>(VYX_NOT_INITIALIZED);
        });
}

VYX_API int VYXGetWENKDeviceIPAddress(WORD deviceId, CString* address)
{
    return Frame("VYXGetWENKDeviceIPAddress", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     return address ? m.GetWENKDeviceIPAddress(deviceId, address)
                                    : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

VYX_API int VYXGetWENKDevicePortNumber(WORD deviceId, CString service, int* port)
{
    return Frame("VYXGetWENKDevicePortNumber", deviceId,
                 [&](CVYXSessionMgr& m)
                 {
                     return port ? m.GetWENKDevicePortNumber(deviceId, service, port)
                                 : static_cast<int>(VYX_INVALID_ARGUMENT);
                 });
}

namespace
{
// Which list may be set depends on the state: before start-up the default list, addressed as
// 0xFFFF; afterwards the list of one particular device. The two crossed cases, a particular device
// before start-up and 0xFFFF after it, are refused.
int SetPortStatus(WORD deviceId, CList<tagWenkPortStatusStruct>* ports)
{
    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 0, "VYXSetWENKPortStaus (<-)");
    // This starting value is the answer of both refused cases, whose branches assign nothing. With
    // another value here they would look accepted.
    int result = VYX_INVALID_ARGUMENT;
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    if (!ports)
    {
        result = VYX_INVALID_ARGUMENT;
    }
    else if (!manager)
    {
        // Before start-up only the default list of every session is taken.
        if (deviceId == 0xFFFF)
        {
            // UpdatePortStatusTable gives a yes or no, and a no is reported as a failed ini write.
            result = UpdatePortStatusTable(deviceId, ports) ? VYX_OK : VYX_WRITE_INI_FAILED;
        }
    }
    else if (deviceId == 0xFFFF)
    {
        LogCoreMessage(deviceId, VYX_LOG_WARNING, 2,
                       "VYXSetWENKPortStaus - DeviceID = (-1), only applicable before "
                       "initialization");
    }
    else
    {
        result = manager->SetWENKPortStaus(deviceId, ports);
    }
    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 0, "VYXSetWENKPortStaus (->), %d", result);
    return result;
}
} // namespace

VYX_API int VYXSetWENKPortStaus(WORD deviceId, CList<tagWenkPortStatusStruct>* ports)
{
    // Frame would turn the call away before start-up, which is exactly when the default list may
    // be set, so the guard is used directly and SetPortStatus writes the log lines.
    return platform::logging::GuardExport("VYXSetWENKPortStaus", static_cast<int>(VYX_FAILED),
                                          [&] { return SetPortStatus(deviceId, ports); });
}

// Test commands.

VYX_API int VYXSendCommand(WORD deviceId, int handle, const char* commandName,
                           const BYTE* supportData, int supportLength, BYTE* response,
                           int* responseLength, int, DWORD timeoutMs)
{
    // The unnamed int between the response length and the timeout is ignored, here and in the
    // other send exports. The final 1 is the routing.
    return SendCommandCall("VYXSendCommand",
                           {deviceId, handle, commandName, supportData, supportLength, response,
                            responseLength, timeoutMs, 1});
}

VYX_API int VYXSendCommandEx(WORD deviceId, int handle, const char* commandName,
                             const BYTE* supportData, int supportLength, BYTE* response,
                             int* responseLength, int, DWORD timeoutMs)
{
    // The same call as VYXSendCommand except for the routing, which is 0.
    return SendCommandCall("VYXSendCommandEx",
                           {deviceId, handle, commandName, supportData, supportLength, response,
                            responseLength, timeoutMs, 0});
}

VYX_API int VYXSendCommandByOpcode(WORD deviceId, int handle, int opcode, const BYTE* supportData,
                                   int supportLength, BYTE* response, int* responseLength, int,
                                   DWORD timeoutMs)
{
    // Kept in a local because the call record holds just the pointer from c_str(). The string has
    // to live until SendCommandCall returns; a temporary stored in the record beforehand would
    // leave that pointer dangling.
    const std::string name = OpcodeName(opcode);
    return SendCommandCall("VYXSendCommandByOpcode",
                           {deviceId, handle, name.c_str(), supportData, supportLength, response,
                            responseLength, timeoutMs, 1});
}

VYX_API int VYXSendCommandByOpcodeEx(WORD deviceId, int handle, int opcode, const BYTE* supportData,
                                     int supportLength, BYTE* response, int* responseLength, int,
                                     DWORD timeoutMs)
{
    // As in the plain opcode export, the local owns the text that the record points to; the
    // routing 0 is the difference.
    const std::string name = OpcodeName(opcode);
    return SendCommandCall("VYXSendCommandByOpcodeEx",
                           {deviceId, handle, name.c_str(), supportData, supportLength, response,
                            responseLength, timeoutMs, 0});
}

VYX_API int VYXSendRawCommand(WORD deviceId, int handle, const BYTE* request, int requestLength,
                              BYTE* response, int* responseLength, int, DWORD timeoutMs)
{
    // The null fills the place of the command name, since the record is set by position; left out,
    // the request would slide into the wrong field.
    return SendRawCall("VYXSendRawCommand", {deviceId, handle, nullptr, request, requestLength,
                                             response, responseLength, timeoutMs, 1});
}

VYX_API int VYXSendRawCommandEx(WORD deviceId, int handle, const BYTE* request, int requestLength,
                                BYTE* response, int* responseLength, int, DWORD timeoutMs)
{
    return SendRawCall("VYXSendRawCommandEx", {deviceId, handle, nullptr, request, requestLength,
                                               response, responseLength, timeoutMs, 0});
}

VYX_API int VYXGetWRBTableName(WORD deviceId, CString* tableName)
{
    // Logged under 0xFFFF, although the lookup is for deviceId; VYXGetWRBProtocol below logs under
    // the device itself.
    return Frame("VYXGetWRBTableName", 0xFFFF,
                 [&](CVYXSessionMgr&)
                 {
                     CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
                     return supervisor ? supervisor->GetWRBTableName(deviceId, tableName)
                                       : static_cast<int>(VYX_NO_LAUNCHER);
                 });
}

VYX_API int VYXGetWRBProtocol(WORD deviceId, int* protocol)
{
    return Frame("VYXGetWRBProtocol", deviceId,
                 [&](CVYXSessionMgr&)
                 {
                     // Protocol and table name come from the supervisor, not the session manager,
                     // so its absence has a code of its own, VYX_NO_LAUNCHER, apart from Frame's
                     // VYX_NOT_INITIALIZED.
                     CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
                     return supervisor ? supervisor->GetWRBProtocol(deviceId, protocol)
                                       : static_cast<int>(VYX_NO_LAUNCHER);
                 });
}

// Stubs.

#define VYX_DEFINE_STUB(code)                                                                      \
    VYX_API int code(...)                                                                          \
    {                                                                                              \
        return STUB_CODE;                                                                          \
    }
// VYX_DEFINE_STUB names STUB_CODE without fixing its value; the preprocessor fills it in where a
// list is expanded. Defining it anew between the two lists lets one macro produce stubs with two
// different answers, so each definition must stand directly before its list.
#define STUB_CODE VYX_NOT_SUPPORTED
// Gives every name in the list a function that takes any arguments, ignores them and returns the
// code. No guard, log line or state test is involved, so the answer is the same before and after
// start-up.
VYX_STUBS_NOT_SUPPORTED(VYX_DEFINE_STUB)
#undef STUB_CODE
#define STUB_CODE VYX_NOT_IMPLEMENTED
VYX_STUBS_NOT_IMPLEMENTED(VYX_DEFINE_STUB)
#undef STUB_CODE
#undef VYX_DEFINE_STUB

VYX_API int VYXTestCmdInit(int, int, CString)
{
    // Unlike the stubs from the lists, this one has a typed signature, so a caller's CString is
    // converted and passed as an ordinary parameter and not through an ellipsis. The three stubs
    // after it are written out in the same way.
    return VYX_NOT_IMPLEMENTED;
}

VYX_API int VYXInitializeComDirect(CString)
{
    return VYX_NOT_IMPLEMENTED;
}

VYX_API int VYXDirectSerialReadData(CString)
{
    return VYX_NOT_IMPLEMENTED;
}

VYX_API int VYXUninitializeComDirect(CString)
{
    return VYX_NOT_IMPLEMENTED;
}
