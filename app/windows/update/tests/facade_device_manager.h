/*
 * Forwards the update window's host calls to functions looked up by name in the Portprobe module.
 * Constructing the object registers it as the host, but Open has to succeed before a call can
 * reach the facade, because it sets the module, the session and the current phone. The methods
 * that need that phone work on a copy taken under a lock, and the public counters and vectors keep
 * what was asked for a test to compare.
 */
#pragma once

// Test support: the device manager's part of the phone software-update
// window over the real device facade, bound by name as the main program
// binds it, over the simulated phone (its disks in the device tree, its MTP
// side as the portable-device backend). It records what the window asks
// of the settings and the main window. After a switch into the USB network
// mode it tells the facade that the phone's network interface came, as the
// phone link core does when the phone shows it.

#include "app/windows/update/DeviceUpdateHost.h"
#include "lib/device/facade/Portprobe.h"
#include "platform/module/library.h"
#include "platform/msg/atoms.h"
#include "platform/msg/queue.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace update_windows_test
{
class FacadeDeviceManager : public IDeviceUpdateHost
{
public:
    FacadeDeviceManager() { SetDeviceUpdateHost(this); }
    ~FacadeDeviceManager() override
    {
        // Unregistered first, so that no window finds a host whose session is going. The session
        // goes before the module, since the code that destroys it lives there.
        SetDeviceUpdateHost(nullptr);
        if (m_session)
        {
            Bind<decltype(&NDevice_Destroy)>("NDevice_Destroy")(m_session, 0);
        }
        if (m_module)
        {
            platform::module::FreeLibrary(m_module);
        }
    }

    // Loads the facade, makes its session and the first listed phone
    // current; what failed, or nothing.
    std::string Open()
    {
        m_module = platform::module::LoadLibrary(u"Portprobe");
        if (!m_module)
        {
            return "no facade: " + platform::module::GetLastLoadError();
        }
        std::int32_t error = -1;
        m_session = Bind<decltype(&NDevice_Create)>("NDevice_Create")(0, nullptr, 0, &error);
        if (!m_session)
        {
            return "no session: " + std::to_string(error);
        }
        if (GetDeviceNum() < 1)
        {
            return "no phone listed";
        }
        std::optional<DeviceInfo> first = Listed(0);
        if (!first)
        {
            return "the phone cannot be read";
        }
        std::lock_guard guard(m_lock);
        m_current = *first;
        const DeviceResult set =
            Bind<decltype(&NDevice_SetCurrent)>("NDevice_SetCurrent")(m_session, &*m_current, 0);
        return set == DA_S_OK ? std::string() : "not made current: " + std::to_string(set);
    }

    std::int32_t GetCurrentMode() override { return m_mode; }
    void SetCurrentMode(std::int32_t mode) override { m_mode = mode; }
    int GetDeviceNum() override
    {
        std::int32_t count = 0;
        if (Bind<decltype(&NDevice_GetNum)>("NDevice_GetNum")(m_session, 0, &count) != DA_S_OK)
        {
            // A failed count reads as no phone, which Open then reports as none listed.
            return 0;
        }
        return count;
    }
    // Looks for the current phone's serial number among the first count entries and skips those
    // that cannot be read. Without a current phone the answer is false. After MakeCurrent with an
    // unlisted serial no entry matches, so the phone counts as gone.
    bool IsCurrentDevicePresent(int count) override
    {
        std::optional<DeviceInfo> current = Current();
        for (int i = 0; current && i < count; ++i)
        {
            std::optional<DeviceInfo> listed = Listed(i);
            if (listed && std::u16string(listed->wszSerialNumber) == current->wszSerialNumber)
            {
                return true;
            }
        }
        return false;
    }
    int SetGlobalProperty(std::int32_t propertyId, std::int32_t value) override
    {
        // Gets the value alone, without the property's id, and before the facade is asked, so a
        // refused call is recorded too.
        kinds.push_back(value);
        return Bind<decltype(&NDevice_SetProperty)>("NDevice_SetProperty")(m_session, nullptr,
                                                                           propertyId, &value, 0);
    }
    bool ModeSwitch(std::int32_t target) override
    {
        std::optional<DeviceInfo> current = Current();
        if (!current)
        {
            return false;
        }
        // A request for the mode already set is recorded as well, though it returns true without a
        // call to the facade. One without a current phone is not recorded.
        switches.push_back(target);
        if (m_mode == target)
        {
            return true;
        }
        const DeviceResult result = Bind<decltype(&NDevice_ModeSwitch_Start)>(
            "NDevice_ModeSwitch_Start")(m_session, 0, &*current, 0, target);
        m_mode = target;
        if (target == DA_MODE_NETWORK && result == DA_S_OK)
        {
            platform::msg::PostMessageW(
                HWND_BROADCAST, platform::msg::RegisterWindowMessageW(u"WM_VYX_DEVICE_ARRIVAL"),
                kConnection, 2);
        }
        return result == DA_S_OK;
    }
    std::int32_t StartFWLUpdate(HWND window) override
    {
        std::optional<DeviceInfo> current = Current();
        if (!current)
        {
            return 0;
        }
        ++updates;
        // The facade takes the window as a 32-bit number. The cast goes through intptr_t because a
        // pointer cannot be cast straight to a narrower integer.
        return Bind<decltype(&NDevice_FWLUpdate)>("NDevice_FWLUpdate")(
            m_session, &*current,
            static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(window)));
    }
    void SetModeSwitchRemoveCallback() override
    {
        ++removeCallbacks;
        static_cast<void>(Bind<decltype(&NDevice_ModeSwtich_DeviceRemoveCbk)>(
            "NDevice_ModeSwtich_DeviceRemoveCbk")(m_session, 0, DA_DISCONNECT_IN_MODE_SWITCH));
    }
    void ClearCurrentDevice() override
    {
        std::lock_guard guard(m_lock);
        // Forgets only this object's copy; the facade is not told. From then on ModeSwitch returns
        // false and StartFWLUpdate returns 0.
        m_current.reset();
    }
    void HandleDeviceArrival() override { ++arrivals; }
    bool IsWmpSupported() override { return true; }
    void SelectProfile() override { ++profileSelections; }
    void ReloadData(bool withDevice) override
    {
        reloads.push_back(withDevice);
        if (onReload)
        {
            onReload();
        }
    }
    void ClearTaskReady() override { ++taskReadyClears; }

    // Makes another phone current (one the facade does not list).
    void MakeCurrent(const std::u16string& serial)
    {
        std::lock_guard guard(m_lock);
        if (m_current)
        {
            // The whole array is cleared first, or a shorter serial would keep the old tail: AB
            // over 12345 would read AB345. The serial must be shorter than the array, as the copy
            // adds no terminator.
            std::fill(std::begin(m_current->wszSerialNumber), std::end(m_current->wszSerialNumber),
                      u'\0');
            std::copy(serial.begin(), serial.end(), m_current->wszSerialNumber);
        }
    }

    static constexpr WPARAM kConnection = 7;
    std::function<void()> onReload;
    std::vector<std::int32_t> kinds;
    std::vector<std::int32_t> switches;
    std::vector<bool> reloads;
    std::atomic<int> updates{0};
    std::atomic<int> removeCallbacks{0};
    std::atomic<int> arrivals{0};
    std::atomic<int> profileSelections{0};
    std::atomic<int> taskReadyClears{0};

private:
    // Name and type have to belong together, since a lookup by name cannot check the signature.
    // The module must be loaded before.
    template <typename Function>
    Function Bind(const char* name)
    {
        return platform::module::GetProc<Function>(m_module, name);
    }
    std::optional<DeviceInfo> Listed(std::int32_t index)
    {
        DeviceInfo info{};
        if (Bind<decltype(&NDevice_GetDeviceByIndex)>("NDevice_GetDeviceByIndex")(m_session, index,
                                                                                  &info) != DA_S_OK)
        {
            return std::nullopt;
        }
        return info;
    }
    // Hands out a copy so that the facade calls run without the lock, and another thread may clear
    // the phone meanwhile.
    std::optional<DeviceInfo> Current()
    {
        std::lock_guard guard(m_lock);
        return m_current;
    }

    HMODULE m_module = nullptr;
    DeviceSession m_session = nullptr;
    std::mutex m_lock;
    std::optional<DeviceInfo> m_current;
    std::atomic<std::int32_t> m_mode{DA_MODE_MASS_STORAGE};
};
} // namespace update_windows_test
