/*
 * Turns exported C calls about phones into calls on the phone link core, and passes the core's
 * window messages on to the rest of the process. Initialize and Uninitialize count users under one
 * lock: the first user starts the relay's thread and then the core, and the last one stops them in
 * the opposite order. The calls in between go through Started(), which yields the core only while
 * a user is counted. They then check the connection id, narrow it to the core's 16-bit form and
 * convert texts from the core's UTF-8 to the caller's UTF-16 fields. Results are the core's own
 * codes, except that Initialize and Uninitialize return 1 or 0.
 */
#include "outside/Dialbridge/Dialbridge.h"

#include "outside/Dialbridge/PhoneLink.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/logging/export_guard.h"
#include "platform/msg/atoms.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

using namespace Dialbridge;
using platform::logging::GuardExport;

namespace
{
// The core posts its notifications to one window of its client; this one,
// on a thread of its own, hands the arrivals and removals of the phones'
// interfaces on to the process's top-level windows (the device facade's
// listeners among them), as a broadcast that stays inside the process.
class CNotificationRelay
{
public:
    // Returns only once the relay's thread has its window or has failed, so Window() can be handed
    // to the core straight after a true result. On failure everything is taken down again, and a
    // later Start() begins afresh.
    bool Start()
    {
        m_ready = platform::sync::CreateEvent(TRUE, FALSE);
        m_thread = platform::sync::CreateThread([this] { return Run(); }, &m_threadId);
        if (!m_ready || !m_thread)
        {
            Stop();
            return false;
        }
        // The thread handle is waited on beside the event, so a thread that ends early cannot
        // leave the caller waiting forever. The event also orders the memory: Run() writes
        // m_window before it sets the event, and it is read here only after the wait.
        const HANDLE waits[] = {m_ready, m_thread};
        platform::sync::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (!m_window)
        {
            Stop();
        }
        return m_window != nullptr;
    }
    // May be called again or after a failed Start(): each handle is cleared once closed, so a
    // second call finds nothing to do. It waits for the thread to end, so it must not be called
    // from the relay's own thread.
    void Stop()
    {
        if (m_thread)
        {
            // The quit message goes to the thread, not to the window, and ends the loop in Run(),
            // which then destroys the window itself.
            platform::msg::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
            platform::sync::WaitForSingleObject(m_thread, INFINITE);
            platform::sync::CloseHandle(m_thread);
            m_thread = nullptr;
        }
        if (m_ready)
        {
            platform::sync::CloseHandle(m_ready);
            m_ready = nullptr;
        }
        m_window = nullptr;
    }
    HWND Window() const { return m_window; }

private:
    static bool Relayed(UINT message)
    {
        // The ids are given out at run time, so they are looked up once, on the first call, and
        // kept for the life of the process.
        static const UINT relayed[] = {
            platform::msg::RegisterWindowMessageW(u"WM_VYX_DEVICE_ARRIVAL"),
            platform::msg::RegisterWindowMessageW(u"WM_VYX_MDMDEVICE_ARRIVAL"),
            platform::msg::RegisterWindowMessageW(u"WM_VYX_DEVICE_REMOVAL"),
        };
        return std::find(std::begin(relayed), std::end(relayed), message) != std::end(relayed);
    }
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (!Relayed(message))
        {
            return platform::msg::DefWindowProcW(hwnd, message, wParam, lParam);
        }
        // Posted rather than sent, so a listener that is slow to handle its messages does not hold
        // up the relay or the other listeners.
        for (HWND window : platform::msg::BroadcastTargets())
        {
            platform::msg::PostMessageW(window, message, wParam, lParam);
        }
        return 0;
    }
    DWORD Run()
    {
        // Called for its side effect alone: it registers the three messages before the window
        // exists, so the ids are known when the first notification arrives. The answer for 0 is
        // not used.
        Relayed(0);
        HWND window = platform::msg::CreateHiddenWindow(&Procedure);
        // Must be stored before the event is set, since Start() reads it as soon as it wakes. A
        // null window is stored too, and tells Start() that it failed.
        m_window = window;
        platform::sync::SetEvent(m_ready);
        if (!window)
        {
            return 1;
        }
        MSG msg;
        // Zero means the quit message and a negative value an error; both end the loop.
        while (platform::msg::GetMessageW(&msg, nullptr, 0, 0) > 0)
        {
            platform::msg::DispatchMessageW(&msg);
        }
        // A window can be destroyed only by the thread that created it, so this is done here and
        // not in Stop().
        platform::msg::DestroyWindow(window);
        return 0;
    }

