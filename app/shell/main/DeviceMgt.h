#pragma once

// The main program's device manager: the one device facade session
// ("Portprobe", loaded by name from the program folder) through which the
// program lists the phones, makes one of them current with its drives,
// switches its USB mode and hears it come and go (the facade's connection
// monitor calls OnConnectionEvent). A real phone and the simulated one of
// the tests take the same path: the facade lists what its outside libraries
// see, and its monitor reports what the device layer reports.
//
// Called on the UI thread, the monitor's thread, the mode-switch thread,
// the load-data thread and the sync worker: everything it holds is kept
// under one re-entrant lock, and the current device leaves it as a copy.

#include "app/settings/ProgramLinks.h"
#include "app/windows/update/DeviceUpdateHost.h"
#include "lib/device/DeviceTypes.h"
#include "lib/device/monitor/Plugwatch.h"
#include "platform/module/library.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CConfigurationProvider;

// The USB modes the program asks the facade for.
enum DeviceMode : std::int32_t
{
    enumDeviceMode_MassStorage = 1,
    enumDeviceMode_Portable = 2,
    enumDeviceMode_Composite = 4,
    enumDeviceMode_Network = 5,
};

// The ids the manager reports to its UI callback.
enum DeviceEventId : std::int32_t
{
    enumDeviceEventId_Arrival = 1,
    enumDeviceEventId_Removal = 2,
    enumDeviceEventId_DetectFailed = 5,
    enumDeviceEventId_DiskUnavailable = 8,
    enumDeviceEventId_ExternalArrival = 9,
    enumDeviceEventId_ExternalRemoval = 10,
    enumDeviceEventId_ModeSwitched = 11,
};

using DeviceUiCallback = void (*)(void* user, std::int32_t id);

// What the phone software-update window asks of the main window through
// the device manager; the main window sets it while it runs.
struct DeviceWindowHooks
{
    std::function<void()> selectProfile;
    std::function<void(bool withDevice)> reloadData;
    std::function<void()> clearTaskReady;
    std::function<void()> handleDeviceArrival;
};

class CDeviceMgt : public IDeviceMgtLink, public IDeviceUpdateHost
{
public:
    static CDeviceMgt* GetInstance();
    ~CDeviceMgt() override;

    // Loads the facade and opens its session (with the settings' device
    // filters) and registers the connection callback; false when the
    // facade or its session is missing or the session exists already.
    [[nodiscard]] bool CreateSession();
    // CreateSession, the dual-volume model list handed to the facade's
    // monitor, and a first list of the phones.
    void StartDetection();
    // Drops the current phone and the session and unloads the facade; a
    // second call does nothing until the next CreateSession.
    void Destroy();

    void RefreshDeviceList();
    bool HasDevice();
    int GetDeviceNum() override;
    bool GetDefaultDevice(DeviceInfo* out);
    // Whether a current phone is among the first `count` listed ones: its
    // serial matched whole; an empty serial matches nothing.
    bool IsCurrentDevicePresent(int count) override;
    // Makes the phone current when the last mode switch succeeded (or
    // `force`) and its drives can be read (or it is in the network mode).
    bool SetCurrent(const DeviceInfo* info, bool force);
    bool HasCurrentDevice();
    bool IsModeSwitching();
    std::int32_t GetCurrentMode() override;
    void SetCurrentMode(std::int32_t mode) override;
    bool IsCurrentDeviceReady();
    bool GetNoDrives();
    void ClearCurrentDevice() override;
    bool HasInternalDrive();
    bool IsMTPPhone();
    bool IsCompositePodcastPhone();
    bool IsMassStoragePhone();
    bool IsPortableRuntimeMissing(const DeviceInfo* info);
    std::u16string SwitchingModel();
    void SetSwitchingModel(const std::u16string& model);

    // The phone's name for the device panel: its model as the facade reported it.
    std::u16string CurrentDeviceName();
    // The software version the current phone names of itself, as the
    // facade answers it; empty without a phone or when it names none.
    std::u16string CurrentSoftwareVersion();
    // Free and total bytes of the current drive; false when unknown.
    bool CurrentDriveSpace(std::int64_t* freeBytes, std::int64_t* totalBytes);
    void GetIPAddress(WCHAR* buffer, std::size_t size);
    void EjectDevice();
    bool GetIsNeedUpdateDeviceFirmware(std::int32_t argument);
    int SetGlobalProperty(std::int32_t propertyId, std::int32_t value) override;

