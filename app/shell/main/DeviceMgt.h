#pragma once

// The main program's device manager: the one device facade session
// ("Portprobe", loaded by name from the program folder) through which the
// program lists the phones, makes one of them current with its drives and
// hands the facade to the settings layer. A real phone and the simulated
// one of the tests take the same path: the facade lists what its outside
// libraries see.
//
// Called on the UI thread; the current device is read by the load-data
// thread and the sync engines, so it is kept under a lock and handed out as
// a copy.

#include "app/settings/ProgramLinks.h"
#include "lib/device/DeviceTypes.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDeviceMgt : public IDeviceMgtLink
{
public:
    static CDeviceMgt* GetInstance();
    ~CDeviceMgt() override;

    // Loads the facade and opens its session; false when either is missing.
    [[nodiscard]] bool Init();
    void Uninit();

    // The phones the facade lists now.
    std::vector<DeviceInfo> ListDevices();
    // Makes the phone current with the drives the facade reports; false when
    // the facade refuses it.
    [[nodiscard]] bool Connect(const DeviceInfo& info);
    void Disconnect();
    // Whether the current phone is among the listed ones: the same serial,
    // matched whole; an empty serial matches nothing.
    bool IsCurrentDevicePresent(const std::vector<DeviceInfo>& listed);
    // The phone's name for the device panel: its model.
    std::u16string CurrentDeviceName();
    // Free and total bytes of the current drive; false when unknown.
    bool CurrentDriveSpace(std::int64_t* freeBytes, std::int64_t* totalBytes);

    std::shared_ptr<const DeviceEntry> GetCurrentDevice() override;
    bool GetIsSupportedDualVolumes() override;
    bool HasExternalDrive() override;
    bool IsQuillonPhone() override { return false; }
    bool SetCurrentDrive(const DriveInfo& drive) override;
    void* GetFacadeModule() override { return m_hFacade; }
    void* GetFacadeSession() override { return m_pSession; }

private:
    CDeviceMgt() = default;
    template <typename Function>
    Function Bind(const char* name) const;
    bool SelectDriveLocked(const DriveInfo& drive);

    std::mutex m_lock;
    void* m_hFacade = nullptr;
    void* m_pSession = nullptr;
    std::shared_ptr<DeviceEntry> m_device;
};

// Whether two serial numbers name the same phone: equal and not empty.
bool SameSerial(const WCHAR* a, const WCHAR* b);