    HANDLE m_ready = nullptr;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    HWND m_window = nullptr;
};

// Guards g_users and is held for the whole of a start or stop, so a second caller cannot see a
// core that is half started. It is not recursive: code that holds it must call BindPhoneLink()
// directly, as Started() would lock it again.
std::mutex g_startLock;
int g_users = 0;

// The core knows the maker's phones by its INI file beside the programs
// ([VYX_VIDS]); without one it could find no phone, so it is not started
// (it would write its settings there when it stops).
bool CoreConfigured()
{
    std::error_code error;
    return std::filesystem::is_regular_file(platform::fs::ProgramFolder() / "VYX.ini", error);
}
CNotificationRelay g_relay;

// The core's device ids are 16-bit.
std::optional<WORD> DeviceIdOf(std::uint32_t connectionId)
{
    // Refuses an id that is too large instead of cutting it: 65535 passes, while 65536 would
    // otherwise become device 0.
    return connectionId <= 0xFFFF ? std::optional<WORD>(static_cast<WORD>(connectionId))
                                  : std::nullopt;
}

// Accepts decimal digits only, so a sign, a space or an empty text gives no id; leading zeros are
// allowed ("007" is 7).
std::optional<WORD> DeviceIdOf(const WCHAR* text)
{
    if (!text || !*text)
    {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const WCHAR* c = text; *c; ++c)
    {
        // The range is checked before the next digit is added, so value never exceeds 655359 and
        // cannot overflow. "655360" stops here at its last digit, with value at 65536; "65536"
        // gets through the loop and is refused by the numeric overload below.
        if (*c < u'0' || *c > u'9' || value > 0xFFFF)
        {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(*c - u'0');
    }
    return DeviceIdOf(value);
}

std::string_view Text(const char* field, std::size_t size)
{
    // The length is bounded by the field, so a text that fills it without a terminating zero is
    // not read past its end.
    return std::string_view(field, strnlen(field, size));
}

template <std::size_t N>
bool Put(WCHAR (&field)[N], std::string_view utf8)
{
    return platform::base::CopyWhole(field, N, platform::base::Utf8ToUtf16(utf8));
}

// The phone link core, or null when it is missing or not started.
const PhoneLink* Started()
{
    // The lock covers only this check and is released before the caller uses the core.
    std::lock_guard guard(g_startLock);
    return g_users > 0 ? BindPhoneLink() : nullptr;
}

// Leaves `out` untouched when the core cannot describe the device. After that it succeeds even if
// a text did not fit. The connection id is written as decimal text, 12 as "12", the form that
// DeviceIdOf() reads back.
int FillRecord(const PhoneLink& link, WORD deviceId, PhoneRecord& out)
{
    PhoneLinkDescriptor descriptor{};
    if (const int result = link.GetUSBDeviceDescriptor(deviceId, &descriptor);
        result != kPhoneLinkOk)
    {
        return result;
    }
    // A text too long for its field is left empty rather than cut.
    (void)Put(out.wszSerialNumber, Text(descriptor.serialNumber, sizeof descriptor.serialNumber));
    (void)Put(out.wszManufacturer, Text(descriptor.manufacturer, sizeof descriptor.manufacturer));
    (void)Put(out.wszModel, Text(descriptor.product, sizeof descriptor.product));
    (void)platform::base::CopyWhole(out.wszConnectionId, std::size(out.wszConnectionId),
                                    platform::base::Format(u"%u", unsigned{deviceId}));
    out.lProductId = descriptor.idProduct;
    return kPhoneLinkOk;
}

// Copies a text property into the caller's buffer of `size` characters.
int PutText(void* buffer, std::size_t size, std::string_view utf8)
{
    if (!buffer)
    {
        return kPhoneLinkInvalidArgument;
    }
    // Unlike in FillRecord(), a text that does not fit is reported to the caller.
    return platform::base::CopyWhole(static_cast<WCHAR*>(buffer), size,
                                     platform::base::Utf8ToUtf16(utf8))
               ? kPhoneLinkOk
               : kPhoneLinkBufferTooSmall;
}

// The caller does not say how large its buffer is, so the sizes below are the contract: fewer
// characters than the property's size would let a long text run past the end. The text properties
// ask the core first, so its error is returned even when the buffer is null.
int ReadProperty(const PhoneLink& link, WORD deviceId, std::int32_t property, void* buffer)
{
    switch (property)
    {
    case NPHONE_PROP_PRODUCT:
    {
        CString product;
        const int result = link.GetProductStringDescriptor(deviceId, &product);
        return result == kPhoneLinkOk ? PutText(buffer, 128, product.Str()) : result;
    }
    case NPHONE_PROP_SERIAL:
    {
        PhoneLinkDescriptor descriptor{};
        const int result = link.GetUSBDeviceDescriptor(deviceId, &descriptor);
        return result == kPhoneLinkOk
                   ? PutText(buffer, 128,
                             Text(descriptor.serialNumber, sizeof descriptor.serialNumber))
                   : result;
    }
    case NPHONE_PROP_IP_ADDRESS:
    {
        CString address;
        const int result = link.GetWENKDeviceIPAddress(deviceId, &address);
        return result == kPhoneLinkOk ? PutText(buffer, 64, address.Str()) : result;
    }
    case NPHONE_PROP_TEST_COMMAND:
    {
        // Only the result code matters; the handle is dropped and the caller's buffer is not
        // touched.
        int handle = -1;
        return link.FindInterfaceHandle(deviceId, CString(kTestCommandInterface), &handle);
    }
    // The one property that reads the buffer instead of filling it: it must hold a DWORD with the
    // mode to set.
    case NPHONE_PROP_AUTO_SWITCH:
        return buffer ? link.SetSwitchMode(*static_cast<const DWORD*>(buffer), deviceId)
                      : kPhoneLinkInvalidArgument;
    default:
        return kPhoneLinkNotSupported;
    }
}

bool IsSwitchTarget(std::int32_t mode)
{
    return mode == 1 || mode == 2 || mode == 4 || mode == 5;
}

// A core that is not started is reported before a bad id or mode. `awaited` names the interface to
// wait for, and is empty when the caller does not want to wait.
int Switch(const WCHAR* connectionId, std::int32_t targetMode, const char* awaited)
{
    const PhoneLink* link = Started();
    if (!link)
    {
        return kPhoneLinkNotInitialized;
    }
    const std::optional<WORD> id = DeviceIdOf(connectionId);
    if (!id || !IsSwitchTarget(targetMode))
    {
        return kPhoneLinkInvalidArgument;
    }
    return link->SwitchUSBConfig(*id, targetMode, CString(), CString(awaited));
}
} // namespace