    // The mode switch: the facade switches and waits for the phone to come
    // back; the UI callback's id 11 lets the main window make it current.
    // True when a current device exists afterwards.
    bool ModeSwitch(std::int32_t targetMode) override;
    bool ModeSwitchToDefaultMode(DeviceInfo* info);
    bool DoModeSwitch(DeviceInfo* info, std::int32_t targetMode);
    // The mode the settings' model lists give the phone.
    std::int32_t TargetModeOf(const DeviceInfo& info);
    // Tells a running switch that its phone left; false when none runs.
    bool CancelModeSwitchForRemoval();
    // The wait in seconds for the phone (120 until it once connected).
    int GetDeviceDelayTimeoutTime(const std::u16string& serial, const std::u16string& model,
                                  bool* firstConnection);
    bool MarkDeviceSeen(const std::u16string& serial);

    void SetUiCallback(DeviceUiCallback callback);
    void SetWindowHooks(DeviceWindowHooks hooks);

    // The facade's connection-monitor callback.
    static std::int32_t OnConnectionEvent(void* user, std::int32_t message,
                                          const DeviceChangeEvent* event, std::int32_t reserved);

    // IDeviceMgtLink.
    std::shared_ptr<const DeviceEntry> GetCurrentDevice() override;
    bool GetIsSupportedDualVolumes() override;
    bool HasExternalDrive() override;
    bool IsQuillonPhone() override;
    bool SetCurrentDrive(const DriveInfo& drive) override;
    void* GetFacadeModule() override { return m_hFacade; }
    void* GetFacadeSession() override { return m_pSession; }

    // IDeviceUpdateHost.
    std::int32_t StartFWLUpdate(HWND window) override;
    void SetModeSwitchRemoveCallback() override { static_cast<void>(CancelModeSwitchForRemoval()); }
    void HandleDeviceArrival() override;
    bool IsWmpSupported() override { return true; }
    void SelectProfile() override;
    void ReloadData(bool withDevice) override;
    void ClearTaskReady() override;

private:
    CDeviceMgt() = default;
    // Facade functions are looked up at each call.
    template <typename Function>
    Function Bind(const char* name) const
    {
        return m_hFacade ? platform::module::GetProc<Function>(m_hFacade, name) : nullptr;
    }
    bool ReadDrives(DeviceEntry& entry);
    bool SelectDriveLocked(const DriveInfo& drive);
    bool CurrentModelIn(const WCHAR* key);
    std::u16string Setting(const WCHAR* key);
    void Report(std::int32_t id, void* user);
    void OnEvent(const DeviceChangeEvent& event, std::int32_t* result);
    void OnDiskEvent(const DeviceChangeEvent& event);
    bool IsGenericDevicePresent(const DeviceChangeEvent& event);
    // Whether the connection monitor finds a USB device of the event's
    // serial number; none when it cannot be asked or does not say.
    std::optional<bool> QueryMonitorForPhone(const DeviceChangeEvent& event);
    bool MonitorFindsPhone(const DeviceChangeEvent& event);
    void StartTimer(int which);
    void StopTimer(int which);

    std::recursive_mutex m_lock;
    void* m_hFacade = nullptr;
    void* m_pSession = nullptr;
    bool m_bCreated = false;
    std::int32_t m_lCreateError = 0;
    std::atomic<std::int32_t> m_lModeSwitchCode{0};
    bool m_bModeSwitching = false;
    bool m_bNoDrives = false;
    std::vector<DeviceInfo> m_devices;
    std::vector<std::int32_t> m_diskArrivals;
    std::shared_ptr<DeviceEntry> m_device;
    std::u16string m_currentModel;
    std::int32_t m_currentMode = enumDeviceMode_MassStorage;
    std::u16string m_switchingModel;
    DeviceInfo m_switchingDevice{};
    std::atomic<DeviceUiCallback> m_uiCallback{nullptr};
    std::mutex m_hooksLock;
    DeviceWindowHooks m_hooks;

    // The dual-volume timer (0) and the disk-unavailable timer (1).
    struct Timer
    {
        std::atomic<bool> running{false};
        std::thread thread;
        std::atomic<int> ticks{0};
        std::atomic<int> events{0};
        std::atomic<int> exitCode{0};
    };
    Timer m_timers[2];
    std::mutex m_timerLock;
};

// Whether two serial numbers name the same phone: equal and not empty.
bool SameSerial(const WCHAR* a, const WCHAR* b);
// Whether the model is one of the list's names (separated by ";", "," or
// " "), without case; an empty model is in no list.
bool ModelInList(std::u16string_view list, std::u16string_view model);
// The mode the model lists give a model: composite, portable device,
// network, else mass storage.
std::int32_t TargetModeFor(std::u16string_view model, std::u16string_view composite,
                           std::u16string_view portable, std::u16string_view network);