std::int32_t NPhone_Initialize(std::int32_t, std::int32_t, std::int32_t* result)
{
    return GuardExport("NPhone_Initialize", std::int32_t{0},
                       [&]
                       {
                           std::lock_guard guard(g_startLock);
                           const PhoneLink* link = BindPhoneLink();
                           // A missing core is reported ahead of a missing INI file when both are
                           // absent.
                           int code = !link               ? kPhoneLinkNotSupported
                                      : !CoreConfigured() ? kPhoneLinkIniMissing
                                                          : kPhoneLinkOk;
                           // Only the first user starts anything; a second one merely raises the
                           // count from 1 to 2.
                           if (code == kPhoneLinkOk && g_users == 0)
                           {
                               code = g_relay.Start() ? kPhoneLinkOk : kPhoneLinkNotSupported;
                               // The core's own automatic switch stays off: the
                               // facade decides when a phone switches.
                               if (code == kPhoneLinkOk)
                               {
                                   // The relay has to be running by now, because the core is given
                                   // its window to post to.
                                   code = link->InitializeAndRegister(kScanUsb | kScanUsbNetwork,
                                                                      g_relay.Window(),
                                                                      kRegisterNotifyWindow, 0);
                               }
                               if (code != kPhoneLinkOk)
                               {
                                   // Does nothing if Start() itself failed, since that has already
                                   // cleaned up. The count stays at 0, so the next caller tries
                                   // the whole start again.
                                   g_relay.Stop();
                               }
                           }
                           if (result)
                           {
                               *result = code;
                           }
                           // A failed call is not counted, so it must not be matched by
                           // NPhone_Uninitialize, which would take away another caller's use.
                           if (code != kPhoneLinkOk)
                           {
                               return std::int32_t{0};
                           }
                           ++g_users;
                           return std::int32_t{1};
                       });
}

std::int32_t NPhone_Uninitialize(std::int32_t)
{
    return GuardExport("NPhone_Uninitialize", std::int32_t{0},
                       [&]
                       {
                           std::lock_guard guard(g_startLock);
                           // A surplus call answers 0 and keeps the count from going negative.
                           if (g_users == 0)
                           {
                               return std::int32_t{0};
                           }
                           if (--g_users == 0)
                           {
                               // The core stops before the relay, so the window it posts to
                               // outlives it.
                               BindPhoneLink()->Uninitialize();
                               g_relay.Stop();
                           }
                           return std::int32_t{1};
                       });
}

std::int32_t NPhone_GetConnectionNum(std::int32_t* count)
{
    return GuardExport("NPhone_GetConnectionNum", kPhoneLinkInvalidArgument,
                       [&]
                       {
                           const PhoneLink* link = Started();
                           // A null pointer is reported even when the core is not started. `count`
                           // is left as it was in that case, but becomes 0 when the core fails to
                           // list its devices.
                           if (!count)
                           {
                               return kPhoneLinkInvalidArgument;
                           }
                           if (!link)
                           {
                               return kPhoneLinkNotInitialized;
                           }
                           CArray<WORD, WORD> devices;
                           const int result = link->GetDeviceList(&devices);
                           *count = result == kPhoneLinkOk ? devices.GetSize() : 0;
                           return result;
                       });
}

std::int32_t NPhone_GetConnection(std::int32_t index, PhoneRecord* out)
{
    return GuardExport("NPhone_GetConnection", kPhoneLinkInvalidArgument,
                       [&]
                       {
                           const PhoneLink* link = Started();
                           if (!out)
                           {
                               return kPhoneLinkInvalidArgument;
                           }
                           if (!link)
                           {
                               return kPhoneLinkNotInitialized;
                           }
                           // The list is fetched anew on each call, so an index counted earlier
                           // may now be out of range or mean another phone.
                           CArray<WORD, WORD> devices;
                           if (const int result = link->GetDeviceList(&devices);
                               result != kPhoneLinkOk)
                           {
                               return result;
                           }
                           if (index < 0 || index >= devices.GetSize())
                           {
                               return kPhoneLinkInvalidArgument;
                           }
                           return FillRecord(*link, devices[index], *out);
                       });
}

std::int32_t NPhone_GetConnectionByID(std::uint32_t connectionId, PhoneRecord* out, std::int32_t)
{
    return GuardExport("NPhone_GetConnectionByID", kPhoneLinkInvalidArgument,
                       [&]
                       {
                           const PhoneLink* link = Started();
                           const std::optional<WORD> id = DeviceIdOf(connectionId);
                           // Arguments are checked before the core's state, so a bad id gets the
                           // same answer whether or not the core is started.
                           if (!out || !id)
                           {
                               return kPhoneLinkInvalidArgument;
                           }
                           return link ? FillRecord(*link, *id, *out) : kPhoneLinkNotInitialized;
                       });
}

std::int32_t NPhone_SwitchMode(const WCHAR* connectionId, std::int32_t targetMode,
                               const std::int32_t*)
{
    return GuardExport("NPhone_SwitchMode", kPhoneLinkInvalidArgument,
                       [&] { return Switch(connectionId, targetMode, ""); });
}

std::int32_t NPhone_SwitchMode_Sync(const WCHAR* connectionId, std::int32_t targetMode,
                                    std::uint32_t)
{
    return GuardExport("NPhone_SwitchMode_Sync", kPhoneLinkInvalidArgument,
                       [&]
                       {
                           // Modes 2 and 4 both wait for the MTP interface. Any other number also
                           // lands there, but Switch() refuses it before the name is used.
                           const char* awaited = targetMode == 1   ? kMassStorageInterface
                                                 : targetMode == 5 ? kTestCommandInterface
                                                                   : kMtpInterface;
                           return Switch(connectionId, targetMode, awaited);
                       });
}

std::int32_t NPhone_GetProperty(std::uint32_t connectionId, std::int32_t property, void* buffer,
                                std::int32_t)
{
    return GuardExport("NPhone_GetProperty", kPhoneLinkInvalidArgument,
                       [&]
                       {
                           const PhoneLink* link = Started();
                           const std::optional<WORD> id = DeviceIdOf(connectionId);
                           if (!id)
                           {
                               return kPhoneLinkInvalidArgument;
                           }
                           // The buffer is passed on unchecked, because whether it may be null
                           // depends on the property.
                           return link ? ReadProperty(*link, *id, property, buffer)
                                       : kPhoneLinkNotInitialized;
                       });
}

std::int32_t NPhone_RefreshConnections()
{
    return GuardExport("NPhone_RefreshConnections", kPhoneLinkNotInitialized,
                       [&]
                       {
                           const PhoneLink* link = Started();
                           return link ? link->RefreshConnections() : kPhoneLinkNotInitialized;
                       });
}
